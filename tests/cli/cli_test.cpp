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

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sondrix/profile_file.h"
#include "wave_fixture.h"

extern char **environ;

namespace sondrix::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    bool operator==(const Outcome &) const = default;
};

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
    std::string stdoutPath;  // where stdout goes; captured when empty
    std::string stdinPath = "/dev/null";
    bool asNobody = false;        // run as the unprivileged user, so that file modes bite
    bool stdoutTerminal = false;  // stdout (captured) is a pseudo terminal
    bool stderrTerminal = false;  // stderr (captured) is a pseudo terminal
    rlim_t fileLimit = 0;         // the child's hard and soft limit of descriptors, when set
};

// Everything the pseudo terminal `master` gets until its other end is closed.
std::string Drain(int master) {
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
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
    std::vector<std::string> full{exe};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char *> argv;
    argv.reserve(full.size() + 1);
    for (std::string &arg : full)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    Outcome outcome;
    int master = -1, slave = -1;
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
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return outcome;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        const int out = options.stdoutTerminal ? slave : open(outPath.c_str(), kFlags, 0600);
        const int err = options.stderrTerminal ? slave : open(errPath.c_str(), kFlags, 0600);
        const bool ready = chdir(cwd.c_str()) == 0
                           && dup2(open(options.stdinPath.c_str(), O_RDONLY | O_CLOEXEC), 0) == 0
                           && dup2(out, 1) == 1 && dup2(err, 2) == 2;
        constexpr uid_t kNobody = 65534;
        const rlimit files{options.fileLimit, options.fileLimit};
        if (!ready || (options.fileLimit > 0 && setrlimit(RLIMIT_NOFILE, &files) != 0)
            || (options.asNobody
                && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)))
            _exit(125);
        if (pty) {
            close(master);
            close(slave);
        }
        execve(exe.c_str(), argv.data(), environ);
        _exit(127);
    }
    std::string fromTerminal;
    if (pty) {
        close(slave);
        fromTerminal = Drain(master);
        close(master);
    }
    int waitStatus = 0;
    if (waitpid(pid, &waitStatus, 0) != pid) {
        ADD_FAILURE() << "waitpid failed";
        return outcome;
    }
    outcome.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    if (options.stdoutTerminal)
        outcome.out = fromTerminal;
    else if (options.stdoutPath.empty())
        outcome.out = ReadText(outPath);
    outcome.err =
        options.stderrTerminal ? (options.stdoutTerminal ? "" : fromTerminal) : ReadText(errPath);
    return outcome;
}

// The store's own wording for a reason, as the tool must pass it on.
std::string Reason(Errc code, int osError = 0) {
    return Error{code, osError, ""}.Message();
}

std::string Msg(const std::string &path, const std::string &reason) {
    return "sondrix-tag: " + path + ": " + reason + "\n";
}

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

std::string JsonRow(const std::string &path, const std::string &size, const std::string &text,
                    const std::string &version) {
    return "{\"path\": \"" + path + "\", \"size\": " + size + ", \"text\": \"" + text
           + "\", \"version\": \"" + version + "\"}\n";
}

// Failure messages name a table row rather than dump its bytes.
template <class Case>
requires requires(const Case &c) {
    c.name;
}
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case> &row) {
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
    Bytes bytes;
    Kind kind = Kind::kFile;
};

Entry Folder(std::string path) {
    return {std::move(path), {}, Kind::kFolder};
}

Entry Fifo(std::string path) {
    return {std::move(path), {}, Kind::kFifo};
}

Entry Symlink(std::string path, const std::string &target) {
    return {std::move(path), ToBytes(target), Kind::kSymlink};
}

void Create(const fs::path &root, const std::vector<Entry> &entries) {
    for (const Entry &e : entries) {
        const fs::path path = root / e.path;
        fs::create_directories(e.kind == Kind::kFolder ? path : path.parent_path());
        if (e.kind == Kind::kFile)
            WriteFileBytes(path, e.bytes);
        if (e.kind == Kind::kSymlink)
            fs::create_symlink(std::string(e.bytes.begin(), e.bytes.end()), path);
        if (e.kind == Kind::kFifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
        }
    }
}

struct Snapshot {
    Bytes bytes;
    timespec mtime{};
};

Snapshot Take(const fs::path &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {ReadFileBytes(path), st.st_mtim};
}

