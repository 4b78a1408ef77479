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

ArgumentVector MakeArgumentVector(const QString &program, const QByteArrayList &arguments) {
    ArgumentVector v;
    v.bytes.push_back(PathBytes(program));
    for (const QByteArray &argument : arguments)
        v.bytes.push_back(argument);
    v.argv.reserve(v.bytes.size() + 1);
    for (QByteArray &argument : v.bytes)
        v.argv.push_back(argument.data());
    v.argv.push_back(nullptr);
    return v;
}

bool StartDetached(const QString &program, const QByteArrayList &arguments, QString *reason) {
    // Everything the children need is made before the fork.
    ArgumentVector vector = MakeArgumentVector(program, arguments);
    std::vector<char *> &argv = vector.argv;
    const char *file = vector.bytes.front().constData();

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *reason = ErrorText(ErrorFromErrno(errno, {}));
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
        *reason = ErrorText(ErrorFromErrno(forkError, {}));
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
        *reason = ErrorText(ErrorFromErrno(error, {}));
        return false;
    }
    return true;
}

}  // namespace sondrix::platform
