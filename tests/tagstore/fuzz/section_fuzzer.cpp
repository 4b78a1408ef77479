// Fuzz target: finding the profile text of any bytes and reading keys from it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sondrix/riff_layout.h"
#include "sondrix/text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace sondrix;
    const std::string_view file(reinterpret_cast<const char *>(data), size);
    profile::MemorySource source(file);
    const std::optional<profile::ProfileText> text = profile::LocateProfileText(source);
    // Memory never fails to read, and the text is the file's own end.
    if (!text || text->base + text->bytes.size() != size || text->textBegin > text->textEnd
        || text->textEnd > text->bytes.size() || file.substr(text->base) != text->bytes
        || text->bytes.size() > profile::kTextWindow)
        std::abort();
    for (const char *section : {"Sondrix", "S"}) {
        for (const char *key : {"Text", "Version"}) {
            if (const std::optional<std::string> value = profile::FindValue(*text, section, key)) {
                const std::string decoded = codec::Decode(*value);
                if (!codec::IsValidUtf8(decoded)
                    || codec::CountChars(codec::CutToChars(decoded, 255)) > 255)
                    std::abort();
            }
        }
    }
    return 0;
}
