// The hidden player: a new hidden play ends the one before, and a play that fails is reported
// once its player has ended.
#include "hidden_player.h"

#include <sondrix/detached_start.h>
#include <sondrix/services.h>
#include <sondrix/store_bridge.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

extern char **environ;

namespace sondrix::platform {
namespace {

// How long a player asked to end may take before it is killed; it ends at once on SIGTERM.
constexpr int kPlayerEndWaitMs = 2000;

// Why the player could not play `file`: the last line it wrote, without its name and the file's
// ("sondrix-play: FILE: reason").
QString PlayerReason(const QByteArray &errorOutput, const QByteArray &file, int exitCode,
                     bool crashed) {
    QByteArray line;
    for (const QByteArray &part : errorOutput.split('\n'))
        if (!part.trimmed().isEmpty())
            line = part.trimmed();
    // The player was given the name's own bytes; its message holds them.
    for (const QByteArray &prefix :
         {QByteArray(kPlayerHost) + ": " + file + ": ", QByteArray(kPlayerHost) + ": "}) {
        if (line.startsWith(prefix)) {
            line = line.mid(prefix.size());
            break;
        }
    }
    if (!line.isEmpty())
        return PathText(line);
    if (crashed)
        return QStringLiteral("the player %1 ended unexpectedly").arg(QLatin1String(kPlayerHost));
    return QStringLiteral("the player %1 ended with exit status %2")
        .arg(QLatin1String(kPlayerHost))
        .arg(exitCode);
}

// A started program watched until it ends: its pid, a pidfd that becomes readable when it ends,
// and its standard error through a pipe. A QObject so that one that has ended goes with
// deleteLater: its notifier is still delivering the signal that said so.
//
// Started with posix_spawn rather than QProcess, which would encode a file name itself and lose
// the bytes of one that is not UTF-8.
struct Watched : QObject {
    Watched(pid_t process, int processFd, int errorOutputFd, QByteArray target, QObject *parent)
        : QObject(parent),
          pid(process),
          pidfd(processFd),
          errorFd(errorOutputFd),
          file(std::move(target)),
          ended(processFd, QSocketNotifier::Read),
          errorOutput(errorOutputFd, QSocketNotifier::Read) {
        connect(&errorOutput, &QSocketNotifier::activated, this, [this] { ReadErrorOutput(); });
    }
    ~Watched() override {
        close(pidfd);
        close(errorFd);
    }

    // What the program wrote so far; the last few lines are enough to say why it failed.
    void ReadErrorOutput() {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(errorFd, buffer, sizeof buffer)) > 0)
            text.append(buffer, got).remove(0, std::max<qsizetype>(0, text.size() - 4096));
        if (got == 0)
            errorOutput.setEnabled(false);
    }

    pid_t pid;
    int pidfd;
    int errorFd;
    QByteArray file;  // the file it was given: its last argument
    QByteArray text;
    QSocketNotifier ended;
    QSocketNotifier errorOutput;
};

