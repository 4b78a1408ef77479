// Playback for real: files played into a private null sink, captured from its monitor and
// compared frame by frame with what libsndfile decodes from the same file.
#include <sondrix/playback.h>
#include "sound_files.h"
#include "wave_fixture.h"

#include <sondrix/services.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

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
    PlaySoundAsync(test::ToQString(path));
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
    PlaySoundAsync(test::ToQString(path));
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
    PlaySoundAsync(test::ToQString(path));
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

TEST(Playback, NewSoundStopsTheOnePlaying) {
    SKIP_WITHOUT_PULSE();
    test::TempDir dir;
    const auto longPath = dir / "long.wav";
    const auto shortPath = dir / "short.wav";
    test::WriteTone(longPath, SF_FORMAT_PCM_16, 5.0, 300);
    test::WriteTone(shortPath, SF_FORMAT_PCM_16, 0.3, 1000);
    const Samples longSound = test::DecodeShort(longPath);
    const Samples shortSound = test::DecodeShort(shortPath);

    test::SinkRecording recording;
    ASSERT_TRUE(recording.ok());
    test::Capture &capture = recording.capture;
    PlaySoundAsync(test::ToQString(longPath));
    ASSERT_TRUE(capture.WaitFor([](const Samples &s) { return test::CountSound(s) > 20000; }, 5s));
    PlaySoundAsync(test::ToQString(shortPath));
    ProcessPlayer().WaitUntilIdle();
    const Samples captured = capture.Stop(500ms);

    // Mixed with the long sound, the short one would not come through sample for sample.
    ExpectPlayedWhole(captured, shortSound);
    const std::size_t shortEnd = *test::FindRun(captured, Head(shortSound)) + shortSound.size();
    EXPECT_EQ(test::CountSound(Samples(captured.begin() + static_cast<std::ptrdiff_t>(shortEnd),
                                       captured.end())),
              0u)
        << "the long sound went on after the short one";
    EXPECT_LT(test::CountSound(captured), longSound.size() / 2);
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
    PlaySoundAsync(test::ToQString(path));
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

    PlaySoundAsync(test::ToQString(path));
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
    ASSERT_TRUE(StartProgram(
        kSoundRecorderProgram,
        {QStringLiteral("/play"), QStringLiteral("/close"), u'"' + test::ToQString(path) + u'"'},
        SW_HIDE));
    ASSERT_TRUE(capture.WaitFor(
        [&](const Samples &s) {
            const auto start = test::FindRun(s, Head(expected));
            return start && s.size() - *start >= expected.size();
        },
        10s));
    ExpectPlayedWhole(capture.Stop(0ms), expected);
}

struct ExitRow : test::NamedRow {
    QStringList arguments;
    int exitCode;
};

class PlayerExit : public testing::TestWithParam<ExitRow> {};

TEST_P(PlayerExit, TellsFailureByExitCode) {
    test::TempDir dir;
    QProcess player;
    player.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    player.start(PlayerProgram(), GetParam().arguments);
    ASSERT_TRUE(player.waitForFinished(10000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(Usage, PlayerExit,
                         testing::Values(ExitRow{"NoFile", {}, 2},
                                         ExitRow{"TwoFiles", {"a.wav", "b.wav"}, 2},
                                         ExitRow{"EmptyName", {""}, 2},
                                         ExitRow{"Unreadable", {"missing.wav"}, 1}),
                         test::RowName());

}  // namespace
}  // namespace sondrix::platform
