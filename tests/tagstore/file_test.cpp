// The tag routines on real files: round trips, refused texts and paths, files tagged
// elsewhere, other tools' data, and reads that change nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "helpers.h"
#include "sondrix/profile_file.h"
#include "sondrix/riff_layout.h"
#include "sondrix/tagstore.h"
#include "sondrix/text_codec.h"

namespace sondrix {
namespace {

using test::BeepCounter;
using test::Bytes;

// Fixture for tests on one real file: each test gets its own folder with an untagged `a.wav` whose
// bytes equal m_wave. Tests that need another starting state overwrite the file themselves.
class TaggedFile : public testing::Test {
protected:
    void SetUp() override {
        m_path = (m_dir / "a.wav").string();
        test::WriteFileBytes(m_path, m_wave);
    }
    // Returns what follows the audio, found only by the length of m_wave. It does not check that
    // the audio is unchanged, and `substr` throws if the file has become shorter than the wave, so
    // a test that alters the audio part cannot rely on it.
    std::string Tail() const {
        return test::AsString(test::ReadFileBytes(m_path)).substr(m_wave.size());
    }

    test::TempDir m_dir;
    std::string m_path;
    // Stays unchanged as the reference copy: tests compare the file with it, build other starting
    // files from it, and Tail() uses its size.
    Bytes m_wave = test::MakeWave();
};

// TaggedFile already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RoundTrip : public TaggedFile, public testing::WithParamInterface<const char *> {};

TEST_P(RoundTrip, ReadsExactlyWhatWasWritten) {
    const std::string text = GetParam();
    WriteTag(m_path, text);
    // Read back twice, through ReadTag, which has a default to fall back on, and through
    // GetProfileString, which looks at the stored key alone. A text lost on the way cannot pass by
    // matching the default.
    EXPECT_EQ(ReadTag(m_path, "default").text, text);
    EXPECT_EQ(*GetProfileString(m_path, "Sondrix", "Text"), text);
    // Written again over itself, still one section and the same text.
    WriteTag(m_path, text);
    EXPECT_EQ(ReadTag(m_path, "default").text, text);
    // Texts such as `[Sondrix]` look like a section header themselves, so the count also shows
    // that a value is never taken for the start of a section.
    EXPECT_EQ(test::CountSections(Tail()), 1);
    EXPECT_TRUE(Tail().starts_with("\r\n[Sondrix]\r\n"));
}

// Blanks and quotes at the ends matter because readers drop them from plain values: `Text='old'`
// reads as `old`. The UTF-8 rows write `e` as \x65 and split off the `5`, since a hex escape takes
// in every hex digit that follows it, and \x9Fe would be one oversized character.
INSTANTIATE_TEST_SUITE_P(Texts, RoundTrip,
                         testing::Values("plain", " leading blank", "trailing blank ", "  both  ",
                                         "\tleading tab", "tab\tinside", "\"quoted\"", "'single'",
                                         "\"mixed'", "'", "\"", "\"\"", "\" \"", "a=b", "=",
                                         "[Sondrix]", "[x", ";not a comment",
                                         "Gr\xC3\xBC\xC3\x9F\x65",
                                         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                         "\xE2\x82\xAC"
                                         "5"),
                         [](const auto &row) { return "Text" + std::to_string(row.index); });

// Writing an empty text is still a write, not a removal: the version is stored as 1.00. The
// default is put in by ReadTag, while GetProfileString hands back the empty string itself.
TEST_F(TaggedFile, EmptyTextReadsTheDefault) {
    WriteTag(m_path, "");
    EXPECT_EQ(ReadTag(m_path, "No Tag Found").text, "No Tag Found");
    EXPECT_EQ(ReadTag(m_path, "No Tag Found").version, "1.00");
    EXPECT_EQ(*GetProfileString(m_path, "Sondrix", "Text"), "");
}

TEST_F(TaggedFile, LongValuesReadAsTheirFirst255Characters) {
    std::string text;
    // Even positions take a three-byte character and odd ones a two-byte character, 750 bytes for
    // 300 characters. The first 255 are 128 of the former and 127 of the latter, 384 + 254 = 638
    // bytes, so a limit counted in bytes would give a different length or split a character.
    for (int i = 0; i < 300; ++i)
        text += (i % 2 ? "\xC3\xA9" : "\xE6\x97\xA5");
    WriteTag(m_path, text);
    const std::string read = ReadTag(m_path, "").text;
    EXPECT_EQ(codec::CountChars(read), 255u);
    EXPECT_TRUE(text.starts_with(read));
    // The file holds all 300 characters; only ReadTag shortens the value.
    EXPECT_EQ(*GetProfileString(m_path, "Sondrix", "Text"), text);

    // CheckStorableValue is stricter than the write above: it accepts 255 characters and reports
    // kTooLong for the 300 that WriteTag stored, so a caller can learn beforehand that a text
    // would not come back whole from ReadTag.
    EXPECT_TRUE(CheckStorableValue(codec::CutToChars(text, 255)));
    EXPECT_EQ(CheckStorableValue(text).error().code, Errc::kTooLong);
}

// A read looks at the last 64 KiB only, so a value that would push its section out of them is
// refused; one that fits is stored and read back whole.
TEST_F(TaggedFile, ValuesMustFitTheWindowReadsLookAt) {
    // 60000 bytes leave 5536 of the 65536 in the window for the header, the key and the line
    // breaks. GetProfileString is used to read it back because ReadTag would cut it to 255
    // characters.
    const std::string fits(60000, 'v');
    ASSERT_TRUE(SetProfileString(m_path, "Sondrix", "Text", fits));
    EXPECT_EQ(*GetProfileString(m_path, "Sondrix", "Text"), fits);
    const Bytes before = test::ReadFileBytes(m_path);
    // A value as long as the window leaves no room for its own header and key, so it can never
    // fit, whatever else the file holds.
    const Result<Ok> tooLong =
        SetProfileString(m_path, "Sondrix", "Text", std::string(profile::kTextWindow, 'w'));
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().code, Errc::kTooLong);
    // The file still holds the 60000-byte value here, so this also shows that a refused write does
    // not drop the value it was meant to replace.
    EXPECT_EQ(test::ReadFileBytes(m_path), before);
}

TEST_F(TaggedFile, VersionIsAlways100AfterWriteTag) {
    test::WriteFileBytes(m_path, test::Concat(m_wave, test::ToBytes("\r\n[Sondrix]\r\nText=t\r\n"
                                                                    "Version=beta 7\r\n")));
    // The version is free text to the reader, not a number, and comes back as it stands in the
    // file.
    EXPECT_EQ(ReadTag(m_path, "").version, "beta 7");
    WriteTag(m_path, "new");
    EXPECT_EQ(ReadTag(m_path, "").version, "1.00");
    // The shorter version is padded with blanks, which readers drop.
    EXPECT_EQ(Tail(), "\r\n[Sondrix]\r\nText=new\r\nVersion=1.00  \r\n");
}

TEST_F(TaggedFile, ReadsLeaveBytesSizeAndTimeAlone) {
    // Besides plain and tagged waves, the list has section text inside the samples, a file that is
    // nothing but a profile with no final line break, and an empty file. None of them may tempt a
    // read into tidying up.
    const std::vector<Bytes> files = {
        m_wave, test::Concat(m_wave, test::ToBytes("\r\n[Sondrix]\r\nText=t\r\n")),
        test::MakeWave({.pcm = test::PcmHoldingSection(), .oddPad = false}),
        test::ToBytes("[Sondrix]\nText=x"), Bytes{}};
    for (const Bytes &file : files) {
        test::WriteFileBytes(m_path, file);
        // Both the access and the modification time are set far in the past, so that a write, even
        // one that puts the same bytes back, shows up as a newer modification time.
        const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, m_path.c_str(), past, 0), 0);
        const Tag first = ReadTag(m_path, "d");
        // The files hold different tags or none, so the second read is compared with the first
        // rather than with a fixed text.
        const Tag second = ReadTag(m_path, "d");
        EXPECT_EQ(first.text, second.text);
        EXPECT_EQ(first.version, second.version);
        // Removing a section the file does not have must behave like a read: it succeeds, reports
        // false and leaves even the modification time alone.
        EXPECT_EQ(RemoveProfileSection(m_path, "Nothing").value(), false);
        EXPECT_EQ(test::ReadFileBytes(m_path), file);
        EXPECT_EQ(test::ModTime(m_path).tv_sec, 1000000000);
        EXPECT_EQ(test::ModTime(m_path).tv_nsec, 0);
    }
}

