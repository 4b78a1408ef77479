// Where the profile text of a wave file begins: never in the audio, only in the last window.
#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "sondrix/riff_layout.h"

namespace sondrix {
namespace {

using test::kMissing;
using test::Lookup;

// A "[Sondrix]" line inside sample data is audio, not a tag, whatever follows the chunks.
TEST(Locate, SampleDataIsNeverText) {
    for (const test::Bytes &trailer :
         {test::Bytes{}, test::ToBytes("\r\n"), test::Id3v1Block("song"),
          test::ToBytes("\r\n[Other]\r\nA=1\r\n")}) {
        const std::string file =
            test::AsString(test::MakeWave({.pcm = test::PcmHoldingSection(), .trailer = trailer}));
        EXPECT_EQ(Lookup(file, "Sondrix", "Text"), kMissing) << test::AsString(trailer);
    }
}

// A chunk whose id is not text still counts when the chunk sizes fill the RIFF size exactly.
TEST(Locate, ChunkWithOddIdInsideExactRiff) {
    const std::string wave = test::AsString(
        test::MakeWave({.extraChunks = {{"\x99\x92\x8b\xdf",
                                         test::ToBytes("\r\n[Sondrix]\r\nText=inside\r\n\x01")},
                                        {"LIST", test::ToBytes("INFO")}}}));
    EXPECT_EQ(Lookup(wave, "Sondrix", "Text"), kMissing);
    EXPECT_EQ(Lookup(wave + "\r\n[Sondrix]\r\nText=ours\r\n", "Sondrix", "Text"), "ours");
}

// Text the profile functions appended right after the audio, without a line break first.
TEST(Locate, TextDirectlyAfterChunks) {
    const std::string file =
        test::AsString(test::MakeWave()) + "[Sondrix]\r\nText=appended\r\nVersion=1.00\r\n";
    EXPECT_EQ(Lookup(file, "Sondrix", "Text"), "appended");
}

// A file whose tail holds more junk than the window: only a section inside it is seen.
TEST(Locate, LooksAtTheLastWindowOnly) {
    const std::string section = "\r\n[Sondrix]\r\nText=early\r\n";
    const std::string junk(profile::kTextWindow + 100, 'j');
    const std::string wave = test::AsString(test::MakeWave());
    EXPECT_EQ(Lookup(wave + section + junk, "Sondrix", "Text"), kMissing);
    EXPECT_EQ(Lookup(wave + junk + section, "Sondrix", "Text"), "early");
    // A window starting inside a line does not make its rest a header.
    std::string last = "[Sondrix]\r\nText=fake\r\n";
    last += std::string(profile::kTextWindow - last.size() - 2, 'p') + "\r\n";
    EXPECT_EQ(Lookup(wave + "\r\njunk" + last, "Sondrix", "Text"), kMissing);
    EXPECT_EQ(Lookup(wave + "\r\njunk\r\n" + last, "Sondrix", "Text"), "fake");
}

}  // namespace
}  // namespace sondrix
