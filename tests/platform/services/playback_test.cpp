// Playback for real: files played into a private null sink, captured from its monitor and
// compared frame by frame with what libsndfile decodes from the same file.
#include <sondrix/playback.h>
#include "services_recorder.h"
#include "sound_files.h"
#include "wave_fixture.h"

#include <sondrix/services.h>
#include <sondrix/store_bridge.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sndfile.h>
#include <cmath>

#include <sys/stat.h>

namespace sondrix::platform {
namespace {

using namespace std::chrono_literals;
using test::Samples;

#define SKIP_WITHOUT_PULSE()    \
    if (!test::HaveTestPulse()) \
    GTEST_SKIP() << "no private sound server: run under scripts/test-env"

// The first frames of the decoded sound: where they occur in a capture, the sound starts.
Samples Head(const Samples &sound) {
    return Samples(sound.begin(),
                   sound.begin() + std::min<std::ptrdiff_t>(std::ssize(sound), 1024));
}

// Checks that `captured` holds all of `expected`, sample for sample, in one piece.
void ExpectPlayedWhole(const Samples &captured, const Samples &expected) {
    ASSERT_FALSE(expected.empty());
    const std::optional<std::size_t> start = test::FindRun(captured, Head(expected));
    ASSERT_TRUE(start.has_value()) << "the start of the sound is not in the capture ("
                                   << test::CountSound(captured) << " samples not silent)";
    ASSERT_GE(captured.size() - *start, expected.size()) << "the sound was cut short";
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(captured[*start + i], expected[i]) << "first difference at sample " << i;
}

struct CodecRow : test::NamedRow {
    int subtype;
};

class PlaybackCodecs : public testing::TestWithParam<CodecRow> {};

TEST_P(PlaybackCodecs, PlaysEverySampleOfTheFile) {
    SKIP_WITHOUT_PULSE();
    test::TempDir dir;
    const auto path = dir / "tone.wav";
    test::WriteTone(path, GetParam().subtype, 0.4, 440);
    const Samples expected = test::DecodeShort(path);

    test::SinkRecording recording;
    ASSERT_TRUE(recording.ok());
    test::Capture &capture = recording.capture;
    PlaySoundAsync(test::ToQByteArray(path));
    ProcessPlayer().WaitUntilIdle();
    ExpectPlayedWhole(capture.Stop(300ms), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, PlaybackCodecs,
    testing::Values(CodecRow{"Pcm16", SF_FORMAT_PCM_16}, CodecRow{"Pcm24", SF_FORMAT_PCM_24},
                    CodecRow{"Pcm32", SF_FORMAT_PCM_32}, CodecRow{"PcmU8", SF_FORMAT_PCM_U8},
                    CodecRow{"Float", SF_FORMAT_FLOAT}, CodecRow{"MuLaw", SF_FORMAT_ULAW},
                    CodecRow{"ALaw", SF_FORMAT_ALAW}, CodecRow{"ImaAdpcm", SF_FORMAT_IMA_ADPCM},
                    CodecRow{"MsAdpcm", SF_FORMAT_MS_ADPCM}),
    test::RowName());

struct ChannelsRow : test::NamedRow {
    int channels;
};

class PlaybackChannels : public testing::TestWithParam<ChannelsRow> {};

// The stereo sink mixes other counts down, so the capture is checked for sound, not samples.
TEST_P(PlaybackChannels, PlaysFilesOfEveryChannelCount) {
    SKIP_WITHOUT_PULSE();
    test::TempDir dir;
    const auto path = dir / "channels.wav";
    test::WriteTone(path, SF_FORMAT_PCM_16, 0.3, 440, GetParam().channels);

    test::SinkRecording recording;
    ASSERT_TRUE(recording.ok());
    PlaySoundAsync(test::ToQByteArray(path));
    ProcessPlayer().WaitUntilIdle();
    EXPECT_GT(test::CountSound(recording.capture.Stop(300ms)), 10000u);
}

INSTANTIATE_TEST_SUITE_P(Counts, PlaybackChannels,
                         testing::Values(ChannelsRow{"Mono", 1}, ChannelsRow{"Quad", 4},
                                         ChannelsRow{"FivePointOne", 6}, ChannelsRow{"Seven", 7},
                                         ChannelsRow{"SevenPointOne", 8}),
                         test::RowName());

// Four channels with a quad mask, sound only in the third (rear left): a stereo sink plays it
// on the left alone. Taken as the third channel of the default order (centre), it would sound
// on both sides.
TEST(Playback, FollowsTheChannelMaskOfTheFile) {
    SKIP_WITHOUT_PULSE();
    test::TempDir dir;
    const auto path = dir / "quad.wav";
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 4;
        info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
        SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        int quad[] = {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT,
                      SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
        // Its result does not tell whether the mask was written; the check below does.
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, quad, sizeof quad);
        constexpr sf_count_t kFrames = 13230;  // 0.3 s
        std::vector<short> frames(static_cast<std::size_t>(4 * kFrames));
        for (std::size_t i = 0; i < frames.size(); i += 4)
            frames[i + 2] = static_cast<short>(8000 * std::sin(0.06 * static_cast<double>(i)));
        sf_writef_short(file, frames.data(), kFrames);
        sf_close(file);
    }

    test::SinkRecording recording;
    ASSERT_TRUE(recording.ok());
    PlaySoundAsync(test::ToQByteArray(path));
    ProcessPlayer().WaitUntilIdle();
    const Samples captured = recording.capture.Stop(300ms);
    std::size_t left = 0, right = 0;
    for (std::size_t i = 0; i + 1 < captured.size(); i += 2) {
        left += captured[i] != 0;
        right += captured[i + 1] != 0;
    }
    EXPECT_GT(left, 5000u);
    EXPECT_EQ(right, 0u);
}

// A long tone, and a short one of another pitch that is played while the long one plays.
struct LongThenShort {
    explicit LongThenShort(const test::TempDir &dir)
        : longPath(dir / "long.wav"), shortPath(dir / "short.wav") {
        test::WriteTone(longPath, SF_FORMAT_PCM_16, 5.0, 300);
        test::WriteTone(shortPath, SF_FORMAT_PCM_16, 0.3, 1000);
        longSound = test::DecodeShort(longPath);
        shortSound = test::DecodeShort(shortPath);
    }

