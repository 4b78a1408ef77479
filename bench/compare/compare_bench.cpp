// Times reading the tag of a corpus of wave files and writing the tag of a 1 GB file with
// Sondrix, the bare system calls, TagLib, ExifTool and a whole-file reader, in one run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <infotag.h>
#include <wavfile.h>

#include "bench_timing.h"
#include "sondrix/profile_file.h"
#include "sondrix/tagstore.h"
#include "wave_fixture.h"

namespace fs = std::filesystem;
using sondrix::test::Bytes;

namespace {

using sondrix::bench::Median;
using sondrix::bench::Now;

constexpr const char *kUsage =
    "usage: bench-compare [--files 2000] [--min-size 64K] [--max-size 1M] [--big 1G] [--runs 5]\n"
    "                     [--work DIR] [--tool PATH] [--exiftool PATH] [--keep]\n"
    "Builds a corpus of FILES wave files (each with a RIFF INFO comment and the same text in a\n"
    "[Sondrix] section) and one file of BIG bytes under WORK, then times every reader and "
    "writer.\n";

std::uint64_t ParseSize(const std::string &s) {
    std::size_t used = 0;
    const double n = std::stod(s, &used);
    const char unit = used < s.size()
                          ? static_cast<char>(std::toupper(static_cast<unsigned char>(s[used])))
                          : '\0';
    const double scale = unit == 'K'   ? 1024.0
                         : unit == 'M' ? 1048576.0
                         : unit == 'G' ? 1073741824.0
                                       : 1.0;
    return static_cast<std::uint64_t>(n * scale);
}

// Returns the argument after the first match. The loop stops one short of the end, so an option in
// last place has no value to return and the fallback is used.
std::string Arg(int argc, char **argv, const std::string &name, const std::string &fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == "--" + name)
            return argv[i + 1];
    return fallback;
}

bool Flag(int argc, char **argv, const std::string &name) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] == "--" + name)
            return true;
    return false;
}

// The INFO list with one comment, as TagLib and ExifTool read it.
Bytes InfoList(const std::string &comment) {
    // Holds the list type and the first chunk id in one string. The LIST id and its size are left
    // out, because the wave builder or MakeBigFile puts them in front.
    Bytes body = sondrix::test::ToBytes("INFOICMT");
    // The stored size includes the closing zero byte but not the padding. A text of 20 characters
    // stores 21; the body is then 12 + 21 = 33 bytes and is padded to 34.
    const std::uint32_t size = static_cast<std::uint32_t>(comment.size() + 1);
    for (int i = 0; i < 4; ++i)
        body.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    body.insert(body.end(), comment.begin(), comment.end());
    body.push_back(0);
    if (body.size() % 2)
        body.push_back(0);
    return body;
}

std::string Section(const std::string &text) {
    // The line break in front matters to WholeFileRead, which searches for the section name right
    // after a newline.
    return "\r\n[Sondrix]\r\nText=" + text + "\r\nVersion=1.00\r\n";
}

// `paths` and `texts` run in parallel: the reader of paths[i] must return texts[i]. `bytes` is the
// size of the whole corpus, used for the report.
struct Corpus {
    std::vector<std::string> paths;
    std::vector<std::string> texts;
    std::uint64_t bytes = 0;
};

Corpus MakeCorpus(const fs::path &dir, int files, std::uint64_t minSize, std::uint64_t maxSize) {
    fs::create_directories(dir);
    Corpus c;
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::uint64_t> size(minSize, maxSize);
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "tone-%05d.wav", i);
        const std::string text = "Corpus file " + std::to_string(i) + " tone at "
                                 + std::to_string(220 + i % 600) + " Hz";
        sondrix::test::WaveShape shape;
        shape.channels = 2;
        shape.sampleRate = 44100;
        shape.pcm.assign(size(rng) & ~std::uint64_t{3}, 0);
        for (std::size_t s = 0; s < shape.pcm.size(); ++s)
            shape.pcm[s] = static_cast<std::uint8_t>((s * 7 + static_cast<std::size_t>(i)) >> 3);
        shape.extraChunks.push_back({"LIST", InfoList(text)});
        shape.trailer = sondrix::test::ToBytes(Section(text));
        const Bytes bytes = sondrix::test::MakeWave(shape);
        sondrix::test::WriteFileBytes(dir / name, bytes);
        c.paths.push_back((dir / name).string());
        c.texts.push_back(text);
        c.bytes += bytes.size();
    }
    return c;
}