struct RefusedCase {
    const char *name;
    std::string text;
    Errc code = Errc::kInvalidValue;
};

class Refused : public TaggedFile, public testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, BeepsReturnsFalseAndChangesNothing) {
    WriteTag(m_path, "before");
    const Bytes before = test::ReadFileBytes(m_path);
    BeepCounter beeps;
    EXPECT_EQ(WriteProfileValue("Sondrix", "Text", GetParam().text, m_path), kFalse);
    EXPECT_EQ(beeps.count(), 1);
    EXPECT_EQ(test::ReadFileBytes(m_path), before);
    EXPECT_EQ(CheckStorableValue(GetParam().text).error().code, GetParam().code);
    EXPECT_EQ(SetProfileString(m_path, "Sondrix", "Text", GetParam().text).error().code,
              GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Texts, Refused,
                         testing::Values(RefusedCase{"Lf", "a\nb"}, RefusedCase{"Cr", "a\rb"},
                                         RefusedCase{"KeyInjection", "x\r\nVersion=9"},
                                         RefusedCase{"SectionInjection", "x\n[Other]"},
                                         RefusedCase{"Nul", std::string("a\0b", 3)},
                                         RefusedCase{"Bell", "a\x07"}, RefusedCase{"Del", "a\x7F"},
                                         RefusedCase{"C1NextLine", "a\xC2\x85"},
                                         RefusedCase{"BrokenUtf8", "a\xFF", Errc::kNotUtf8},
                                         RefusedCase{"Surrogate", "a\xED\xA0\x80", Errc::kNotUtf8}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(TaggedFile, RefusesNamesThatWouldBreakTheSection) {
    // Each pair would be misread once written: `]` closes the header early, `=` ends the key, a
    // leading `;` turns the line into a comment and a line break splits it. Empty names and a
    // section name with a leading blank are refused too.
    for (const auto &[section, key] :
         std::vector<std::pair<std::string, std::string>>{{"", "Text"},
                                                          {"Sondrix", ""},
                                                          {"a]b", "Text"},
                                                          {"Sondrix", "a=b"},
                                                          {"Sondrix", ";Text"},
                                                          {"Sondrix", "a\nb"},
                                                          {" Sondrix", "Text"}}) {
        EXPECT_EQ(SetProfileString(m_path, section, key, "v").error().code, Errc::kInvalidValue)
            << section << "/" << key;
    }
    // One comparison after the loop covers all the pairs, since a write by any of them would still
    // be in the file.
    EXPECT_EQ(test::ReadFileBytes(m_path), m_wave);
}

struct PathCase {
    const char *name;
    // A function rather than a string, because the temporary folder exists only once the test
    // runs. It also creates the link, folder or FIFO that the case needs.
    std::function<std::string(const test::TempDir &)> make;  // returns the path
    Errc code;
};

class BadPaths : public testing::TestWithParam<PathCase> {};

// Each write beeps once and fails, the read gives the default, and nothing is created.
TEST_P(BadPaths, FailWithoutCreatingAnything) {
    test::TempDir dir;
    const std::string path = GetParam().make(dir);
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        return names;
    };
    const std::vector<std::string> before = listing();
    BeepCounter beeps;
    test::RecordingIo io;
    {
        const ScopedFileIo scoped(io.Table());
        WriteTag(path, "text");
        EXPECT_EQ(beeps.count(), 2);
        EXPECT_EQ(ReadTag(path, "dflt").text, "dflt");
        EXPECT_EQ(GetProfileString(path, "Sondrix", "Text").error().code, GetParam().code);
        EXPECT_EQ(SetProfileString(path, "Sondrix", "Text", "t").error().code, GetParam().code);
        EXPECT_EQ(RemoveProfileSection(path, "Sondrix").error().code, GetParam().code);
    }
    // Refused from its stat: a fifo or a device is never opened for writing, and opened for
    // reading only without waiting and without becoming a controlling terminal.
    for (const test::Call &open : io.CallsNamed("open")) {
        EXPECT_EQ(open.flags & O_ACCMODE, O_RDONLY);
        EXPECT_EQ(open.flags & (O_NONBLOCK | O_NOCTTY), O_NONBLOCK | O_NOCTTY);
    }
    EXPECT_EQ(listing(), before);
}

// The codes are the same for reading, writing and removing. NameTooLong asks for a name of 304
// characters, above the 255 bytes that common Linux file systems allow.
INSTANTIATE_TEST_SUITE_P(
    Paths, BadPaths,
    testing::Values(
        PathCase{"Missing", [](const test::TempDir &d) { return (d / "none.wav").string(); },
                 Errc::kNotFound},
        PathCase{"MissingFolder",
                 [](const test::TempDir &d) { return (d / "no" / "a.wav").string(); },
                 Errc::kNotFound},
        PathCase{"DanglingLink",
                 [](const test::TempDir &d) {
                     // The link's target does not exist. An open that was allowed to create files
                     // would make `gone.wav` through the link, and the second listing would show
                     // it.
                     std::filesystem::create_symlink(d / "gone.wav", d / "link.wav");
                     return (d / "link.wav").string();
                 },
                 Errc::kNotFound},
        PathCase{"Folder",
                 [](const test::TempDir &d) {
                     std::filesystem::create_directory(d / "sub.wav");
                     return (d / "sub.wav").string();
                 },
                 Errc::kNotRegularFile},
        PathCase{"Fifo",
                 [](const test::TempDir &d) {
                     // A plain blocking open of a FIFO waits for the other end, and nobody opens
                     // it here, so this row would hang the test if the routines opened it that
                     // way.
                     mkfifo((d / "fifo.wav").c_str(), 0600);
                     return (d / "fifo.wav").string();
                 },
                 Errc::kNotRegularFile},
        PathCase{"Device", [](const test::TempDir &) { return std::string("/dev/null"); },
                 Errc::kNotRegularFile},
        PathCase{"SymlinkLoop",
                 [](const test::TempDir &d) {
                     // The two links point at each other, so resolving either one never reaches a
                     // file.
                     std::filesystem::create_symlink(d / "b.wav", d / "a.wav");
                     std::filesystem::create_symlink(d / "a.wav", d / "b.wav");
                     return (d / "a.wav").string();
                 },
                 Errc::kSymlinkLoop},
        PathCase{
            "NameTooLong",
            [](const test::TempDir &d) { return (d / (std::string(300, 'n') + ".wav")).string(); },
            Errc::kNameTooLong}),
    [](const auto &row) { return std::string(row.param.name); });

struct WholeCase {
    const char *name;
    std::string before;  // appended to the wave
};

class WholeTag : public TaggedFile, public testing::WithParamInterface<WholeCase> {};

// Text and version are one change, whatever the file held: one open, one lock, one write in
// place, one sync, so that no kill, full disk or other program can come between the two.
TEST_P(WholeTag, IsOneOpenOneWriteOneSync) {
    test::WriteFileBytes(m_path, test::Concat(m_wave, test::ToBytes(GetParam().before)));
    test::RecordingIo io;
    {
        // The recording table is in force only for this block; the ReadTag that checks the result
        // goes through the normal one.
        const ScopedFileIo scoped(io.Table());
        WriteTag(m_path, "a new text");
    }
    EXPECT_EQ(io.CallsNamed("open").size(), 1u);
    // One pwrite is expected even when the new lines push something further back. In
    // OtherSectionAfter the text grows and a Version line is added, so `[Other]` moves, and its
    // bytes must go out in the same call as ours.
    EXPECT_EQ(io.CallsNamed("pwrite").size(), 1u);
    EXPECT_EQ(io.CallsNamed("fsync").size(), 1u);
    const Tag tag = ReadTag(m_path, "");
    EXPECT_EQ(tag.text, "a new text");
    EXPECT_EQ(tag.version, "1.00");
    EXPECT_EQ(test::CountSections(Tail()), 1);
}

// The rows cover both keys missing, both present, each one present alone, and a section that
// follows ours.
INSTANTIATE_TEST_SUITE_P(
    Files, WholeTag,
    testing::Values(WholeCase{"Untagged", ""},
                    WholeCase{"Tagged", "\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n"},
                    WholeCase{"TextOnly", "\r\n[Sondrix]\r\nText=old\r\n"},
                    WholeCase{"VersionOnly", "\r\n[Sondrix]\r\nVersion=0.9\r\n"},
                    WholeCase{"OtherSectionAfter",
                              "\r\n[Sondrix]\r\nText=x\r\n[Other]\r\nk=v\r\n"}),
    [](const auto &row) { return std::string(row.param.name); });

// A walk reads by name from the folder's descriptor: the same tag and size as by full path,
// and errors name the file as it was asked for.
TEST_F(TaggedFile, ReadsFromAFolderDescriptor) {
    WriteTag(m_path, "by name");
    const int dir = ::open(m_dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    std::uint64_t size = 0;
    // The size is an optional output: this call asks for it and the next one leaves it out.
    const Result<Tag> tag = TryReadTagAt(dir, "a.wav", "", &size);
    const Result<Tag> missing = TryReadTagAt(dir, "none.wav", "");
    ::close(dir);
    // The descriptor is already closed at this point, because a failed ASSERT returns from the
    // test at once and would leave it open.
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->text, "by name");
    EXPECT_EQ(tag->version, "1.00");
    // The size is that of the whole file, tag included, not of the audio alone.
    EXPECT_EQ(size, test::ReadFileBytes(m_path).size());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, Errc::kNotFound);
    EXPECT_EQ(missing.error().path, "none.wav");
}

TEST_F(TaggedFile, FailedTagWriteBeepsTwiceAndChangesNothing) {
    // The callback returns the errno to fail a call with, or 0 to let it through, so here every
    // pwrite reports a full disk. Both keys go out in one write and are lost together, hence the
    // two beeps, and the file must be back at its untagged length.
    test::RecordingIo io([](const test::Call &c, int) { return c.name == "pwrite" ? ENOSPC : 0; });
    BeepCounter beeps;
    {
        const ScopedFileIo scoped(io.Table());
        WriteTag(m_path, "fifteen-chars!!");
    }
    EXPECT_EQ(beeps.count(), 2);
    EXPECT_EQ(test::ReadFileBytes(m_path), m_wave);
}

// A refused text is one key not stored; the version is still written.
TEST_F(TaggedFile, RefusedTextBeepsOnceAndStoresTheVersion) {
    // Compare this with a failing disk, which costs both keys: only the refused text is missing,
    // so there is one beep, ReadTag gives the default for it, and the version is there.
    BeepCounter beeps;
    WriteTag(m_path, "line\nbreak");
    EXPECT_EQ(beeps.count(), 1);
    const Tag tag = ReadTag(m_path, "none");
    EXPECT_EQ(tag.text, "none");
    EXPECT_EQ(tag.version, "1.00");
}

// Run as root, permission bits do not stop a write; the check runs in a child without rights.
TEST_F(TaggedFile, UnwritableFileBeepsTwiceAndStaysAsItWas) {
    WriteTag(m_path, "before");
    const Bytes before = test::ReadFileBytes(m_path);
    ASSERT_EQ(chmod(m_path.c_str(), 0444), 0);
    // The child may run as another user and must still be able to enter the folder. Otherwise the
    // read would fail as well, and the test could not tell a read-only file from one it cannot
    // reach.
    ASSERT_EQ(chmod(m_dir.path().c_str(), 0755), 0);
    // Rights given up with setuid cannot be taken back, so this happens in a child and the test
    // process keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first, since after setuid the process no longer has the right to
        // change it. Exit code 100 marks a failed setup, well away from the 23 a good run gives.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        int beeps = 0;
        SetBeepHandler([&] { ++beeps; });
        WriteTag(m_path, "after");
        const bool readable = ReadTag(m_path, "").text == "before";
        const bool denied =
            SetProfileString(m_path, "Sondrix", "Text", "x").error().code == Errc::kAccessDenied;
        // Packs three results into the exit status: two beeps give 20, the old text still readable
        // adds 1 and the denied write adds 2, together 23. _exit is used so that the child does
        // not run the test program's own exit handlers.
        _exit(beeps * 10 + (readable ? 1 : 0) + (denied ? 2 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 23) << "beeps*10 + read ok + access denied";
    EXPECT_EQ(test::ReadFileBytes(m_path), before);
}

struct ForeignCase {
    const char *name;
    std::string profile;    // what another program left after the audio
    std::string text;       // what it reads as
    std::string rewritten;  // the same after WriteTag("new")
};

class Foreign : public TaggedFile, public testing::WithParamInterface<ForeignCase> {};

// Files tagged elsewhere read right, and our write edits them in place: one section, the
// other lines byte for byte, the line breaks the file already uses, a shorter line padded.
TEST_P(Foreign, ReadsAndRewritesInPlace) {
    const ForeignCase &c = GetParam();
    test::WriteFileBytes(m_path, test::Concat(m_wave, test::ToBytes(c.profile)));
    EXPECT_EQ(ReadTag(m_path, "default").text, c.text);
    WriteTag(m_path, "new");
    // The tail is compared in full, so a changed comment, a line break of another kind or a moved
    // section fails the test.
    EXPECT_EQ(Tail(), c.rewritten);
    EXPECT_EQ(ReadTag(m_path, "").text, "new");
}

// Padding is worked out for each line. In Lf, `TEXT = old ` has 11 characters and `Text=new` has
// 8, so three blanks follow, while `version=0.9` simply grows by one. Names match whatever their
// case; the header keeps its spelling and the key lines take ours. A missing Version goes at the
// end of our section, before `[After]`, whose own Version is not touched. Of two sections with the
// same name, the first is both read and rewritten.
INSTANTIATE_TEST_SUITE_P(
    Profiles, Foreign,
    testing::Values(
        ForeignCase{"CrLf", "\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n", "old",
                    "\r\n[Sondrix]\r\nText=new\r\nVersion=1.00\r\n"},
        ForeignCase{"NoBreakBefore", "[Sondrix]\r\nText=old\r\nVersion=1.00\r\n", "old",
                    "[Sondrix]\r\nText=new\r\nVersion=1.00\r\n"},
        ForeignCase{"Lf", "\n[sondrix]\nTEXT = old \nversion=0.9\n", "old",
                    "\n[sondrix]\nText=new   \nVersion=1.00\n"},
        ForeignCase{"CrAlone", "\r[Sondrix]\rText='old'\r", "old",
                    "\r[Sondrix]\rText=new  \rVersion=1.00\r"},
        ForeignCase{"NoFinalBreak", "\r\n[Sondrix]\r\nText=old", "old",
                    "\r\n[Sondrix]\r\nText=new\r\nVersion=1.00\r\n"},
        ForeignCase{"OtherKeysAndSections",
                    "\r\n[Before]\r\nText=b\r\n[Sondrix]\r\n;note\r\nComment=c\r\nText=old\r\n"
                    "[After]\r\nVersion=a\r\n",
                    "old",
                    "\r\n[Before]\r\nText=b\r\n[Sondrix]\r\n;note\r\nComment=c\r\nText=new\r\n"
                    "Version=1.00\r\n[After]\r\nVersion=a\r\n"},
        ForeignCase{"SectionWithoutKeys", "\r\n[Sondrix]\r\n", "default",
                    "\r\n[Sondrix]\r\nText=new\r\nVersion=1.00\r\n"},
        ForeignCase{"DuplicateSections", "\r\n[Sondrix]\r\nText=one\r\n[Sondrix]\r\nText=two\r\n",
                    "one",
                    "\r\n[Sondrix]\r\nText=new\r\nVersion=1.00\r\n[Sondrix]\r\nText=two\r\n"}),
    [](const auto &row) { return std::string(row.param.name); });

// Another tool added a chunk at the end of the RIFF chunk, before our section, and fixed
// the RIFF size; then one appended an ID3v1 block after our section.
TEST_F(TaggedFile, OtherToolsDataSurvives) {
    WriteTag(m_path, "ours");
    Bytes file = test::ReadFileBytes(m_path);
    const Bytes list = test::ToBytes("LIST\x08\0\0\0INFOabcd");
    // The chunk goes in where the audio used to end, which pushes the section already written
    // further back.
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(m_wave.size()), list.begin(),
                list.end());
    // The RIFF size leaves out the 8 bytes of its own id and size field. It is stored at offset 4,
    // lowest byte first, which is the order the loop below writes.
    const std::uint32_t riff = static_cast<std::uint32_t>(m_wave.size() + list.size() - 8);
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    const Bytes id3 = test::Id3v1Block("song");
    file = test::Concat(file, id3);
    test::WriteFileBytes(m_path, file);
    // From here on the audio includes the added chunk, so m_wave.size(), and Tail() with it, no
    // longer marks where our section begins.
    const std::size_t audio = m_wave.size() + list.size();

    EXPECT_EQ(ReadTag(m_path, "").text, "ours");
    WriteTag(m_path, "a longer text than ours");
    EXPECT_EQ(ReadTag(m_path, "").text, "a longer text than ours");
    Bytes now = test::ReadFileBytes(m_path);
    EXPECT_TRUE(
        std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(audio), now.begin()));
    // Readers look for an ID3v1 block in the last 128 bytes of a file, so the longer text has to
    // move the block along and not write over it or land behind it.
    EXPECT_TRUE(std::equal(id3.begin(), id3.end(), now.end() - 128));
    ASSERT_TRUE(RemoveProfileSection(m_path, "Sondrix").value());
    // Removal takes out the section together with the line break before it, so the block ends up
    // directly after the added chunk.
    Bytes expected(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(audio));
    EXPECT_EQ(test::ReadFileBytes(m_path), test::Concat(expected, id3));
}

