// End-to-end tests of sondrix-tag: the real program as a child process, exact output and status.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "programs.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"
#include "wave_fixture.h"

// POSIX leaves it to the program to declare this variable. It is handed to execve, so the tool
// sees the same environment as the tests.
extern char **environ;

namespace sondrix::test {
namespace {

namespace fs = std::filesystem;

// What a run left behind. The defaulted comparison covers all three members, so one EXPECT_EQ
// checks the status and both streams at once.
struct Outcome {
    // Stays -1 when RunTag gives up before the child has been waited for. A real run gives 0 or
    // more, so such a failure cannot pass for a result.
    int status = -1;
    std::string out;
    std::string err;
    bool operator==(const Outcome &) const = default;
};

// GoogleTest finds this function by its argument's type and uses it in failure messages, so a
// mismatch shows both streams as text.
void PrintTo(const Outcome &o, std::ostream *os) {
    *os << "status " << o.status << ", stdout \"" << o.out << "\", stderr \"" << o.err << "\"";
}

std::string ReadText(const fs::path &path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const fs::path &path, const std::string &text) {
    WriteFileBytes(path, ToBytes(text));
}

struct RunOptions {
    // When a path is given, the output is not read back, and Outcome::out stays empty.
    std::string stdoutPath;  // where stdout goes; captured when empty
    std::string stdinPath = "/dev/null";
    bool asNobody = false;        // run as the unprivileged user, so that file modes bite
    bool stdoutTerminal = false;  // stdout (captured) is a pseudo terminal
    // With both terminal flags set, the two streams share one terminal: their bytes arrive mixed
    // in `out`, and `err` is empty.
    bool stderrTerminal = false;  // stderr (captured) is a pseudo terminal
    // Zero leaves the limit as the tests themselves have it.
    rlim_t fileLimit = 0;         // the child's hard and soft limit of descriptors, when set
};

// Everything the pseudo terminal `master` gets until its other end is closed.
std::string Drain(int master) {
    std::string got;
    char buffer[4096];
    for (;;) {
        // RunTag drains the terminal before it waits for the child. The other way round, a child
        // with more output than the terminal buffers would block in its write while the parent
        // waits for its end.
        const ssize_t n = read(master, buffer, sizeof buffer);
        // A signal may interrupt the read without anything being wrong, so that case goes round
        // again; any other error ends the loop just as the end of the data does.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return got;  // EIO once the child's end is closed
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

// Runs sondrix-tag with `args` as its argument vector (no shell) in the folder `cwd`.
Outcome RunTag(const std::vector<std::string> &args, const fs::path &cwd,
               const RunOptions &options = {}) {
    // A folder apart from `cwd`, so the files for the output do not turn up among those that the
    // tool lists or that a test compares. It has to last until the streams have been read at the
    // end of this function.
    TempDir capture;
    const std::string outPath =
        options.stdoutPath.empty() ? (capture / "out").string() : options.stdoutPath;
    const std::string errPath = (capture / "err").string();
    std::string exe = SONDRIX_TAG_EXE;
    if (options.asNobody) {
        // The build tree may sit in a folder only its owner can enter (a mktemp clone, say),
        // so the unprivileged run starts a copy the user can reach.
        fs::permissions(capture.path(), fs::perms(0711));
        exe = (capture / "sondrix-tag").string();
        fs::copy_file(SONDRIX_TAG_EXE, exe);
        fs::permissions(exe, fs::perms(0755));
    }
    // `argv` below points into the strings of this vector, so the vector must not change once
    // those pointers have been taken. The program's own path comes first, as argv[0], and execve
    // needs the null pointer at the end.
    std::vector<std::string> full{exe};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char *> argv;
    argv.reserve(full.size() + 1);
    for (std::string &arg : full)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    Outcome outcome;
    int master = -1, slave = -1;
    // One pseudo terminal serves for whichever of the two streams asks for it.
    const bool pty = options.stdoutTerminal || options.stderrTerminal;
    if (pty) {
        // Raw: the terminal passes the bytes as the program wrote them (no "\n" to "\r\n").
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return outcome;
        }
    }
    // Everything that allocates memory, such as the argument vector and the paths, is finished by
    // now. The child copies the process in whatever state it is in, and if another thread held the
    // allocator's lock at that moment, an allocation in the child could hang.
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return outcome;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        // The descriptors opened here are closed by exec, while the copies that dup2 makes at 1
        // and 2 do not inherit that flag and stay open. So the tool starts with its three standard
        // streams and without the extras. Both files are opened before chdir, which means that a
        // relative stdoutPath counts from the tests' working folder.
        const int out = options.stdoutTerminal ? slave : open(outPath.c_str(), kFlags, 0600);
        const int err = options.stderrTerminal ? slave : open(errPath.c_str(), kFlags, 0600);
        // The chain stops at the first failure, and a failed open gives -1, which makes its dup2
        // fail too. The input file is opened after chdir, so a relative stdinPath counts from
        // `cwd`.
        const bool ready = chdir(cwd.c_str()) == 0
                           && dup2(open(options.stdinPath.c_str(), O_RDONLY | O_CLOEXEC), 0) == 0
                           && dup2(out, 1) == 1 && dup2(err, 2) == 2;
        constexpr uid_t kNobody = 65534;
        // Soft and hard limit are both set, so the tool cannot raise its soft limit again as an
        // unprivileged user.
        const rlimit files{options.fileLimit, options.fileLimit};
        // The order matters. The files are already open, since the unprivileged user could not
        // create them in the capture folder. The groups go before the user, because after setuid
        // the process no longer has the right to change them. When any step fails, the child
        // leaves with 125, so a test never runs with half its options applied.
        if (!ready || (options.fileLimit > 0 && setrlimit(RLIMIT_NOFILE, &files) != 0)
            || (options.asNobody
                && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)))
            _exit(125);
        if (pty) {
            // The program keeps the terminal through its standard streams alone. These extra
            // descriptors were opened without the close-on-exec flag and would otherwise pass into
            // it, counting against its descriptor limit.
            close(master);
            close(slave);
        }
        execve(exe.c_str(), argv.data(), environ);
        // Reached when execve fails, as it does not return otherwise. _exit skips the exit
        // handlers and buffered output that the child copied from the test program, and no
        // destructor runs, so the child does not delete the parent's capture folder. The status
        // 127 is the one a shell gives for a command it cannot find.
        _exit(127);
    }
    std::string fromTerminal;
    if (pty) {
        // The parent's own copy of the child's end must go first. As long as it is open, the
        // terminal does not count as closed, and Drain would wait for ever.
        close(slave);
        fromTerminal = Drain(master);
        close(master);
    }
    int waitStatus = 0;
    // Waits for this very child; if that fails, the outcome keeps its status of -1.
    if (waitpid(pid, &waitStatus, 0) != pid) {
        ADD_FAILURE() << "waitpid failed";
        return outcome;
    }
    // A death by signal becomes 128 plus the signal's number, as in a shell: a segmentation fault,
    // signal 11, gives 139. A crash therefore cannot be mistaken for the tool's own 1 or 2.
    outcome.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    if (options.stdoutTerminal)
        outcome.out = fromTerminal;
    else if (options.stdoutPath.empty())
        outcome.out = ReadText(outPath);
    // Three cases: a stderr of its own on the terminal, a stderr that shares the terminal with
    // stdout and is already part of `out`, and a stderr written to the file.
    outcome.err =
        options.stderrTerminal ? (options.stdoutTerminal ? "" : fromTerminal) : ReadText(errPath);
    return outcome;
}

// The store's own wording for a reason, as the tool must pass it on.
std::string Reason(Errc code, int osError = 0) {
    // Taken from the library at run time rather than copied into the tests. If the library rewords
    // a reason, the tests follow; if the tool alters it on the way, they fail.
    return Error{code, osError, ""}.Message();
}

std::string Msg(const std::string &path, const std::string &reason) {
    return "sondrix-tag: " + path + ": " + reason + "\n";
}

// Builds both lines of a usage error. UsageMsg("missing PATH", "show") gives "sondrix-tag: show:
// missing PATH" and then "Try 'sondrix-tag show --help'."; without a command, both lines leave it
// out.
std::string UsageMsg(const std::string &reason, const std::string &command = "") {
    if (command.empty())
        return "sondrix-tag: " + reason + "\nTry 'sondrix-tag --help'.\n";
    return "sondrix-tag: " + command + ": " + reason + "\nTry 'sondrix-tag " + command
           + " --help'.\n";
}

std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string Size(const fs::path &path) {
    return std::to_string(fs::file_size(path));
}

// Pastes its arguments in as they are, so a caller must pass them already escaped for JSON: a line
// break in a name is written "line\\nbreak.wav" in the test's source. The size is a string because
// it often comes from Size().
std::string JsonRow(const std::string &path, const std::string &size, const std::string &text,
                    const std::string &version) {
    return "{\"path\": \"" + path + "\", \"size\": " + size + ", \"text\": \"" + text
           + "\", \"version\": \"" + version + "\"}\n";
}

// Failure messages name a table row rather than dump its bytes.
template <class Case>
requires requires(const Case &c) {
    // The constraint keeps this printer to types with a `name`. Outcome has none and goes on using
    // its own printer above.
    c.name;
}
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case> &row) {
    // Becomes part of the test's name in GoogleTest, which takes letters, digits and underscores
    // and wants each name once within a suite. Names in the tables below have to keep to that.
    return row.param.name;
}

// A 444-byte wave file.
Bytes Untagged() {
    return MakeWave();
}

// A 444-byte wave file with a section appended as the Windows profile functions would: 478
// bytes plus the text's bytes.
Bytes TaggedElsewhere(const std::string &text) {
    WaveShape shape;
    shape.trailer = ToBytes("\r\n[Sondrix]\r\nText=" + text + "\r\nVersion=1.00\r\n");
    return MakeWave(shape);
}

enum class Kind { kFile, kFolder, kFifo, kSymlink };

struct Entry {
    std::string path;  // relative to the folder the tool runs in
    // The content of a file. For a symbolic link it holds the target's path instead, and for a
    // folder or a FIFO it is empty.
    Bytes bytes;
    // Defaults to a plain file, so most table entries need no more than a path and its bytes.
    Kind kind = Kind::kFile;
};

Entry Folder(std::string path) {
    return {std::move(path), {}, Kind::kFolder};
}

Entry Fifo(std::string path) {
    return {std::move(path), {}, Kind::kFifo};
}

// The target is stored as given and, as with any symbolic link, a relative one is resolved from
// the link's own folder. That is how Symlink("dir/loop.wav", "loop.wav") points at itself.
Entry Symlink(std::string path, const std::string &target) {
    return {std::move(path), ToBytes(target), Kind::kSymlink};
}

void Create(const fs::path &root, const std::vector<Entry> &entries) {
    for (const Entry &e : entries) {
        const fs::path path = root / e.path;
        // Parent folders come into being along the way, so an entry "dir/x.wav/inner.wav" also
        // makes a folder called x.wav. Entries are made in the order given.
        fs::create_directories(e.kind == Kind::kFolder ? path : path.parent_path());
        if (e.kind == Kind::kFile)
            WriteFileBytes(path, e.bytes);
        if (e.kind == Kind::kSymlink)
            fs::create_symlink(std::string(e.bytes.begin(), e.bytes.end()), path);
        if (e.kind == Kind::kFifo) {
            // A GoogleTest assertion can be used here because the function returns void. It leaves
            // Create, not the test that called it.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        }
    }
}

// The time of the last change stands next to the bytes so that a file rewritten with the same
// content still counts as touched.
struct Snapshot {
    Bytes bytes;
    timespec mtime{};
};

Snapshot Take(const fs::path &path) {
    // stat follows links, so a link is measured by the file it leads to.
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {ReadFileBytes(path), st.st_mtim};
}

void ExpectUnchanged(const fs::path &path, const Snapshot &before) {
    const Snapshot after = Take(path);
    EXPECT_EQ(after.bytes, before.bytes) << path;
    // Seconds and nanoseconds are both compared, since a run of the tool can easily fall within
    // the same second as the file's creation.
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec) << path;
    EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec) << path;
}

// Every regular file under `root`, to compare a whole tree before and after a run.
std::map<std::string, Snapshot> TakeTree(const fs::path &root) {
    std::map<std::string, Snapshot> tree;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        // is_regular_file() follows links, so links are ruled out separately; the file behind one
        // is listed under its own name if it lies in the tree. FIFOs are left out as well, because
        // reading one would block.
        if (e.is_regular_file() && !e.is_symlink())
            tree[e.path().string()] = Take(e.path());
    }
    return tree;
}

void ExpectTreeUnchanged(const std::map<std::string, Snapshot> &before) {
    // Takes the paths from the earlier snapshot, so a file that has been deleted since fails as
    // well, through the stat in Take.
    for (const auto &[path, snapshot] : before)
        ExpectUnchanged(path, snapshot);
}

// ---- Options: each command, each misuse; a usage error is exit 2, before anything is read
// or written.

struct UsageCase {
    std::string name;
    std::vector<std::string> args;
    Outcome expected;    // with helpOf set, only status and stderr; stdout is that help
    std::string helpOf;  // "COMMAND" or "" for the program's own help
    bool help = false;
};

class CliUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(CliUsage, ExactOutputAndNothingWritten) {
    const UsageCase &c = GetParam();
    TempDir dir;
    // The folder holds an untagged file, a tagged one, a list and a CSV file, so the names used in
    // the cases are real. If a misuse were let through, the command would have something to
    // change, and the comparison at the end would show it.
    Create(dir.path(), {{"a.wav", Untagged()},
                        {"b.wav", TaggedElsewhere("old")},
                        {"list", ToBytes("a.wav\nb.wav\n")},
                        {"tags.csv", ToBytes("path,text\r\na.wav,new\r\nb.wav,\r\n")}});
    const auto before = TakeTree(dir.path());
    const Outcome o = RunTag(c.args, dir.path());
    if (c.help) {
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        // Help is checked by its first words alone, so its wording can change freely. The blank
        // after a command's name makes sure that the whole word is matched; the program's own help
        // begins with "COMMAND" instead.
        const std::string usage =
            "Usage: sondrix-tag " + (c.helpOf.empty() ? "COMMAND" : c.helpOf + " ");
        // rfind with position 0 can match at the very start and nowhere else, which makes it a
        // test for a prefix.
        EXPECT_EQ(o.out.rfind(usage, 0), 0u) << o.out;
    } else {
        EXPECT_EQ(o, c.expected);
    }
    ExpectTreeUnchanged(before);
}

