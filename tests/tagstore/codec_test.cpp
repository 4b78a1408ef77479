// Stored bytes of texts: Windows-1252 where it is safe, UTF-8 where it is not.
#include <gtest/gtest.h>

#include "helpers.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"
#include "sondrix/text_codec.h"

namespace sondrix {
namespace {

using test::Bytes;

struct EncodeCase {
    const char *name;
    std::string text;    // UTF-8
    std::string stored;  // the bytes after "Text="
};

class Encoding : public testing::TestWithParam<EncodeCase> {};

// Writes through the real file layer and looks at the bytes on disk, then reads them back.
TEST_P(Encoding, StoresExpectedBytesAndReadsTextBack) {
    const EncodeCase &c = GetParam();
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    const Bytes wave = test::MakeWave();
    test::WriteFileBytes(path, wave);

    ASSERT_TRUE(SetProfileString(path, "Sondrix", "Text", c.text));

    const std::string tail = test::AsString(test::ReadFileBytes(path)).substr(wave.size());
    EXPECT_EQ(tail, "\r\n[Sondrix]\r\nText=" + c.stored + "\r\n");
    EXPECT_EQ(*GetProfileString(path, "Sondrix", "Text"), c.text);
    EXPECT_EQ(ReadProfileValue("Sondrix", "Text", "none", path), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Encoding,
    testing::Values(
        EncodeCase{"Ascii", "plain text", "plain text"},
        EncodeCase{"Latin1", "caf\xC3\xA9 \xC3\xBC", "caf\xE9 \xFC"},
        EncodeCase{"Cp1252Punctuation", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D", "\x80 \x93q\x94"},
        // "Ã©" in Windows-1252 is C3 A9, which is UTF-8 for "é": stored as UTF-8.
        EncodeCase{"Cp1252BytesThatFormUtf8", "\xC3\x83\xC2\xA9", "\xC3\x83\xC2\xA9"},
        EncodeCase{"OutsideCp1252", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
        EncodeCase{"MixedFitsAndNot", "\xC3\xA9\xE6\x97\xA5", "\xC3\xA9\xE6\x97\xA5"},
        EncodeCase{"Emoji", "\xF0\x9F\x8E\xB5", "\xF0\x9F\x8E\xB5"}),
    [](const auto &row) { return std::string(row.param.name); });

struct DecodeCase {
    const char *name;
    std::string stored;
    std::string text;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

// Files tagged elsewhere: the bytes as another program left them.
TEST_P(Decoding, ReadsForeignBytes) {
    const DecodeCase &c = GetParam();
    test::TempDir dir;
    const std::string path = (dir / "a.wav").string();
    test::WriteFileBytes(
        path,
        test::Concat(test::MakeWave(), test::ToBytes("[Sondrix]\r\nText=" + c.stored + "\r\n")));
    EXPECT_EQ(ReadTag(path, "").text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Decoding,
    testing::Values(DecodeCase{"Cp1252Accents", "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
                    DecodeCase{"Cp1252Euro", "\x80", "\xE2\x82\xAC"},
                    DecodeCase{"Cp1252Undefined", "\x81", "\xC2\x81"},
                    DecodeCase{"Utf8", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
                    DecodeCase{"BrokenUtf8IsCp1252", "\xC3\xA9\xFF", "\xC3\x83\xC2\xA9\xC3\xBF"},
                    DecodeCase{"OverlongUtf8IsCp1252", "\xC0\xAF", "\xC3\x80\xC2\xAF"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(Codec, CutsToCharactersNotBytes) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "\xC3\xA9";
    const std::string_view cut = codec::CutToChars(text, 255);
    EXPECT_EQ(cut.size(), 510u);
    EXPECT_EQ(codec::CountChars(cut), 255u);
    EXPECT_EQ(codec::CutToChars("abc", 255), "abc");
}

}  // namespace
}  // namespace sondrix