void ExpectUnchanged(const fs::path &path, const Snapshot &before) {
    const Snapshot after = Take(path);
    EXPECT_EQ(after.bytes, before.bytes) << path;
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec) << path;
    EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec) << path;
}

// Every regular file under `root`, to compare a whole tree before and after a run.
std::map<std::string, Snapshot> TakeTree(const fs::path &root) {
    std::map<std::string, Snapshot> tree;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file() && !e.is_symlink())
            tree[e.path().string()] = Take(e.path());
    }
    return tree;
}

void ExpectTreeUnchanged(const std::map<std::string, Snapshot> &before) {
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
    Create(dir.path(), {{"a.wav", Untagged()},
                        {"b.wav", TaggedElsewhere("old")},
                        {"list", ToBytes("a.wav\nb.wav\n")},
                        {"tags.csv", ToBytes("path,text\r\na.wav,new\r\nb.wav,\r\n")}});
    const auto before = TakeTree(dir.path());
    const Outcome o = RunTag(c.args, dir.path());
    if (c.help) {
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        const std::string usage =
            "Usage: sondrix-tag " + (c.helpOf.empty() ? "COMMAND" : c.helpOf + " ");
        EXPECT_EQ(o.out.rfind(usage, 0), 0u) << o.out;
    } else {
        EXPECT_EQ(o, c.expected);
    }
    ExpectTreeUnchanged(before);
}

UsageCase Help(std::string name, std::vector<std::string> args, std::string command) {
    return {std::move(name), std::move(args), {}, std::move(command), true};
}

UsageCase Misuse(std::string name, std::vector<std::string> args, const std::string &reason,
                 const std::string &command = "") {
    return {std::move(name), std::move(args), {2, "", UsageMsg(reason, command)}, "", false};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsage,
    testing::ValuesIn(std::vector<UsageCase>{
        {"Version", {"--version"}, {0, "sondrix-tag " SONDRIX_VERSION "\n", ""}, "", false},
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
               "PATTERN is not a valid regular expression: Unmatched ( or \\(", "find"),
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
    full.stdoutPath = "/dev/full";
    const Outcome o = RunTag({"show", "a.wav"}, dir.path(), full);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, Msg("standard output", "cannot write the output"));
}

TEST(CliShowInput, FilesFromStandardInput) {
    TempDir dir;
    Create(dir.path(), {{"a.wav", Untagged()}, {"b.wav", TaggedElsewhere("B")}});
    WriteText(dir / "list", "b.wav\na.wav\n");
    RunOptions in;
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
    terminal.stdoutTerminal = true;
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
    RunOptions errTerminal;
    errTerminal.stderrTerminal = true;
    EXPECT_EQ(RunTag({"show", "-q", "\x1b[2J.wav"}, dir.path(), errTerminal),
              (Outcome{1, "", "sondrix-tag: $'\\033''[2J.wav': no such file\n"}));
}

// ---- set, show, clear: exact text in, exact text out, original bytes back.

struct RoundTripCase {
    std::string name;
    std::vector<std::string> setArgs;  // between "set" and the file
    std::string json;                  // the text as a JSON string's body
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
    Create(dir.path(), {{"old.wav", TaggedElsewhere("old")}, {"new.wav", Untagged()}});
    const Snapshot oldBefore = Take(dir / "old.wav");
    const Snapshot newBefore = Take(dir / "new.wav");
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
    if (!GetParam().csv) {
        for (const char *file : {"notes.txt", "link.wav", "empty.wav", "avi.wav"})
            args.push_back(file);
    }
    EXPECT_EQ(RunTag(args, dir.path()),
              (Outcome{1, "",
                       Msg("notes.txt", notWave) + Msg("link.wav", notWave)
                           + Msg("empty.wav", notWave) + Msg("avi.wav", notWave)}));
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
    const std::string loop = Msg("loop.wav", Reason(Errc::kSymlinkLoop, ELOOP));
    EXPECT_EQ(RunTag({"set", "x", "loop.wav"}, dir.path()), (Outcome{1, "", loop}));
    EXPECT_EQ(RunTag({"show", "loop.wav"}, dir.path()), (Outcome{1, "", loop}));
}

// ---- set and clear over several files: each failure reported, the other files still done.