    // Checks that `captured` holds the short sound whole and nothing after it: the long sound
    // was ended, not mixed in (mixed, the short one would not come through sample for sample).
    void ExpectLongEndedByShort(const Samples &captured) const {
        ExpectPlayedWhole(captured, shortSound);
        const std::size_t shortEnd = *test::FindRun(captured, Head(shortSound)) + shortSound.size();
        EXPECT_EQ(test::CountSound(Samples(captured.begin() + static_cast<std::ptrdiff_t>(shortEnd),
                                           captured.end())),
                  0u)
            << "the long sound went on after the short one";
        EXPECT_LT(test::CountSound(captured), longSound.size() / 2);
    }

    std::filesystem::path longPath, shortPath;
    Samples longSound, shortSound;
};

TEST(Playback, NewSoundStopsTheOnePlaying) {
    SKIP_WITHOUT_PULSE();
    test::TempDir dir;
    const LongThenShort sounds(dir);

    test::SinkRecording recording;
    ASSERT_TRUE(recording.ok());
    test::Capture &capture = recording.capture;
    PlaySoundAsync(test::ToQByteArray(sounds.longPath));
    ASSERT_TRUE(capture.WaitFor([](const Samples &s) { return test::CountSound(s) > 20000; }, 5s));
    PlaySoundAsync(test::ToQByteArray(sounds.shortPath));
    ProcessPlayer().WaitUntilIdle();
    sounds.ExpectLongEndedByShort(capture.Stop(500ms));
}

struct SilentRow : test::NamedRow {
    std::function<std::filesystem::path(const test::TempDir &)> make;
};

class PlaybackFailsSilently : public testing::TestWithParam<SilentRow> {};

TEST_P(PlaybackFailsSilently, PlaysNothingAndShowsNothing) {
    SKIP_WITHOUT_PULSE();
    test::TempDir dir;
    const auto path = GetParam().make(dir);
    int shown = 0;
    Services services = RealServices();
    services.showMessage = [&](const QString &, const QString &) { ++shown; };
    ScopedServices scope(services);

    test::SinkRecording recording;
    ASSERT_TRUE(recording.ok());
    test::Capture &capture = recording.capture;
    PlaySoundAsync(test::ToQByteArray(path));
    ProcessPlayer().WaitUntilIdle();
    EXPECT_EQ(test::CountSound(capture.Stop(300ms)), 0u);
    EXPECT_EQ(shown, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlaybackFailsSilently,
    testing::Values(SilentRow{"Missing", [](const test::TempDir &d) { return d / "missing.wav"; }},
                    SilentRow{"Folder", [](const test::TempDir &d) { return d.path(); }},
                    // Nobody writes to the pipe: opening it to read would wait for ever.
                    SilentRow{"NamedPipe",
                              [](const test::TempDir &d) {
                                  mkfifo((d / "pipe.wav").c_str(), 0600);
                                  return d / "pipe.wav";
                              }},
                    SilentRow{"NotAWave",
                              [](const test::TempDir &d) {
                                  test::WriteFileBytes(d / "text.wav",
                                                       test::ToBytes("[Sondrix]\r\nText=x\r\n"));
                                  return d / "text.wav";
                              }},
                    SilentRow{"HeaderOnly",
                              [](const test::TempDir &d) {
                                  test::Bytes bytes = test::MakeWave({});
                                  bytes.resize(12);
                                  test::WriteFileBytes(d / "cut.wav", bytes);
                                  return d / "cut.wav";
                              }}),
    test::RowName());

TEST(Playback, NoSoundServerIsSilent) {
    // No test server needed: the point is a host without one.
    test::TempDir dir;
    const auto path = dir / "tone.wav";
    test::WriteTone(path, SF_FORMAT_PCM_16, 0.2, 440);
    test::ScopedEnv server(
        "PULSE_SERVER",
        QByteArray("unix:") + QByteArray::fromStdString((dir / "no-server").string()));
    int shown = 0;
    Services services = RealServices();
    services.showMessage = [&](const QString &, const QString &) { ++shown; };
    ScopedServices scope(services);

    PlaySoundAsync(test::ToQByteArray(path));
    ProcessPlayer().WaitUntilIdle();
    EXPECT_FALSE(PlayWaveFile(path.string(), [] { return false; }));
    EXPECT_EQ(shown, 0);
}

QString PlayerProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sondrix-play"));
}

TEST(Player, HiddenRecorderCommandPlaysTheFileAndExits) {
    SKIP_WITHOUT_PULSE();
    test::TempDir dir;
    const auto path = dir / "a \"quoted\" -name.wav";
    test::WriteTone(path, SF_FORMAT_IMA_ADPCM, 0.4, 660);
    const Samples expected = test::DecodeShort(path);

    test::SinkRecording recording;
    ASSERT_TRUE(recording.ok());
    test::Capture &capture = recording.capture;
    // The browser's command line, quotes around the path included.
    ASSERT_TRUE(StartProgram(kSoundRecorderProgram,
                             {"/play", "/close", '"' + test::ToQByteArray(path) + '"'}, SW_HIDE));
    ASSERT_TRUE(capture.WaitFor(
        [&](const Samples &s) {
            const auto start = test::FindRun(s, Head(expected));
            return start && s.size() - *start >= expected.size();
        },
        10s));
    ExpectPlayedWhole(capture.Stop(0ms), expected);
}

// A second hidden play, started while the first plays, ends the first and waits for it to go:
// the two never play to the sound server at once, and the first, ended on purpose, is not
// reported.
TEST(Player, ASecondHiddenPlayEndsTheFirst) {
    SKIP_WITHOUT_PULSE();
    test::TempDir dir;
    const LongThenShort sounds(dir);
    test::ServicesRecorder shown(test::ServicesRecorder::Programs::kReal);
    const auto play = [](const std::filesystem::path &path) {
        return StartProgram(kSoundRecorderProgram, {"/play", "/close", test::ToQByteArray(path)},
                            SW_HIDE);
    };

    test::SinkRecording recording;
    ASSERT_TRUE(recording.ok());
    test::Capture &capture = recording.capture;
    ASSERT_TRUE(play(sounds.longPath));
    ASSERT_TRUE(capture.WaitFor([](const Samples &s) { return test::CountSound(s) > 20000; }, 10s));
    EXPECT_EQ(recording.sink.StreamCount(), 1);
    ASSERT_TRUE(play(sounds.shortPath));
    int most = 0;
    const bool heard = capture.WaitFor(
        [&](const Samples &s) {
            most = std::max(most, recording.sink.StreamCount());
            const auto start = test::FindRun(s, Head(sounds.shortSound));
            return start && s.size() - *start >= sounds.shortSound.size();
        },
        10s);
    const Samples captured = capture.Stop(300ms);
    EXPECT_EQ(most, 1) << "two players played to the sound server at once";
    ASSERT_TRUE(heard) << "the second file was not heard whole (mixed with another sound?)";
    sounds.ExpectLongEndedByShort(captured);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.messages.empty()) << shown.messageTexts().join(u'|').toStdString();
}

// Makes `name` in `dir` as `kind` says: "text" no wave file, "tone" a short tone, "folder" a
// folder; nullptr leaves it missing.
void MakeFile(const std::filesystem::path &dir, const QString &name, const char *kind) {
    const std::filesystem::path path = dir / test::ToPath(name);
    const std::string made = kind ? kind : "";
    if (made == "text")
        test::WriteFileBytes(path, test::ToBytes("[Sondrix]\r\nText=x\r\n"));
    else if (made == "tone")
        test::WriteTone(path, SF_FORMAT_PCM_16, 0.2, 440);
    else if (made == "folder")
        std::filesystem::create_directory(path);
}

QByteArray NoServerAt(const test::TempDir &dir) {
    return QByteArray("unix:") + QByteArray::fromStdString((dir / "no-server").string());
}

struct ReportRow : test::NamedRow {
    QString file;
    const char *kind;  // as MakeFile makes the file
    bool noSoundServer;
    QString reason;  // how the reason begins; the system's own words may follow
};

class HiddenPlayReport : public testing::TestWithParam<ReportRow> {};

TEST_P(HiddenPlayReport, SaysWhyOnceThePlayerHasEnded) {
    const ReportRow &row = GetParam();
    test::TempDir dir;
    MakeFile(dir.path(), row.file, row.kind);
    const QString path = test::ToQString(dir / test::ToPath(row.file));
    std::optional<test::ScopedEnv> server;
    if (row.noSoundServer)
        server.emplace("PULSE_SERVER", NoServerAt(dir));
    SetAppTitle(QStringLiteral("Sondrix Browser"));
    test::ServicesRecorder shown(test::ServicesRecorder::Programs::kReal);

    // The browser's command line, quotes around the path included.
    ASSERT_TRUE(StartProgram(kSoundRecorderProgram,
                             {"/play", "/close", '"' + PathBytes(path) + '"'}, SW_HIDE));
    EXPECT_TRUE(shown.messages.empty()) << "the browser waited for the player";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.messages.empty(); }, 10000));
    ASSERT_EQ(shown.messages.size(), 1u);
    EXPECT_EQ(shown.messages.front().title, QStringLiteral("Sondrix Browser"));
    const QString start = QStringLiteral("The file %1 cannot be played: %2").arg(path, row.reason);
    EXPECT_TRUE(shown.messages.front().text.startsWith(start))
        << shown.messages.front().text.toStdString();
    EXPECT_TRUE(shown.messages.front().text.endsWith(u'.'));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HiddenPlayReport,
    testing::Values(ReportRow{"Missing", "missing.wav", nullptr, false, "no such file."},
                    ReportRow{"Folder", "folder", "folder", false, "not a regular file."},
                    ReportRow{"NotAWave", "text.wav", "text", false,
                              "its format is not one the player can decode"},
                    // The name's bytes reach the player whole: changed, they would name no file.
                    ReportRow{"Latin1NameNotAWave", test::Latin1Name(), "text", false,
                              "its format is not one the player can decode"},
                    ReportRow{"NoSoundServer", "tone.wav", "tone", true,
                              "no sound server answered: "}),
    test::RowName());

