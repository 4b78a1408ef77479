// The audio module: where programs find it, what loading accepts, and that the sound libraries
// stay out of a program until its first sound.
#include <sondrix/audio_module.h>
#include <sondrix/playback.h>
#include "qt_support.h"
#include "wave_fixture.h"

#include <sondrix/font.h>
#include <sondrix/startup.h>
#include <sondrix/window.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace sondrix::platform {
namespace {

namespace fs = std::filesystem;

// Folder of the running test binary, where these tests expect the built module and
// platform_audio_probe. It needs the application object, so call it from test bodies: main makes
// the QApplication only after InitGoogleTest has expanded the row tables.
fs::path TestBinDir() {
    return QCoreApplication::applicationDirPath().toStdString();
}

// The expected place is a word, not a path, because the temporary root exists only once the test
// body runs.
struct FindRow : test::NamedRow {
    bool beside;
    bool installed;
    const char *expected;  // "beside", "installed" or "" for none
};

class FindAudioModuleRows : public testing::TestWithParam<FindRow> {};

TEST_P(FindAudioModuleRows, LooksBesideTheProgramThenInTheInstalledFolder) {
    test::TempDir root;
    const fs::path bin = root / "bin";
    // Results are compared as strings, so "." and ".." parts are folded away here; FindAudioModule
    // has to return the same normalised spelling.
    const fs::path installed = (bin / kAudioModuleRelativeDir).lexically_normal();
    fs::create_directories(bin);
    fs::create_directories(installed);
    if (GetParam().beside)
        test::WriteFileBytes(bin / kSondrixAudioFile, test::ToBytes("x"));
    if (GetParam().installed)
        test::WriteFileBytes(installed / kSondrixAudioFile, test::ToBytes("x"));
    // A folder of the module's name is no module.
    if (!GetParam().beside)
        fs::create_directories(bin / kSondrixAudioFile);

    // Made a std::string so that == below compares text, not the addresses of two literals.
    const std::string expected = GetParam().expected;
    const std::string want = expected == "beside"      ? (bin / kSondrixAudioFile).string()
                             : expected == "installed" ? (installed / kSondrixAudioFile).string()
                                                       : std::string();
    // The files hold just "x", so finding goes by place and file type without loading. In the
    // Installed row a folder of the module's name sits in bin and must be passed over for the file
    // in the installed folder; in Nowhere that folder is all there is, and the result is the empty
    // string.
    EXPECT_EQ(FindAudioModule(bin.string()), want);
}

INSTANTIATE_TEST_SUITE_P(Places, FindAudioModuleRows,
                         testing::Values(FindRow{"Beside", true, false, "beside"},
                                         FindRow{"Installed", false, true, "installed"},
                                         FindRow{"BesideWins", true, true, "beside"},
                                         FindRow{"Nowhere", false, false, ""}),
                         test::RowName());

struct LoadRow : test::NamedRow {
    // Makes the file, if the row needs one, and returns the path to load. It is a function because
    // the temporary folder does not exist when the rows are built.
    std::function<std::string(const test::TempDir &)> make;
};

class RefusedModules : public testing::TestWithParam<LoadRow> {};

TEST_P(RefusedModules, LoadAsNothing) {
    test::TempDir dir;
    EXPECT_EQ(LoadAudioModule(GetParam().make(dir)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedModules,
    testing::Values(LoadRow{"NoPath", [](const test::TempDir &) { return std::string(); }},
                    LoadRow{"Missing",
                            [](const test::TempDir &d) { return (d / "none.so").string(); }},
                    LoadRow{"NotALibrary",
                            [](const test::TempDir &d) {
                                // Begins with the four bytes that mark an ELF file, so a check of
                                // those alone would accept it. The literal is split because E is a
                                // hex digit and would otherwise be read as part of the \x7f
                                // escape.
                                test::WriteFileBytes(d / kSondrixAudioFile,
                                                     test::ToBytes("\x7f"
                                                                   "ELF but not really"));
                                return (d / kSondrixAudioFile).string();
                            }},
                    // A real library without the module's entry point.
                    LoadRow{"OtherLibrary",
                            [](const test::TempDir &) {
                                // Asks the dynamic linker which file holds qVersion, a Qt library
                                // this process already uses. If the lookup fails the path is
                                // empty, and the row tests the same as NoPath.
                                Dl_info where{};
                                dladdr(reinterpret_cast<void *>(&qVersion), &where);
                                return std::string(where.dli_fname ? where.dli_fname : "");
                            }}),
    test::RowName());

TEST(AudioModule, TheBuiltModuleLoadsWithBothEntries) {
    const std::string path = FindAudioModule(TestBinDir().string());
    // Makes sure the module under test is the one built beside the tests, not an installed copy.
    ASSERT_EQ(path, (TestBinDir() / kSondrixAudioFile).string());
    const SondrixAudioModule *module = LoadAudioModule(path);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->abi, kSondrixAudioAbi);
    // The reason is cut to the room it is given, and always ends.
    char reason[8];
    // Filled with x so that a terminator found later can only have been written by the module.
    std::memset(reason, 'x', sizeof reason);
    EXPECT_EQ(
        module->playWaveFile(
            "/nonexistent/none.wav", [](void *) { return 0; }, nullptr, reason, sizeof reason),
        0);
    // Eight bytes of room hold seven characters and the closing NUL.
    EXPECT_STREQ(reason, "not a r");
    EXPECT_EQ(AudioModule(), module) << "the program's module is the one beside it";
}

// An exitCode of -1 stands for a probe that crashed or did not finish, so a check for 0 covers
// those too.
struct ProbeResult {
    int exitCode = -1;
    QString output;
};

// Runs the program in a process of its own, since what this test process has already loaded would
// blur the answers. Offscreen is forced even where a display is given.
ProbeResult RunProbe(const fs::path &program) {
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.start(QString::fromStdString(program.string()), {});
    // Also false when the program cannot be started. After 20 seconds the default result is
    // returned, and QProcess kills a probe still running as it is destroyed.
    if (!probe.waitForFinished(20000))
        return {};
    // QProcess gives no valid exit code after a crash, so -1 replaces it.
    return {probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1,
            QString::fromUtf8(probe.readAllStandardOutput())};
}

TEST(AudioModule, SoundLibrariesLoadOnTheFirstSoundOnly) {
    const ProbeResult result = RunProbe(TestBinDir() / "platform_audio_probe");
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(QStringLiteral("start: none\n")))
        << result.output.toStdString();
    // The file the probe plays does not exist, yet trying to play it is enough to load the module.
    EXPECT_TRUE(result.output.contains(QStringLiteral("module: loaded\n")));
    // No newline ends this text, so a further library listed after these two does not fail the
    // test.
    EXPECT_TRUE(result.output.contains(QStringLiteral("after: libsndfile.so libpulse")))
        << result.output.toStdString();
}

TEST(PrepareStartup, GivesTheProgramTheSameFont) {
    // The probe prepares its start as the programs do; this process did not.
    const ProbeResult result = RunProbe(TestBinDir() / "platform_audio_probe");
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    const QFont font = ProgramFont();
    // Both sides print the size with two decimals, 10 points as "10.00", so the texts can be
    // compared exactly.
    EXPECT_TRUE(result.output.contains(
        QStringLiteral("font: %1 %2\n").arg(font.family()).arg(font.pointSizeF(), 0, 'f', 2)))
        << result.output.toStdString();
}

// Only the program's own images are shown at start, and they are compiled in: decoding one from
// a file would load every image-format plugin to ask whether it reads the file.
TEST(PrepareStartup, ShowsTheIconWithoutImageFormatPlugins) {
    const ProbeResult result = RunProbe(TestBinDir() / "platform_audio_probe");
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    // The probe takes this list after showing its window and handling events, so plugins loaded as
    // late as painting count as well.
    EXPECT_TRUE(result.output.contains(QStringLiteral("image plugins: none\n")))
        << result.output.toStdString();
}

TEST(AudioModule, WithoutTheModuleSoundsFailSilently) {
    // The probe alone in a folder: no module beside it, none installed relative to it.
    test::TempDir dir;
    fs::create_directories(dir / "bin");
    const fs::path probe = dir / "bin" / "platform_audio_probe";
    // The search starts from the program's own folder, so moving the probe is enough to hide the
    // module. The copy keeps its permission bits and can still be run.
    fs::copy_file(TestBinDir() / "platform_audio_probe", probe);
    const ProbeResult result = RunProbe(probe);
    // A missing module must not end the program: the probe still goes on to Beep and its font line
    // before it returns 0.
    ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
    // Matched as one piece, so the four lines must follow each other in this order, and the last
    // newline rules out any library after "none".
    EXPECT_TRUE(result.output.contains(
        QStringLiteral("start: none\nplayed: no\nmodule: missing\nafter: none\n")))
        << result.output.toStdString();
}

}  // namespace
}  // namespace sondrix::platform
