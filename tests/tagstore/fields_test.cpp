// The description fields of other programs, read from real layouts: files ffmpeg and kid3 wrote
// and files built chunk by chunk, through the file layer's one locked read.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <functional>

#include "helpers.h"
#include "programs.h"
#include "sondrix/mirror_plan.h"
#include "sondrix/other_fields.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace sondrix {
namespace {

using fields::Field;
using test::Bytes;
namespace fs = std::filesystem;
using namespace std::string_view_literals;

using Texts = std::array<std::optional<std::string>, fields::kFieldCount>;
constexpr std::nullopt_t kAbsent = std::nullopt;

// Builds the file at the path given; false when the program that writes it is missing.
using Maker = std::function<bool(const fs::path &)>;

Maker Built(const std::function<Bytes()> &make) {
    return [make](const fs::path &path) {
        test::WriteFileBytes(path, make());
        return true;
    };
}

// A plain wave copied by ffmpeg with `options` (metadata, muxer flags) before the output.
Maker Ffmpeg(const std::vector<std::string> &options) {
    return [options](const fs::path &path) {
        if (!test::HaveProgram("ffmpeg"))
            return false;
        const fs::path source = path.string() + ".in.wav";
        test::WriteFileBytes(source, test::MakeWave({.pcm = Bytes(1600, 0x21)}));
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-i", source.string(), "-c", "copy"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(path.string());
        EXPECT_EQ(test::RunProgram(argv).status, 0);
        return true;
    };
}

// A plain wave whose tag kid3-cli set (`tag 3`: RIFF INFO, which TagLib appends after the audio).
Maker Kid3(const std::string &command) {
    return [command](const fs::path &path) {
        if (!test::HaveProgram("kid3-cli"))
            return false;
        test::WriteFileBytes(path, test::MakeWave({.pcm = Bytes(1600, 0x21)}));
        EXPECT_EQ(
            test::RunProgram({"kid3-cli", "-c", "tag 3", "-c", command, path.string()}).status, 0);
        return true;
    };
}

test::Chunk Info(const std::vector<std::pair<std::string, std::string>> &entries) {
    return {"LIST", test::InfoListBody(entries)};
}

test::Chunk Ixml(std::string_view inner) {
    return {"iXML", test::IxmlBody(inner)};
}

struct FieldsCase {
    const char *name;
    Maker make;
    Texts texts;  // info.icmt, info.inam, bext.description, ixml.note
};

class FieldLayouts : public testing::TestWithParam<FieldsCase> {};

TEST_P(FieldLayouts, FieldsReadAsWritten) {
    const FieldsCase &c = GetParam();
    test::TempDir dir;
    const fs::path path = dir / "a.wav";
    if (!c.make(path))
        GTEST_SKIP() << "the program that writes this layout is not installed";
    fields::OtherFields other;
    const auto values =
        GetProfileStringsAt(AT_FDCWD, path.string(), kTagSection, {kTextKey}, nullptr, &other);
    ASSERT_TRUE(values) << values.error().Message();
    EXPECT_EQ(other.texts, c.texts);
    // The other fields change nothing of how our own tag reads.
    EXPECT_EQ((*values)[0], (*GetProfileStrings(path.string(), kTagSection, {kTextKey}))[0]);
}

Bytes TaggedWithListAfter() {
    Bytes b = test::MakeWave({.extraChunks = {Info({{"ICMT", "theirs"}})}});
    const Bytes tag = test::ToBytes("\r\n[Sondrix]\r\nText=ours\r\nVersion=1.00\r\n");
    b.insert(b.end(), tag.begin(), tag.end());
    return b;
}

Bytes ManyChunks() {
    test::WaveShape shape;
    for (int i = 0; i < 3000; ++i)
        shape.chunksBeforeData.push_back({"junk", Bytes(i % 3, 0)});
    shape.extraChunks = {Info({{"ICMT", "after 3000 chunks"}})};
    return test::MakeWave(shape);
}

// Sample data that holds what reads as INFO and iXML when bytes are searched, not chunks walked.
Bytes AudioHoldingFields() {
    Bytes pcm = test::ToBytes("LIST\x14\0\0\0INFOICMT\x08\0\0\0in audio"sv);
    const Bytes xml = test::IxmlBody("<NOTE>in audio</NOTE>");
    pcm.insert(pcm.end(), xml.begin(), xml.end());
    pcm.resize(pcm.size() + pcm.size() % 2, 0);
    return test::MakeWave({.pcm = pcm});
}

INSTANTIATE_TEST_SUITE_P(
    Files, FieldLayouts,
    testing::Values(
        FieldsCase{"None", Built([] { return test::MakeWave(); }), {}},
        FieldsCase{"FfmpegInfoBeforeAudio",
                   Ffmpeg({"-metadata", "comment=Rain on tin roof, close \xC3\xA4", "-metadata",
                           "title=Roof"}),
                   {"Rain on tin roof, close \xC3\xA4", "Roof", kAbsent, kAbsent}},
        FieldsCase{"FfmpegBext",
                   Ffmpeg({"-write_bext", "1", "-metadata", "description=Door slam, hall",
                           "-metadata", "comment=Take 3"}),
                   {"Take 3", kAbsent, "Door slam, hall", kAbsent}},
        FieldsCase{"FfmpegBextWithoutDescription",
                   Ffmpeg({"-write_bext", "1", "-metadata", "comment=Take 4"}),
                   {"Take 4", kAbsent, "", kAbsent}},
        FieldsCase{"FfmpegRf64",
                   Ffmpeg({"-rf64", "always", "-write_bext", "1", "-metadata",
                           "description=Long take", "-metadata", "comment=RF64 comment"}),
                   {"RF64 comment", kAbsent, "Long take", kAbsent}},
        FieldsCase{"Kid3ListAfterAudio",
                   Kid3("set comment 'Wind in pines'"),
                   {"Wind in pines", kAbsent, kAbsent, kAbsent}},
        FieldsCase{"ListAfterAudioThenOurTag",
                   Built(TaggedWithListAfter),
                   {"theirs", kAbsent, kAbsent, kAbsent}},
        FieldsCase{
            "Rf64ListAfterAudio",
            Built([] {
                return test::MakeWave({.extraChunks = {Info({{"INAM", "Big"}})}, .rf64 = true});
            }),
            {kAbsent, "Big", kAbsent, kAbsent}},
        FieldsCase{"TrailingId3v1",
                   Built([] {
                       return test::MakeWave({.chunksBeforeData = {Info({{"ICMT", "before"}})},
                                              .trailer = test::Id3v1Block("song")});
                   }),
                   {"before", kAbsent, kAbsent, kAbsent}},
        FieldsCase{"OddSizedChunksAndValues",
                   Built([] {
                       return test::MakeWave(
                           {.chunksBeforeData = {{"odd ", Bytes(3, 7)},
                                                 Info({{"IART", "abc"}, {"ICMT", "abcd"}})}});
                   }),
                   {"abcd", kAbsent, kAbsent, kAbsent}},
        FieldsCase{
            "ManyChunks", Built(ManyChunks), {"after 3000 chunks", kAbsent, kAbsent, kAbsent}},
        FieldsCase{"Windows1252Bytes",
                   Built([] {
                       return test::MakeWave(
                           {.chunksBeforeData = {Info({{"ICMT", "caf\xE9"}}),
                                                 {"bext", test::BextBody("na\xEFve")}}});
                   }),
                   {"caf\xC3\xA9", kAbsent, "na\xC3\xAFve", kAbsent}},
        FieldsCase{"EmptyValuesArePresent",
                   Built([] {
                       return test::MakeWave(
                           {.chunksBeforeData = {{"LIST", test::ToBytes("INFOICMT\0\0\0\0"sv)},
                                                 {"bext", test::BextBody("")},
                                                 Ixml("<NOTE/>")}});
                   }),
                   {"", kAbsent, "", ""}},
        FieldsCase{"BextDescriptionFillsItsField",
                   Built([] {
                       return test::MakeWave(
                           {.chunksBeforeData = {{"bext", test::BextBody(std::string(256, 'd'))}}});
                   }),
                   {kAbsent, kAbsent, std::string(256, 'd'), kAbsent}},
        FieldsCase{"FirstOfTwoLists",
                   Built([] {
                       return test::MakeWave(
                           {.chunksBeforeData = {Info({{"INAM", "one"}})},
                            .extraChunks = {Info({{"ICMT", "two"}}), Info({{"ICMT", "three"}})}});
                   }),
                   {"two", "one", kAbsent, kAbsent}},
        FieldsCase{"ListOfAnotherType",
                   Built([] {
                       return test::MakeWave(
                           {.extraChunks = {{"LIST", test::ToBytes("adtlICMT\x02\0\0\0x\0"sv)}}});
                   }),
                   {}},
        FieldsCase{"InfoEntryRunningPastItsList",
                   Built([] {
                       return test::MakeWave(
                           {.extraChunks = {{"LIST", test::ToBytes("INFOINAM\x02\0\0\0t\0"
                                                                   "ICMT\x40\0\0\0cut"sv)}}});
                   }),
                   {kAbsent, "t", kAbsent, kAbsent}},
        FieldsCase{"IxmlEscapedBeforeAudio",
                   Built([] {
                       return test::MakeWave(
                           {.chunksBeforeData = {
                                Ixml("<NOTE>Rain &amp; &#x263A; <![CDATA[<tin>]]></NOTE>")}});
                   }),
                   {kAbsent, kAbsent, kAbsent, "Rain & \xE2\x98\xBA <tin>"}},
        FieldsCase{"IxmlAfterAudioNulPadded",
                   Built([] {
                       Bytes xml = test::IxmlBody("<NOTE>after</NOTE>");
                       xml.resize(xml.size() + 9, 0);
                       return test::MakeWave({.extraChunks = {{"iXML", xml}}});
                   }),
                   {kAbsent, kAbsent, kAbsent, "after"}},
        FieldsCase{
            "IxmlNoteOnlyUnderItsRoot",
            Built([] {
                return test::MakeWave(
                    {.chunksBeforeData = {Ixml("<TRACK_LIST><NOTE>nested</NOTE></TRACK_LIST>")}});
            }),
            {}},
        FieldsCase{
            "IxmlNotWellFormed",
            Built([] {
                return test::MakeWave(
                    {.chunksBeforeData = {{"iXML", test::ToBytes("<BWFXML><NOTE>a</BWFXML>")}}});
            }),
            {}},
        FieldsCase{"IxmlDeclaringEntities",
                   Built([] {
                       return test::MakeWave(
                           {.chunksBeforeData = {
                                {"iXML", test::ToBytes("<!DOCTYPE BWFXML [<!ENTITY a \"aaaa\">]>"
                                                       "<BWFXML><NOTE>&a;&a;</NOTE></BWFXML>")}}});
                   }),
                   {}},
        FieldsCase{"AudioHoldingFieldBytes", Built(AudioHoldingFields), {}},
        FieldsCase{"ListAfterOurText",
                   Built([] {
                       Bytes b = test::MakeWave();
                       const Bytes after = test::ToBytes(
                           "\r\n[Sondrix]\r\nText=a\r\nLIST\x0e\0\0\0INFOICMT\x02\0\0\0x\0"sv);
                       b.insert(b.end(), after.begin(), after.end());
                       return b;
                   }),
                   {}}),
    [](const auto &row) { return std::string(row.param.name); });

// Only chunk headers and the bodies of the chunks that hold fields are read, never the audio.
TEST(OtherFields, ReadsNoAudio) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    constexpr std::size_t kAudio = 8 << 20;
    test::WriteFileBytes(
        path, test::MakeWave({.pcm = Bytes(kAudio, 0x21),
                              .chunksBeforeData = {{"bext", test::BextBody("b")}},
                              .extraChunks = {Info({{"ICMT", "c"}}), Ixml("<NOTE>n</NOTE>")}}));
    test::RecordingIo recording;
    const ScopedFileIo scoped(recording.Table());
    fields::OtherFields other;
    ASSERT_TRUE(GetProfileStringsAt(AT_FDCWD, path, kTagSection, {kTextKey}, nullptr, &other));
    EXPECT_EQ(other.texts, (Texts{"c", kAbsent, "b", "n"}));
    std::uint64_t read = 0;
    for (const test::Call &call : recording.CallsNamed("pread"))
        read += call.count;
    EXPECT_LT(read, 5 * 4096u) << "bytes read of a file with " << kAudio << " bytes of audio";
}