TEST_F(TaggedFile, ClearWithoutTagChangesNothing) {
    const Result<bool> removed = RemoveProfileSection(m_path, "Sondrix");
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);
    EXPECT_EQ(test::ReadFileBytes(m_path), m_wave);
}

// A damaged file (a fuzzer found it) whose chunk sizes, once the first write's zero fill made a
// header at its end whole, would take in the new section: the write is refused, nothing changes.
TEST(UnsafeLayout, WriteThatWouldNotReadBackIsRefused) {
    // The bytes include zeros, so the string is built with an explicit length; without it the text
    // would end at the first zero. The number has to follow any change to the literal.
    const std::string damaged(
        "\x52\x49\x46\x46\x92\x00\x00\x00\x57\x76\x56\x45\x66\x6d\x74\x33\x31\x00\x00\x00\x01\x00"
        "\x01\x00\x40\x64\x61\x74\x61\x39\x00\x22\x0a\x5b\x53\x6f\x6e\x64\x00\x69\x78\x5d\x0d\x0a"
        "\x54\x65\x78\x74\x3d\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\x0d\x0a\x33\x33\x33\x33\x33\x33\x00\x00\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x6e"
        "\x64\x72\x69\x78\x5f\x0d\x00\x52\x49\x46\x46\x64\x00\x7f\x7f\x7f\x00\x00\x57\x41\x56\x45"
        "\x66\x6d\x74\x27\x0f\x00\x00\x00\x01\x00\x43\xff\xbf\x00\x00\x57\x76\x56\x45\x66\x6d\x74"
        "\x33",
        133);
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(path, test::ToBytes(damaged));
    const Result<Ok> set = SetProfileString(path, "Sondrix", "Text", "new text");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, Errc::kUnsafeLayout);
    // Compared as std::string, which goes by length and not up to the first zero byte, so the
    // whole file is checked.
    EXPECT_EQ(test::AsString(test::ReadFileBytes(path)), damaged);
}

