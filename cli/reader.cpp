// Named paths on one pool; a named folder's files on a second one at the folder's place, so
// that the order stays the one a single thread gives without looking at any path twice.
#include "reader.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include "pool.h"

namespace sondrix::cli {

TagReader::TagReader(unsigned threads, bool recursive, bool other, Hooks hooks)
    : m_threads(threads), m_recursive(recursive), m_other(other), m_hooks(std::move(hooks)) {
    // As many descriptors as the system allows this process: folders stay open while their
    // files wait to be read (the soft limit is often 1024, the hard one far more).
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (m_threads > 1) {
        m_named = std::make_unique<Pool>(
            m_threads, Window(), [this](Target &t) { return Work(t); },
            [this](FileTag &&f) { Emit(std::move(f)); }, m_hooks.idle, kTick);
    }
}

TagReader::~TagReader() = default;

std::size_t TagReader::Window() const {
    // Enough in flight to keep every thread busy while one slow file holds up the output,
    // little enough that memory stays flat. Each file in flight may hold its folder open, so
    // the window (and the quarter more the pool holds back) also stays well within the
    // descriptors the process may have.
    std::size_t window = std::min<std::size_t>(4096, 64 * std::size_t{m_threads});
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        window = std::min<std::size_t>(window, std::max<rlim_t>(8, files.rlim_cur / 4));
    return window;
}

FileTag TagReader::Work(Target &target) const {
    FileTag file;
    file.path = std::move(target.path);
    if (!target.reason.empty()) {
        file.reason = std::move(target.reason);
        return file;
    }
    // A file we cannot read must not pass for an untagged one.
    fields::OtherFields *other = m_other ? &file.other : nullptr;
    Result<Tag> tag = target.folder
                          ? TryReadTagAt(target.folder->fd(), target.name, "", &file.size, other)
                          : TryReadTagAt(AT_FDCWD, file.path, "", &file.size, other);
    // The last file of a folder closes it here, on the thread that read it.
    target.folder.reset();
    if (!tag) {
        // The store opens what it is given without blocking and reads only regular files; a
        // named folder costs this one failed read and a stat, a named file no stat at all.
        struct stat st {};
        if (target.named && tag.error().code == Errc::kNotRegularFile
            && stat(file.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            file.folder = true;
            return file;
        }
        file.reason = tag.error().Message();
        return file;
    }
    file.selected = !m_hooks.select || m_hooks.select(*tag, file.other);
    file.tag = std::move(tag.value());
    return file;
}

void TagReader::Emit(FileTag &&file) {
    if (m_hooks.done)
        m_hooks.done();
    if (file.folder)
        WalkFolder(file.path);
    else
        m_hooks.emit(std::move(file));
}

void TagReader::WalkFolder(const std::string &path) {
    if (m_threads > 1 && !m_listed) {
        m_listed = std::make_unique<Pool>(
            m_threads, Window(), [this](Target &t) { return Work(t); },
            [this](FileTag &&f) { Emit(std::move(f)); }, m_hooks.idle, kTick);
    }
    Walker walker(m_recursive, [this](Target &&target) {
        if (m_hooks.found)
            m_hooks.found();
        if (m_listed)
            m_listed->Push(std::move(target));
        else
            Emit(Work(target));
    });
    walker.WalkFolder(path);
    if (m_listed)
        m_listed->Finish();
}

void TagReader::Read(std::string path) {
    if (m_hooks.found)
        m_hooks.found();
    Target target{std::move(path), {}, true, nullptr, {}};
    if (m_named)
        m_named->Push(std::move(target));
    else
        Emit(Work(target));
}

void TagReader::Refuse(std::string name, std::string reason) {
    if (m_hooks.found)
        m_hooks.found();
    Target target{std::move(name), std::move(reason), false, nullptr, {}};
    if (m_named)
        m_named->Push(std::move(target));
    else
        Emit(Work(target));
}

void TagReader::Flush() {
    if (m_named)
        m_named->Flush();
}

void TagReader::Finish() {
    if (m_named)
        m_named->Finish();
}

}  // namespace sondrix::cli
