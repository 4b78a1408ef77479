// Starting programs: argument vectors, never a shell; never waited for. The hidden player is the
// one program kept track of: a new hidden play ends the one before, and a play that fails is
// reported once its player has ended.
#include <sondrix/programs.h>

#include <sondrix/detached_start.h>
#include <sondrix/services.h>
#include <sondrix/store_bridge.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

constexpr const char *kEditorHost = "sondrix";
constexpr const char *kPlayerHost = "sondrix-play";
constexpr const char *kOpenerHost = "xdg-open";
// Where the suite's programs and the opener come from on Debian.
constexpr const char *kSuitePackage = "sondrix";
constexpr const char *kOpenerPackage = "xdg-utils";

// How long a player asked to end may take before it is killed; it ends at once on SIGTERM.
constexpr int kPlayerEndWaitMs = 2000;

bool IsExecutableFile(const QString &path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

bool SameName(const QString &a, const char *b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The command line the callers pass quotes a path for a program that takes switches before it;
// the quotes are command-line syntax, not part of the name.
QString Unquoted(const QString &text) {
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

bool IsHiddenPlay(const QStringList &arguments) {
    for (const QString &argument : arguments)
        if (argument.compare(QLatin1String("/play"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The start of the message that says a program cannot be started, in the words of what the
// user has: the editor, the player, the help text, the desktop's audio application.
QString CannotStart(const QString &program, const QStringList &arguments) {
    if (SameName(program, kEditorProgram))
        return QStringLiteral("The editor %1 cannot be started").arg(QLatin1String(kEditorHost));
    if (SameName(program, kTextViewerProgram))
        return QStringLiteral("The help text cannot be opened");
    if (SameName(program, kSoundRecorderProgram)) {
        if (IsHiddenPlay(arguments))
            return QStringLiteral("The player %1 cannot be started")
                .arg(QLatin1String(kPlayerHost));
        return QStringLiteral("The file cannot be opened in the desktop's audio application");
    }
    return QStringLiteral("%1 cannot be started").arg(program);
}

QString Sentence(const QString &head, const QString &reason) {
    return head + QStringLiteral(": ") + reason + u'.';
}

QString ComesWith(const char *package) {
    return QStringLiteral(" (it comes with the Debian package %1)").arg(QLatin1String(package));
}

std::optional<HostCommand> SuiteProgram(const char *hostName, const QString &programDir,
                                        QStringList arguments, const QString &head,
                                        QString *message) {
    const QString path = FindBesideOrOnPath(QLatin1String(hostName), programDir);
    if (path.isEmpty()) {
        *message = Sentence(head, QStringLiteral("it is neither beside this program nor on PATH")
                                      + ComesWith(kSuitePackage));
        return std::nullopt;
    }
    return HostCommand{path, std::move(arguments)};
}

std::optional<HostCommand> DesktopOpen(const QString &target, const QString &head,
                                       QString *message) {
    const QString opener = FindOnPath(QLatin1String(kOpenerHost));
    if (opener.isEmpty()) {
        *message =
            Sentence(head, QStringLiteral("%1, which hands it to the desktop, is not on PATH")
                                   .arg(QLatin1String(kOpenerHost))
                               + ComesWith(kOpenerPackage));
        return std::nullopt;
    }
    // The opener takes a leading "-" as one of its options.
    const QString file = target.startsWith(u'-') ? QStringLiteral("./") + target : target;
    return HostCommand{opener, {file}};
}

std::optional<HostCommand> TextViewer(const QStringList &arguments, const QString &programDir,
                                      const QString &head, QString *message) {
    if (arguments.isEmpty()) {
        *message = Sentence(head, QStringLiteral("no file to open was given"));
        return std::nullopt;
    }
    QString target = Unquoted(arguments.front());
    if (target.compare(QLatin1String("Help.txt"), Qt::CaseInsensitive) == 0) {
        target = HelpFilePath(programDir);
        if (target.isEmpty()) {
            *message =
                Sentence(head, QStringLiteral("Help.txt is neither beside this program nor in "
                                              "../share/sondrix")
                                   + ComesWith(kSuitePackage));
            return std::nullopt;
        }
    }
    return DesktopOpen(target, head, message);
}

std::optional<HostCommand> SoundRecorder(const QStringList &arguments, const QString &programDir,
                                         const QString &head, QString *message) {
    QStringList paths;
    for (const QString &argument : arguments) {
        if (argument.compare(QLatin1String("/play"), Qt::CaseInsensitive) != 0
            && argument.compare(QLatin1String("/close"), Qt::CaseInsensitive) != 0)
            paths.append(Unquoted(argument));
    }
    if (paths.size() != 1) {
        *message = Sentence(head, QStringLiteral("exactly one sound file must be given"));
        return std::nullopt;
    }
    if (IsHiddenPlay(arguments)) {
        // "--": a file name that begins with "-" is no option of the player's.
        std::optional<HostCommand> player = SuiteProgram(
            kPlayerHost, programDir, {QStringLiteral("--"), paths.front()}, head, message);
        if (player)
            player->hiddenPlayer = true;
        return player;
    }
    return DesktopOpen(paths.front(), head, message);
}

// Why the player could not play `file`: the last line it wrote, without its name and the file's
// ("sondrix-play: FILE: reason").
QString PlayerReason(const QByteArray &errorOutput, const QString &file, int exitCode,
                     bool crashed) {
    QByteArray line;
    for (const QByteArray &part : errorOutput.split('\n'))
        if (!part.trimmed().isEmpty())
            line = part.trimmed();
    // The player was given the name's own bytes; its message holds them.
    for (const QByteArray &prefix : {QByteArray(kPlayerHost) + ": " + PathBytes(file) + ": ",
                                     QByteArray(kPlayerHost) + ": "}) {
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
        Playing(pid_t process, int processFd, int errorOutputFd, QString played, QObject *parent)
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
        QString file;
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
            QStringLiteral("The file %1 cannot be played: %2.").arg(ended->file, reason));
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

QString FindOnPath(const QString &name) {
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    const QString path = qEnvironmentVariable("PATH");
    for (const QString &folder : path.split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(folder))
            continue;
        const QString candidate = QDir(folder).filePath(name);
        if (IsExecutableFile(candidate))
            return QDir::cleanPath(candidate);
    }
    return {};
}

QString ProgramDir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString FindBesideOrOnPath(const QString &name, const QString &programDir) {
    QString beside = QDir(programDir).filePath(name);
    if (IsExecutableFile(beside))
        return beside;
    return FindOnPath(name);
}

QString HelpFilePath(const QString &programDir) {
    const QDir dir(programDir);
    for (const QString &candidate :
         {dir.filePath(QStringLiteral("Help.txt")),
          QDir::cleanPath(dir.filePath(QStringLiteral("../share/sondrix/Help.txt")))}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

std::optional<HostCommand> MapToHost(const QString &program, const QStringList &arguments,
                                     int showWindow, const QString &programDir, QString *message) {
    const QString head = CannotStart(program, arguments);
    if (SameName(program, kEditorProgram))
        return SuiteProgram(kEditorHost, programDir, arguments, head, message);
    if (SameName(program, kTextViewerProgram))
        return TextViewer(arguments, programDir, head, message);
    if (SameName(program, kSoundRecorderProgram)) {
        // Hidden playing needs no window; a shown recorder is the desktop's audio application.
        (void)showWindow;
        return SoundRecorder(arguments, programDir, head, message);
    }
    if (program.isEmpty()) {
        *message = QStringLiteral("No program was named to be started.");
        return std::nullopt;
    }
    if (program.contains(u'/')) {
        if (!IsExecutableFile(program)) {
            *message = Sentence(head, QFileInfo::exists(program)
                                          ? QStringLiteral("it is not an executable file")
                                          : QStringLiteral("there is no such file"));
            return std::nullopt;
        }
        return HostCommand{program, arguments};
    }
    const QString found = FindOnPath(program);
    if (found.isEmpty()) {
        *message = Sentence(head, QStringLiteral("it is not on PATH"));
        return std::nullopt;
    }
    return HostCommand{found, arguments};
}

bool StartOnHost(const QString &program, const QStringList &arguments, int showWindow,
                 const QString &programDir) {
    QString message;
    const std::optional<HostCommand> command =
        MapToHost(program, arguments, showWindow, programDir, &message);
    if (command) {
        QString error;
        HiddenPlayer *player = command->hiddenPlayer ? ThePlayer() : nullptr;
        if (player ? player->Play(*command, &error)
                   : StartDetached(command->program, command->arguments, &error))
            return true;
        message = Sentence(CannotStart(program, arguments), error);
    }
    CurrentServices().showMessage(AppTitle(), message);
    return false;
}

bool StartProgramOnHost(const QString &program, const QStringList &arguments, int showWindow) {
    return StartOnHost(program, arguments, showWindow, ProgramDir());
}

}  // namespace sondrix::platform