// Leaves the expected outcome at its defaults, since the test looks at status, stderr and the
// prefix itself when `help` is set.
UsageCase Help(std::string name, std::vector<std::string> args, std::string command) {
    return {std::move(name), std::move(args), {}, std::move(command), true};
}

// Puts the rule for misuse in one place: status 2, nothing on stdout, and the reason with a hint
// to the help that fits.
UsageCase Misuse(std::string name, std::vector<std::string> args, const std::string &reason,
                 const std::string &command = "") {
    return {std::move(name), std::move(args), {2, "", UsageMsg(reason, command)}, "", false};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsage,
    testing::ValuesIn(std::vector<UsageCase>{
        {"Version",
         {"--version"},
         {0,
          "sondrix-tag " SONDRIX_VERSION "\n"
          "Copyright (C) 2026 Sondrix developers\n"
          "License MIT: <https://opensource.org/licenses/MIT>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n",
          ""},
         "",
         false},
        Help("MainHelp", {"--help"}, ""),
        Help("MainHelpShort", {"-h"}, ""),
        Help("ShowHelp", {"show", "--help"}, "show"),
        Help("FindHelp", {"find", "-h"}, "find"),
        Help("ExportHelp", {"export", "--help", "a.wav"}, "export"),
        // Never a tag "--help", never a file named "--help".
        Help("SetHelpWritesNothing", {"set", "--help", "a.wav"}, "set"),
        Help("SetHelpAfterOperands", {"set", "x", "a.wav", "--help"}, "set"),
        Help("ClearHelp", {"clear", "--help"}, "clear"),
        Help("ImportHelp", {"import", "--help", "tags.csv"}, "import"),
        Help("HelpAsAnAbbreviation", {"show", "--he"}, "show"),
        Misuse("NoArguments", {}, "missing command"),
        Misuse("UnknownCommand", {"tag", "a.wav"}, "unknown command 'tag'"),
        Misuse("VersionWithArgument", {"--version", "extra"}, "--version takes no arguments"),
        Misuse("HelpWithArgument", {"--help", "show"}, "--help takes no arguments"),
        Misuse("UnknownProgramOption", {"--frobnicate", "show"}, "unknown option '--frobnicate'"),
        Misuse("ShowUnknownOption", {"show", "-x", "a.wav"}, "unknown option '-x'", "show"),
        Misuse("ShowUnknownInBundle", {"show", "-rx", "a.wav"}, "unknown option '-x'", "show"),
        Misuse("ShowUnknownAfterOperands", {"show", "a.wav", "--all"}, "unknown option '--all'",
               "show"),
        Misuse("FindUnknownOption", {"find", "--bogus", "x", "a.wav"}, "unknown option '--bogus'",
               "find"),
        Misuse("ExportUnknownOption", {"export", "-Z", "a.wav"}, "unknown option '-Z'", "export"),
        Misuse("SetUnknownOption", {"set", "-x", "a.wav"}, "unknown option '-x'", "set"),
        Misuse("SetOptionOfAnotherCommand", {"set", "--json", "x", "a.wav"},
               "unknown option '--json'", "set"),
        Misuse("ClearUnknownOption", {"clear", "--force", "b.wav"}, "unknown option '--force'",
               "clear"),
        Misuse("ImportUnknownOption", {"import", "-r", "tags.csv"}, "unknown option '-r'",
               "import"),
        Misuse("FlagGivenAValue", {"show", "--json=yes", "a.wav"}, "option '--json' takes no value",
               "show"),
        Misuse("ValueMissing", {"show", "a.wav", "-j"}, "option '-j' needs a value", "show"),
        Misuse("LongValueMissing", {"clear", "--files-from"}, "option '--files-from' needs a value",
               "clear"),
        // -j takes the next argument as its value, bundled or not.
        Misuse("BundleEndingInJTakesTheNextArgument", {"show", "-rj", "a.wav"},
               "-j needs a number of threads from 1 to 1024, not 'a.wav'", "show"),
        Misuse("NoThreads", {"export", "-j", "0", "a.wav"},
               "-j needs a number of threads from 1 to 1024, not '0'", "export"),
        Misuse("TooManyThreads", {"find", "--jobs=5000", "x", "a.wav"},
               "-j needs a number of threads from 1 to 1024, not '5000'", "find"),
        Misuse("ThreadsNotANumber", {"show", "-j2x", "a.wav"},
               "-j needs a number of threads from 1 to 1024, not '2x'", "show"),
        Misuse("UnknownFormat", {"export", "--format=xml", "a.wav"},
               "unknown format 'xml' (csv or jsonl)", "export"),
        Misuse("ShowWithoutPath", {"show"}, "missing PATH", "show"),
        Misuse("ShowOnlyOptions", {"show", "--json", "-r"}, "missing PATH", "show"),
        Misuse("FindWithoutPattern", {"find", "-i"}, "missing PATTERN", "find"),
        Misuse("FindWithoutPath", {"find", "x"}, "missing PATH", "find"),
        Misuse("FindUntaggedWithoutPath", {"find", "--untagged"}, "missing PATH", "find"),
        Misuse("FindUntaggedWithPatternOptions", {"find", "--untagged", "-i", "a.wav"},
               "--untagged takes no PATTERN, so -i and -E do not apply", "find"),
        Misuse("FindListAndJson", {"find", "-l", "--json", "x", "a.wav"},
               "-l and --json do not go together", "find"),
        Misuse("FindBadExpression", {"find", "-E", "(", "a.wav"},
               "PATTERN is not a valid regular expression: missing ): (", "find"),
        Misuse("AmbiguousLongOption", {"show", "--j", "a.wav"},
               "option '--j' is ambiguous; possibilities: '--jobs' '--json'", "show"),
        Misuse("FindBackReference", {"find", "-E", "(a*)*\\1b", "a.wav"},
               "PATTERN holds a back-reference (\\1), which no matcher runs in time linear in "
               "the text; find -E takes none",
               "find"),
        Misuse("FindRepetitionBounds", {"find", "-E", "(a{1,1000}){1,1000}", "a.wav"},
               "PATTERN is not a valid regular expression: invalid repetition size: {1,1000}",
               "find"),
        Misuse("FindOverTheBudget", {"find", "-E", "[[:alpha:]]{1000}", "a.wav"},
               "PATTERN needs more than 8 MiB to match in linear time; make it simpler", "find"),
        Misuse("FindGnuWordStart", {"find", "-E", "\\<a", "a.wav"},
               "PATTERN holds \\< (a word's start or end), which is not supported; \\b is "
               "either",
               "find"),
        Misuse("ImportDelimiterTooLong", {"import", "--delimiter=ab", "tags.csv"},
               "--delimiter needs one character other than a quote or a line break, not 'ab'",
               "import"),
        Misuse("ImportDelimiterForJson", {"import", "--format=jsonl", "--delimiter=;", "tags.csv"},
               "--delimiter is for CSV, not for jsonl", "import"),
        Misuse("ExportSpreadsheetJson", {"export", "--spreadsheet", "--format=jsonl", "a.wav"},
               "--spreadsheet is a form of CSV, not of jsonl", "export"),
        Misuse("FindNulWithNothingToEnd", {"find", "-0", "x", "a.wav"},
               "-0 needs -l or --files-from", "find"),
        Misuse("ShowNulWithoutList", {"show", "-0", "a.wav"}, "-0 needs --files-from", "show"),
        Misuse("ExportWithoutPath", {"export", "--format=jsonl"}, "missing PATH", "export"),
        Misuse("SetWithoutText", {"set"}, "missing TEXT", "set"),
        Misuse("SetOnlyDoubleDash", {"set", "--"}, "missing TEXT", "set"),
        Misuse("SetWithoutFile", {"set", "Hello"}, "missing FILE", "set"),
        Misuse("SetNulWithoutList", {"set", "-0", "x", "a.wav"}, "-0 needs --files-from", "set"),
        Misuse("ClearWithoutFile", {"clear", "-n"}, "missing FILE", "clear"),
        Misuse("ImportWithoutFile", {"import"}, "missing FILE", "import"),
        Misuse("ImportTwoFiles", {"import", "tags.csv", "list"}, "takes one FILE, not 2", "import"),
    }),
    CaseName<UsageCase>);

// Every line of every help fits a terminal of 80 columns.
class CliHelpWidth : public testing::TestWithParam<std::string> {};

TEST_P(CliHelpWidth, LinesFit80Columns) {
    TempDir dir;
    std::vector<std::string> args{"--help"};
    if (!GetParam().empty())
        args.insert(args.begin(), GetParam());
    const Outcome o = RunTag(args, dir.path());
    ASSERT_EQ(o.status, 0);
    std::size_t number = 0;
    for (std::size_t at = 0; at < o.out.size(); ++number) {
        const std::size_t end = std::min(o.out.find('\n', at), o.out.size());
        EXPECT_LE(end - at, 80u) << "line " << number << ": " << o.out.substr(at, end - at);
        at = end + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CliHelpWidth,
                         testing::Values("", "show", "find", "export", "set", "clear", "import"),
                         [](const auto &row) {
                             return row.param.empty() ? std::string("Program") : row.param;
                         });

// ---- show: folder listing, table and JSON.

struct ShowCase {
    std::string name;
    std::vector<Entry> entries;
    std::vector<std::string> args;
    Outcome expected;
};

class CliShow : public testing::TestWithParam<ShowCase> {};

TEST_P(CliShow, ExactOutputAndStatus) {
    TempDir dir;
    Create(dir.path(), GetParam().entries);
    // One comparison covers status, table or JSON, and messages, down to the last blank.
    EXPECT_EQ(RunTag(GetParam().args, dir.path()), GetParam().expected);
}

// Every kind of entry a folder listing must sort out.
const std::vector<Entry> kMixedFolder = {
    {"dir/a.wav", Untagged()},
    {"dir/B.WAV", TaggedElsewhere("Bravo")},
    {"dir/c.Wav", Untagged()},
    {"dir/.hidden.wav", TaggedElsewhere("Secret")},
    {"dir/notes.txt", TaggedElsewhere("not a wave name")},
    {"dir/d.wav.bak", Untagged()},
    {"dir/sub/e.wav", Untagged()},
    {"dir/x.wav/inner.wav", Untagged()},
    {"dir/.deep/f.wav", Untagged()},
};

// Sizes in the tables are 444 for an untagged file and 478 plus the bytes of the text for a tagged
// one: "Secret" gives 484. A row without a tag ends after its size, with no blanks to fill the
// line. Where names hold more than ASCII, columns count what the eye sees: "\xc3\xa9" is two bytes
// but one column, while "\xe6\x9d\xb1" is three bytes and two columns. A list separated by NUL is
// built with an explicit length, 14 characters and the NUL, because a plain literal would end
// before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliShow,
    testing::ValuesIn(std::vector<ShowCase>{
        {"FolderSortedAnyCaseHiddenIncluded",
         kMixedFolder,
         {"show", "dir"},
         {0,
          "PATH             SIZE  VERSION  TEXT\n"
          "dir/.hidden.wav   484  1.00     Secret\n"
          "dir/a.wav         444\n"
          "dir/B.WAV         483  1.00     Bravo\n"
          "dir/c.Wav         444\n",
          ""}},
        {"RecursiveListsFoldersAfterFiles",
         kMixedFolder,
         {"show", "-rq", "--jobs=3", "dir"},
         {0,
          "PATH                 SIZE  VERSION  TEXT\n"
          "dir/.hidden.wav       484  1.00     Secret\n"
          "dir/a.wav             444\n"
          "dir/B.WAV             483  1.00     Bravo\n"
          "dir/c.Wav             444\n"
          "dir/.deep/f.wav       444\n"
          "dir/sub/e.wav         444\n"
          "dir/x.wav/inner.wav   444\n",
          ""}},
        // Case and accents fold as a file manager's list folds them, whatever the encoding
        // of the name: "\xc9t\xe9" is "Été" in Windows-1252.
        {"FolderOrderFoldsCaseAndAccents",
         {{"d/\xc3\xa9mile.wav", Untagged()},
          {"d/\xc9t\xe9.wav", Untagged()},
          {"d/Zo\xc3\xab.wav", Untagged()},
          {"d/\xc3\x89"
           "b\xc3\xa8ne.wav",
           Untagged()},
          {"d/zoe.wav", Untagged()},
          {"d/Zoe.wav", Untagged()},
          {"d/a.wav", Untagged()}},
         {"find", "-l", "--untagged", "d"},
         {0,
          "d/a.wav\nd/Zoe.wav\nd/zoe.wav\nd/Zo\xc3\xab.wav\nd/\xc3\x89"
          "b\xc3\xa8ne.wav\n"
          "d/\xc3\xa9mile.wav\nd/\xc9t\xe9.wav\n",
          ""}},
        {"RecursiveFollowsFileLinksNotFolderLinks",
         {{"dir/a.wav", Untagged()}, Symlink("dir/link.wav", "a.wav"), Symlink("dir/loop", ".")},
         {"show", "-r", "dir"},
         {0,
          "PATH          SIZE  VERSION  TEXT\n"
          "dir/a.wav      444\n"
          "dir/link.wav   444\n",
          ""}},
        {"TrailingSlashAndPlainProfileFile",
         {{"d/a.wav", Untagged()}, {"notes.txt", ToBytes("[Sondrix]\nText=plain\n")}},
         {"show", "d/", "notes.txt"},
         {0,
          "PATH       SIZE  VERSION  TEXT\n"
          "d/a.wav     444\n"
          "notes.txt    21           plain\n",
          ""}},
        {"EmptyFolder", {Folder("empty")}, {"show", "empty"}, {0, "", ""}},
        {"DoubleDashBeforeDashPath",
         {{"-r.wav", Untagged()}},
         {"show", "--json", "--", "-r.wav"},
         {0, JsonRow("-r.wav", "444", "", ""), ""}},
        {"MissingAndNotRegularFail",
         {{"a.wav", Untagged()}, Fifo("pipe.wav")},
         {"show", "missing.wav", "a.wav", "pipe.wav"},
         {1, "PATH   SIZE  VERSION  TEXT\na.wav   444\n",
          Msg("missing.wav", Reason(Errc::kNotFound, ENOENT))
              + Msg("pipe.wav", Reason(Errc::kNotRegularFile))}},
        {"FifoInFolderDoesNotBlock",
         {Fifo("dir/p.wav"), {"dir/q.wav", Untagged()}},
         {"show", "dir"},
         {1, "PATH       SIZE  VERSION  TEXT\ndir/q.wav   444\n",
          Msg("dir/p.wav", Reason(Errc::kNotRegularFile))}},
        // One message, the store's, whether the loop is named or found in a folder.
        {"SymlinkLoop",
         {Symlink("loop.wav", "loop.wav"), Symlink("dir/loop.wav", "loop.wav")},
         {"show", "loop.wav", "dir"},
         {1, "",
          Msg("loop.wav", Reason(Errc::kSymlinkLoop, ELOOP))
              + Msg("dir/loop.wav", Reason(Errc::kSymlinkLoop, ELOOP))}},
        {"TableCountsColumnsAndHidesControls",
         {{"\xc3\xa9.wav", TaggedElsewhere("Caf\xc3\xa9")},
          {"ab.wav", TaggedElsewhere("x\x1b[2J\xc2\x9by")},
          {"\xe6\x9d\xb1.wav", TaggedElsewhere("\xe6\x9d\xb1")}},
         {"show", "\xc3\xa9.wav", "ab.wav", "\xe6\x9d\xb1.wav"},
         {0,
          "PATH    SIZE  VERSION  TEXT\n"
          "\xc3\xa9.wav    483  1.00     Caf\xc3\xa9\n"
          "ab.wav   486  1.00     x?[2J?y\n"
          "\xe6\x9d\xb1.wav   481  1.00     \xe6\x9d\xb1\n",
          ""}},
        // Control characters, DEL, C1, U+2028 and the bidirectional controls escaped, so
        // that the object stays on one line for every line splitter and shows as it is;
        // other non-ASCII stays UTF-8.
        {"JsonEscapes",
         {{"say \"hi\".wav", TaggedElsewhere("a \"b\" \\c\td\x01"
                                             "e \xc3\xa9 \xe2\x82\xac\x7f\xc2\x85\xe2\x80\xa8"
                                             "\xe2\x80\xae")}},
         {"show", "--json", "say \"hi\".wav"},
         {0,
          "{\"path\": \"say \\\"hi\\\".wav\", \"size\": 506, "
          "\"text\": \"a \\\"b\\\" \\\\c\\td\\u0001e \xc3\xa9 "
          "\xe2\x82\xac\\u007f\\u0085\\u2028\\u202e\", \"version\": \"1.00\"}\n",
          ""}},
        // A name that is not UTF-8 keeps its exact bytes in path_base64.
        {"JsonWindows1252AndUntaggedAndNonUtf8Name",
         {{"w.wav", TaggedElsewhere("caf\xe9 \x80")}, {"\xff.wav", Untagged()}},
         {"show", "--json", "w.wav", "\xff.wav"},
         {0,
          "{\"path\": \"w.wav\", \"size\": 484, \"text\": \"caf\xc3\xa9 \xe2\x82\xac\", "
          "\"version\": \"1.00\"}\n"
          "{\"path\": \"\\ufffd.wav\", \"path_base64\": \"/y53YXY=\", \"size\": 444, "
          "\"text\": \"\", \"version\": \"\"}\n",
          ""}},
        {"FilesFromListsFilesAndFolders",
         {{"a.wav", Untagged()},
          {"d/b.wav", TaggedElsewhere("Bee")},
          {"list", ToBytes("d\n\nmissing.wav\nwith space.wav\n")},
          {"with space.wav", Untagged()}},
         {"show", "--json", "a.wav", "--files-from=list"},
         {1,
          JsonRow("a.wav", "444", "", "") + JsonRow("d/b.wav", "481", "Bee", "1.00")
              + JsonRow("with space.wav", "444", "", ""),
          Msg("missing.wav", Reason(Errc::kNotFound, ENOENT))}},
        {"FilesFromNulSeparated",
         {{"line\nbreak.wav", Untagged()}, {"list", ToBytes(std::string("line\nbreak.wav\0", 15))}},
         {"show", "--json", "-0", "--files-from", "list"},
         {0, JsonRow("line\\nbreak.wav", "444", "", ""), ""}},
        {"FilesFromMissingList",
         {{"a.wav", Untagged()}},
         {"show", "--files-from=nolist", "a.wav"},
         {1, "PATH   SIZE  VERSION  TEXT\na.wav   444\n",
          Msg("nolist", Reason(Errc::kNotFound, ENOENT))}},
    }),
    CaseName<ShowCase>);

