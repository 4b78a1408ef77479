#include "harness_util.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "child_process.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"

namespace sondrix::harness {
namespace {

// Calls `visit(offset, line)` for every line of `text`; CR LF, LF and CR all end a line.
template <class Visit>
void ForEachLine(std::string_view text, Visit visit) {
    // A last line without a break is still visited, but a break at the very end adds no empty
    // line. `visit` returns false to stop the scan.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (!visit(start, text.substr(start, end - start)))
            return;
        // CR LF has to count as one break, or the LF would show up as an extra empty line. In
        // "a\r\nb" `end` is 1, moves to 2 here, and the next line starts at 3.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size()
            && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

// Whatever follows the first ']' is ignored, so " [ sondrix ] x" counts as a header. The name must
// match in full, so "[Sondrix Extra]" does not.
bool IsSectionHeader(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    if (line.empty() || line.front() != '[')
        return false;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return false;
    std::string_view name = line.substr(1, close - 1);
    while (!name.empty() && blank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && blank(name.back()))
        name.remove_suffix(1);
    return name.size() == kTagSection.size()
           && std::equal(name.begin(), name.end(), kTagSection.begin(), [](char a, char b) {
                  return std::tolower(static_cast<unsigned char>(a))
                         == std::tolower(static_cast<unsigned char>(b));
              });
}

std::size_t FirstSectionHeader(std::string_view text) {
    std::size_t found = std::string_view::npos;
    ForEachLine(text, [&](std::size_t offset, std::string_view line) {
        if (!IsSectionHeader(line))
            return true;
        found = offset;
        return false;
    });
    return found;
}

// ID3v1 has fixed fields: title at 3, artist at 33, album at 63, year at 93, comment at 97, genre
// in the last byte. The zeros pad each shorter text. `put` checks no bounds, so a text must fit
// its field.
Bytes Id3v1Block() {
    Bytes block(128, 0);
    const auto put = [&](std::size_t at, std::string_view s) {
        std::copy(s.begin(), s.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(0, "TAG");
    put(3, "Harness tone");
    put(33, "Sondrix harness");
    put(63, "Trailers survive");
    put(93, "2026");
    put(97, "kept byte for byte");
    block[127] = 12;  // genre "Other"
    return block;
}

}  // namespace

// std::hash promises equal results only within one run of a program, so compare a hash in the
// process that made it and do not store it for another.
std::uint64_t Hash64(const void *data, std::size_t size) {
    return std::hash<std::string_view>{}(std::string_view(static_cast<const char *>(data), size));
}

// Failure leaves ok() false instead of throwing. Test ok() before size(), since m_size is already
// set when the mapping itself fails.
MappedFile::MappedFile(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        m_size = static_cast<std::size_t>(st.st_size);
        // mmap refuses a length of 0, so an empty file is handled apart: ok() is true and data()
        // stays null.
        if (m_size == 0) {
            m_ok = true;
        } else {
            void *p = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                m_data = static_cast<const std::uint8_t *>(p);
                m_ok = true;
            }
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (m_data)
        ::munmap(const_cast<std::uint8_t *>(m_data), m_size);
}

std::string_view KindName(FixtureKind kind) {
    switch (kind) {
        case FixtureKind::kUntagged:
            return "untagged";
        case FixtureKind::kTagged:
            return "tagged";
        case FixtureKind::kTaggedTrailer:
            return "tagged+id3v1";
        case FixtureKind::kProfileText:
            return "profile-text";
    }
    return "?";
}

Fixture WriteFixture(const std::filesystem::path &path, FixtureKind kind, std::size_t audioBytes,
                     std::uint32_t seed, std::string_view oldText) {
    test::WaveShape shape;
    shape.channels = 2;
    shape.sampleRate = 44100;
    shape.pcm = test::PcmHoldingSection();
    const std::size_t words =
        audioBytes > shape.pcm.size() ? (audioBytes - shape.pcm.size()) / 8 : 0;
    std::size_t at = shape.pcm.size();
    shape.pcm.resize(at + words * 8);
    std::mt19937_64 rng(seed);
    for (std::size_t i = 0; i < words; ++i, at += 8) {
        const std::uint64_t w = rng();
        std::memcpy(shape.pcm.data() + at, &w, 8);
    }
    Bytes file = kind == FixtureKind::kProfileText ? test::ToBytes(
                     "; kept by another program\r\n[Other]\r\nText=not ours\r\n"
                     "[Sondrix Extra]\nkey=value\nlast=line")
                                                   : test::MakeWave(shape);

    Fixture f;
    f.kind = kind;
    f.headLength = file.size();
    f.headHash = Hash64(file.data(), file.size());
    if (kind == FixtureKind::kTagged || kind == FixtureKind::kTaggedTrailer) {
        const std::string section = "\r\n[Sondrix]\r\nText=" + std::string(oldText)
                                    + "\r\nVersion=" + std::string(kFixtureVersion) + "\r\n";
        file.insert(file.end(), section.begin(), section.end());
        f.oldText = std::string(oldText);
        f.oldVersion = std::string(kFixtureVersion);
    }
    if (kind == FixtureKind::kTaggedTrailer) {
        f.trailer = Id3v1Block();
        file.insert(file.end(), f.trailer.begin(), f.trailer.end());
    }
    f.size = file.size();
    test::WriteFileBytes(path, file);
    return f;
}

int CountSectionHeaders(std::string_view text) {
    int count = 0;
    ForEachLine(text, [&](std::size_t, std::string_view line) {
        count += IsSectionHeader(line) ? 1 : 0;
        return true;
    });
    return count;
}

std::string Layout::Describe() const {
    std::ostringstream s;
    if (!mapped)
        return "cannot open the file";
    if (!headIntact)
        s << "RIFF chunk changed; ";
    if (!trailerIntact)
        s << "trailer changed or moved; ";
    if (strayBytes)
        s << "stray bytes outside the section; ";
    if (sections > 1)
        s << sections << " sections; ";
    if (!readOk)
        s << "read failed: " << readError << "; ";
    s << "text=" << (text ? '"' + *text + '"' : std::string("(none)"));
    s << " version=" << (version ? '"' + *version + '"' : std::string("(none)"));
    return s.str();
}

Fixture MirroredHead(Fixture fixture, const std::filesystem::path &pristine) {
    const MappedFile file(pristine);
    fixture.headFrom = 8;
    fixture.headHash = Hash64(file.data() + 8, fixture.headLength - 8);
    return fixture;
}

Layout Inspect(const Fixture &fixture, const std::filesystem::path &path) {
    Layout out;
    {
        const MappedFile file(path);
        out.mapped = file.ok();
        if (!out.mapped)
            return out;
        std::size_t end = file.size();
        out.headIntact =
            end >= fixture.headLength
            && Hash64(file.data() + fixture.headFrom, fixture.headLength - fixture.headFrom)
                   == fixture.headHash;
        if (!fixture.trailer.empty()) {
            const std::size_t n = fixture.trailer.size();
            out.trailerIntact =
                end >= fixture.headLength + n
                && std::memcmp(file.data() + end - n, fixture.trailer.data(), n) == 0;
            if (out.trailerIntact)
                end -= n;
        }
        if (end >= fixture.headLength) {
            const std::string_view tail(
                reinterpret_cast<const char *>(file.data()) + fixture.headLength,
                end - fixture.headLength);
            out.sections = CountSectionHeaders(tail);
            const std::string_view before = tail.substr(0, FirstSectionHeader(tail));
            out.strayBytes = before.find_first_not_of("\r\n") != std::string_view::npos;
        }
    }
    const auto pair = GetProfileStrings(path.string(), kTagSection, {kTextKey, kVersionKey});
    out.readOk = pair.ok();
    if (pair.ok()) {
        out.text = (*pair)[0];
        out.version = (*pair)[1];
    } else {
        out.readError = pair.error().Message();
    }
    return out;
}

// An allowed pair is accepted first, so a half pair is no fault where the caller lists it. With
// {a, 1} and {b, 2} allowed, {a, 2} has both keys but matches neither, and reaches the last
// return.
std::string_view PairMix(const TagPair &seen, const std::vector<TagPair> &allowed) {
    if (std::find(allowed.begin(), allowed.end(), seen) != allowed.end())
        return "";
    if (seen.text && !seen.version)
        return "text without version";
    if (!seen.text && seen.version)
        return "version without text";
    return "text and version of two writes";
}

// A file without our section comes back whole. With the tail "\r\n[Sondrix]\r\nText=a\r\n",
// `start` is 2 and `stop` 21; `start` then steps back to 0, and only the head and the trailer are
// left.
Bytes OutsideSection(const Bytes &file, const Fixture &fixture) {
    const std::size_t head = std::min<std::size_t>(fixture.headLength, file.size());
    std::size_t end = file.size();
    const std::size_t n = fixture.trailer.size();
    // The trailer has no line starting with '[', so if it stayed in the tail it would be taken for
    // part of the section and dropped.
    if (n && end >= head + n
        && std::equal(fixture.trailer.begin(), fixture.trailer.end(),
                      file.end() - static_cast<std::ptrdiff_t>(n)))
        end -= n;
    const std::string_view tail(reinterpret_cast<const char *>(file.data()) + head, end - head);
    std::size_t start = FirstSectionHeader(tail);
    if (start == std::string_view::npos)
        return file;
    std::size_t stop = tail.size();
    ForEachLine(tail.substr(start), [&](std::size_t offset, std::string_view line) {
        // Offset 0 is our own header. The next line whose first character is '[' ends the section,
        // whatever its name, even a second section of ours.
        if (offset == 0 || line.empty() || line.front() != '[')
            return true;
        stop = start + offset;
        return false;
    });
    // Bounded by the start of the tail, so a head that itself ends in CR or LF bytes keeps them.
    while (start > 0 && (tail[start - 1] == '\r' || tail[start - 1] == '\n'))
        --start;
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head + start));
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(head + stop), file.end());
    return out;
}

Bytes ReadAll(const std::filesystem::path &path) {
    const MappedFile file(path);
    if (!file.ok())
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(file.data(), file.data() + file.size());
}

void CopyFile(const std::filesystem::path &from, const std::filesystem::path &to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

Options::Options(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0)
            throw std::invalid_argument("unexpected argument: " + arg);
        arg.erase(0, 2);
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            m_values.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
        } else if (i + 1 < argc && std::string_view(argv[i + 1]).rfind("--", 0) != 0) {
            // The next argument becomes the value unless it starts with "--": "--n -5" gives -5,
            // but a value such as "--x" needs the '=' form. A flag followed by a bare word takes
            // that word too.
            m_values.emplace_back(arg, argv[++i]);
        } else {
            m_values.emplace_back(arg, "");
        }
    }
}