// A wave file of `size` bytes written in pieces, with the same INFO comment and section.
std::uint64_t MakeBigFile(const fs::path &path, std::uint64_t size, const std::string &text) {
    const Bytes list = InfoList(text);
    const std::uint64_t data = (size - 44 - 8 - list.size()) & ~std::uint64_t{3};
    Bytes head = sondrix::test::MakeWave([] {
        sondrix::test::WaveShape s;
        s.channels = 2;
        s.sampleRate = 44100;
        s.pcm.clear();
        return s;
    }());
    const auto put32 = [&](std::size_t at, std::uint64_t v) {
        for (int i = 0; i < 4; ++i)
            head[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(4, 36 + data + 8 + list.size());
    put32(40, data);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(head.data()),
              static_cast<std::streamsize>(head.size()));
    std::vector<char> block(8 << 20);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 13 >> 4);
    for (std::uint64_t left = data; left > 0;) {
        const std::uint64_t n = std::min<std::uint64_t>(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    out.write("LIST", 4);
    const std::uint32_t listSize = static_cast<std::uint32_t>(list.size());
    out.write(reinterpret_cast<const char *>(&listSize), 4);  // little-endian machines only
    out.write(reinterpret_cast<const char *>(list.data()),
              static_cast<std::streamsize>(list.size()));
    const std::string section = Section(text);
    out.write(section.data(), static_cast<std::streamsize>(section.size()));
    out.close();
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    return 44 + data + 8 + list.size();  // where the section starts
}

// The least any reader must do: open, learn the size, read the head with the chunk headers
// and the tail with the section, close.
bool FloorRead(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    char head[4096], tail[4096];
    // Each read must return at least one byte, so an empty file counts as a failure.
    bool ok = ::fstat(fd, &st) == 0 && ::pread(fd, head, sizeof head, 0) > 0;
    // Clamped to 0 for files shorter than the buffer, which would otherwise give a negative
    // offset.
    const off_t at = std::max<off_t>(0, st.st_size - static_cast<off_t>(sizeof tail));
    ok = ok && ::pread(fd, tail, sizeof tail, at) > 0;
    ::close(fd);
    return ok;
}

// What a naive profile reader does: read every byte, then look for the section.
std::string WholeFileRead(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string all;
    char buf[1 << 16];
    ssize_t n;
    // Reads in pieces of 64 KiB. A read error ends the loop just as the end of the file does, and
    // the search runs on what has arrived.
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // Searches from the end, because the section is the last thing in the file and the same bytes
    // could turn up by chance in the samples.
    const std::size_t at = all.rfind("\n[Sondrix]");
    if (at == std::string::npos)
        return {};
    const std::size_t key = all.find("Text=", at);
    if (key == std::string::npos)
        return {};
    // Five characters, "Text=", are skipped: in "Text=abc" followed by a line break, `key` is 0
    // and `end` is 8, so 8 - 0 - 5 = 3 characters are returned.
    const std::size_t end = all.find_first_of("\r\n", key);
    return all.substr(key + 5, end - key - 5);
}

std::string TagLibRead(const std::string &path) {
    // The false argument switches off the reading of audio properties, so that the tag alone is
    // paid for.
    TagLib::RIFF::WAV::File f(path.c_str(), false);
    if (!f.isValid() || !f.hasInfoTag())
        return {};
    // The true argument asks for UTF-8, the form in which the expected texts are compared.
    return f.InfoTag()->comment().to8Bit(true);
}

// Runs argv with stdout to `outPath`; returns the exit status.
int Run(const std::vector<std::string> &argv, const std::string &outPath) {
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A file that cannot be opened gives an empty vector, which the callers' checks count as wrong
// results.
std::vector<std::string> Lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// `seconds` is the median of whole passes and not the time for one file. `ran` is false when the
// program was not found; the row is kept so that the positions in the vector hold.
struct Row {
    std::string name;
    double seconds = 0;
    std::size_t wrong = 0;
    bool ran = true;
};

void Print(const Row &r, double floor, std::size_t count, const char *unit) {
    if (!r.ran) {
        std::printf("  %-44s %12s\n", r.name.c_str(), "not run");
        return;
    }
    // The pass is divided by `count` for the middle column: 0.02 s over 2000 files is shown as
    // 10.0 us/file. The last figure compares whole passes with the floor.
    std::printf("  %-44s %10.2f ms %10.1f us/%s %8.2fx floor%s\n", r.name.c_str(), r.seconds * 1e3,
                r.seconds * 1e6 / static_cast<double>(count), unit, r.seconds / floor,
                r.wrong ? (" WRONG " + std::to_string(r.wrong)).c_str() : "");
}

void Goal(const char *what, double value, double limit, bool atMost, bool &allMet) {
    // A value equal to the limit counts as met, in both directions.
    const bool met = atMost ? value <= limit : value >= limit;
    allMet = allMet && met;
    std::printf("  %-58s %8.2f (goal %s %.1f): %s\n", what, value, atMost ? "<=" : ">=", limit,
                met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv) {
    if (Flag(argc, argv, "help")) {
        std::cout << kUsage;
        return 0;
    }
    const int files = std::stoi(Arg(argc, argv, "files", "2000"));
    const std::uint64_t minSize = ParseSize(Arg(argc, argv, "min-size", "64K"));
    const std::uint64_t maxSize = ParseSize(Arg(argc, argv, "max-size", "1M"));
    const std::uint64_t big = ParseSize(Arg(argc, argv, "big", "1G"));
    // At least one run, so that the median has a sample to work on.
    const int runs = std::max(1, std::stoi(Arg(argc, argv, "runs", "5")));
    const fs::path self = fs::absolute(argv[0]).parent_path();
    const std::string tool = Arg(argc, argv, "tool", (self / "sondrix-tag").string());
    const std::string exiftool = Arg(argc, argv, "exiftool", "exiftool");
    // mkdtemp fills in the X characters of this string, so `work` is taken from it after the call.
    std::string pattern = (fs::path(Arg(argc, argv, "work", fs::temp_directory_path().string()))
                           / "sondrix-compare-XXXXXX")
                              .string();
    if (!::mkdtemp(pattern.data())) {
        std::cerr << "bench-compare: cannot make the work folder\n";
        return 2;
    }
    const fs::path work = pattern;

    std::printf("corpus: %d files of %llu..%llu bytes in %s\n", files,
                static_cast<unsigned long long>(minSize), static_cast<unsigned long long>(maxSize),
                work.c_str());
    const Corpus corpus = MakeCorpus(work / "corpus", files, minSize, maxSize);
    const std::size_t n = corpus.paths.size();

    // Each reader over the whole corpus, the median of `runs` warm runs, so that one stray slow
    // run does not decide.
    const auto time = [&](const std::string &name, int times,
                          const std::function<std::size_t()> &pass) {
        // Runs `pass` the given number of times and keeps the median time. `wrong` is assigned and
        // not added up, so it is the count of one pass, the last.
        Row r{name};
        std::vector<double> t;
        for (int i = 0; i < times; ++i) {
            const double t0 = Now();
            r.wrong = pass();
            t.push_back(Now() - t0);
        }
        r.seconds = Median(t);
        return r;
    };
    // Turns a reader of one file into a pass over the corpus that returns the number of wrong
    // texts. The comparison sits inside the timed part for each reader alike. `read` is copied
    // because the closure outlives this call.
    const auto loop = [&](const std::function<std::string(const std::string &)> &read) {
        return [&, read] {
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < n; ++i)
                wrong += read(corpus.paths[i]) != corpus.texts[i];
            return wrong;
        };
    };
    // Warm the page cache so that every reader sees the same memory-resident files.
    for (const auto &p : corpus.paths)
        WholeFileRead(p);

    std::vector<Row> reads;
    // The goals at the end pick rows by position, and the first one is the floor that the others
    // are divided by. A new reader has to go behind ExifTool or the references below must change
    // with it.
    reads.push_back(time("floor: open, fstat, 2 preads, close", runs, [&] {
        std::size_t wrong = 0;
        // The floor extracts no text, so for it "wrong" means a file that could not be read.
        for (const auto &p : corpus.paths)
            wrong += !FloorRead(p);
        return wrong;
    }));
    reads.push_back(time(
        "sondrix GetProfileString (Text) in process", runs, loop([](const std::string &p) {
            // The call may fail, or succeed without finding the key. Both become an empty string,
            // which differs from every corpus text and is counted as wrong.
            const auto r = sondrix::GetProfileString(p, sondrix::kTagSection, sondrix::kTextKey);
            return r.ok() && *r ? **r : std::string();
        })));
    reads.push_back(time("sondrix ReadTag (Text, Version) in process", runs,
                         loop([](const std::string &p) { return sondrix::ReadTag(p, "").text; })));
    const std::string cliOut = (work / "cli.out").string();
    {
        // A missing tool still gets its row, marked as not run, so that the rows behind it keep
        // their positions.
        Row r{"sondrix-tag show --json, one process"};
        if (!fs::exists(tool)) {
            r.ran = false;
        } else {
            std::vector<std::string> args = {tool, "show", "--json"};
            args.insert(args.end(), corpus.paths.begin(), corpus.paths.end());
            // The time covers starting the process, its output to a file, and reading that file
            // back for the check.
            r = time(r.name, runs, [&] {
                const int rc = Run(args, cliOut);
                const auto lines = Lines(cliOut);
                // A nonzero exit status or a wrong number of lines marks the whole corpus as
                // wrong. It also keeps the loop below from indexing past the end, because the loop
                // does not start once `wrong` is set.
                std::size_t wrong = rc != 0 || lines.size() != n ? n : 0;
                // Stops at the first mismatch, so a wrong text adds 1. The quotes are part of the
                // search, so that a longer text which merely contains the expected one does not
                // match.
                for (std::size_t i = 0; !wrong && i < n; ++i)
                    wrong += lines[i].find('"' + corpus.texts[i] + '"') == std::string::npos;
                return wrong;
            });
        }
        reads.push_back(r);
    }
    reads.push_back(time("TagLib RIFF INFO comment in process", runs, loop(TagLibRead)));
    {
        // The paths go through an argument file with one per line, so the length of the command
        // line does not limit the corpus. The temporary stream is destroyed at the end of the
        // statement, which writes the file out before ExifTool starts.
        const std::string argfile = (work / "exiftool.args").string();
        std::ofstream(argfile) << [&] {
            std::ostringstream s;
            for (const auto &p : corpus.paths)
                s << p << '\n';
            return s.str();
        }();
        const std::string out = (work / "exiftool.out").string();
        // Without -fast: with it ExifTool stops at the data chunk and misses the INFO list after
        // it.
        Row r{"ExifTool, one process for the batch"};
        // Asking for the version is a cheap test for whether ExifTool is there: a failed start
        // gives 127 and the row stays marked as not run.
        r.ran = Run({exiftool, "-ver"}, out) == 0;
        if (r.ran) {
            // One pass only, whatever --runs says, so this row is a single measurement and not a
            // median.
            r = time(r.name, 1, [&] {
                // With -s3 just the values are printed, one a line in the order of the argument
                // file, so line i belongs to file i. Missing lines at the end are counted as
                // wrong.
                Run({exiftool, "-q", "-q", "-s3", "-Comment", "-@", argfile}, out);
                const auto lines = Lines(out);
                std::size_t wrong = 0;
                for (std::size_t i = 0; i < n; ++i)
                    wrong += i >= lines.size() || lines[i] != corpus.texts[i];
                return wrong;
            });
        }
        reads.push_back(r);
    }
    reads.push_back(time("whole-file reader", runs, loop(WholeFileRead)));
    // What starting any program costs, to read the command-line rows against.
    const Row processStart = time("start and wait for /bin/true", runs, [] {
        return static_cast<std::size_t>(Run({"/bin/true"}, "/dev/null") != 0);
    });

    const double floor = reads[0].seconds;
    std::printf("\nread the tag of %zu files (%.0f MB in the page cache), median of %d runs:\n", n,
                static_cast<double>(corpus.bytes) / 1e6, runs);
    for (const Row &r : reads)
        Print(r, floor, n, "file");
    std::printf("  (starting one process, /bin/true: %.2f ms)\n", processStart.seconds * 1e3);

    // The write: one big file for Sondrix and the floor, a copy for TagLib.
    // A write takes a millisecond or less, so it gets more runs to steady the median.
    const int writeRuns = std::max(runs, 3) * 4 + 1;
    std::printf("\nwrite the tag of a %.2f GB file (disk under %s), median of %d runs:\n",
                static_cast<double>(big) / 1e9, work.c_str(), writeRuns);
    // TagLib gets a file of its own because its save may change the length of the list, which
    // would move the section away from the offset the floor write uses.
    const fs::path bigPath = work / "big.wav";
    const fs::path bigTagLib = work / "big-taglib.wav";
    const std::string first = "Big file first text";
    const std::uint64_t sectionAt = MakeBigFile(bigPath, big, first);
    MakeBigFile(bigTagLib, big, first);
    // The texts alternate and have different lengths, 15 and 25 characters. Each write has to
    // change the file, and one that did nothing would be caught when the text is read back.
    const std::string texts[2] = {"Big file text A", "Big file, a longer text B"};
    std::vector<Row> writes;
    const auto timeWrite = [&](const std::string &name,
                               const std::function<bool(const std::string &)> &write,
                               const fs::path &path, bool checkSection) {
        Row r{name};
        std::vector<double> t;
        for (int i = 0; i < writeRuns; ++i) {
            const std::string &text = texts[i % 2];
            // The clock stops before the section is read back, so that check is not part of the
            // write time.
            const double t0 = Now();
            const bool ok = write(text);
            t.push_back(Now() - t0);
            if (!ok)
                ++r.wrong;
            else if (checkSection) {
                const auto back = sondrix::GetProfileString(path.string(), sondrix::kTagSection,
                                                            sondrix::kTextKey);
                r.wrong += !(back.ok() && *back && **back == text);
            }
        }
        r.seconds = Median(t);
        return r;
    };
    writes.push_back(timeWrite(
        "floor: open, fstat, 2 preads, pwrite, fsync",
        [&](const std::string &text) {
            const int fd = ::open(bigPath.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                return false;
            struct stat st {};
            char head[4096], tail[4096];
            // Blanks after a value do not count, so padding every text to one width keeps the
            // file's size: no ftruncate, and fsync has no size change to record.
            std::string padded = text;
            // Both texts become 25 characters, the shorter one by ten blanks, so the section has
            // the same length on each pass.
            padded.resize(std::max(texts[0].size(), texts[1].size()), ' ');
            const std::string section = Section(padded);
            // The file starts with a text of 19 characters, so on the first pass its old size
            // differs from `end` by 6 bytes and ftruncate is called. After that the sizes agree
            // and the call is skipped.
            const off_t end = static_cast<off_t>(sectionAt + section.size());
            bool ok =
                ::fstat(fd, &st) == 0 && ::pread(fd, head, sizeof head, 0) > 0
                && ::pread(fd, tail, sizeof tail, st.st_size - static_cast<off_t>(sizeof tail)) > 0
                && ::pwrite(fd, section.data(), section.size(), static_cast<off_t>(sectionAt))
                       == static_cast<ssize_t>(section.size())
                && (st.st_size == end || ::ftruncate(fd, end) == 0) && ::fsync(fd) == 0;
            // close stands on the left so that it runs even when an earlier step has failed.
            ok = ::close(fd) == 0 && ok;
            return ok;
        },
        bigPath, true));
    writes.push_back(timeWrite(
        "sondrix SetProfileString (Text) in process",
        [&](const std::string &text) {
            return sondrix::SetProfileString(bigPath.string(), sondrix::kTagSection,
                                             sondrix::kTextKey, text)
                .ok();
        },
        bigPath, true));
    writes.push_back(timeWrite(
        "sondrix WriteTag (Text, Version) in process",
        [&](const std::string &text) {
            // Whether the write worked is judged by timeWrite, which reads the section back after
            // each call.
            sondrix::WriteTag(bigPath.string(), text);
            return true;
        },
        bigPath, true));
    {
        // As with the readers, a missing tool leaves a row marked as not run, because the goals
        // expect this one at position 3.
        Row r{"sondrix-tag set, one process"};
        if (fs::exists(tool)) {
            r = timeWrite(
                r.name,
                [&](const std::string &text) {
                    return Run({tool, "set", text, bigPath.string()}, "/dev/null") == 0;
                },
                bigPath, true);
        } else {
            r.ran = false;
        }
        writes.push_back(r);
    }
    writes.push_back(timeWrite(
        "TagLib comment save + fsync (its own copy)",
        [&](const std::string &text) {
            // The inner scope destroys the TagLib file, which closes it, before the sync below
            // opens it again.
            bool ok = false;
            {
                TagLib::RIFF::WAV::File f(bigTagLib.c_str(), false);
                f.InfoTag()->setComment(TagLib::String(text, TagLib::String::UTF8));
                ok = f.save();
            }
            // TagLib does not sync; a write that survives a power cut must.
            const int fd = ::open(bigTagLib.c_str(), O_RDONLY | O_CLOEXEC);
            ok = ok && fd >= 0 && ::fsync(fd) == 0;
            if (fd >= 0)
                ::close(fd);
            return ok && TagLibRead(bigTagLib.string()) == text;
        },
        bigTagLib, false));
    const double writeFloor = writes[0].seconds;
    for (const Row &r : writes)
        Print(r, writeFloor, 1, "write");
    std::printf("  (starting one process, /bin/true: %.2f ms)\n", processStart.seconds * 1e3);

    std::printf("\ngoals:\n");
    bool met = true;
    // These positions follow the order in which the readers were added above; index 0 is the
    // floor.
    const Row &get = reads[1], &readTag = reads[2], &cli = reads[3], &taglib = reads[4],
              &exif = reads[5];
    Goal("GetProfileString / floor", get.seconds / floor, 1.5, true, met);
    Goal("ReadTag / floor", readTag.seconds / floor, 1.5, true, met);
    // A row that did not run has 0 seconds. Its ratios would look like a goal met or divide by
    // zero, so those goals are left out.
    if (cli.ran) {
        Goal("sondrix-tag show / floor", cli.seconds / floor, 1.5, true, met);
        // Sets the tool against what it cannot avoid, one process start plus the bare reads. With
        // few files the start dominates the plain ratio, and this one stays meaningful.
        Goal("sondrix-tag show / (process start + floor)",
             cli.seconds / (processStart.seconds + floor), 1.5, true, met);
    }
    // Here a higher ratio is better, so false asks for at least 3.
    Goal("TagLib / ReadTag", taglib.seconds / readTag.seconds, 3, false, met);
    if (cli.ran)
        Goal("TagLib / sondrix-tag show", taglib.seconds / cli.seconds, 3, false, met);
    if (exif.ran) {
        Goal("ExifTool / ReadTag", exif.seconds / readTag.seconds, 200, false, met);
        if (cli.ran)
            Goal("ExifTool / sondrix-tag show", exif.seconds / cli.seconds, 200, false, met);
    }
    Goal("big write: SetProfileString / floor", writes[1].seconds / writeFloor, 1.2, true, met);
    Goal("big write: WriteTag / floor", writes[2].seconds / writeFloor, 1.2, true, met);
    // Guarded for the same reason as the read goals: without the tool there is no time to compare.
    if (writes[3].ran) {
        Goal("big write: sondrix-tag set / floor", writes[3].seconds / writeFloor, 1.2, true, met);
        Goal("big write: sondrix-tag set / (process start + floor)",
             writes[3].seconds / (processStart.seconds + writeFloor), 1.2, true, met);
    }

    // Sums the wrong results of the rows that ran; a missing tool or ExifTool is not an error.
    std::size_t wrong = 0;
    for (const Row &r : reads)
        wrong += r.ran ? r.wrong : 0;
    for (const Row &r : writes)
        wrong += r.ran ? r.wrong : 0;
    if (!Flag(argc, argv, "keep"))
        fs::remove_all(work);
    std::printf("%s\n", wrong ? "some readers or writers gave wrong results (see WRONG above)"
                              : "every reader and writer gave the expected text");
    // The exit status is about correctness: 1 when a text was wrong, while a missed goal shows
    // only in the output. 2 is used earlier, when the work folder cannot be made.
    return wrong ? 1 : 0;
}
