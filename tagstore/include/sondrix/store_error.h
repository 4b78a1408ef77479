// The tag store's errors: one code per cause and one message per code, the words every
// program (the command line and both windows) gives a person.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace sondrix {

// Characters (code points) a text can hold: the store refuses a longer one, and a read of the
// tag gives back no more.
inline constexpr std::size_t kMaxTextChars = 255;

enum class Errc {
    kOk = 0,
    kNotFound,        // no such file
    kNotRegularFile,  // a folder, device, fifo, kernel pseudo file...
    kAccessDenied,
    kNoSpace,
    kIo,
    kInvalidValue,      // a name or value holding a line break or another control character
    kNotUtf8,           // a name or value that is not well-formed UTF-8
    kTooLong,           // a value that would not read back whole
    kUnsafeLayout,      // a file whose chunk sizes leave no place where a tag would read back
    kTooManyChunks,     // a file whose chunks cannot all be walked, so its audio's end is unknown
    kLocked,            // another program held the file's lock for longer than a write waits
    kReadOnly,          // a read-only file system
    kNameTooLong,       // a path or one of its names too long for the system
    kSymlinkLoop,       // symbolic links that lead round in a loop
    kNotWave,           // not a RIFF, RF64 or BW64 WAVE file (writes with WriteOptions::waveOnly)
    kChangedWhileRead,  // the file got shorter while it was read (by someone not taking the lock)
    // A mirror (WriteOptions::mirror) that cannot write Error::field:
    kFieldHoldsOther,     // it holds another program's text
    kFieldNoRoom,         // it lies before the audio and the text does not fit
    kFieldNotAscii,       // a bext Description takes ASCII only
    kFieldNotWellFormed,  // its iXML chunk is not an iXML document
    kFieldNoKnownEnd,     // a chunk to add, but the chunk sizes do not fill the RIFF size
};

struct Error {
    Errc code = Errc::kOk;
    int osError = 0;  // errno where the OS gave one, else 0
    std::string path;
    std::string_view field = {};  // the other program's field a mirror could not write
    // One line for a person: the reason, without the path.
    std::string Message() const;
};

// The Error for `osError` (an errno) met on `path`.
Error ErrorFromErrno(int osError, std::string path);

// A value or an Error, shaped like std::expected.
template <class T>
class Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(std::move(error)) {}
    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &value() const { return std::get<0>(m_v); }
    T &value() { return std::get<0>(m_v); }
    const T &operator*() const { return value(); }
    T &operator*() { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    const Error &error() const { return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

struct Ok {};

}  // namespace sondrix