bool Options::Has(std::string_view name) const {
    return std::any_of(m_values.begin(), m_values.end(),
                       [&](const auto &kv) { return kv.first == name; });
}

std::string Options::Get(std::string_view name, std::string_view fallback) const {
    // Searched from the back, so the last of repeated options wins: "--fs=tmpfs --fs=ext4" yields
    // ext4. An option given without a value yields "", not the fallback.
    for (auto it = m_values.rbegin(); it != m_values.rend(); ++it) {
        if (it->first == name)
            return it->second;
    }
    return std::string(fallback);
}

long long Options::GetInt(std::string_view name, long long fallback) const {
    // An option given without a number makes std::stoll throw rather than fall back.
    // ParseCommandLine converts no values, so its handler does not cover this.
    return Has(name) ? std::stoll(Get(name, "")) : fallback;
}

double Options::GetDouble(std::string_view name, double fallback) const {
    return Has(name) ? std::stod(Get(name, "")) : fallback;
}

std::vector<std::string> Options::Unknown(const std::vector<std::string_view> &known) const {
    std::vector<std::string> out;
    for (const auto &kv : m_values) {
        if (std::find(known.begin(), known.end(), kv.first) == known.end())
            out.push_back(kv.first);
    }
    return out;
}

std::uint64_t ParseSize(std::string_view text) {
    std::size_t used = 0;
    const std::string s(text);
    const double number = std::stod(s, &used);
    std::uint64_t unit = 1;
    if (used < s.size()) {
        switch (s[used]) {
            case 'k':
            case 'K':
                unit = 1024;
                break;
            case 'm':
            case 'M':
                unit = 1024ull * 1024;
                break;
            case 'g':
            case 'G':
                unit = 1024ull * 1024 * 1024;
                break;
            default:
                throw std::invalid_argument("bad size: " + s);
        }
    }
    return static_cast<std::uint64_t>(number * static_cast<double>(unit));
}