// The player on its own, from a shell: what it writes and how it exits.
struct ExitRow : test::NamedRow {
    QStringList arguments;
    int exitCode;
    QString output;    // how standard output begins; "" for nothing at all
    QString error;     // how standard error begins; "" for nothing at all
    const char *kind;  // the last argument made in the player's folder first, as MakeFile does
    bool noSoundServer = false;
};

class PlayerExit : public testing::TestWithParam<ExitRow> {};

TEST_P(PlayerExit, SaysWhyAndTellsByExitCode) {
    const ExitRow &row = GetParam();
    test::TempDir dir;
    if (!row.arguments.isEmpty())
        MakeFile(dir.path(), row.arguments.back(), row.kind);
    QProcess player;
    player.setWorkingDirectory(test::ToQString(dir.path()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (row.noSoundServer)
        environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromUtf8(NoServerAt(dir)));
    player.setProcessEnvironment(environment);
    player.start(PlayerProgram(), row.arguments);
    ASSERT_TRUE(player.waitForFinished(10000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), row.exitCode);
    const QString output = QString::fromUtf8(player.readAllStandardOutput());
    const QString error = QString::fromUtf8(player.readAllStandardError());
    if (row.output.isEmpty())
        EXPECT_EQ(output, QString());
    else
        EXPECT_TRUE(output.startsWith(row.output)) << output.toStdString();
    if (row.error.isEmpty())
        EXPECT_EQ(error, QString());
    else
        EXPECT_TRUE(error.startsWith(row.error)) << error.toStdString();
}

const QString kTryHelp = QStringLiteral("\nTry 'sondrix-play --help'.\n");

INSTANTIATE_TEST_SUITE_P(
    Usage, PlayerExit,
    testing::Values(
        ExitRow{"NoFile", {}, 2, {}, "sondrix-play: missing FILE" + kTryHelp, nullptr},
        ExitRow{"TwoFiles",
                {"a.wav", "b.wav"},
                2,
                {},
                "sondrix-play: more than one FILE" + kTryHelp,
                nullptr},
        ExitRow{
            "EmptyName", {""}, 2, {}, "sondrix-play: the FILE name is empty" + kTryHelp, nullptr},
        ExitRow{"UnknownOption",
                {"-x.wav"},
                2,
                {},
                "sondrix-play: unknown option '-x.wav'" + kTryHelp,
                nullptr},
        ExitRow{"Help", {"--help"}, 0, "Usage: sondrix-play [--] FILE\n", {}, nullptr},
        ExitRow{"HelpAfterAFile",
                {"a.wav", "--help"},
                0,
                "Usage: sondrix-play [--] FILE\n",
                {},
                nullptr},
        ExitRow{
            "Version", {"--version"}, 0, "sondrix-play " SONDRIX_TEST_VERSION "\n", {}, nullptr},
        ExitRow{"Missing",
                {"missing.wav"},
                1,
                {},
                "sondrix-play: missing.wav: no such file\n",
                nullptr},
        ExitRow{"HelpIsAFileAfterDashDash",
                {"--", "--help"},
                1,
                {},
                "sondrix-play: --help: no such file\n",
                nullptr},
        ExitRow{
            "Folder", {"folder"}, 1, {}, "sondrix-play: folder: not a regular file\n", "folder"},
        ExitRow{"NotAWave",
                {"text.wav"},
                1,
                {},
                "sondrix-play: text.wav: its format is not one the player can decode",
                "text"},
        ExitRow{"NoSoundServer",
                {"tone.wav"},
                1,
                {},
                "sondrix-play: tone.wav: no sound server answered: ",
                "tone",
                true}),
    test::RowName());

}  // namespace
}  // namespace sondrix::platform
