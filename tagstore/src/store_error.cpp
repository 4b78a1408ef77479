// The one home of the store's error words.
#include "sondrix/store_error.h"

#include <cerrno>
#include <cstring>

namespace sondrix {
namespace {

Errc FromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return Errc::kNotFound;
        case EISDIR:
        case ENXIO:
        case ENODEV:
            return Errc::kNotRegularFile;
        case ELOOP:
            return Errc::kSymlinkLoop;
        case ENAMETOOLONG:
            return Errc::kNameTooLong;
        case EROFS:
            return Errc::kReadOnly;
        case EACCES:
        case EPERM:
        case ETXTBSY:
            return Errc::kAccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return Errc::kNoSpace;
        default:
            return Errc::kIo;
    }
}

}  // namespace

Error ErrorFromErrno(int osError, std::string path) {
    return Error{FromErrno(osError), osError, std::move(path)};
}

std::string Error::Message() const {
    switch (code) {
        case Errc::kOk:
            return "no error";
        case Errc::kNotFound:
            return "no such file";
        case Errc::kNotRegularFile:
            return "not a regular file";
        case Errc::kAccessDenied:
            return "permission denied";
        case Errc::kNoSpace:
            return "no space left on the device";
        case Errc::kIo:
            if (osError == 0 || osError == EIO)
                return "input/output error";
            return std::string("input/output error: ") + std::strerror(osError);
        case Errc::kInvalidValue:
            return "the text holds a line break or another control character (a tab is allowed)";
        case Errc::kNotUtf8:
            return "the text is not valid UTF-8";
        case Errc::kTooLong:
            return "the text is longer than " + std::to_string(kMaxTextChars) + " characters";
        case Errc::kUnsafeLayout:
            return "the file's chunk sizes leave no place where a tag would read back";
        case Errc::kTooManyChunks:
            return "the file holds too many chunks to tell where its audio ends";
        case Errc::kLocked:
            return "locked by another program";
        case Errc::kReadOnly:
            return "read-only file system";
        case Errc::kNameTooLong:
            return "file name too long";
        case Errc::kSymlinkLoop:
            return "too many levels of symbolic links";
        case Errc::kNotWave:
            return "not a wave file";
        case Errc::kChangedWhileRead:
            return "the file changed while it was read";
        case Errc::kFieldHoldsOther:
            return std::string(field) + " holds another text";
        case Errc::kFieldNoRoom:
            return std::string(field)
                   + ": no room before the audio; a mirror never moves the audio";
        case Errc::kFieldNotAscii:
            return std::string(field) + ": the text is not ASCII, which a bext description must be";
        case Errc::kFieldNotWellFormed:
            return std::string(field) + ": the iXML chunk is not well-formed XML";
        case Errc::kFieldNoKnownEnd:
            return std::string(field)
                   + ": the chunk sizes do not add up to the RIFF size, so no chunk can be added "
                     "after the audio";
    }
    return "unknown error";
}

}  // namespace sondrix