// A fill note is only believed over zero bytes: before a copied or hand-made note, the
// samples stay.
TEST_F(TaggedFile, ClearKeepsSamplesBeforeAFillNote) {
    // The note claims that the six bytes before the section are fill, but here they are the end of
    // m_wave. If it were believed, removal would take those six bytes of audio away with the
    // section.
    const Bytes tagged =
        test::Concat(m_wave, test::ToBytes("\r\n[Sondrix]\r\n;fill=6\r\nText=x\r\n"));
    test::WriteFileBytes(m_path, tagged);
    ASSERT_TRUE(RemoveProfileSection(m_path, "Sondrix").value());
    EXPECT_EQ(test::ReadFileBytes(m_path), m_wave);
}

TEST(ErrorMessages, EveryCodeHasOneOfItsOwn) {
    std::set<std::string> seen;
    for (const Errc code :
         {Errc::kOk, Errc::kNotFound, Errc::kNotRegularFile, Errc::kAccessDenied, Errc::kNoSpace,
          Errc::kIo, Errc::kInvalidValue, Errc::kNotUtf8, Errc::kTooLong, Errc::kUnsafeLayout,
          Errc::kTooManyChunks, Errc::kLocked, Errc::kReadOnly, Errc::kNameTooLong,
          Errc::kSymlinkLoop, Errc::kNotWave, Errc::kChangedWhileRead}) {
        const std::string message = Error{code, 0, "/x.wav"}.Message();
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find("/x.wav"), std::string::npos);
        EXPECT_NE(message, "unknown error");
        EXPECT_TRUE(seen.insert(message).second) << "two causes say \"" << message << '"';
    }
    // The system's reason is added when it says more than the code does, never twice.
    EXPECT_EQ((Error{Errc::kIo, EIO, ""}.Message()), "input/output error");
    EXPECT_NE((Error{Errc::kIo, EBADMSG, ""}.Message().find(std::strerror(EBADMSG))),
              std::string::npos);
}

}  // namespace
}  // namespace sondrix