// A read that fails while the fields are read fails the whole read, never a file without fields.
TEST(OtherFields, ReadErrorIsAnError) {
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(path,
                         test::MakeWave({.pcm = Bytes(1 << 20, 0x21),
                                         .chunksBeforeData = {{"bext", test::BextBody("b")}}}));
    test::RecordingIo recording([](const test::Call &call, int) {
        return call.name == "pread" && call.count == fields::kBextDescriptionSize ? EIO : 0;
    });
    const ScopedFileIo scoped(recording.Table());
    fields::OtherFields other;
    const auto values =
        GetProfileStringsAt(AT_FDCWD, path, kTagSection, {kTextKey}, nullptr, &other);
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error().code, Errc::kIo);
}

// ---- Mirrors: the tag's text put into the other fields as part of the tag's own write.

// The audio as ffmpeg, sox and libsndfile decode it, each where installed.
std::vector<std::string> Decoded(const fs::path &path) {
    std::vector<std::string> out;
    if (test::HaveProgram("ffmpeg"))
        out.push_back(
            test::RunProgram({"ffmpeg", "-v", "error", "-i", path.string(), "-f", "s16le", "-"})
                .out);
    if (test::HaveProgram("sox"))
        out.push_back(test::RunProgram({"sox", path.string(), "-t", "raw", "-"}).out);
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    std::string frames;
    if (file) {
        frames.resize(static_cast<std::size_t>(info.frames * info.channels) * sizeof(short));
        sf_readf_short(file, reinterpret_cast<short *>(frames.data()), info.frames);
        sf_close(file);
    }
    out.push_back(frames);
    return out;
}

