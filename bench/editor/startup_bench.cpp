// Time from starting a program to its first window being mapped on the X server: the editor
// against a minimal Qt Widgets program started the same way, with an empty window and with a
// window holding one label.
//
// Usage: editor_startup_bench [--runs N] [--program PATH] [--baseline PATH]
//                             [--without-session-bus] [WAVE]
// Needs DISPLAY (run under scripts/test-env). The editor is started with WAVE as its argument
// (it then reads that file's tag, as when the browser hands it a file), the yardstick with WAVE
// or with --label and WAVE. Each is watched until the X server maps a window whose _NET_WM_PID
// is the child's, then ended. The three alternate so that all see the same caches; two warm-up
// rounds are not counted.
//
// The programs run on a session bus, as in any desktop session: the caller's, or else one of
// the benchmark's own. Without one, every Qt program's first accessibility call (made by the
// first caption set, or the first window shown) waits for libdbus to autolaunch a bus with
// dbus-launch, a fork and exec on the window thread that no desktop user meets;
// --without-session-bus measures that case.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSkipped = 77;
constexpr double kTimeoutSeconds = 20.0;

std::optional<long> WindowPid(Display *display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data)
            == Success
        && data != nullptr && items == 1 && format == 32)
        pid = *reinterpret_cast<long *>(data);
    if (data != nullptr)
        XFree(data);
    return pid;
}

// Seconds from spawn to the map of the child's first window; nullopt when it did not appear.
std::optional<double> TimeToFirstWindow(Display *display, const std::string &program,
                                        const std::vector<std::string> &arguments) {
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &argument : arguments) {
        if (!argument.empty())
            argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);

    XSync(display, True);  // drop what earlier runs left in the queue
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;

    std::optional<double> seconds;
    const int fd = ConnectionNumber(display);
    while (!seconds) {
        const double waited = std::chrono::duration<double>(Clock::now() - start).count();
        if (waited > kTimeoutSeconds)
            break;
        if (XPending(display) == 0) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(fd, &readable);
            timeval tick{0, 20000};
            select(fd + 1, &readable, nullptr, nullptr, &tick);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && WindowPid(display, event.xmap.window) == child)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    return seconds;
}

// A session bus of the benchmark's own (`dbus-daemon --session`), ended with it.
class SessionBus {
public:
    // Starts the daemon and returns its address, or an empty string when it did not start.
    std::string Start() {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return {};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // It tells on stderr of limits it may not raise for an unprivileged user.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char *argv[] = {const_cast<char *>("dbus-daemon"), const_cast<char *>("--session"),
                        const_cast<char *>("--nofork"), const_cast<char *>("--print-address"),
                        nullptr};
        const bool started =
            posix_spawnp(&m_pid, "dbus-daemon", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string address;
        char c = 0;
        while (started && read(out[0], &c, 1) == 1 && c != '\n')
            address.push_back(c);
        close(out[0]);
        if (!started)
            m_pid = 0;
        return address;
    }

    ~SessionBus() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = 0;
};

struct Figures {
    double median, mean, min, max;
};

Figures Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values)
        sum += v;
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, sum / static_cast<double>(n), values.front(), values.back()};
}

std::string Beside(const char *name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

}  // namespace

int main(int argc, char *argv[]) {
    int runs = 21;
    std::string program = Beside("sondrix");
    std::string baseline = Beside("editor_bench_minimal_window");
    std::string wave;
    bool withSessionBus = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--program" && i + 1 < argc)
            program = argv[++i];
        else if (arg == "--baseline" && i + 1 < argc)
            baseline = argv[++i];
        else if (arg == "--without-session-bus")
            withSessionBus = false;
        else
            wave = arg;
    }
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "skipped: no X server (DISPLAY is not set or not reachable)\n");
        return kSkipped;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // The programs draw through the X server being watched.
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    SessionBus ownBus;
    const char *bus = "the caller's";
    if (!withSessionBus) {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        bus = "none (each program autolaunches one)";
    } else if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        const std::string address = ownBus.Start();
        if (!address.empty()) {
            setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
            bus = "the benchmark's own";
        } else {
            bus = "none (dbus-daemon did not start; each program autolaunches one)";
        }
    }

    struct Subject {
        const char *name;
        std::string program;
        std::vector<std::string> arguments;
        std::vector<double> seconds;
    };
    std::vector<Subject> subjects{{"editor", program, {wave}, {}},
                                  {"empty window", baseline, {wave}, {}},
                                  {"one label", baseline, {"--label", wave}, {}}};
    for (int i = -2; i < runs; ++i) {
        for (Subject &subject : subjects) {
            const std::optional<double> took =
                TimeToFirstWindow(display, subject.program, subject.arguments);
            if (!took) {
                std::fprintf(stderr, "no window from %s\n", subject.program.c_str());
                return 1;
            }
            if (i >= 0)
                subject.seconds.push_back(*took);
        }
    }
    XCloseDisplay(display);

    std::printf("session bus: %s\n", bus);
    std::printf("start to first window, %d runs each (ms)   median   mean    min    max\n", runs);
    std::vector<Figures> figures;
    for (const Subject &subject : subjects) {
        const Figures f = Summarise(subject.seconds);
        figures.push_back(f);
        std::printf("  %-37s %6.1f %6.1f %6.1f %6.1f\n", subject.name, f.median * 1e3, f.mean * 1e3,
                    f.min * 1e3, f.max * 1e3);
    }
    std::printf("ratio editor / empty window (medians) %.2f (goal at most 1.30)\n",
                figures[0].median / figures[1].median);
    std::printf("ratio editor / one label (medians) %.2f\n", figures[0].median / figures[2].median);
    return 0;
}
