// Where sondrix-tag's results and messages go, and the forms a path or a text takes there.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace sondrix::cli {

// Buffered output to one stream, written in large blocks: a row costs an append, not a call
// into the stream. Remembers whether any write failed.
class Output {
public:
    // `terminal`: whether the stream ends on a terminal, which changes how names are shown.
    Output(std::ostream &stream, bool terminal) : m_stream(stream), m_terminal(terminal) {}
    ~Output() { Flush(); }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // The buffer to append to; call Written() after appending.
    std::string &buffer() { return m_buffer; }
    void Written() {
        if (m_buffer.size() >= kBlock)
            Flush();
    }
    void Write(std::string_view s) {
        m_buffer.append(s);
        Written();
    }
    void Flush();
    bool failed() const { return m_failed; }
    bool terminal() const { return m_terminal; }
    // Called before each block goes out (a progress line on the same terminal is cleared).
    void SetBeforeFlush(std::function<void()> hook) { m_beforeFlush = std::move(hook); }

private:
    static constexpr std::size_t kBlock = std::size_t{64} * 1024;
    std::ostream &m_stream;
    bool m_terminal;
    bool m_failed = false;
    std::string m_buffer;
    std::function<void()> m_beforeFlush;
};

// Appends `s` as a JSON string: valid UTF-8 stays as it is; quotes, backslashes, control
// characters, the line and paragraph separators and the bidirectional controls are escaped, so
// that an object is one line and shows as it is; a byte that is not UTF-8 becomes U+FFFD.
void AppendJsonString(std::string &out, std::string_view s);

// Appends the standard base64 form of `bytes` (RFC 4648, with padding).
void AppendBase64(std::string &out, std::string_view bytes);

// Appends `s` as one CSV field (RFC 4180): in double quotes, with quotes doubled, when it holds
// a comma, a quote, a line break or a blank at either end; else as it is.
void AppendCsvField(std::string &out, std::string_view s);

// Whether `s` holds what a terminal would act on or show as something else: a byte that is not
// UTF-8 (0x9B is a terminal's CSI), a C0 or C1 control character, DEL, or a bidirectional
// control (U+202E turns the rest of the line around).
bool HoldsUnsafeForTerminal(std::string_view s);

// `s` as a terminal may show it: unchanged when it holds nothing unsafe, else quoted the way
// `ls` quotes names on a terminal ('Gr'$'\374''n.wav'), so that a shell gives back the bytes.
std::string ForTerminal(std::string_view s);

// Appends `s` as it goes to `output`: for a terminal as ForTerminal gives it, else its bytes.
void AppendShown(std::string &out, std::string_view s, bool terminal);

// Terminal columns of `s`, valid UTF-8 without control characters: 2 for East Asian wide
// forms and emoji, 0 for combining marks and joiners, 1 else; a byte that is not UTF-8 counts 1.
std::size_t Columns(std::string_view s);

// Appends the decimal form of `n`.
void AppendNumber(std::string &out, std::uint64_t n);

}  // namespace sondrix::cli
