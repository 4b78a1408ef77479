// Unicode's simple case folding over the table written from Unicode's own data.
#include <algorithm>
#include <iterator>

#include "case_fold_table.h"
#include "sondrix/text_codec.h"

namespace sondrix::codec {

char32_t FoldCase(char32_t cp) {
    if (cp < 0x80)
        return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
    const FoldPair *end = std::end(kFoldPairs);
    // The search needs kFoldPairs sorted by ascending `from`. For a character without an entry it
    // stops at the next larger one or at the end, hence both tests below.
    const FoldPair *it = std::lower_bound(std::begin(kFoldPairs), end, cp,
                                          [](const FoldPair &p, char32_t c) { return p.from < c; });
    return it != end && it->from == cp ? it->to : cp;
}

std::string FoldCase(std::string_view text) {
    std::string out;
    // Only a first guess, as folding can change a character's length: U+212A takes three bytes but
    // folds to the one-byte "k".
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out.push_back(static_cast<char>(FoldCase(char32_t{byte})));
            ++pos;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = DecodeChar(text, pos, &cp);
        if (len == 0) {
            // Stepping a single byte lets a well-formed character right after a stray byte still
            // be folded.
            out.push_back(text[pos]);
            ++pos;
            continue;
        }
        AppendChar(out, FoldCase(cp));
        pos += len;
    }
    return out;
}

}  // namespace sondrix::codec