TEST(CliShowOutput, WriteErrorIsAFailure) {
    TempDir dir;
    Create(dir.path(), {{"a.wav", Untagged()}});
    RunOptions full;
    // On Linux this device accepts being opened and fails each write with "no space left". The
    // tool must notice that even when its output is buffered and the error shows up only at the
    // end.
    full.stdoutPath = "/dev/full";
    const Outcome o = RunTag({"show", "a.wav"}, dir.path(), full);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, Msg("standard output", "cannot write the output"));
}

TEST(CliShowInput, FilesFromStandardInput) {
    TempDir dir;
    Create(dir.path(), {{"a.wav", Untagged()}, {"b.wav", TaggedElsewhere("B")}});
    // The list is in the reverse of alphabetical order, and the output has to follow the list:
    // files that are named come in the order they were named.
    WriteText(dir / "list", "b.wav\na.wav\n");
    RunOptions in;
    // A full path, because the child opens it after it has changed its folder.
    in.stdinPath = (dir / "list").string();
    EXPECT_EQ(
        RunTag({"show", "--json", "--files-from=-"}, dir.path(), in),
        (Outcome{0, JsonRow("b.wav", "479", "B", "1.00") + JsonRow("a.wav", "444", "", ""), ""}));
}

// ---- On a terminal, as `ls` shows names there: nothing a terminal would act on reaches it.

TEST(CliTerminal, UnsafeBytesAndBidiControlsAreQuoted) {
    TempDir dir;
    Create(dir.path(), {{"Gr\xfcn.wav", TaggedElsewhere("x\xc2\x9b"
                                                        "31m")},
                        {"\xe2\x80\xaevaw.mp3.wav", Untagged()},
                        {"it's.wav", TaggedElsewhere("plain \xc3\xa9")}});
    RunOptions terminal;
    // Quoting depends on stdout being a terminal, which is why the test needs a pseudo terminal
    // and not a file.
    terminal.stdoutTerminal = true;
    // Unsafe bytes are written as octal inside $'...' pieces, and the harmless rest of the name is
    // put in ordinary quotes: the byte \xfc is octal 374, and \xc2\x9b is 302 233. The apostrophe
    // in "it's.wav" and the valid UTF-8 "\xc3\xa9" would do nothing to a terminal and stay
    // unquoted. The width of the first column follows the quoted form, the longest of which is 28
    // characters.
    EXPECT_EQ(RunTag({"show", "-q", "Gr\xfcn.wav", "\xe2\x80\xaevaw.mp3.wav", "it's.wav"},
                     dir.path(), terminal),
              (Outcome{0,
                       "PATH                          SIZE  VERSION  TEXT\n"
                       "'Gr'$'\\374''n.wav'             484  1.00     'x'$'\\302\\233''31m'\n"
                       "$'\\342\\200\\256''vaw.mp3.wav'   444\n"
                       "it's.wav                       486  1.00     plain \xc3\xa9\n",
                       ""}));
    // The same bytes to a file or a pipe: exact, for scripts.
    EXPECT_EQ(RunTag({"find", "-l", "--untagged", "\xe2\x80\xaevaw.mp3.wav"}, dir.path()).out,
              "\xe2\x80\xaevaw.mp3.wav\n");
    // Here stderr is the terminal and stdout is not, so each stream has to decide for itself. The
    // escape character \x1b appears as octal 033.
    RunOptions errTerminal;
    errTerminal.stderrTerminal = true;
    EXPECT_EQ(RunTag({"show", "-q", "\x1b[2J.wav"}, dir.path(), errTerminal),
              (Outcome{1, "", "sondrix-tag: $'\\033''[2J.wav': no such file\n"}));
}

// ---- set, show, clear: exact text in, exact text out, original bytes back.

struct RoundTripCase {
    std::string name;
    std::vector<std::string> setArgs;  // between "set" and the file
    // Already escaped, since it goes into JsonRow unchanged: a quote in the text is written \"
    // here.
    std::string json;                  // the text as a JSON string's body
    // Differs from the text where the text holds a control character, which the table shows as
    // "?": "a\tb" becomes "a?b".
    std::string table;                 // the text as the table shows it
};

class CliRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CliRoundTrip, SetShowClear) {
    const RoundTripCase &c = GetParam();
    TempDir dir;
    // Sample data that looks like a section: the tool must never take it for the tag.
    WaveShape shape;
    shape.pcm = PcmHoldingSection();
    const Bytes original = MakeWave(shape);
    Create(dir.path(), {{"f.wav", original}});

    std::vector<std::string> set{"set"};
    set.insert(set.end(), c.setArgs.begin(), c.setArgs.end());
    set.push_back("f.wav");
    ASSERT_EQ(RunTag(set, dir.path()), (Outcome{0, "", ""}));

    const Bytes tagged = ReadFileBytes(dir / "f.wav");
    ASSERT_GE(tagged.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), tagged.begin()))
        << "bytes before the tag changed";

    const std::string size = std::to_string(tagged.size());
    EXPECT_EQ(RunTag({"show", "--json", "f.wav"}, dir.path()),
              (Outcome{0, JsonRow("f.wav", size, c.json, "1.00"), ""}));
    const std::string sizeCell = std::string(4 - std::min<std::size_t>(4, size.size()), ' ') + size;
    EXPECT_EQ(RunTag({"show", "f.wav"}, dir.path()),
              (Outcome{0,
                       "PATH   SIZE  VERSION  TEXT\nf.wav  " + sizeCell + "  1.00"
                           + (c.table.empty() ? "" : "     " + c.table) + "\n",
                       ""}));

    EXPECT_EQ(RunTag({"clear", "f.wav"}, dir.path()), (Outcome{0, "", ""}));
    EXPECT_EQ(ReadFileBytes(dir / "f.wav"), original);
}

// The limit of 255 counts characters, not bytes: "LongestNonAscii" has 255 of them in 510 bytes of
// UTF-8 and must come back whole. The table CliSetRefuses starts at 256. Texts that look like
// options, quotes, comments or sections of a profile file are here because each could be lost or
// altered if it were stored without care.
INSTANTIATE_TEST_SUITE_P(
    Texts, CliRoundTrip,
    testing::ValuesIn(std::vector<RoundTripCase>{
        {"Plain", {"Birdsong"}, "Birdsong", "Birdsong"},
        {"OuterBlanks", {"  two  blanks  "}, "  two  blanks  ", "  two  blanks  "},
        {"DoubleQuoted", {"\"quoted\""}, "\\\"quoted\\\"", "\"quoted\""},
        {"SingleQuoted", {"'single'"}, "'single'", "'single'"},
        {"InnerQuotes", {"say \"hi\" 'there'"}, "say \\\"hi\\\" 'there'", "say \"hi\" 'there'"},
        {"LeadingDashAfterDoubleDash", {"--", "-r"}, "-r", "-r"},
        {"OptionLikeAfterDoubleDash", {"--", "--json"}, "--json", "--json"},
        {"DoubleDashItself", {"--", "--"}, "--", "--"},
        {"Backslashes", {"C:\\Music\\a.wav"}, "C:\\\\Music\\\\a.wav", "C:\\Music\\a.wav"},
        {"ProfileSyntax", {"[Sondrix] ;x=y"}, "[Sondrix] ;x=y", "[Sondrix] ;x=y"},
        {"LeadingSemicolon", {";not a comment"}, ";not a comment", ";not a comment"},
        {"Tab", {"a\tb"}, "a\\tb", "a?b"},
        {"Windows1252",
         {"caf\xc3\xa9 \xe2\x82\xac"},
         "caf\xc3\xa9 \xe2\x82\xac",
         "caf\xc3\xa9 \xe2\x82\xac"},
        // In Windows-1252 these two characters are the bytes of UTF-8 "\xc3\xa9".
        {"Windows1252BytesLikeUtf8", {"\xc3\x83\xc2\xa9"}, "\xc3\x83\xc2\xa9", "\xc3\x83\xc2\xa9"},
        {"BeyondWindows1252",
         {"Gr\xc3\xbc\xc3\x9f"
          "e \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xb5"},
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xb5",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x8e\xb5"},
        {"Empty", {""}, "", ""},
        {"Longest", {std::string(255, 'x')}, std::string(255, 'x'), std::string(255, 'x')},
        {"LongestNonAscii",
         {Repeat("\xc3\xa9", 255)},
         Repeat("\xc3\xa9", 255),
         Repeat("\xc3\xa9", 255)},
    }),
    CaseName<RoundTripCase>);

// ---- set refuses a text that would not read back whole, and changes nothing.

struct RefusalCase {
    std::string name;
    std::string text;
    std::string reason;
};

class CliSetRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(CliSetRefuses, LeavesFilesByteIdentical) {
    TempDir dir;
    // One file with a tag and one without, so the refusal is tested both for replacing a tag and
    // for adding the first.
    Create(dir.path(), {{"old.wav", TaggedElsewhere("old")}, {"new.wav", Untagged()}});
    const Snapshot oldBefore = Take(dir / "old.wav");
    const Snapshot newBefore = Take(dir / "new.wav");
    // The text is refused for each file separately, so the same reason appears once per file and
    // in the order of the arguments. The "--" keeps the text from being taken for an option.
    EXPECT_EQ(
        RunTag({"set", "--", GetParam().text, "old.wav", "new.wav"}, dir.path()),
        (Outcome{1, "", Msg("old.wav", GetParam().reason) + Msg("new.wav", GetParam().reason)}));
    ExpectUnchanged(dir / "old.wav", oldBefore);
    ExpectUnchanged(dir / "new.wav", newBefore);
}

