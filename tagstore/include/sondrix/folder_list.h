// The wave files and sub folders of one folder, named and ordered as every program lists them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sondrix/store_error.h"

namespace sondrix {

// What a folder's name leads to, symbolic links followed.
enum class EntryKind : std::uint8_t {
    kFile,     // a regular file
    kOther,    // a fifo, device or socket: opening it could block or act, so no one should
    kUnknown,  // a link whose target cannot be looked up (gone, no permission): a read says why
};

struct FolderEntry {
    std::string name;  // the name's bytes exactly as the folder holds them
    EntryKind kind = EntryKind::kFile;
    bool symlink = false;  // the name itself is a symbolic link
};

struct FolderListing {
    // Names that IsWaveFileName accepts and that are not folders, in FolderNameLess order.
    std::vector<FolderEntry> waveFiles;
    // The sub folders' names (only when asked for), in FolderNameLess order. Links to folders
    // are left out: one can lead back above itself and a walk would never end.
    std::vector<std::string> folders;
    // The names of links to folders (only when folders are asked for), in FolderNameLess order:
    // a walk leaves them, a view of one level (the browser's tree) shows them.
    std::vector<std::string> linkedFolders;
};

// Whether `name` is a wave file's name: it ends in ".wav" in any case (".WAV", ".Wav"); names
// that begin with "." count like any other.
bool IsWaveFileName(std::string_view name);

// The order of a listing: names are compared as texts (read as the tag store reads a text:
// UTF-8, or Windows-1252 when not UTF-8), character by character after Unicode's simple case
// folding, by code point; names that are equal so are ordered by their bytes. "B.WAV" comes
// between "a.wav" and "c.wav", "Émile.wav" with "émile.wav", and the order is total.
bool FolderNameLess(std::string_view a, std::string_view b);

// Lists the folder open as `dirFd` (open with O_DIRECTORY, read from its start; the caller keeps
// and closes it). `path` only names the folder in an Error. Reads the folder's entries and
// looks up only links and entries of unknown type, never opening a file. Sub folders are listed
// only when `withFolders`. Errors as ErrorFromErrno for a failed read of the folder.
Result<FolderListing> ListWaveFolder(int dirFd, const std::string &path, bool withFolders);

// ListWaveFolder with `isListed` (given a name's bytes) in place of IsWaveFileName, for a list
// whose pattern the user sets; the names it accepts go to `waveFiles`.
Result<FolderListing> ListFolder(int dirFd, const std::string &path, bool withFolders,
                                 const std::function<bool(std::string_view)> &isListed);

// Opens the folder `path` and lists it as above; errors also for a folder that cannot be opened.
Result<FolderListing> ListWaveFolder(const std::string &path, bool withFolders);

}  // namespace sondrix
