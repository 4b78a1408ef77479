// End-to-end tests of sondrix-tag: the real program as a child process, exact output and status.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

struct RunOptions {
    std::string stdoutPath;  // where stdout goes; captured when empty
    bool asNobody = false;   // run as the unprivileged user, so that file modes bite
};

// Runs sondrix-tag with `args` as its argument vector (no shell) in the folder `cwd`, stdin
// from /dev/null.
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
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return outcome;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
        const bool ready = chdir(cwd.c_str()) == 0
                           && dup2(open("/dev/null", O_RDONLY | O_CLOEXEC), 0) == 0
                           && dup2(open(outPath.c_str(), kFlags, 0600), 1) == 1
                           && dup2(open(errPath.c_str(), kFlags, 0600), 2) == 2;
        constexpr uid_t kNobody = 65534;
        if (!ready
            || (options.asNobody
                && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)))
            _exit(125);
        execve(exe.c_str(), argv.data(), environ);
        _exit(127);
    }
    int waitStatus = 0;
    if (waitpid(pid, &waitStatus, 0) != pid) {
        ADD_FAILURE() << "waitpid failed";
        return outcome;
    }
    outcome.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    if (options.stdoutPath.empty())
        outcome.out = ReadText(outPath);
    outcome.err = ReadText(errPath);
    return outcome;
}

// The store's own wording for a reason, as the tool must pass it on.
std::string Reason(Errc code, int osError = 0) {
    return Error{code, osError, ""}.Message();
}

std::string Msg(const std::string &path, const std::string &reason) {
    return "sondrix-tag: " + path + ": " + reason + "\n";
}

std::string UsageMsg(const std::string &reason) {
    return "sondrix-tag: " + reason + "\nTry 'sondrix-tag --help'.\n";
}

std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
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
    WaveSpec shape;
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

// ---- Usage, help and version: exit 2 on a usage error, nothing read or written.

struct UsageCase {
    std::string name;
    std::vector<std::string> args;
    Outcome expected;
};

class CliUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(CliUsage, ExactOutputAndStatus) {
    TempDir dir;
    Create(dir.path(), {{"a.wav", Untagged()}});
    const Snapshot before = Take(dir / "a.wav");
    EXPECT_EQ(RunTag(GetParam().args, dir.path()), GetParam().expected);
    ExpectUnchanged(dir / "a.wav", before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsage,
    testing::ValuesIn(std::vector<UsageCase>{
        {"NoArguments", {}, {2, "", UsageMsg("missing command")}},
        {"UnknownCommand", {"tag", "a.wav"}, {2, "", UsageMsg("unknown command 'tag'")}},
        {"ShowWithoutPath", {"show"}, {2, "", UsageMsg("show: missing PATH")}},
        {"ShowOnlyOptions", {"show", "--json", "-r"}, {2, "", UsageMsg("show: missing PATH")}},
        {"ShowUnknownOption",
         {"show", "-x", "a.wav"},
         {2, "", UsageMsg("show: unknown option '-x'")}},
        {"SetWithoutText", {"set"}, {2, "", UsageMsg("set: missing TEXT")}},
        {"SetOnlyDoubleDash", {"set", "--"}, {2, "", UsageMsg("set: missing TEXT")}},
        {"SetWithoutFile", {"set", "Hello"}, {2, "", UsageMsg("set: missing FILE")}},
        {"ClearWithoutFile", {"clear"}, {2, "", UsageMsg("clear: missing FILE")}},
        {"Version", {"--version"}, {0, "sondrix-tag " SONDRIX_VERSION "\n", ""}},
    }),
    CaseName<UsageCase>);

TEST(CliHelp, NamesEveryCommandOnStdout) {
    TempDir dir;
    const Outcome o = RunTag({"--help"}, dir.path());
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind("Usage: sondrix-tag COMMAND", 0), 0u) << o.out;
    for (const char *usage : {"show [--json] [-r] PATH...", "set TEXT FILE...", "clear FILE..."})
        EXPECT_NE(o.out.find(usage), std::string::npos) << usage;
}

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
         {"show", "-r", "dir"},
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
         {0, "{\"path\": \"-r.wav\", \"size\": 444, \"text\": \"\", \"version\": \"\"}\n", ""}},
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
        // Control characters, DEL, C1 and U+2028 escaped so that the object stays on one line
        // for every line splitter; other non-ASCII stays UTF-8.
        {"JsonEscapes",
         {{"say \"hi\".wav", TaggedElsewhere("a \"b\" \\c\td\x01"
                                             "e \xc3\xa9 \xe2\x82\xac\x7f\xc2\x85\xe2\x80\xa8")}},
         {"show", "--json", "say \"hi\".wav"},
         {0,
          "{\"path\": \"say \\\"hi\\\".wav\", \"size\": 503, "
          "\"text\": \"a \\\"b\\\" \\\\c\\td\\u0001e \xc3\xa9 \xe2\x82\xac\\u007f\\u0085\\u2028\", "
          "\"version\": \"1.00\"}\n",
          ""}},
        {"JsonWindows1252AndUntaggedAndNonUtf8Name",
         {{"w.wav", TaggedElsewhere("caf\xe9 \x80")}, {"\xff.wav", Untagged()}},
         {"show", "--json", "w.wav", "\xff.wav"},
         {0,
          "{\"path\": \"w.wav\", \"size\": 484, \"text\": \"caf\xc3\xa9 \xe2\x82\xac\", "
          "\"version\": \"1.00\"}\n"
          "{\"path\": \"\\ufffd.wav\", \"size\": 444, \"text\": \"\", \"version\": \"\"}\n",
          ""}},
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
    WaveSpec shape;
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
              (Outcome{0,
                       "{\"path\": \"f.wav\", \"size\": " + size + ", \"text\": \"" + c.json
                           + "\", \"version\": \"1.00\"}\n",
                       ""}));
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
        {"LeadingDash", {"-r"}, "-r", "-r"},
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
        RunTag({"set", GetParam().text, "old.wav", "new.wav"}, dir.path()),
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
                             {"NotUtf8", "caf\xe9", "the text is not valid UTF-8"},
                         }),
                         CaseName<RefusalCase>);