TEST(CliSet, ReportsEachFailureAndTagsTheRest) {
    TempDir dir;
    Create(dir.path(), {{"good.wav", Untagged()}, Folder("folder.wav")});
    EXPECT_EQ(RunTag({"set", "New", "missing.wav", "folder.wav", "good.wav"}, dir.path()),
              (Outcome{1, "",
                       Msg("missing.wav", Reason(Errc::kNotFound, ENOENT))
                           + Msg("folder.wav", Reason(Errc::kNotRegularFile, EISDIR))}));
    EXPECT_FALSE(fs::exists(dir / "missing.wav"));
    EXPECT_EQ(RunTag({"show", "--json", "good.wav"}, dir.path()).out,
              JsonRow("good.wav", Size(dir / "good.wav"), "New", "1.00"));
}

TEST(CliSet, RetagReplacesAndClearRestoresTheFirstBytes) {
    TempDir dir;
    const Bytes original = Untagged();
    Create(dir.path(), {{"a.wav", original}, {"b.wav", original}, {"list", ToBytes("b.wav\n")}});
    ASSERT_EQ(RunTag({"set", "one", "a.wav", "--files-from=list"}, dir.path()),
              (Outcome{0, "", ""}));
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
    EXPECT_EQ(ReadFileBytes(dir / "a.wav"), original);
    EXPECT_EQ(ReadFileBytes(dir / "b.wav"), original);
}

TEST(CliClear, UntaggedIsUnchangedAndMissingFails) {
    TempDir dir;
    Create(dir.path(), {{"plain.wav", Untagged()}});
    const Snapshot before = Take(dir / "plain.wav");
    EXPECT_EQ(RunTag({"clear", "missing.wav", "plain.wav"}, dir.path()),
              (Outcome{1, "", Msg("missing.wav", Reason(Errc::kNotFound, ENOENT))}));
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
    EXPECT_EQ(RunTag(GetParam().args, dir.path()), GetParam().expected);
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
          Msg("gone.wav", Reason(Errc::kNotFound, ENOENT))}},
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
    EXPECT_EQ(RunTag(args, dir.path()), (Outcome{0, GetParam().out, ""}));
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
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("lib");
        return RunTag(args, m_dir.path());
    }

    Outcome Import(const std::string &csv, const std::vector<std::string> &options = {}) {
        WriteText(m_dir / "in.csv", csv);
        std::vector<std::string> args{"import"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("in.csv");
        return RunTag(args, m_dir.path());
    }

    std::string SizeOf(const std::string &name) { return Size(m_dir / "lib" / name); }

    TempDir m_dir;
};

TEST_F(CliCsv, ExportQuotesWhatNeedsItAndKeepsPathBytes) {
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
    EXPECT_EQ(jsonl.substr(0, jsonl.find('\n') + 1),
              JsonRow("lib/caf\xc3\xa9 \xe6\x9d\xb1.wav", "483", "\xe2\x82\xac 5", "1.00"));
}

TEST_F(CliCsv, ImportOfAnExportChangesNoByte) {
    const auto before = TakeTree(m_dir / "lib");
    const Outcome exported = Export();
    ASSERT_EQ(exported.status, 0);
    EXPECT_EQ(Import(exported.out), (Outcome{0, "", ""}));
    ExpectTreeUnchanged(before);
}

TEST_F(CliCsv, OneCellEditedIsOneChange) {
    const std::string first = Export().out;
    std::string edited = first;
    const std::string cell = "lib/plain.wav,486,Birdsong,1.00";
    ASSERT_NE(edited.find(cell), std::string::npos);
    edited.replace(edited.find(cell), cell.size(), "lib/plain.wav,486,\"Dawn, chorus\",1.00");
    const auto others = [&] {
        auto tree = TakeTree(m_dir / "lib");
        tree.erase((m_dir / "lib" / "plain.wav").string());
        return tree;
    }();
    EXPECT_EQ(Import(edited),
              (Outcome{0, "lib/plain.wav: \"Birdsong\" -> \"Dawn, chorus\"\n", ""}));
    ExpectTreeUnchanged(others);
    std::string expected = first;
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
        ",lib/com,ma.wav\n"               // too many fields: the path is "lib/com"
        "\xe2\x82\xac 6,\"lib/caf\xc3\xa9 \xe6\x9d\xb1.wav\"\n"
        ",lib/Gr\xfcn.wav\n");  // no text, no version column: no tag
    EXPECT_EQ(
        o, (Outcome{1,
                    "lib/caf\xc3\xa9 \xe6\x9d\xb1.wav: \"\xe2\x82\xac 5\" -> \"\xe2\x82\xac 6\"\n"
                    "lib/Gr\xfcn.wav: \"gr\xc3\xbcn\" -> (none)\n",
                    Msg("lib/plain.wav", Reason(Errc::kInvalidValue))
                        + Msg("lib/missing.wav", Reason(Errc::kNotFound, ENOENT))
                        + Msg("lib/com", Reason(Errc::kNotFound, ENOENT))}));
    EXPECT_EQ(ReadFileBytes(m_dir / "lib" / "plain.wav"), plain);
    // Cleared back to the bytes the file had before its section was appended.
    EXPECT_EQ(ReadFileBytes(m_dir / "lib" / "Gr\xfcn.wav"), Untagged());
}