std::vector<std::uint64_t> ParseSizeList(std::string_view list) {
    std::vector<std::uint64_t> out;
    while (!list.empty()) {
        // With no comma left, min turns npos into the length of the rest, so the last size is
        // handled like the others. Empty entries are skipped: "64K,,1M" gives 65536 and 1048576.
        const std::size_t comma = std::min(list.find(','), list.size());
        if (comma > 0)
            out.push_back(ParseSize(list.substr(0, comma)));
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return out;
}

// exitCode is written only when nullopt is returned.
std::optional<Options> ParseCommandLine(int argc, char **argv, std::string_view program,
                                        std::string_view usage,
                                        const std::vector<std::string_view> &known, int &exitCode) {
    try {
        Options opts(argc, argv);
        // Tested before the unknown names, so --help still prints the usage beside a misspelt
        // option.
        if (opts.Has("help")) {
            std::cout << usage;
            exitCode = 0;
            return std::nullopt;
        }
        const auto unknown = opts.Unknown(known);
        if (!unknown.empty())
            throw std::invalid_argument("unknown option --" + unknown.front());
        return opts;
    } catch (const std::exception &e) {
        std::cerr << program << ": " << e.what() << '\n' << usage;
        exitCode = 2;
        return std::nullopt;
    }
}

std::filesystem::path MakeWorkDir(const std::filesystem::path &base, std::string_view prefix) {
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp creates the folder and replaces the X's in place, so `pattern` then holds the real
    // path. `base` must already exist.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder in " + base.string());
    return pattern;
}

}  // namespace sondrix::harness