WriteOptions Mirroring(const std::vector<Field> &fieldsToMirror, bool force = false) {
    WriteOptions options{.waveOnly = true};
    for (const Field f : fieldsToMirror)
        options.mirror.fields[static_cast<std::size_t>(f)] = true;
    options.mirror.force = force;
    return options;
}

const std::vector<Field> kAll(fields::kMirrorFields.begin(), fields::kMirrorFields.end());

struct MirrorCase {
    const char *name;
    Maker make;
    std::vector<Field> mirror = kAll;
    Errc refused = Errc::kOk;  // what the first mirror meets, naming `field`
    Field field = Field::kInfoComment;
    bool force = false;  // the field held another text: clear does not give it back
    const char *text = "Rain on tin roof, close";
    const char *second = "Second, and longer than the first text";
};

class MirrorLayouts : public testing::TestWithParam<MirrorCase> {};

TEST_P(MirrorLayouts, SetSetAgainClear) {
    const MirrorCase &c = GetParam();
    test::TempDir dir;
    const fs::path path = dir / "a.wav";
    if (!c.make(path))
        GTEST_SKIP() << "the program that writes this layout is not installed";
    const Bytes original = test::ReadFileBytes(path);
    const std::vector<std::string> decoded = Decoded(path);
    const WriteOptions options = Mirroring(c.mirror, c.force);

    const Result<Ok> first = TryWriteTag(path.string(), c.text, options);
    if (c.refused != Errc::kOk) {
        ASSERT_FALSE(first);
        EXPECT_EQ(first.error().code, c.refused) << first.error().Message();
        EXPECT_EQ(first.error().field, fields::FieldName(c.field));
        EXPECT_EQ(test::ReadFileBytes(path), original) << "a refused mirror changed the file";
        return;
    }
    // Longer, then shorter: the chunks after the audio grow and shrink, the RIFF size with them.
    for (const std::string &text : {std::string(c.text), std::string(c.second), std::string("S")}) {
        const Result<Ok> written = TryWriteTag(path.string(), text, options);
        ASSERT_TRUE(written) << written.error().Message();
        fields::OtherFields other;
        const auto values =
            GetProfileStringsAt(AT_FDCWD, path.string(), kTagSection, {kTextKey}, nullptr, &other);
        ASSERT_TRUE(values);
        EXPECT_EQ((*values)[0], text);
        for (const Field f : c.mirror)
            EXPECT_EQ(other[f], text) << fields::FieldName(f);
        // The audio stays where it was, byte for byte, and decodes the same everywhere.
        EXPECT_EQ(test::DataChunkOf(test::ReadFileBytes(path)), test::DataChunkOf(original));
        EXPECT_EQ(Decoded(path), decoded);
    }
    const Result<bool> cleared = TryClearTag(path.string(), options);
    ASSERT_TRUE(cleared) << cleared.error().Message();
    EXPECT_TRUE(*cleared);
    EXPECT_EQ(ReadTag(path.string(), "none").text, "none");
    if (!c.force) {
        EXPECT_EQ(test::ReadFileBytes(path), original) << "clear did not give the file back";
    }
    EXPECT_EQ(Decoded(path), decoded);
}

