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

// The hidden player of this program. At most one plays: a new play ends the one before and
// waits for it to go, so that two players never hold the sound server at once. A player that
// ends unable to play is reported; one that was asked to end is not. Owned by the application,
// whose end ends the sound too.
//
// Started with posix_spawn rather than QProcess, which would encode the file name itself and
// lose the bytes of one that is not UTF-8; watched through a pidfd, which becomes readable when
// the player ends, and its standard error through a pipe.
class HiddenPlayer : public QObject {
public:
    explicit HiddenPlayer(QObject *parent) : QObject(parent) {}
    ~HiddenPlayer() override { EndPlaying(); }

    // Ends the player before, then starts `command` and returns at once; false with `error`
    // when it cannot be started.
    bool Play(const HostCommand &command, QString *error) {
        EndPlaying();
        ArgumentVector vector = MakeArgumentVector(command.program, command.arguments);
        std::vector<char *> &argv = vector.argv;

        int errorPipe[2];
        if (pipe2(errorPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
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
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(errorPipe[1]);
        const int pidfd = spawned == 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
        if (pidfd < 0) {
            *error = QString::fromLocal8Bit(std::strerror(spawned != 0 ? spawned : errno));
            close(errorPipe[0]);
            if (spawned == 0)
                Reap(pid, true);
            return false;
        }
        auto *playing = new Playing(pid, pidfd, errorPipe[0], command.arguments.back(), this);
        m_playing = playing;
        connect(&playing->ended, &QSocketNotifier::activated, this, &HiddenPlayer::Ended);
        connect(&playing->errorOutput, &QSocketNotifier::activated, playing,
                [playing] { playing->ReadErrorOutput(); });
        return true;
    }

private:
    // A QObject so that the one that has ended goes with deleteLater: its notifier is still
    // delivering the signal that said so.
    struct Playing : QObject {
        Playing(pid_t process, int processFd, int errorOutputFd, QByteArray played, QObject *parent)
            : QObject(parent),
              pid(process),
              pidfd(processFd),
              errorFd(errorOutputFd),
              file(std::move(played)),
              ended(processFd, QSocketNotifier::Read),
              errorOutput(errorOutputFd, QSocketNotifier::Read) {}
        ~Playing() override {
            close(pidfd);
            close(errorFd);
        }

        // What the player wrote so far; the last few lines are enough to say why it failed.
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
        QByteArray file;
        QByteArray text;
        QSocketNotifier ended;
        QSocketNotifier errorOutput;
    };

    // Waits for `pid` to end (killing it first when `kill` is set, or when it does not end
    // within kPlayerEndWaitMs of SIGTERM) and reaps it; returns its wait status.
    static int Reap(pid_t pid, bool kill, int pidfd = -1) {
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

    void Ended() {
        Playing *ended = std::exchange(m_playing, nullptr);
        if (!ended)
            return;
        ended->deleteLater();
        ended->ended.setEnabled(false);
        const int status = Reap(ended->pid, false);
        ended->ReadErrorOutput();
        ended->errorOutput.setEnabled(false);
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
        if (Playing *playing = std::exchange(m_playing, nullptr)) {
            Reap(playing->pid, true, playing->pidfd);
            delete playing;
        }
    }

    Playing *m_playing = nullptr;
};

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

}  // namespace sondrix::platform