namespace sondrix::harness {
namespace {

// The program `name` as root finds it: on PATH or in the system folders.
std::filesystem::path FindProgram(std::string_view name) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, colon - start)) / name;
        if (colon > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = colon + 1;
    }
    return {};
}

// Runs a system program (no shell); "" when it exited 0, else the first line it printed.
std::string RunProgram(std::vector<std::string> argv, const std::filesystem::path &log) {
    const std::filesystem::path program = FindProgram(argv[0]);
    if (program.empty())
        return "no " + argv[0] + " program";
    argv[0] = program.string();
    Child child = StartChild(argv, false, -1, log.string());
    const ChildEnd end = WaitChild(child);
    if (end.exited && end.status == 0)
        return "";
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    return argv[0] + " failed" + (line.empty() ? std::string() : ": " + line);
}

// /dev/shm may be an ordinary folder, so the file system type is asked for instead of trusting the
// path.
bool IsTmpfs(const std::filesystem::path &dir) {
    struct statfs st {};
    return ::statfs(dir.c_str(), &st) == 0 && st.f_type == TMPFS_MAGIC;
}

}  // namespace

// Members are filled in as steps succeed, so after an early return or a throw from MakeWorkDir the
// destructor undoes just what was done.
std::unique_ptr<ScratchFs> ScratchFs::Make(std::string_view kind, std::uint64_t bytes,
                                           std::string &why) {
    std::unique_ptr<ScratchFs> made(new ScratchFs);
    if (kind == "tmpfs") {
        made->m_root = MakeWorkDir(std::filesystem::temp_directory_path(), "sondrix-tmpfs");
        const std::filesystem::path mount = made->m_root / "mnt";
        std::filesystem::create_directory(mount);
        const std::string size = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, size.c_str()) == 0) {
            // Set only once mounted, and before the work folder is made, so a throw there still
            // unmounts.
            made->m_mount = mount;
            made->m_dir = MakeWorkDir(mount, "work");
        } else if (IsTmpfs("/dev/shm")) {
            // m_mount stays empty, which makes the destructor delete this folder itself. `bytes`
            // sets no limit here.
            made->m_dir = MakeWorkDir("/dev/shm", "sondrix-work");
        } else {
            why = std::string("cannot mount a tmpfs (") + std::strerror(errno)
                  + ") and /dev/shm is none";
            return nullptr;
        }
        return made;
    }
    if (kind != "ext4") {
        why = "no such kind of file system: " + std::string(kind);
        return nullptr;
    }
    made->m_root = MakeWorkDir(std::filesystem::temp_directory_path(), "sondrix-ext4");
    const std::filesystem::path image = made->m_root / "disk.img";
    const std::filesystem::path mount = made->m_root / "mnt";
    const std::filesystem::path log = made->m_root / "log";
    std::filesystem::create_directory(mount);
    { std::ofstream(image).flush(); }
    // resize_file needs an existing file, which the stream above creates. It sets the length
    // without writing data, so the image takes space only as it is filled.
    std::filesystem::resize_file(image, bytes);
    why = RunProgram({"mkfs.ext4", "-q", "-F", "-E", "nodiscard", image.string()}, log);
    if (why.empty())
        why =
            RunProgram({"mount", "-t", "ext4", "-o", "loop", image.string(), mount.string()}, log);
    if (!why.empty())
        return nullptr;
    made->m_mount = mount;
    made->m_dir = MakeWorkDir(mount, "work");
    return made;
}

