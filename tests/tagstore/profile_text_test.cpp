// The profile text parser over bytes in memory: how each line reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "helpers.h"

namespace sondrix {
namespace {

using test::kMissing;
using test::Lookup;

struct LineCase {
    const char *name;
    std::string profile;  // a plain profile file
    std::string section;
    std::string key;
    std::optional<std::string> value;
};

class LineRules : public testing::TestWithParam<LineCase> {};

TEST_P(LineRules, ReadValue) {
    const LineCase &c = GetParam();
    EXPECT_EQ(Lookup(c.profile, c.section, c.key), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Profile, LineRules,
    testing::Values(
        LineCase{"CrLf", "[S]\r\nText=a\r\nVersion=1\r\n", "S", "Version", "1"},
        LineCase{"Lf", "[S]\nText=a\nVersion=1\n", "S", "Version", "1"},
        LineCase{"CrAlone", "[S]\rText=a\rVersion=1\r", "S", "Version", "1"},
        LineCase{"NoFinalBreak", "[S]\r\nText=a", "S", "Text", "a"},
        LineCase{"SectionCase", "[sONDRIX]\r\nText=a\r\n", "Sondrix", "Text", "a"},
        LineCase{"KeyCase", "[S]\r\ntEXT=a\r\n", "S", "Text", "a"},
        LineCase{"BlanksAroundNames", "  [ S ]  \r\n \t Text \t= a b \t\r\n", "S", "Text", "a b"},
        LineCase{"DoubleQuotes", "[S]\r\nText=\" a \"\r\n", "S", "Text", " a "},
        LineCase{"SingleQuotes", "[S]\r\nText=' a '\r\n", "S", "Text", " a "},
        LineCase{"OnePairOnly", "[S]\r\nText=\"\"a\"\"\r\n", "S", "Text", "\"a\""},
        LineCase{"MismatchedQuotesKept", "[S]\r\nText=\"a'\r\n", "S", "Text", "\"a'"},
        LineCase{"InnerQuotesKept", "[S]\r\nText=a \"b\" c\r\n", "S", "Text", "a \"b\" c"},
        LineCase{"LoneQuoteKept", "[S]\r\nText=\"\r\n", "S", "Text", "\""},
        LineCase{"EqualsInValue", "[S]\r\nText=a=b\r\n", "S", "Text", "a=b"},
        LineCase{"EmptyValue", "[S]\r\nText=\r\n", "S", "Text", ""},
        LineCase{"LineWithoutEquals", "[S]\r\nText\r\n", "S", "Text", kMissing},
        LineCase{"CommentIsNoKey", "[S]\r\n;Text=a\r\n", "S", "Text", kMissing},
        LineCase{"CommentThenKey", "[S]\r\n;Text=a\r\nText=b\r\n", "S", "Text", "b"},
        LineCase{"FirstKeyWins", "[S]\r\nText=a\r\nText=b\r\n", "S", "Text", "a"},
        LineCase{"FirstSectionWins", "[S]\r\nText=a\r\n[S]\r\nText=b\r\n", "S", "Text", "a"},
        LineCase{"FirstSectionWinsEvenWithoutKey", "[S]\r\nX=1\r\n[S]\r\nText=b\r\n", "S", "Text",
                 kMissing},
        LineCase{"SectionEndsAtBracketLine", "[S]\r\n[T]\r\nText=a\r\n", "S", "Text", kMissing},
        LineCase{"OtherSectionFirst", "[T]\r\nText=t\r\n[S]\r\nText=s\r\n", "S", "Text", "s"},
        LineCase{"KeyBeforeAnySection", "Text=a\r\n[S]\r\n", "S", "Text", kMissing},
        LineCase{"NoClosingBracket", "[S\r\nText=a\r\n", "S", "Text", "a"},
        LineCase{"Utf8Bom", "\xEF\xBB\xBF[S]\r\nText=a\r\n", "S", "Text", "a"},
        LineCase{"MissingSection", "[T]\r\nText=a\r\n", "S", "Text", kMissing},
        LineCase{"Empty", "", "S", "Text", kMissing},
        LineCase{"ZeroByteEndsTheValue", std::string("[S]\r\nText=ab\0cd\r\n", 15), "S", "Text",
                 "ab"},
        LineCase{"ZeroByteInQuotes", std::string("[S]\r\nText=\"ab\0cd\"\r\n", 17), "S", "Text",
                 "ab"},
        LineCase{"ZeroByteInKeyIsNoKey", std::string("[S]\r\nTe\0xt=a\r\n", 14), "S", "Text",
                 kMissing},
        LineCase{"EndOfFileMarkTrimmed", "[S]\r\nText=a b\x1A\r\n", "S", "Text", "a b"},
        LineCase{"EndOfFileMarkAtTheEnd", "[S]\r\nText=a\r\n\x1A", "S", "Text", "a"},
        LineCase{"VerticalTabAndFormFeedTrimmed", "[S]\r\nText=\v\fa\f\v\r\n", "S", "Text", "a"},
        LineCase{"InnerControlsKept", "[S]\r\nText=a\vb\r\n", "S", "Text", "a\vb"}),
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sondrix