// ---- set and clear over several files: each failure reported, the other files still done.

TEST(CliSet, ReportsEachFailureAndTagsTheRest) {
    TempDir dir;
    Create(dir.path(), {{"good.wav", Untagged()}, Folder("folder.wav")});
    EXPECT_EQ(RunTag({"set", "New", "missing.wav", "folder.wav", "good.wav"}, dir.path()),
              (Outcome{1, "",
                       Msg("missing.wav", Reason(Errc::kNotFound, ENOENT))
                           + Msg("folder.wav", Reason(Errc::kNotRegularFile, EISDIR))}));
    EXPECT_FALSE(fs::exists(dir / "missing.wav"));
    EXPECT_EQ(
        RunTag({"show", "--json", "good.wav"}, dir.path()).out,
        "{\"path\": \"good.wav\", \"size\": " + std::to_string(fs::file_size(dir / "good.wav"))
            + ", \"text\": \"New\", \"version\": \"1.00\"}\n");
}

TEST(CliSet, RetagReplacesAndClearRestoresTheFirstBytes) {
    TempDir dir;
    const Bytes original = Untagged();
    Create(dir.path(), {{"a.wav", original}, {"b.wav", original}});
    ASSERT_EQ(RunTag({"set", "one", "a.wav", "b.wav"}, dir.path()), (Outcome{0, "", ""}));
    ASSERT_EQ(RunTag({"set", "two", "a.wav"}, dir.path()), (Outcome{0, "", ""}));
    EXPECT_EQ(RunTag({"show", "a.wav", "b.wav"}, dir.path()),
              (Outcome{0,
                       "PATH   SIZE  VERSION  TEXT\n"
                       "a.wav   "
                           + std::to_string(fs::file_size(dir / "a.wav"))
                           + "  1.00     two\n"
                             "b.wav   "
                           + std::to_string(fs::file_size(dir / "b.wav")) + "  1.00     one\n",
                       ""}));
    EXPECT_EQ(RunTag({"clear", "a.wav", "b.wav"}, dir.path()), (Outcome{0, "", ""}));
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
        const std::string version = s.text.empty() ? "" : "1.00";
        expected += "{\"path\": \"samples/" + s.name
                    + "\", \"size\": " + std::to_string(fs::file_size(folder / s.name))
                    + ", \"text\": \"" + s.text + "\", \"version\": \"" + version + "\"}\n";
    }
    EXPECT_EQ(RunTag({"show", "--json", "samples"}, folder.parent_path()),
              (Outcome{0, expected, ""}));
}

}  // namespace
}  // namespace sondrix::test