INSTANTIATE_TEST_SUITE_P(Texts, CliSetRefuses,
                         testing::ValuesIn(std::vector<RefusalCase>{
                             {"TooLong", std::string(256, 'x'), Reason(Errc::kTooLong)},
                             {"TooLongNonAscii", Repeat("\xc3\xa9", 256), Reason(Errc::kTooLong)},
                             {"LineFeed", "one\ntwo", Reason(Errc::kInvalidValue)},
                             {"CarriageReturn", "one\rtwo", Reason(Errc::kInvalidValue)},
                             {"Escape", "\x1b[2J", Reason(Errc::kInvalidValue)},
                             {"NotUtf8", "caf\xe9", Reason(Errc::kNotUtf8)},
                         }),
                         CaseName<RefusalCase>);

// ---- Only wave files are written: a batch over a mixed folder, or a planted link, changes
// nothing else.

struct NotWaveCase {
    std::string name;
    std::vector<std::string> args;  // the files: notes.txt, link.wav, empty.wav, avi.wav
    bool csv = false;               // import a CSV naming them instead
};

class CliNotWave : public testing::TestWithParam<NotWaveCase> {};

TEST_P(CliNotWave, RefusedAndUnchanged) {
    TempDir dir;
    Bytes avi = MakeWave();
    std::copy_n("AVI ", 4, avi.begin() + 8);
    Create(dir.path(), {{"notes.txt", ToBytes("[Sondrix]\r\nText=old\r\nVersion=1.00\r\n")},
                        Symlink("link.wav", "notes.txt"),
                        {"empty.wav", {}},
                        {"avi.wav", avi},
                        {"good.wav", TaggedElsewhere("old")},
                        {"tags.csv", ToBytes("path,text,version\r\nnotes.txt,new,1.00\r\n"
                                             "link.wav,,\r\nempty.wav,new,\r\navi.wav,new,\r\n")}});
    const auto before = TakeTree(dir.path());
    const std::string notWave = Reason(Errc::kNotWave);
    std::vector<std::string> args = GetParam().args;
    std::string expected;
    if (GetParam().csv) {
        // The link names the text file again: one row for each file.
        expected = Msg("tags.csv:2", "notes.txt: " + notWave)
                   + Msg("tags.csv:3",
                         "link.wav: a second row for this file; the one on line 2 "
                         "stands")
                   + Msg("tags.csv:4", "empty.wav: " + notWave)
                   + Msg("tags.csv:5", "avi.wav: " + notWave);
    } else {
        for (const char *file : {"notes.txt", "link.wav", "empty.wav", "avi.wav"}) {
            args.push_back(file);
            expected += Msg(file, notWave);
        }
    }
    EXPECT_EQ(RunTag(args, dir.path()), (Outcome{1, "", expected}));
    ExpectTreeUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(Commands, CliNotWave,
                         testing::ValuesIn(std::vector<NotWaveCase>{
                             {"Set", {"set", "new"}},
                             {"Clear", {"clear"}},
                             {"Import", {"import", "tags.csv"}, true},
                         }),
                         CaseName<NotWaveCase>);

TEST(CliSet, SymlinkLoopSaysSoAsShowDoes) {
    TempDir dir;
    Create(dir.path(), {Symlink("loop.wav", "loop.wav")});
    // The same message is expected from a command that writes and from one that reads, so the user
    // gets one explanation for one cause.
    const std::string loop = Msg("loop.wav", Reason(Errc::kSymlinkLoop, ELOOP));
    EXPECT_EQ(RunTag({"set", "x", "loop.wav"}, dir.path()), (Outcome{1, "", loop}));
    EXPECT_EQ(RunTag({"show", "loop.wav"}, dir.path()), (Outcome{1, "", loop}));
}

// ---- set and clear over several files: each failure reported, the other files still done.

TEST(CliSet, ReportsEachFailureAndTagsTheRest) {
    TempDir dir;
    Create(dir.path(), {{"good.wav", Untagged()}, Folder("folder.wav")});
    // The two failing files come first and the good one last, so a tool that stopped at the first
    // error would leave good.wav without its tag.
    EXPECT_EQ(RunTag({"set", "New", "missing.wav", "folder.wav", "good.wav"}, dir.path()),
              (Outcome{1, "",
                       Msg("missing.wav", Reason(Errc::kNotFound, ENOENT))
                           + Msg("folder.wav", Reason(Errc::kNotRegularFile, EISDIR))}));
    // Tagging must not create a file that was not there.
    EXPECT_FALSE(fs::exists(dir / "missing.wav"));
    EXPECT_EQ(RunTag({"show", "--json", "good.wav"}, dir.path()).out,
              JsonRow("good.wav", Size(dir / "good.wav"), "New", "1.00"));
}

TEST(CliSet, RetagReplacesAndClearRestoresTheFirstBytes) {
    TempDir dir;
    const Bytes original = Untagged();
    Create(dir.path(), {{"a.wav", original}, {"b.wav", original}, {"list", ToBytes("b.wav\n")}});
    // Files named on the command line and files from a list are combined in one run. Here a.wav
    // comes from the one and b.wav from the other.
    ASSERT_EQ(RunTag({"set", "one", "a.wav", "--files-from=list"}, dir.path()),
              (Outcome{0, "", ""}));
    // Only a.wav gets a second tag. b.wav keeps "one", which shows in the table below that the two
    // files do not affect each other.
    ASSERT_EQ(RunTag({"set", "two", "a.wav"}, dir.path()), (Outcome{0, "", ""}));
    EXPECT_EQ(RunTag({"show", "a.wav", "b.wav"}, dir.path()),
              (Outcome{0,
                       "PATH   SIZE  VERSION  TEXT\n"
                       "a.wav   "
                           + Size(dir / "a.wav")
                           + "  1.00     two\n"
                             "b.wav   "
                           + Size(dir / "b.wav") + "  1.00     one\n",
                       ""}));
    EXPECT_EQ(RunTag({"clear", "--files-from", "list", "a.wav"}, dir.path()), (Outcome{0, "", ""}));
    // a.wav was tagged twice. Getting its first bytes back shows that the second tag replaced the
    // first instead of being added behind it.
    EXPECT_EQ(ReadFileBytes(dir / "a.wav"), original);
    EXPECT_EQ(ReadFileBytes(dir / "b.wav"), original);
}

TEST(CliClear, UntaggedIsUnchangedAndMissingFails) {
    TempDir dir;
    Create(dir.path(), {{"plain.wav", Untagged()}});
    const Snapshot before = Take(dir / "plain.wav");
    EXPECT_EQ(RunTag({"clear", "missing.wav", "plain.wav"}, dir.path()),
              (Outcome{1, "", Msg("missing.wav", Reason(Errc::kNotFound, ENOENT))}));
    // The time of change is compared too, so clearing a file without a tag must not even rewrite
    // it.
    ExpectUnchanged(dir / "plain.wav", before);
    EXPECT_FALSE(fs::exists(dir / "missing.wav"));
}

// ---- Dry runs print the changes a run would make, and change nothing.

struct DryRunCase {
    std::string name;
    std::vector<std::string> args;
    Outcome expected;
};

class CliDryRun : public testing::TestWithParam<DryRunCase> {};

TEST_P(CliDryRun, PrintsChangesAndWritesNothing) {
    TempDir dir;
    Create(dir.path(), {{"new.wav", Untagged()},
                        {"same.wav", TaggedElsewhere("x")},
                        {"old.wav", TaggedElsewhere("old \"one\"")},
                        {"tags.csv", ToBytes("path,size,text,version\r\nnew.wav,444,fresh,\r\n"
                                             "same.wav,479,x,1.00\r\nold.wav,487,,\r\n"
                                             "gone.wav,1,x,1.00\r\n")}});
    const auto before = TakeTree(dir.path());
    Outcome expected = GetParam().expected;
    const std::string folder = "@FOLDER@";
    if (const std::size_t at = expected.err.find(folder); at != std::string::npos)
        expected.err.replace(at, folder.size(), fs::canonical(dir.path()).string());
    EXPECT_EQ(RunTag(GetParam().args, dir.path()), expected);
    ExpectTreeUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliDryRun,
    testing::ValuesIn(std::vector<DryRunCase>{
        // -n is the option, not the text: "x" is.
        {"Set",
         {"set", "-n", "x", "new.wav", "same.wav", "old.wav"},
         {0, "new.wav: (none) -> \"x\"\nold.wav: \"old \\\"one\\\"\" -> \"x\"\n", ""}},
        {"Clear",
         {"clear", "--dry-run", "new.wav", "same.wav", "old.wav"},
         {0, "same.wav: \"x\" -> (none)\nold.wav: \"old \\\"one\\\"\" -> (none)\n", ""}},
        {"Import",
         {"import", "-n", "tags.csv"},
         {1, "new.wav: (none) -> \"fresh\"\nold.wav: \"old \\\"one\\\"\" -> (none)\n",
          Msg("tags.csv:5", "gone.wav: " + Reason(Errc::kNotFound, ENOENT)
                                + " (paths are taken from the current folder, @FOLDER@)")}},
    }),
    CaseName<DryRunCase>);

// ---- find: substrings, case folding, regular expressions, lists.

struct FindCase {
    std::string name;
    std::vector<std::string> args;  // between "find" and the folder
    std::string out;
};

class CliFind : public testing::TestWithParam<FindCase> {};

TEST_P(CliFind, ExactOutput) {
    TempDir dir;
    Create(dir.path(), {{"d/1.wav", TaggedElsewhere("Birdsong at dawn")},
                        {"d/2.wav", TaggedElsewhere("birds")},
                        {"d/3.wav", TaggedElsewhere("\xc3\x89t\xc3\xa9 \xc3\xa0 Paris")},
                        {"d/4.wav", TaggedElsewhere("Kelvin \xe2\x84\xaa")},
                        {"d/5.wav", TaggedElsewhere("Stra\xc3\x9f"
                                                    "e")},
                        {"d/6.wav", Untagged()},
                        {"d/7.wav", TaggedElsewhere("")},
                        {"d/sub/8.wav", TaggedElsewhere("deep bird")}});
    std::vector<std::string> args{"find"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    args.push_back("d");
    // As grep: 1 when nothing matched.
    EXPECT_EQ(RunTag(args, dir.path()),
              (Outcome{GetParam().out.empty() ? 1 : 0, GetParam().out, ""}));
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, CliFind,
    testing::ValuesIn(std::vector<FindCase>{
        {"Substring", {"-l", "Bird"}, "d/1.wav\n"},
        {"IgnoreCase", {"-li", "BIRD"}, "d/1.wav\nd/2.wav\n"},
        {"Recursive", {"-rli", "BIRD"}, "d/1.wav\nd/2.wav\nd/sub/8.wav\n"},
        {"IgnoreCaseBeyondAscii", {"-l", "-i", "\xc3\xa9t\xc3\xa9 \xc3\x80"}, "d/3.wav\n"},
        // The Kelvin sign folds to "k"; capital sharp s to "\xc3\x9f".
        {"IgnoreCaseKelvinSign", {"-l", "-i", "KELVIN k"}, "d/4.wav\n"},
        {"IgnoreCaseSharpS",
         {"-l", "-i",
          "STRA\xe1\xba\x9e"
          "E"},
         "d/5.wav\n"},
        {"CaseMatters", {"-l", "kelvin"}, ""},
        {"Extended", {"-l", "-E", "^[Bb]irds?(ong)?( |$)"}, "d/1.wav\nd/2.wav\n"},
        // "." is one character of UTF-8, not one byte.
        {"ExtendedUtf8Dot", {"-l", "-E", "^.t. . Paris$"}, "d/3.wav\n"},
        {"ExtendedIgnoreCase",
         {"-l", "-E", "-i", "^\xc3\x89T\xc3\x89|^BIRDS$"},
         "d/2.wav\nd/3.wav\n"},
        {"ExtendedClassUnderIgnoreCase",
         {"-l", "-E", "-i", "^[[:upper:]]+$"},
         "d/2.wav\nd/5.wav\n"},
        // The same folding as without -E, beyond what RE2 folds itself.
        {"ExtendedIgnoreCaseKelvinSign", {"-l", "-E", "-i", "^KELVIN k$"}, "d/4.wav\n"},
        {"ExtendedIgnoreCaseSharpS",
         {"-l", "-E", "-i",
          "^STRA\xe1\xba\x9e"
          "E$"},
         "d/5.wav\n"},
        // Classes cover every script, not ASCII alone.
        {"ExtendedClassesBeyondAscii",
         {"-l", "-E", "^[[:alpha:]]+ [[:alpha:]] [[:upper:]][[:lower:]]+$"},
         "d/3.wav\n"},
        {"EmptyPatternIsEveryTaggedFile",
         {"-l", ""},
         "d/1.wav\nd/2.wav\nd/3.wav\nd/4.wav\nd/5.wav\nd/7.wav\n"},
        {"Untagged", {"--untagged", "-l"}, "d/6.wav\n"},
        {"ListNul", {"-l0", "bird"}, std::string("d/2.wav\0", 8)},
        {"Json", {"--json", "birds"}, JsonRow("d/2.wav", "483", "birds", "1.00")},
        {"Table",
         {"dawn"},
         "PATH     SIZE  VERSION  TEXT\nd/1.wav   494  1.00     Birdsong at dawn\n"},
    }),
    CaseName<FindCase>);

// ---- export and import: CSV that survives a spreadsheet and gives every byte back.

class CliCsv : public testing::Test {
protected:
    void SetUp() override {
        // The names hold what CSV makes difficult: a comma, a quote, a line break, characters
        // beyond ASCII and, in "Gr\xfcn.wav", a byte that is not valid UTF-8. The tests share the
        // files' names and texts but not the files: GoogleTest makes a new fixture, and with it a
        // new folder, for each test.
        Create(m_dir.path(),
               {{"lib/plain.wav", TaggedElsewhere("Birdsong")},
                {"lib/com,ma.wav", TaggedElsewhere("say \"hi\", then go")},
                {"lib/quote\"s.wav", Untagged()},
                {"lib/caf\xc3\xa9 \xe6\x9d\xb1.wav", TaggedElsewhere("\xe2\x82\xac 5")},
                {"lib/Gr\xfcn.wav", TaggedElsewhere("gr\xc3\xbcn")},
                {"lib/line\nbreak.wav", TaggedElsewhere("x")}});
    }

    Outcome Export(const std::vector<std::string> &extra = {}) {
        std::vector<std::string> args{"export", "-r"};
        // Options go between the command and the folder, so a test can add a format without
        // repeating the rest.
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("lib");
        return RunTag(args, m_dir.path());
    }

    Outcome Import(const std::string &csv, const std::vector<std::string> &options = {}) {
        // Written next to "lib" and not into it, so the CSV does not appear in an export or in the
        // snapshots of the tree.
        WriteText(m_dir / "in.csv", csv);
        std::vector<std::string> args{"import"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("in.csv");
        return RunTag(args, m_dir.path());
    }

    std::string SizeOf(const std::string &name) { return Size(m_dir / "lib" / name); }

    // The reason a row for a missing file fails with.
    std::string Missing() const {
        return Reason(Errc::kNotFound, ENOENT) + " (paths are taken from the current folder, "
               + fs::canonical(m_dir.path()).string() + ")";
    }

    TempDir m_dir;
};

TEST_F(CliCsv, ExportQuotesWhatNeedsItAndKeepsPathBytes) {
    // A field is quoted when it holds a comma, a quote or a line break, and a quote inside it is
    // doubled. Rows end in CR LF, while the line break within a name stays a single LF. The path
    // "Gr\xfcn.wav" keeps its exact byte even though the text beside it is UTF-8. The untagged
    // file has empty cells for both text and version.
    EXPECT_EQ(Export(), (Outcome{0,
                                 "path,size,text,version\r\n"
                                 "lib/caf\xc3\xa9 \xe6\x9d\xb1.wav,483,\xe2\x82\xac 5,1.00\r\n"
                                 "\"lib/com,ma.wav\",495,\"say \"\"hi\"\", then go\",1.00\r\n"
                                 "lib/Gr\xfcn.wav,483,gr\xc3\xbcn,1.00\r\n"
                                 "\"lib/line\nbreak.wav\",479,x,1.00\r\n"
                                 "lib/plain.wav,486,Birdsong,1.00\r\n"
                                 "\"lib/quote\"\"s.wav\",444,,\r\n",
                                 ""}));
    const std::string jsonl = Export({"--format=jsonl"}).out;
    // Looks at the first line alone, which is enough to see that the other format has the same
    // order and values.
    EXPECT_EQ(jsonl.substr(0, jsonl.find('\n') + 1),
              JsonRow("lib/caf\xc3\xa9 \xe6\x9d\xb1.wav", "483", "\xe2\x82\xac 5", "1.00"));
}

TEST_F(CliCsv, ImportOfAnExportChangesNoByte) {
    const auto before = TakeTree(m_dir / "lib");
    const Outcome exported = Export();
    ASSERT_EQ(exported.status, 0);
    // A row that asks for what the file already holds prints nothing and writes nothing. The
    // snapshots include the time of change, so even rewriting the same bytes would fail.
    EXPECT_EQ(Import(exported.out), (Outcome{0, "", ""}));
    ExpectTreeUnchanged(before);
}

TEST_F(CliCsv, OneCellEditedIsOneChange) {
    const std::string first = Export().out;
    std::string edited = first;
    const std::string cell = "lib/plain.wav,486,Birdsong,1.00";
    // Asserted first, because replace would throw if the row were not found.
    ASSERT_NE(edited.find(cell), std::string::npos);
    edited.replace(edited.find(cell), cell.size(), "lib/plain.wav,486,\"Dawn, chorus\",1.00");
    // Called on the spot, which allows `others` to be constant. It is the tree before the import
    // without plain.wav, the one file that is meant to change.
    const auto others = [&] {
        auto tree = TakeTree(m_dir / "lib");
        tree.erase((m_dir / "lib" / "plain.wav").string());
        return tree;
    }();
    // The cell is quoted in the CSV because of its comma. In the message the quotes belong to the
    // tool's own way of showing a text, and the CSV's are gone.
    EXPECT_EQ(Import(edited),
              (Outcome{0, "lib/plain.wav: \"Birdsong\" -> \"Dawn, chorus\"\n", ""}));
    ExpectTreeUnchanged(others);
    std::string expected = first;
    // The new export must equal the old one except for this row. The size there is read from the
    // file, as the longer text has changed it.
    expected.replace(expected.find(cell), cell.size(),
                     "lib/plain.wav," + SizeOf("plain.wav") + ",\"Dawn, chorus\",1.00");
    EXPECT_EQ(Export().out, expected);
}

TEST_F(CliCsv, RowsFailAloneAndTheOthersGoOn) {
    const Bytes plain = ReadFileBytes(m_dir / "lib" / "plain.wav");
    const Outcome o = Import(
        "text,path\n"                     // another column order, LF line ends
        "\"two\nlines\",lib/plain.wav\n"  // a line break: refused
        "new,lib/missing.wav\n"           // no such file
        ",lib/com,ma.wav\n"               // an unquoted comma: too many fields
        "\xe2\x82\xac 6,\"lib/caf\xc3\xa9 \xe6\x9d\xb1.wav\"\n"
        ",lib/Gr\xfcn.wav\n");  // no text, no version column: no tag
    EXPECT_EQ(
        o, (Outcome{1,
                    "lib/caf\xc3\xa9 \xe6\x9d\xb1.wav: \"\xe2\x82\xac 5\" -> \"\xe2\x82\xac 6\"\n"
                    "lib/Gr\xfcn.wav: \"gr\xc3\xbcn\" -> (none)\n",
                    Msg("in.csv:2", "lib/plain.wav: " + Reason(Errc::kInvalidValue))
                        + Msg("in.csv:4", "lib/missing.wav: " + Missing())
                        + Msg("in.csv:5", "3 fields, the header has 2")}));
    EXPECT_EQ(ReadFileBytes(m_dir / "lib" / "plain.wav"), plain);
    // Cleared back to the bytes the file had before its section was appended.
    EXPECT_EQ(ReadFileBytes(m_dir / "lib" / "Gr\xfcn.wav"), Untagged());
}

TEST_F(CliCsv, SpreadsheetSavesReadBack) {
    // A byte order mark, a header in other case with blanks, a column to pass over.
    EXPECT_EQ(Import("\xEF\xBB\xBF Path ,Size,TEXT,Version,Comment\r\nlib/plain.wav,1,Birdsong,"
                     "1.00,kept\r\n\r\nlib/quote\"\"s.wav,0,new,,\r\n"),
              (Outcome{1, "", Msg("in.csv:4", "lib/quote\"\"s.wav: " + Missing())}));
    EXPECT_EQ(Import("path,size,text,version\r\nlib/plain.wav,1,\"Birdsong\",1.00\r\n"
                     "\"lib/quote\"\"s.wav\",0,new,\r\n"),
              (Outcome{0, "lib/quote\"s.wav: (none) -> \"new\"\n", ""}));
}

TEST_F(CliCsv, BrokenFilesChangeNothing) {
    const auto before = TakeTree(m_dir / "lib");
    EXPECT_EQ(Import("file,text\r\nlib/plain.wav,new\r\n"),
              (Outcome{1, "", Msg("in.csv", "the header row has no 'path' column")}));
    EXPECT_EQ(Import("path,comment\r\nlib/plain.wav,new\r\n"),
              (Outcome{1, "", Msg("in.csv", "the header row has no 'text' column")}));
    // The second line is a correct row that would change plain.wav. That nothing has changed at
    // the end shows that the whole file is read and checked before the first row is carried out.
    EXPECT_EQ(Import("path,text\r\nlib/plain.wav,new\r\nlib/com,ma.wav,\"open\r\n"),
              (Outcome{1, "", Msg("in.csv", "line 3: a quoted field is never closed")}));
    EXPECT_EQ(Import("path,text\r\nlib/plain.wav,\"new\"x\r\n"),
              (Outcome{1, "", Msg("in.csv", "line 2: text after the closing quote of a field")}));
    // A file with no content at all is an error and not an import of zero rows.
    EXPECT_EQ(Import(""), (Outcome{1, "", Msg("in.csv", "no header row")}));
    EXPECT_EQ(RunTag({"import", "none.csv"}, m_dir.path()),
              (Outcome{1, "", Msg("none.csv", Reason(Errc::kNotFound, ENOENT))}));
    ExpectTreeUnchanged(before);
}

TEST_F(CliCsv, JsonLinesReadBackWhole) {
    const auto before = TakeTree(m_dir / "lib");
    const Outcome exported = Export({"--format=jsonl"});
    ASSERT_EQ(exported.status, 0);
    WriteText(m_dir / "in.jsonl", exported.out);
    // A name that is not UTF-8 comes back by its path_base64, one with a line break by its
    // escapes.
    EXPECT_EQ(RunTag({"import", "--format=jsonl", "in.jsonl"}, m_dir.path()), (Outcome{0, "", ""}));
    ExpectTreeUnchanged(before);
}

TEST_F(CliCsv, AbsolutePathsImportFromAnyFolder) {
    const auto before = TakeTree(m_dir / "lib");
    const Outcome exported = Export({"--absolute"});
    ASSERT_EQ(exported.status, 0);
    const std::string folder = fs::canonical(m_dir.path()).string();
    EXPECT_NE(exported.out.find("\r\n" + folder + "/lib/plain.wav,486,Birdsong,1.00\r\n"),
              std::string::npos)
        << exported.out;
    WriteText(m_dir / "in.csv", exported.out);
    EXPECT_EQ(RunTag({"import", (m_dir / "in.csv").string()}, "/"), (Outcome{0, "", ""}));
    ExpectTreeUnchanged(before);
}

TEST_F(CliCsv, SpreadsheetFormKeepsEveryTextAsText) {
    const Outcome o =
        RunTag({"export", "--spreadsheet", "lib/plain.wav", "lib/quote\"s.wav"}, m_dir.path());
    EXPECT_EQ(o,
              (Outcome{0,
                       "\"=\"\"path\"\"\",size,\"=\"\"text\"\"\",\"=\"\"version\"\"\"\r\n"
                       "\"=\"\"lib/plain.wav\"\"\",486,\"=\"\"Birdsong\"\"\",\"=\"\"1.00\"\"\"\r\n"
                       "\"=\"\"lib/quote\"\"\"\"s.wav\"\"\",444,\"=\"\"\"\"\",\"=\"\"\"\"\"\r\n",
                       ""}));
    // Read back as it stands, before any spreadsheet: nothing to change.
    const auto before = TakeTree(m_dir / "lib");
    EXPECT_EQ(Import(o.out), (Outcome{0, "", ""}));
    ExpectTreeUnchanged(before);
}

TEST_F(CliCsv, ImportFromStandardInput) {
    WriteText(m_dir / "in.csv", "path,text\nlib/plain.wav,Dusk\n");
    RunOptions in;
    in.stdinPath = (m_dir / "in.csv").string();
    // "-" stands for standard input, and the lines here end in LF alone.
    EXPECT_EQ(RunTag({"import", "-"}, m_dir.path(), in),
              (Outcome{0, "lib/plain.wav: \"Birdsong\" -> \"Dusk\"\n", ""}));
}

// ---- Batch input as users make it: each row's bytes, the outcome, and every file after it.

// What a row leaves in a file: its text written as set writes it, or its tag cleared.
struct After {
    std::string text;
    bool cleared = false;
};

After Written(std::string text) {
    return {std::move(text), false};
}

const After kCleared{"", true};

struct BatchCase {
    std::string name;
    std::vector<std::string> args;  // "in" is the input file, holding `input`
    std::string input;
    Outcome expected;                    // "@DIR@" in stderr stands for the folder
    std::map<std::string, After> after;  // the files a row changes; every other stays as it was
};

class CliBatch : public testing::TestWithParam<BatchCase> {};

// The files each row starts from: tags that spreadsheets change, one without a tag, one that
// is no wave file, a name that is not UTF-8.
std::vector<Entry> BatchFiles() {
    return {{"a.wav", TaggedElsewhere("old a")},
            {"b.wav", TaggedElsewhere("old b")},
            {"c.wav", Untagged()},
            {"zeros.wav", TaggedElsewhere("007")},
            {"formula.wav", TaggedElsewhere("=1+1")},
            {"half.wav", TaggedElsewhere("1/2")},
            {"time.wav", TaggedElsewhere("12:30")},
            {"tenth.wav", TaggedElsewhere("0.10")},
            {"notes.txt", ToBytes("[Sondrix]\r\nText=old\r\nVersion=1.00\r\n")},
            {"Gr\xfcn.wav", TaggedElsewhere("gr\xc3\xbcn")}};
}

TEST_P(CliBatch, WritesWhatTheRowSaysAndNothingElse) {
    const BatchCase &c = GetParam();
    TempDir dir;
    TempDir reference;
    Create(dir.path(), BatchFiles());
    Create(reference.path(), BatchFiles());
    WriteText(dir / "in", c.input);
    // What each file must hold afterwards, made by the store itself on a copy.
    for (const auto &[name, after] : c.after) {
        const std::string copy = (reference / name).string();
        if (after.cleared) {
            ASSERT_TRUE(RemoveProfileSection(copy, "Sondrix").ok()) << name;
        } else {
            ASSERT_TRUE(TryWriteTag(copy, after.text).ok()) << name;
        }
    }
    Outcome expected = c.expected;
    const std::string folder = "@DIR@";
    for (std::size_t at; (at = expected.err.find(folder)) != std::string::npos;)
        expected.err.replace(at, folder.size(), fs::canonical(dir.path()).string());
    EXPECT_EQ(RunTag(c.args, dir.path()), expected);
    for (const Entry &e : BatchFiles())
        EXPECT_EQ(ReadFileBytes(dir / e.path), ReadFileBytes(reference / e.path)) << e.path;
}

std::string Nul(const std::string &s) {
    std::string out = s;
    std::replace(out.begin(), out.end(), '|', '\0');
    return out;
}

std::string Changed(const std::string &before, const std::string &after) {
    return "looks changed by a spreadsheet (\"" + before + "\" -> \"" + after
           + "\"); --force writes it";
}

// The five texts LibreOffice changes with its default options, as it writes them back.
const std::string kSheetDamage =
    "path,size,text,version\r\n"
    "zeros.wav,1,7,1\r\n"
    "formula.wav,1,2,1\r\n"
    "half.wav,1,01/02/2026,1\r\n"
    "time.wav,1,12:30:00 PM,1\r\n"
    "tenth.wav,1,0.1,1\r\n";
const std::string kSheetDamageRefused =
    Msg("in:2", Changed("007", "7")) + Msg("in:3", Changed("=1+1", "2"))
    + Msg("in:4", Changed("1/2", "01/02/2026")) + Msg("in:5", Changed("12:30", "12:30:00 PM"))
    + Msg("in:6", Changed("0.10", "0.1"));

INSTANTIATE_TEST_SUITE_P(
    Rows, CliBatch,
    testing::ValuesIn(std::vector<BatchCase>{
        // Lists.
        {"ListOfNulsWithoutDashZero",
         {"set", "--files-from=in", "Rain"},
         Nul("./a.wav|./b.wav|./c.wav|"),
         {2, "", "sondrix-tag: in: holds NUL bytes; use -0 for a NUL-separated list\n"},
         {}},
        {"ListNulAfterGoodLinesWritesNone",
         {"clear", "--files-from=in"},
         Nul("a.wav\nb.wav|c.wav\n"),
         {2, "", "sondrix-tag: in: holds NUL bytes; use -0 for a NUL-separated list\n"},
         {}},
        {"ListNulForARead",
         {"show", "--files-from=in"},
         Nul("a.wav|b.wav|"),
         {2, "", "sondrix-tag: in: holds NUL bytes; use -0 for a NUL-separated list\n"},
         {}},
        {"ListEmptyLinesSkippedLastLineKept",
         {"set", "--files-from=in", "Rain"},
         "\na.wav\n\n\nb.wav",
         {0, "", ""},
         {{"a.wav", Written("Rain")}, {"b.wav", Written("Rain")}}},
        {"ListNulSeparated",
         {"set", "-0", "--files-from=in", "Rain"},
         Nul("a.wav||b.wav"),
         {0, "", ""},
         {{"a.wav", Written("Rain")}, {"b.wav", Written("Rain")}}},
        {"ListLineLongerThanAPath",
         {"set", "--files-from=in", "Rain"},
         "a.wav\n" + std::string(5000, 'x') + "\nb.wav\n",
         {1, "", Msg("in:2", "longer than any path (4095 bytes at most)")},
         {{"a.wav", Written("Rain")}, {"b.wav", Written("Rain")}}},
        // CSV as spreadsheets save it.
        {"CrOnlyLineEnds",
         {"import", "in"},
         "path,text\ra.wav,New a\rb.wav,New b\r",
         {0, "a.wav: \"old a\" -> \"New a\"\nb.wav: \"old b\" -> \"New b\"\n", ""},
         {{"a.wav", Written("New a")}, {"b.wav", Written("New b")}}},
        {"ByteOrderMark",
         {"import", "in"},
         "\xEF\xBB\xBFpath,text\r\na.wav,New a\r\n",
         {0, "a.wav: \"old a\" -> \"New a\"\n", ""},
         {{"a.wav", Written("New a")}}},
        {"UnquotedCommaIsAFieldTooMany",
         {"import", "in"},
         "path,size,text,version\r\n./a.wav,483,Rain, heavy,1.00\r\n",
         {1, "", Msg("in:2", "5 fields, the header has 4")},
         {}},
        {"FieldMissing",
         {"import", "in"},
         "path,size,text,version\r\na.wav,483,Rain\r\n",
         {1, "", Msg("in:2", "3 fields, the header has 4")},
         {}},
        {"SemicolonSeparated",
         {"import", "in"},
         "path;size;text;version\r\na.wav;483;Rain, heavy;1.00\r\n",
         {0, "a.wav: \"old a\" -> \"Rain, heavy\"\n", ""},
         {{"a.wav", Written("Rain, heavy")}}},
        {"TabSeparated",
         {"import", "in"},
         "path\ttext\na.wav\tRain; heavy\n",
         {0, "a.wav: \"old a\" -> \"Rain; heavy\"\n", ""},
         {{"a.wav", Written("Rain; heavy")}}},
        {"DelimiterGiven",
         {"import", "--delimiter=|", "in"},
         "path|text\na.wav|Rain, heavy\n",
         {0, "a.wav: \"old a\" -> \"Rain, heavy\"\n", ""},
         {{"a.wav", Written("Rain, heavy")}}},
        {"QuotedLineBreakRefusedByTheStore",
         {"import", "in"},
         "path,text\r\na.wav,\"two\r\nlines\"\r\nb.wav,New b\r\n",
         {1, "b.wav: \"old b\" -> \"New b\"\n",
          Msg("in:2", "a.wav: " + Reason(Errc::kInvalidValue))},
         {{"b.wav", Written("New b")}}},
        {"HeaderRepeatedByCat",
         {"import", "in"},
         "path,text\r\na.wav,New a\r\npath,text\r\nb.wav,New b\r\n",
         {0, "a.wav: \"old a\" -> \"New a\"\nb.wav: \"old b\" -> \"New b\"\n", ""},
         {{"a.wav", Written("New a")}, {"b.wav", Written("New b")}}},
        {"EmptiedRowSkipped",
         {"import", "in"},
         "path,size,text,version\r\n,,,\r\na.wav,1,New a,\r\n",
         {0, "a.wav: \"old a\" -> \"New a\"\n", ""},
         {{"a.wav", Written("New a")}}},
        {"BrokenQuoteWritesNoRow",
         {"import", "in"},
         "path,text\r\na.wav,New a\r\nb.wav,\"open\r\n",
         {1, "", Msg("in", "line 3: a quoted field is never closed")},
         {}},
        // Nothing names a file by a part of its bytes, or twice.
        {"NulInsideACsvPath",
         {"import", "in"},
         Nul("path,text\r\na.wav|x,Rain\r\n"),
         {1, "", Msg("in:2", "the path holds a NUL byte, which no path can")},
         {}},
        {"CsvPathLongerThanAPath",
         {"import", "in"},
         "path,text\r\n" + std::string(5000, 'x') + ",Rain\r\n",
         {1, "", Msg("in:2", "longer than any path (4095 bytes at most)")},
         {}},
        {"TextLongerThanATag",
         {"import", "in"},
         "path,text\r\na.wav," + std::string(300, 't') + "\r\n",
         {1, "", Msg("in:2", "a.wav: " + Reason(Errc::kTooLong))},
         {}},
        {"SecondRowForAFileRefusedFirstStands",
         {"import", "in"},
         "path,text\r\na.wav,First\r\n./a.wav,Second\r\n",
         {1, "a.wav: \"old a\" -> \"First\"\n",
          Msg("in:3", "./a.wav: a second row for this file; the one on line 2 stands")},
         {{"a.wav", Written("First")}}},
        {"EndlessInput",
         {"import", "/dev/zero"},
         "",
         {1, "", Msg("/dev/zero", "its first line is longer than 64 KiB, which no export's is")},
         {}},
        {"MissingFileSaysWhereItWasLookedFor",
         {"import", "in"},
         "path,text\r\nnone.wav,Rain\r\n",
         {1, "",
          Msg("in:2", "none.wav: " + Reason(Errc::kNotFound, ENOENT)
                          + " (paths are taken from the current folder, @DIR@)")},
         {}},
        {"DeviceRefused",
         {"set", "Rain", "/dev/null", "a.wav"},
         "",
         {1, "", Msg("/dev/null", Reason(Errc::kNotRegularFile))},
         {{"a.wav", Written("Rain")}}},
        // Spreadsheet damage: refused, marked by -n, written with --force; edits pass.
        {"SpreadsheetDamageRefused",
         {"import", "in"},
         kSheetDamage,
         {1, "", kSheetDamageRefused},
         {}},
        {"SpreadsheetDamageMarkedByDryRun",
         {"import", "-n", "in"},
         kSheetDamage,
         {1,
          "zeros.wav: \"007\" -> \"7\" (looks changed by a spreadsheet)\n"
          "formula.wav: \"=1+1\" -> \"2\" (looks changed by a spreadsheet)\n"
          "half.wav: \"1/2\" -> \"01/02/2026\" (looks changed by a spreadsheet)\n"
          "time.wav: \"12:30\" -> \"12:30:00 PM\" (looks changed by a spreadsheet)\n"
          "tenth.wav: \"0.10\" -> \"0.1\" (looks changed by a spreadsheet)\n",
          kSheetDamageRefused},
         {}},
        {"SpreadsheetDamageForced",
         {"import", "--force", "in"},
         kSheetDamage,
         {0,
          "zeros.wav: \"007\" -> \"7\"\nformula.wav: \"=1+1\" -> \"2\"\n"
          "half.wav: \"1/2\" -> \"01/02/2026\"\ntime.wav: \"12:30\" -> \"12:30:00 PM\"\n"
          "tenth.wav: \"0.10\" -> \"0.1\"\n",
          ""},
         {{"zeros.wav", Written("7")},
          {"formula.wav", Written("2")},
          {"half.wav", Written("01/02/2026")},
          {"time.wav", Written("12:30:00 PM")},
          {"tenth.wav", Written("0.1")}}},
        {"EditsOfTheSameTextsWritten",
         {"import", "in"},
         "path,text\r\nzeros.wav,008\r\nformula.wav,Rain\r\nhalf.wav,1/2 cup\r\n"
         "time.wav,12:45\r\ntenth.wav,0.2\r\n",
         {0,
          "zeros.wav: \"007\" -> \"008\"\nformula.wav: \"=1+1\" -> \"Rain\"\n"
          "half.wav: \"1/2\" -> \"1/2 cup\"\ntime.wav: \"12:30\" -> \"12:45\"\n"
          "tenth.wav: \"0.10\" -> \"0.2\"\n",
          ""},
         {{"zeros.wav", Written("008")},
          {"formula.wav", Written("Rain")},
          {"half.wav", Written("1/2 cup")},
          {"time.wav", Written("12:45")},
          {"tenth.wav", Written("0.2")}}},
        {"SpreadsheetFormReadBack",
         {"import", "in"},
         "\"=\"\"path\"\"\",size,\"=\"\"text\"\"\",\"=\"\"version\"\"\"\r\n"
         "\"=\"\"a.wav\"\"\",483,\"=\"\"007\"\"\",\"=\"\"1.00\"\"\"\r\n"
         "\"=\"\"zeros.wav\"\"\",479,\"=\"\"007\"\"\",\"=\"\"1.00\"\"\"\r\n",
         {0, "a.wav: \"old a\" -> \"007\"\n", ""},
         {{"a.wav", Written("007")}}},
        {"SpreadsheetFormOnlyUnderItsHeader",
         {"import", "in"},
         "path,text\r\na.wav,\"=\"\"007\"\"\"\r\n",
         {0, "a.wav: \"old a\" -> \"=\\\"007\\\"\"\n", ""},
         {{"a.wav", Written("=\"007\"")}}},
        // JSON Lines.
        {"JsonLines",
         {"import", "--format=jsonl", "in"},
         "{\"path\": \"a.wav\", \"size\": 483, \"text\": \"Rain\", \"version\": \"1.00\"}\n"
         "\n{\"path\": \"b.wav\", \"text\": \"\"}\r\n",
         {0, "a.wav: \"old a\" -> \"Rain\"\nb.wav: \"old b\" -> (none)\n", ""},
         {{"a.wav", Written("Rain")}, {"b.wav", kCleared}}},
        {"JsonLinesPathBytes",
         {"import", "--format=jsonl", "in"},
         "{\"path\": \"Gr\\ufffdn.wav\", \"path_base64\": \"R3L8bi53YXY=\", \"text\": "
         "\"gr\\u00fcn!\"}\n",
         {0, "Gr\xfcn.wav: \"gr\xc3\xbcn\" -> \"gr\xc3\xbcn!\"\n", ""},
         {{"Gr\xfcn.wav", Written("gr\xc3\xbcn!")}}},
        {"JsonLinesNulInsideAPath",
         {"import", "--format=jsonl", "in"},
         "{\"path\": \"a.wav\\u0000x\", \"text\": \"Rain\"}\n",
         {1, "", Msg("in:1", "the path holds a NUL byte, which no path can")},
         {}},
        {"JsonLinesSecondRow",
         {"import", "--format=jsonl", "in"},
         "{\"path\": \"a.wav\", \"text\": \"First\"}\n{\"path\": \"a.wav\", \"text\": "
         "\"Second\"}\n",
         {1, "a.wav: \"old a\" -> \"First\"\n",
          Msg("in:2", "a.wav: a second row for this file; the one on line 1 stands")},
         {{"a.wav", Written("First")}}},
        {"JsonLinesBrokenWritesNoRow",
         {"import", "--format=jsonl", "in"},
         "{\"path\": \"a.wav\", \"text\": \"Rain\"}\nnot json\n",
         {1, "", Msg("in", "line 2: not a JSON object")},
         {}},
    }),
    CaseName<BatchCase>);

// ---- A round trip through a real spreadsheet.

// The program `name` as PATH finds it, or "".
std::string FindProgram(const std::string &name) {
    const char *path = getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        at = end + 1;
    }
    return {};
}

// Runs `argv` (no shell) in `cwd` with its output thrown away; its exit status.
int RunQuietly(const std::vector<std::string> &args, const fs::path &cwd) {
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    argv.reserve(copy.size() + 1);
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (chdir(cwd.c_str()) != 0 || dup2(null, 0) != 0 || dup2(null, 1) != 1
            || dup2(null, 2) != 2)
            _exit(125);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Texts LibreOffice turns into numbers, dates, times and formula results when it opens a CSV
// file, and texts it keeps.
const std::vector<std::string> kConverted = {"=1+1",
                                             "007",
                                             "1/2",
                                             "12:30",
                                             "0.10",
                                             "+5",
                                             "1,000",
                                             "(5)",
                                             "$5",
                                             "1e3",
                                             "5%",
                                             "true",
                                             "12345678901234567890",
                                             "3.14159265358979323846",
                                             "1:2:3",
                                             "Jan 2",
                                             "12:30 PM"};
const std::vector<std::string> kKept = {"Rain", "Birdsong at dawn", "-6dB", "@home", "TRUE", "3-4",
                                        "1 2",  "Chord, PCM"};

TEST(CliLibreOffice, EveryTextComesBackExactOrIsRefused) {
    const std::string soffice = FindProgram("soffice");
    if (soffice.empty())
        GTEST_SKIP() << "soffice (Debian package libreoffice-calc-nogui) is not installed";
    TempDir dir;
    std::vector<Entry> files;
    std::vector<std::string> texts = kConverted;
    texts.insert(texts.end(), kKept.begin(), kKept.end());
    for (std::size_t i = 0; i < texts.size(); ++i)
        files.push_back({"lib/" + std::to_string(100 + i) + ".wav", TaggedElsewhere(texts[i])});
    Create(dir.path(), files);
    const auto before = TakeTree(dir / "lib");
    const Outcome plain = RunTag({"export", "-r", "lib"}, dir.path());
    const Outcome sheet = RunTag({"export", "--spreadsheet", "-r", "lib"}, dir.path());
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(sheet.status, 0);
    WriteText(dir / "plain.csv", plain.out);
    WriteText(dir / "sheet.csv", sheet.out);

    // Opened with the options of a US English system and saved as CSV: one start of the
    // program for both files, with a profile of its own so that runs side by side never
    // share one.
    const int converted =
        RunQuietly({soffice, "-env:UserInstallation=file://" + (dir / "profile").string(),
                    "--headless", "--infilter=CSV Text - txt - csv (StarCalc):44,34,76,1,,1033",
                    "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir",
                    (dir / "saved").string(), "plain.csv", "sheet.csv"},
                   dir.path());
    ASSERT_EQ(converted, 0);
    const std::string savedPlain = ReadText(dir / "saved" / "plain.csv");
    ASSERT_NE(savedPlain, plain.out) << "the spreadsheet changed nothing, so this shows nothing";

    // Without the spreadsheet form every text that came back changed is refused.
    const Outcome refused = RunTag({"import", "saved/plain.csv"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    std::size_t lines = 0;
    for (std::size_t at = 0; at < refused.err.size(); ++lines) {
        const std::size_t end = refused.err.find('\n', at);
        EXPECT_NE(refused.err.substr(at, end - at).find(": looks changed by a spreadsheet ("),
                  std::string::npos)
            << refused.err.substr(at, end - at);
        at = end + 1;
    }
    EXPECT_EQ(lines, kConverted.size()) << refused.err;
    ExpectTreeUnchanged(before);

    // With it every text comes back exact.
    EXPECT_EQ(RunTag({"import", "saved/sheet.csv"}, dir.path()), (Outcome{0, "", ""}));
    ExpectTreeUnchanged(before);
}

// ---- Many threads give exactly the output of one.

TEST(CliThreads, OutputInTheOrderOfOneThread) {
    TempDir dir;
    std::vector<Entry> entries;
    // More files than one table batch and more than one thread window, with failures among
    // them, in folders of their own.
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 400; ++i) {
            const std::string name = "lib/f" + std::to_string(f) + "/" + (i % 3 == 0 ? "N" : "n")
                                     + std::to_string(i * 7919 % 1000) + ".wav";
            entries.push_back(
                {name, i % 2 ? TaggedElsewhere("tag " + std::to_string(i)) : Untagged()});
        }
    }
    entries.push_back(Fifo("lib/f1/fifo.wav"));
    entries.push_back(Symlink("lib/f2/loop.wav", "loop.wav"));
    Create(dir.path(), entries);
    const std::vector<std::vector<std::string>> commands = {
        {"show", "-r", "lib"},
        {"show", "-r", "--json", "lib"},
        {"find", "-r", "-i", "TAG 1", "lib"},
        {"find", "-rl", "--untagged", "lib"},
        {"export", "-r", "lib"},
        {"export", "-r", "--format=jsonl", "lib", "lib/f0"}};
    for (const auto &command : commands) {
        std::vector<std::string> one = command, many = command;
        one.insert(one.begin() + 1, "-j1");
        many.insert(many.begin() + 1, "-j8");
        const Outcome single = RunTag(one, dir.path());
        // find exits as grep does: 2 when a file could not be read.
        EXPECT_EQ(single.status, command[0] == "find" ? 2 : 1) << command[0];
        EXPECT_NE(single.err, "");
        EXPECT_EQ(RunTag(many, dir.path()), single) << command[0] << ' ' << command[1];
    }
}

// Each file in flight keeps its folder open: a walk over many folders stays within the
// descriptors the process may have, however few.
TEST(CliThreads, ManyFoldersWithFewDescriptors) {
    TempDir dir;
    std::vector<Entry> entries;
    std::string expected;
    for (int i = 0; i < 300; ++i) {
        // Starting from 1000 gives all names four digits, so their sorted order is the order of
        // the loop and `expected` can be built along the way.
        const std::string name = "lib/" + std::to_string(1000 + i) + "/a.wav";
        entries.push_back({name, Untagged()});
        expected += name + "\n";
    }
    Create(dir.path(), entries);
    RunOptions few;
    // 64 descriptors for 300 folders: a walk that held on to all of them would run out long before
    // the end.
    few.fileLimit = 64;
    EXPECT_EQ(RunTag({"find", "-j8", "-rl", "--untagged", "lib"}, dir.path(), few),
              (Outcome{0, expected, ""}));
}

// ---- Files the user may not read or write fail with the reason; none passes for untagged.

TEST(CliPermissions, UnreadableFileAndFolderFail) {
    TempDir dir;
    // The tool may run as another user, who needs to be able to enter this folder.
    fs::permissions(dir.path(), fs::perms(0755));
    Create(dir.path(), {{"locked.wav", TaggedElsewhere("secret")},
                        {"open.wav", Untagged()},
                        {"closed/x.wav", Untagged()}});
    // The rights are taken away after the files have been made, since nothing could be put into
    // "closed" afterwards without them.
    fs::permissions(dir / "locked.wav", fs::perms::none);
    fs::permissions(dir / "closed", fs::perms::none);
    const Snapshot before = Take(dir / "locked.wav");
    // Root reads every file whatever its mode; run as an ordinary user then.
    RunOptions user;
    user.asNobody = geteuid() == 0;
    const std::string denied = Reason(Errc::kAccessDenied, EACCES);

    // The two failures do not keep open.wav from being listed, and the status still says that
    // something went wrong.
    EXPECT_EQ(RunTag({"show", "locked.wav", "closed", "open.wav"}, dir.path(), user),
              (Outcome{1, "PATH      SIZE  VERSION  TEXT\nopen.wav   444\n",
                       Msg("locked.wav", denied) + Msg("closed", denied)}));
    // Writing commands must give the same reason, not treat the file as one without a tag. For
    // "clear" that mistake would look like success, because there would be nothing to remove.
    EXPECT_EQ(RunTag({"set", "new", "locked.wav"}, dir.path(), user),
              (Outcome{1, "", Msg("locked.wav", denied)}));
    EXPECT_EQ(RunTag({"clear", "locked.wav"}, dir.path(), user),
              (Outcome{1, "", Msg("locked.wav", denied)}));
    ExpectUnchanged(dir / "locked.wav", before);
}

// ---- The bundled samples read as they were made.

TEST(CliSamples, ListAsMade) {
    struct Sample {
        std::string name;
        std::string text;  // "" for an untagged file
    };
    // In the order in which the tool lists them: letter case is folded, so LOUD-SQUARE.WAV stands
    // between "chord" and "sweep". The whole listing is compared, so a sample added to the folder
    // needs a row here at its sorted place.
    const std::vector<Sample> samples = {
        {".hidden tone.wav", "Hidden 330 Hz, PCM 16-bit mono"},
        {"bell-mulaw.wav", "Bell, \xc2\xb5-law 8 kHz"},
        {"chord-pcm24-stereo.wav", "Chord, PCM 24-bit stereo"},
        {"LOUD-SQUARE.WAV", ""},
        {"sweep-float.wav", "Sweep, 32-bit float"},
        {"tone 440 pcm16.wav", "440 Hz A, PCM 16-bit mono"},
        {"twotone-ima-adpcm.wav", ""},
    };
    const fs::path folder = SONDRIX_SAMPLES_DIR;
    std::string expected;
    for (const Sample &s : samples) {
        // The size is read from the file itself, so a sample can be made again without a change
        // here. An untagged file has neither text nor version.
        expected += JsonRow("samples/" + s.name, Size(folder / s.name), s.text,
                            s.text.empty() ? "" : "1.00");
    }
    // Run from the folder above, so that the paths begin with "samples/" as in `expected`. This
    // relies on SONDRIX_SAMPLES_DIR ending in "samples" without a slash after it, since
    // parent_path() would otherwise give the samples folder itself.
    EXPECT_EQ(RunTag({"show", "--json", "samples"}, folder.parent_path()),
              (Outcome{0, expected, ""}));
}

// ---- Other programs' description fields: shown, matched and adopted.

Bytes WithFields(std::vector<Chunk> before, std::vector<Chunk> after = {},
                 const std::string &tag = "") {
    WaveShape shape;
    shape.chunksBeforeData = std::move(before);
    shape.extraChunks = std::move(after);
    if (!tag.empty())
        shape.trailer = ToBytes("\r\n[Sondrix]\r\nText=" + tag + "\r\nVersion=1.00\r\n");
    return MakeWave(shape);
}

Chunk InfoChunk(std::vector<std::pair<std::string, std::string>> entries) {
    return {"LIST", InfoListBody(entries)};
}

// A file of each kind: INFO before the audio and our tag; bext and an iXML after the audio;
// nothing; fields present but empty; a comment our tag cannot hold.
const std::vector<Entry> &OtherFolder() {
    static const std::vector<Entry> entries = {
        {"o/1.wav",
         WithFields({InfoChunk({{"ICMT", "Rain on tin"}, {"INAM", "Roof"}})}, {}, "Rain, ours")},
        {"o/2.wav", WithFields({{"bext", BextBody("Door slam")}},
                               {{"iXML", IxmlBody("<NOTE>Take 2 &amp; more</NOTE>")}})},
        {"o/3.wav", Untagged()},
        {"o/4.wav", WithFields({InfoChunk({{"ICMT", ""}}), {"bext", BextBody("")}})},
        {"o/5.wav", WithFields({InfoChunk({{"ICMT", "two\r\nlines"}})})},
        {"tags.csv", ToBytes("path,text\r\no/2.wav,fresh\r\no/3.wav,fresh\r\n")},
    };
    return entries;
}

std::string OtherSize(int n) {
    return std::to_string(OtherFolder()[static_cast<std::size_t>(n - 1)].bytes.size());
}

struct OtherCase {
    std::string name;
    std::vector<std::string> args;
    std::function<std::string()> out;
    int status = 0;  // find, as grep: 1 when nothing matched
};

class CliOther : public testing::TestWithParam<OtherCase> {};

TEST_P(CliOther, ExactOutput) {
    TempDir dir;
    Create(dir.path(), OtherFolder());
    EXPECT_EQ(RunTag(GetParam().args, dir.path()),
              (Outcome{GetParam().status, GetParam().out(), ""}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliOther,
    testing::ValuesIn(std::vector<OtherCase>{
        {"ShowTable",
         {"show", "--other", "o"},
         [] {
             return "PATH     SIZE  VERSION  TEXT\n"
                    "o/1.wav   "
                    + OtherSize(1)
                    + "  1.00     Rain, ours\n"
                      "  info.icmt: Rain on tin\n"
                      "  info.inam: Roof\n"
                      "o/2.wav  "
                    + OtherSize(2)
                    + "\n"
                      "  bext.description: Door slam\n"
                      "  ixml.note: Take 2 & more\n"
                      "o/3.wav   "
                    + OtherSize(3)
                    + "\n"
                      "o/4.wav  "
                    + OtherSize(4)
                    + "\n"
                      "  info.icmt: \n"
                      "  bext.description: \n"
                      "o/5.wav   "
                    + OtherSize(5)
                    + "\n"
                      "  info.icmt: two??lines\n";
         }},
        // Without --other not a byte changes.
        {"ShowWithoutOther",
         {"show", "o/1.wav", "o/2.wav"},
         [] {
             return "PATH     SIZE  VERSION  TEXT\n"
                    "o/1.wav   "
                    + OtherSize(1)
                    + "  1.00     Rain, ours\n"
                      "o/2.wav  "
                    + OtherSize(2) + "\n";
         }},
        {"ShowJson",
         {"show", "--json", "--other", "o/1.wav", "o/3.wav", "o/4.wav"},
         [] {
             return "{\"path\": \"o/1.wav\", \"size\": " + OtherSize(1)
                    + ", \"text\": \"Rain, ours\", \"version\": \"1.00\", \"other\": "
                      "{\"info.icmt\": \"Rain on tin\", \"info.inam\": \"Roof\"}}\n"
                      "{\"path\": \"o/3.wav\", \"size\": "
                    + OtherSize(3)
                    + ", \"text\": \"\", \"version\": \"\", \"other\": {}}\n"
                      "{\"path\": \"o/4.wav\", \"size\": "
                    + OtherSize(4)
                    + ", \"text\": \"\", \"version\": \"\", \"other\": {\"info.icmt\": \"\", "
                      "\"bext.description\": \"\"}}\n";
         }},
        {"ExportCsv",
         {"export", "--other", "o/1.wav", "o/2.wav", "o/5.wav"},
         [] {
             return "path,size,text,version,info.icmt,info.inam,bext.description,ixml.note\r\n"
                    "o/1.wav,"
                    + OtherSize(1)
                    + ",\"Rain, ours\",1.00,Rain on tin,Roof,,\r\n"
                      "o/2.wav,"
                    + OtherSize(2)
                    + ",,,,,Door slam,Take 2 & more\r\n"
                      "o/5.wav,"
                    + OtherSize(5) + ",,,\"two\r\nlines\",,,\r\n";
         }},
        {"ExportJsonl",
         {"export", "--format=jsonl", "--other", "o/2.wav"},
         [] {
             return "{\"path\": \"o/2.wav\", \"size\": " + OtherSize(2)
                    + ", \"text\": \"\", \"version\": \"\", \"other\": {\"bext.description\": "
                      "\"Door slam\", \"ixml.note\": \"Take 2 & more\"}}\n";
         }},
        {"FindOnlyOurTextByDefault", {"find", "-l", "Rain", "o"}, [] { return "o/1.wav\n"; }},
        {"FindNotInOurText", {"find", "-l", "Roof", "o"}, [] { return ""; }, 1},
        {"FindInTitle", {"find", "-l", "--in=info.inam", "Roof", "o"}, [] { return "o/1.wav\n"; }},
        {"FindInAll",
         {"find", "-l", "--in=all", "-i", "DOOR|ROOF", "-E", "o"},
         [] { return "o/1.wav\no/2.wav\n"; }},
        {"FindInTwoFields",
         {"find", "-l", "--in=sondrix,ixml.note", "a", "o"},
         [] { return "o/1.wav\no/2.wav\n"; }},
        // An empty pattern finds the files where any chosen field is present, empty or not.
        {"FindEmptyPatternInComment",
         {"find", "-l", "--in=info.icmt", "", "o"},
         [] { return "o/1.wav\no/4.wav\no/5.wav\n"; }},
        {"FindTableWithOther",
         {"find", "--other", "--in=bext.description", "slam", "o"},
         [] {
             return "PATH     SIZE  VERSION  TEXT\n"
                    "o/2.wav  "
                    + OtherSize(2)
                    + "\n"
                      "  bext.description: Door slam\n"
                      "  ixml.note: Take 2 & more\n";
         }},
    }),
    CaseName<OtherCase>);

INSTANTIATE_TEST_SUITE_P(
    OtherFields, CliUsage,
    testing::ValuesIn(std::vector<UsageCase>{
        Help("AdoptHelp", {"adopt", "--help"}, "adopt"),
        Misuse("FindInUnknownField", {"find", "--in=info.icmt,notes", "x", "a.wav"},
               "--in takes field names separated by commas (sondrix, info.icmt, info.inam, "
               "bext.description, ixml.note or all), not 'info.icmt,notes'",
               "find"),
        Misuse("FindInEmpty", {"find", "--in=", "x", "a.wav"},
               "--in takes field names separated by commas (sondrix, info.icmt, info.inam, "
               "bext.description, ixml.note or all), not ''",
               "find"),
        Misuse("FindUntaggedIn", {"find", "--untagged", "--in=all", "a.wav"},
               "--untagged takes no PATTERN, so --in does not apply", "find"),
        Misuse("FindListOther", {"find", "-l", "--other", "x", "a.wav"},
               "-l shows only the paths, so --other does not apply", "find"),
        Misuse("ShowIn", {"show", "--in=all", "a.wav"}, "unknown option '--in'", "show"),
        Misuse("AdoptWithoutFile", {"adopt", "--force"}, "missing FILE", "adopt"),
        Misuse("AdoptFromOurOwn", {"adopt", "--from=sondrix", "a.wav"},
               "--from takes field names separated by commas (info.icmt, info.inam, "
               "bext.description, ixml.note), not 'sondrix'",
               "adopt"),
        Misuse("AdoptNulWithoutList", {"adopt", "-0", "a.wav"}, "-0 needs --files-from", "adopt"),
    }),
    CaseName<UsageCase>);

struct AdoptCase {
    std::string name;
    std::vector<std::string> args;  // after "adopt"
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::string> texts;  // each file's tag text afterwards, o/1.wav to o/5.wav
};

class CliAdopt : public testing::TestWithParam<AdoptCase> {};

TEST_P(CliAdopt, ChangesAndTagsAfter) {
    const AdoptCase &c = GetParam();
    TempDir dir;
    Create(dir.path(), OtherFolder());
    std::vector<std::string> args{"adopt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(RunTag(args, dir.path()), (Outcome{c.status, c.out, c.err}));
    const std::vector<std::string> initial = {"Rain, ours", "", "", "", ""};
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
        const std::string path = (dir / OtherFolder()[i].path).string();
        EXPECT_EQ(ReadTag(path, "").text, c.texts[i]) << path;
        const Bytes now = ReadFileBytes(path);
        const Bytes &before = OtherFolder()[i].bytes;
        if (c.texts[i] == initial[i]) {
            EXPECT_EQ(now, before) << path;
        } else if (initial[i].empty()) {
            // Only a tag was added: the chunks and the audio are as they were.
            ASSERT_GT(now.size(), before.size());
            EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin())) << path;
        }
    }
}

const std::string kLinesRefused = "info.icmt: " + Reason(Errc::kInvalidValue);

INSTANTIATE_TEST_SUITE_P(
    Cases, CliAdopt,
    testing::ValuesIn(std::vector<AdoptCase>{
        {"DefaultOrder",
         {"o"},
         1,
         "o/2.wav: (none) -> \"Door slam\"\n",
         Msg("o/5.wav", kLinesRefused),
         {"Rain, ours", "Door slam", "", "", ""}},
        {"DryRunWritesNothing",
         {"-n", "o/2.wav", "o/3.wav"},
         0,
         "o/2.wav: (none) -> \"Door slam\"\n",
         "",
         {"Rain, ours", "", "", "", ""}},
        {"FromInItsOrder",
         {"--from=ixml.note,bext.description", "o/2.wav"},
         0,
         "o/2.wav: (none) -> \"Take 2 & more\"\n",
         "",
         {"Rain, ours", "Take 2 & more", "", "", ""}},
        {"TaggedFileKeepsItsTag", {"--from=info.inam", "o/1.wav"}, 0, "", "", {"Rain, ours"}},
        {"ForceReplacesATag",
         {"--force", "--from=info.inam", "o/1.wav"},
         0,
         "o/1.wav: \"Rain, ours\" -> \"Roof\"\n",
         "",
         {"Roof"}},
        {"ForceTakesTheFirstFieldPresent",
         {"--force", "--from=info.icmt", "o/1.wav"},
         0,
         "o/1.wav: \"Rain, ours\" -> \"Rain on tin\"\n",
         "",
         {"Rain on tin"}},
        {"FileWithoutFieldsOrWithEmptyOnes", {"o/3.wav", "o/4.wav"}, 0, "", "", {}},
        {"MissingFileFailsAndTheRestGoOn",
         {"gone.wav", "o/2.wav"},
         1,
         "o/2.wav: (none) -> \"Door slam\"\n",
         Msg("gone.wav", Reason(Errc::kNotFound, ENOENT)),
         {"Rain, ours", "Door slam"}},
    }),
    CaseName<AdoptCase>);

TEST(CliAdoptAgain, SecondRunChangesNothing) {
    TempDir dir;
    Create(dir.path(), OtherFolder());
    ASSERT_EQ(RunTag({"adopt", "-r", "."}, dir.path()).status, 1);
    const auto before = TakeTree(dir.path());
    EXPECT_EQ(RunTag({"adopt", "-r", "."}, dir.path()),
              (Outcome{1, "", Msg("./o/5.wav", kLinesRefused)}));
    ExpectTreeUnchanged(before);
}

// ---- Mirrors: our text where other programs look, and only there.

struct MirrorCliCase {
    std::string name;
    std::vector<std::string> args;
    Outcome expected;
    bool changes = true;  // whether o/ changes at all
};

class CliMirror : public testing::TestWithParam<MirrorCliCase> {};

TEST_P(CliMirror, ExactOutputAndFiles) {
    const MirrorCliCase &c = GetParam();
    TempDir dir;
    Create(dir.path(), OtherFolder());
    const auto before = TakeTree(dir.path());
    EXPECT_EQ(RunTag(c.args, dir.path()), c.expected);
    if (!c.changes)
        ExpectTreeUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliMirror,
    testing::ValuesIn(std::vector<MirrorCliCase>{
        // o/1.wav keeps its INFO list before the audio: its ICMT holds another program's text.
        {"AnotherProgramsText",
         {"set", "--mirror=info.icmt", "Rain", "o/1.wav"},
         {1, "", Msg("o/1.wav", "info.icmt holds another text; --mirror-force replaces it")},
         false},
        {"NoRoomBeforeTheAudio",
         {"set", "--mirror-force", "--mirror=info.icmt", "Rain on a tin roof, close by", "o/1.wav"},
         {1, "",
          Msg("o/1.wav", "info.icmt: no room before the audio; a mirror never moves the audio")},
         false},
        {"ForcedInPlace",
         {"set", "--mirror-force", "--mirror=info.icmt", "Rain", "o/1.wav"},
         {0, "", ""}},
        {"BextIsAscii",
         {"set", "--mirror=all", "Caf\xc3\xa9", "o/3.wav"},
         {1, "",
          Msg("o/3.wav",
              "bext.description: the text is not ASCII, which a bext description must be")},
         false},
        // Each file on its own: the one that fails stays as it was, the others are written.
        {"EachFileOnItsOwn",
         {"set", "--mirror=info.icmt", "New", "o/1.wav", "o/3.wav"},
         {1, "", Msg("o/1.wav", "info.icmt holds another text; --mirror-force replaces it")}},
        {"ImportWithMirror",
         {"import", "--mirror=ixml.note", "tags.csv"},
         {1, "o/3.wav: (none) -> \"fresh\"\n",
          Msg("tags.csv:2", "o/2.wav: ixml.note holds another text; --mirror-force replaces it")}},
        {"UnknownField",
         {"set", "--mirror=info.inam", "x", "o/3.wav"},
         {2, "",
          UsageMsg("--mirror takes field names separated by commas (info.icmt, bext.description, "
                   "ixml.note or all), not 'info.inam'",
                   "set")},
         false},
        {"ForceWithoutMirror",
         {"set", "--mirror-force", "x", "o/3.wav"},
         {2, "", UsageMsg("--mirror-force needs --mirror", "set")},
         false},
        {"ClearTakesNoForce",
         {"clear", "--mirror-force", "o/3.wav"},
         {2, "", UsageMsg("unknown option '--mirror-force'", "clear")},
         false},
    }),
    CaseName<MirrorCliCase>);

// A set without the mirror after one with it: show --other marks the fields left behind.
TEST(CliMirrorDivergence, MarkedUntilMirroredAgain) {
    TempDir dir;
    Create(dir.path(), {{"a.wav", Untagged()}});
    ASSERT_EQ(RunTag({"set", "--mirror=info.icmt,ixml.note", "First", "a.wav"}, dir.path()).status,
              0);
    const auto row = [&](const std::string &text, const std::string &diverged) {
        return "{\"path\": \"a.wav\", \"size\": " + Size(dir / "a.wav") + ", \"text\": \"" + text
               + "\", \"version\": \"1.00\", \"other\": {\"info.icmt\": \"First\", \"ixml.note\": "
                 "\"First\"}"
               + diverged + "}\n";
    };
    EXPECT_EQ(RunTag({"show", "--json", "--other", "a.wav"}, dir.path()).out, row("First", ""));
    ASSERT_EQ(RunTag({"set", "Second", "a.wav"}, dir.path()).status, 0);
    EXPECT_EQ(RunTag({"show", "--json", "--other", "a.wav"}, dir.path()).out,
              row("Second", ", \"diverged\": [\"info.icmt\", \"ixml.note\"]"));
    EXPECT_EQ(RunTag({"show", "--other", "a.wav"}, dir.path()).out,
              "PATH   SIZE  VERSION  TEXT\na.wav   " + Size(dir / "a.wav")
                  + "  1.00     Second\n  info.icmt (diverged): First\n"
                    "  ixml.note (diverged): First\n");
    // Without --other the row is as it always was.
    EXPECT_EQ(RunTag({"show", "--json", "a.wav"}, dir.path()).out,
              JsonRow("a.wav", Size(dir / "a.wav"), "Second", "1.00"));
    // Their text is no longer the tag's from before: only --mirror-force mirrors again.
    ASSERT_EQ(RunTag({"set", "--mirror=info.icmt,ixml.note", "--mirror-force", "First", "a.wav"},
                     dir.path())
                  .status,
              0);
    EXPECT_EQ(RunTag({"show", "--json", "--other", "a.wav"}, dir.path()).out, row("First", ""));
}

// What the field's readers show after set --mirror=all, where each one is installed: every
// field a reader reads holds our text.
TEST(CliMirrorReaders, EachReaderSeesOurText) {
    TempDir dir;
    const std::string text = "Rain on tin roof, close";
    WaveShape shape;
    shape.pcm = Bytes(1600, 0x21);
    Create(dir.path(), {{"a.wav", MakeWave(shape)}});
    const std::string path = (dir / "a.wav").string();
    ASSERT_EQ(RunTag({"set", "--mirror=all", text, "a.wav"}, dir.path()), (Outcome{0, "", ""}));
    int readers = 0;
    if (HaveProgram("ffprobe")) {
        ++readers;
        EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags=comment",
                              "-of", "default=nw=1:nk=1", path})
                      .out,
                  text + "\n");
    }
    if (HaveProgram("exiftool")) {
        ++readers;
        EXPECT_EQ(RunProgram({"exiftool", "-s3", "-RIFF:Comment", "-RIFF:Description",
                              "-XML:BwfxmlNote", path})
                      .out,
                  text + "\n" + text + "\n" + text + "\n");
    }
    if (HaveProgram("sndfile-metadata-get")) {
        ++readers;
        EXPECT_EQ(
            RunProgram({"sndfile-metadata-get", "--str-comment", "--bext-description", path}).out,
            "Comment                : " + text + "\nDescription            : " + text + "\n");
    }
    if (HaveProgram("kid3-cli")) {
        ++readers;
        EXPECT_EQ(RunProgram({"kid3-cli", "-c", "tag 3", "-c", "get comment", path}).out,
                  text + "\n");
    }
    if (readers == 0)
        GTEST_SKIP() << "none of ffprobe, exiftool, sndfile-metadata-get, kid3-cli installed";
}

}  // namespace
}  // namespace sondrix::test
