// Starting a program detached: two forks and an exec, as a desktop launcher does.
#include <sondrix/detached_start.h>

#include <sondrix/store_bridge.h>

#include <QByteArray>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char **environ;

namespace sondrix::platform {
namespace {

// Reports `error` to the waiting caller and ends this child. Only calls that are safe between
// fork and exec in a process with threads.
[[noreturn]] void Fail(int reportFd, int error) {
    (void)!write(reportFd, &error, sizeof error);
    _exit(127);
}

}  // namespace

bool StartDetached(const QString &program, const QStringList &arguments, QString *reason) {
    // QProcess would encode the arguments itself and lose the bytes of a name that is not
    // UTF-8, so the vector is built here; everything the children need is made before the fork.
    std::vector<QByteArray> bytes{PathBytes(program)};
    for (const QString &argument : arguments)
        bytes.push_back(PathBytes(argument));
    std::vector<char *> argv;
    argv.reserve(bytes.size() + 1);
    for (QByteArray &argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const char *file = bytes.front().constData();

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    sigset_t noSignals;
    sigemptyset(&noSignals);

    const pid_t middle = fork();
    if (middle == 0) {
        // The middle child leaves at once, so that the program is the init process's child: the
        // caller reaps the middle child alone and never waits for the program.
        setsid();
        const pid_t child = fork();
        if (child < 0)
            Fail(report[1], errno);
        if (child > 0)
            _exit(0);
        if (devNull >= 0)
            dup2(devNull, STDIN_FILENO);
        // Dispositions the caller set (an ignored SIGPIPE, blocked signals) would pass to the
        // program through exec.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &defaults, nullptr);
        sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        execve(file, argv.data(), environ);
        Fail(report[1], errno);
    }
    const int forkError = errno;
    close(report[1]);
    if (devNull >= 0)
        close(devNull);
    if (middle < 0) {
        close(report[0]);
        *reason = QString::fromLocal8Bit(std::strerror(forkError));
        return false;
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when exec succeeds; a failed child writes its errno.
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    return true;
}

}  // namespace sondrix::platform