Bytes WithChunks(std::vector<test::Chunk> before, std::vector<test::Chunk> after = {},
                 Bytes trailer = {}) {
    return test::MakeWave({.pcm = Bytes(1600, 0x21),
                           .chunksBeforeData = std::move(before),
                           .extraChunks = std::move(after),
                           .trailer = std::move(trailer)});
}

INSTANTIATE_TEST_SUITE_P(
    Files, MirrorLayouts,
    testing::Values(
        MirrorCase{"Plain", Built([] { return WithChunks({}); })},
        // ffmpeg's INFO list before the audio holds its ISFT and no ICMT: no room there.
        MirrorCase{"FfmpegInfoBeforeAudio", Ffmpeg({"-metadata", "title=Roof"}), kAll,
                   Errc::kFieldNoRoom, Field::kInfoComment},
        MirrorCase{"FfmpegInfoBeforeAudioOtherFields",
                   Ffmpeg({"-metadata", "title=Roof"}),
                   {Field::kBextDescription, Field::kIxmlNote}},
        MirrorCase{"FfmpegComment", Ffmpeg({"-metadata", "comment=Take 3"}), kAll,
                   Errc::kFieldHoldsOther, Field::kInfoComment},
        MirrorCase{"FfmpegCommentForcedInPlace",
                   Ffmpeg({"-metadata", "comment=Take 3 of 12, close"}),
                   {Field::kInfoComment},
                   Errc::kOk,
                   Field::kInfoComment,
                   true,
                   "Take 4",
                   "Take 5 of 12"},
        // A filler chunk after an INFO list before the audio is room the list grows into.
        MirrorCase{
            "InfoBeforeAudioGrowsIntoFiller",
            Built([] {
                return WithChunks({Info({{"ISFT", "Lavf59.27.100"}}), {"JUNK", Bytes(200, 0)}});
            }),
            {Field::kInfoComment}},
        MirrorCase{
            "InfoBeforeAudioFillerTooSmall",
            Built([] {
                return WithChunks({Info({{"ISFT", "Lavf59.27.100"}}), {"PAD ", Bytes(4, 0)}});
            }),
            {Field::kInfoComment},
            Errc::kFieldNoRoom,
            Field::kInfoComment},
        MirrorCase{"FfmpegBextInPlace",
                   Ffmpeg({"-write_bext", "1"}),
                   {Field::kBextDescription, Field::kIxmlNote}},
        MirrorCase{"FfmpegBextDescription",
                   Ffmpeg({"-write_bext", "1", "-metadata", "description=Slam"}),
                   {Field::kBextDescription},
                   Errc::kFieldHoldsOther,
                   Field::kBextDescription},
        MirrorCase{"BextTakesAsciiOnly", Built([] { return WithChunks({}); }), kAll,
                   Errc::kFieldNotAscii, Field::kBextDescription, false, "Caf\xC3\xA9"},
        MirrorCase{"Utf8IntoInfoAndIxml",
                   Built([] { return WithChunks({}); }),
                   {Field::kInfoComment, Field::kIxmlNote},
                   Errc::kOk,
                   Field::kInfoComment,
                   false,
                   "Caf\xC3\xA9 <&> \xE2\x98\xBA"},
        MirrorCase{"FfmpegRf64",
                   Ffmpeg({"-rf64", "always", "-write_bext", "1"}),
                   {Field::kBextDescription, Field::kIxmlNote}},
        MirrorCase{"Kid3ListAfterAudio", Kid3("set title 'Pines'")},
        MirrorCase{"Kid3CommentHeld", Kid3("set comment 'Wind'"), kAll, Errc::kFieldHoldsOther,
                   Field::kInfoComment},
        MirrorCase{"Kid3CommentForced", Kid3("set comment 'Wind'"), kAll, Errc::kOk,
                   Field::kInfoComment, true},
        MirrorCase{"TrailingId3v1",
                   Built([] { return WithChunks({}, {}, test::Id3v1Block("song")); })},
        MirrorCase{"OddSizedChunkAfterAudio", Built([] {
                       return WithChunks({}, {{"odd ", Bytes(3, 7)}});
                   })},
        MirrorCase{"ManyChunks", Built([] {
                       std::vector<test::Chunk> junk;
                       junk.reserve(3000);
                       for (int i = 0; i < 3000; ++i)
                           junk.push_back({"junk", Bytes(i % 3, 0)});
                       return WithChunks(junk);
                   })},
        MirrorCase{"IxmlBeforeAudioWithRoom",
                   Built([] {
                       Bytes xml = test::IxmlBody("<PROJECT>p</PROJECT>");
                       xml.resize(xml.size() + 200, 0);
                       return WithChunks({{"iXML", xml}});
                   }),
                   {Field::kIxmlNote}},
        MirrorCase{"IxmlBeforeAudioWithoutRoom",
                   Built([] {
                       return WithChunks({{"iXML", test::IxmlBody("")}});
                   }),
                   {Field::kIxmlNote},
                   Errc::kFieldNoRoom,
                   Field::kIxmlNote},
        MirrorCase{"IxmlNotWellFormed",
                   Built([] {
                       return WithChunks({}, {{"iXML", test::ToBytes("<BWFXML><NOTE>")}});
                   }),
                   {Field::kIxmlNote},
                   Errc::kFieldNotWellFormed,
                   Field::kIxmlNote},
        MirrorCase{"RiffSizeNotTheChunks",
                   Built([] { return test::MakeWave({.riffSizeDelta = 100}); }), kAll,
                   Errc::kFieldNoKnownEnd, Field::kIxmlNote}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sondrix