// Waits for `pid` to end (killing it first when `kill` is set, or when it does not end within
// kPlayerEndWaitMs of SIGTERM) and reaps it; returns its wait status.
int Reap(pid_t pid, bool kill, int pidfd = -1) {
    if (kill) {
        ::kill(pid, SIGTERM);
        pollfd ended{pidfd, POLLIN, 0};
        if (pidfd < 0 || poll(&ended, 1, kPlayerEndWaitMs) <= 0)
            ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Starts `command` as a child of this program, in a session of its own when `ownSession`, and
// returns it watched; nullptr with `error` when it cannot be started.
Watched *Spawn(const HostCommand &command, bool ownSession, QObject *parent, QString *error) {
    ArgumentVector vector = MakeArgumentVector(command.program, command.arguments);
    std::vector<char *> &argv = vector.argv;

    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = ErrorText(ErrorFromErrno(errno, {}));
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    // Dispositions this program set (an ignored SIGPIPE, blocked signals) would pass on.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t blocked;
    sigemptyset(&blocked);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(errorPipe[1]);
    const int pidfd = spawned == 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (pidfd < 0) {
        *error = ErrorText(ErrorFromErrno(spawned != 0 ? spawned : errno, {}));
        close(errorPipe[0]);
        if (spawned == 0)
            Reap(pid, true);
        return nullptr;
    }
    return new Watched(pid, pidfd, errorPipe[0], command.arguments.back(), parent);
}

// Stops watching `ended`, which has ended, and returns its wait status.
int Finish(Watched *ended) {
    ended->deleteLater();
    ended->ended.setEnabled(false);
    const int status = Reap(ended->pid, false);
    ended->ReadErrorOutput();
    ended->errorOutput.setEnabled(false);
    return status;
}

// The hidden player of this program. At most one plays: a new play ends the one before and
// waits for it to go, so that two players never hold the sound server at once. A player that
// ends unable to play is reported; one that was asked to end is not. Owned by the application,
// whose end ends the sound too.
class HiddenPlayer : public QObject {
public:
    explicit HiddenPlayer(QObject *parent) : QObject(parent) {}
    ~HiddenPlayer() override { EndPlaying(); }

    // Ends the player before, then starts `command` and returns at once; false with `error`
    // when it cannot be started.
    bool Play(const HostCommand &command, QString *error) {
        EndPlaying();
        m_playing = Spawn(command, false, this, error);
        if (!m_playing)
            return false;
        connect(&m_playing->ended, &QSocketNotifier::activated, this, &HiddenPlayer::Ended);
        return true;
    }

private:
    void Ended() {
        Watched *ended = std::exchange(m_playing, nullptr);
        if (!ended)
            return;
        const int status = Finish(ended);
        const bool crashed = !WIFEXITED(status);
        const int exitCode = crashed ? 0 : WEXITSTATUS(status);
        if (!crashed && exitCode == 0)
            return;
        const QString reason = PlayerReason(ended->text, ended->file, exitCode, crashed);
        CurrentServices().showMessage(
            AppTitle(),
            QStringLiteral("The file %1 cannot be played: %2.").arg(PathText(ended->file), reason));
    }

    void EndPlaying() {
        if (Watched *playing = std::exchange(m_playing, nullptr)) {
            Reap(playing->pid, true, playing->pidfd);
            delete playing;
        }
    }

    Watched *m_playing = nullptr;
};

// Why the opener could not open a file of `kind`, by its exit status (xdg-open's: 2 no such file,
// 3 no program for the kind, 4 the program failed).
QString OpenerReason(const QString &kind, int exitCode, bool crashed) {
    if (crashed)
        return QStringLiteral("the opener %1 ended unexpectedly").arg(QLatin1String(kOpenerHost));
    switch (exitCode) {
        case 2:
            return QStringLiteral("there is no such file");
        case 3:
            return QStringLiteral("no program is set to open %1").arg(kind);
        case 4:
            return QStringLiteral("the program set to open %1 could not open it").arg(kind);
        default:
            return QStringLiteral("the opener %1 ended with exit status %2")
                .arg(QLatin1String(kOpenerHost))
                .arg(exitCode);
    }
}

HiddenPlayer *ThePlayer() {
    static QPointer<HiddenPlayer> player;
    if (!player && QCoreApplication::instance())
        player = new HiddenPlayer(QCoreApplication::instance());
    return player;
}

}  // namespace

bool PlayHidden(const HostCommand &command, QString *error) {
    if (HiddenPlayer *player = ThePlayer())
        return player->Play(command, error);
    return StartDetached(command.program, command.arguments, error);
}

bool OpenWatched(const HostCommand &command, QString *error) {
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return StartDetached(command.program, command.arguments, error);
    Watched *opener = Spawn(command, true, application, error);
    if (!opener)
        return false;
    const QString head = command.failureHead;
    const QString kind = command.openedKind;
    QObject::connect(&opener->ended, &QSocketNotifier::activated, opener, [opener, head, kind] {
        const int status = Finish(opener);
        const bool crashed = !WIFEXITED(status);
        const int exitCode = crashed ? 0 : WEXITSTATUS(status);
        if (crashed || exitCode != 0)
            CurrentServices().showMessage(
                AppTitle(),
                head + QStringLiteral(": ") + OpenerReason(kind, exitCode, crashed) + u'.');
    });
    return true;
}

}  // namespace sondrix::platform