TEST_F(CliCsv, SpreadsheetSavesReadBack) {
    // A byte order mark, a header in other case with blanks, a column to pass over.
    EXPECT_EQ(Import("\xEF\xBB\xBF Path ,Size,TEXT,Version,Comment\r\nlib/plain.wav,1,Birdsong,"
                     "1.00,kept\r\n\r\nlib/quote\"\"s.wav,0,new,,\r\n"),
              (Outcome{1, "", Msg("lib/quote\"\"s.wav", Reason(Errc::kNotFound, ENOENT))}));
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
    EXPECT_EQ(Import("path,text\r\nlib/plain.wav,new\r\nlib/com,ma.wav,\"open\r\n"),
              (Outcome{1, "", Msg("in.csv", "line 3: a quoted field is never closed")}));
    EXPECT_EQ(Import("path,text\r\nlib/plain.wav,\"new\"x\r\n"),
              (Outcome{1, "", Msg("in.csv", "line 2: text after the closing quote of a field")}));
    EXPECT_EQ(Import(""), (Outcome{1, "", Msg("in.csv", "no header row")}));
    EXPECT_EQ(RunTag({"import", "none.csv"}, m_dir.path()),
              (Outcome{1, "", Msg("none.csv", Reason(Errc::kNotFound, ENOENT))}));
    ExpectTreeUnchanged(before);
}

TEST_F(CliCsv, ImportFromStandardInput) {
    WriteText(m_dir / "in.csv", "path,text\nlib/plain.wav,Dusk\n");
    RunOptions in;
    in.stdinPath = (m_dir / "in.csv").string();
    EXPECT_EQ(RunTag({"import", "-"}, m_dir.path(), in),
              (Outcome{0, "lib/plain.wav: \"Birdsong\" -> \"Dusk\"\n", ""}));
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
        EXPECT_EQ(single.status, 1) << command[0];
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
        const std::string name = "lib/" + std::to_string(1000 + i) + "/a.wav";
        entries.push_back({name, Untagged()});
        expected += name + "\n";
    }
    Create(dir.path(), entries);
    RunOptions few;
    few.fileLimit = 64;
    EXPECT_EQ(RunTag({"find", "-j8", "-rl", "--untagged", "lib"}, dir.path(), few),
              (Outcome{0, expected, ""}));
}

// ---- Files the user may not read or write fail with the reason; none passes for untagged.

TEST(CliPermissions, UnreadableFileAndFolderFail) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    Create(dir.path(), {{"locked.wav", TaggedElsewhere("secret")},
                        {"open.wav", Untagged()},
                        {"closed/x.wav", Untagged()}});
    fs::permissions(dir / "locked.wav", fs::perms::none);
    fs::permissions(dir / "closed", fs::perms::none);
    const Snapshot before = Take(dir / "locked.wav");
    // Root reads every file whatever its mode; run as an ordinary user then.
    RunOptions user;
    user.asNobody = geteuid() == 0;
    const std::string denied = Reason(Errc::kAccessDenied, EACCES);

    EXPECT_EQ(RunTag({"show", "locked.wav", "closed", "open.wav"}, dir.path(), user),
              (Outcome{1, "PATH      SIZE  VERSION  TEXT\nopen.wav   444\n",
                       Msg("locked.wav", denied) + Msg("closed", denied)}));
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
        expected += JsonRow("samples/" + s.name, Size(folder / s.name), s.text,
                            s.text.empty() ? "" : "1.00");
    }
    EXPECT_EQ(RunTag({"show", "--json", "samples"}, folder.parent_path()),
              (Outcome{0, expected, ""}));
}

}  // namespace
}  // namespace sondrix::test