// Unmounting comes before m_root is removed, because the mount point lies inside it and a folder
// in use as a mount point cannot be removed.
ScratchFs::~ScratchFs() {
    std::error_code ignored;
    if (!m_mount.empty()) {
        // A child that was just killed may still hold a file open for a moment.
        int tries = 0;
        // At most 50 attempts with 49 pauses of 20 ms, just under a second of waiting. An error
        // other than EBUSY ends the loop at once.
        while (::umount2(m_mount.c_str(), 0) != 0 && errno == EBUSY && ++tries < 50)
            ::usleep(20000);
        // A lazy unmount: the mount leaves the tree now and is released when its last user is
        // gone.
        if (tries == 50)
            ::umount2(m_mount.c_str(), MNT_DETACH);
    } else if (!m_dir.empty()) {
        std::filesystem::remove_all(m_dir, ignored);
    }
    if (!m_root.empty())
        std::filesystem::remove_all(m_root, ignored);
}

int ForEachFileSystem(const Options &opts, std::string_view program, std::uint64_t bytes,
                      const std::function<bool(const std::filesystem::path &dir)> &run) {
    if (opts.Has("work")) {
        const std::filesystem::path dir = MakeWorkDir(opts.Get("work", "."), program);
        std::cout << "work " << dir.string() << std::endl;
        const bool ok = run(dir);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        return ok ? 0 : 1;
    }
    bool failed = false;
    bool skipped = false;
    const std::string kinds = opts.Get("fs", "tmpfs,ext4");
    for (std::size_t start = 0; start < kinds.size();) {
        const std::size_t comma = std::min(kinds.find(',', start), kinds.size());
        const std::string kind = kinds.substr(start, comma - start);
        start = comma + 1;
        // Names are checked as their turn comes, so "tmpfs,xfs" runs on tmpfs before it throws.
        if (kind != "tmpfs" && kind != "ext4")
            throw std::invalid_argument("--fs takes tmpfs and ext4, not " + kind);
        std::string why;
        // Lives for one pass of the loop, so its cleanup runs before the next file system is made.
        const std::unique_ptr<ScratchFs> scratch = ScratchFs::Make(kind, bytes, why);
        if (!scratch) {
            std::cout << program << ": skipped on " << kind
                      << " (a private mount needs root): " << why << std::endl;
            skipped = true;
            continue;
        }
        std::cout << "== " << kind << ": work " << scratch->dir().string() << std::endl;
        // `run` must stand left of ||, or an earlier failure would skip the remaining runs.
        failed = !run(scratch->dir()) || failed;
    }
    // A failure outranks a skip: tmpfs failing with ext4 skipped gives 1, tmpfs passing with ext4
    // skipped gives kSkipped.
    return failed ? 1 : skipped ? kSkipped : 0;
}

}  // namespace sondrix::harness
