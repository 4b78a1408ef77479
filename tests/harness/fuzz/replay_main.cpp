// Runs the read-modify-write fuzz target over saved inputs, for builds without libFuzzer.
// Usage: harness-rmw-replay DIR_OR_FILE...
//        harness-rmw-replay --make-seeds DIR   (writes the seed inputs)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "wave_fixture.h"

// Defined by the fuzz target; the main below takes the place of libFuzzer's own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fs = std::filesystem;
using sondrix::test::Bytes;
using sondrix::test::ToBytes;

namespace {

sondrix::test::WaveShape Shape(std::size_t pcmBytes) {
    sondrix::test::WaveShape shape;
    shape.pcm = Bytes(pcmBytes, 0x11);
    return shape;
}

// Builds the layout the target splits again: "new" becomes the byte 3, the three letters, then the
// file. The length must fit one byte, so a value may have at most 255 bytes.
Bytes Input(std::string_view value, const Bytes &file) {
    Bytes in{static_cast<std::uint8_t>(value.size())};
    in.insert(in.end(), value.begin(), value.end());
    in.insert(in.end(), file.begin(), file.end());
    return in;
}

int MakeSeeds(const fs::path &dir) {
    using namespace sondrix::test;
    fs::create_directories(dir);
    const Bytes section = ToBytes("\r\n[Sondrix]\r\nText=old\r\nVersion=1.00\r\n");
    const auto with = [](Bytes a, const Bytes &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes wave = MakeWave(Shape(40));
    WaveShape noPad = Shape(41);
    noPad.oddPad = false;
    WaveShape pastEnd = Shape(40);
    pastEnd.riffSizeDelta = 1000;
    WaveShape shortRiff = Shape(40);
    shortRiff.riffSizeDelta = -20;
    WaveShape rf64 = Shape(40);
    rf64.rf64 = true;
    WaveShape holding = Shape(0);
    holding.pcm = PcmHoldingSection();
    WaveShape list = Shape(40);
    list.extraChunks = {{"LIST", ToBytes("INFOICMT")}};
    Bytes id3(128, 0);
    std::copy_n("TAG", 3, id3.begin());
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"untagged", Input("new", wave)},
        {"tagged", Input("new", with(wave, section))},
        {"tagged_id3v1", Input("new", with(with(wave, section), id3))},
        {"odd_chunk_no_pad", Input("x", MakeWave(noPad))},
        {"riff_size_past_end", Input("x", with(MakeWave(pastEnd), section))},
        {"riff_size_short", Input("x", with(MakeWave(shortRiff), section))},
        {"rf64", Input("x", with(MakeWave(rf64), section))},
        {"audio_holds_section", Input("x", MakeWave(holding))},
        {"profile_text",
         Input("v", ToBytes("[Other]\nk=v\n[sondrix]\n text = ' q ' \n;c\nVersion=2"))},
        {"cr_only", Input("v", ToBytes("[Sondrix]\rText=a\rVersion=1\r[Next]\r"))},
        {"two_sections", Input("v", with(with(wave, section), section))},
        {"quoted_value",
         Input(" \"both\" ", with(wave, ToBytes("\r\n[Sondrix]\r\nText=\"q\"\r\n")))},
        {"non_ascii", Input("caf\xc3\xa9 \xe2\x82\xac",
                            with(wave, ToBytes("\r\n[Sondrix]\r\nText=caf\xe9\r\n")))},
        {"bad_value", Input("a\nb", with(wave, section))},
        {"empty_file", Input("e", {})},
        {"other_chunk_after_data", Input("c", MakeWave(list))},
    };
    for (const auto &[name, bytes] : seeds)
        WriteFileBytes(dir / name, bytes);
    std::printf("%zu seeds written to %s\n", seeds.size(), dir.c_str());
    return 0;
}

}  // namespace

// Returns 0 when each input passed, 1 when some failed and 2 when there were none. The seed option
// counts only with exactly one folder after it; otherwise it is taken as an input path.
int main(int argc, char **argv) {
    if (argc == 3 && std::string(argv[1]) == "--make-seeds")
        return MakeSeeds(argv[2]);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        // Folders are not searched recursively, and only their regular files are taken.
        if (fs::is_directory(argv[i])) {
            for (const auto &e : fs::directory_iterator(argv[i]))
                if (e.is_regular_file())
                    inputs.push_back(e.path());
        } else {
            inputs.emplace_back(argv[i]);
        }
    }
    // Directory order is unspecified, so sorting keeps the replay order and the list of failures
    // the same from run to run.
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "harness-rmw-replay: no inputs\n");
        return 2;
    }
    // Each input in its own process, so that one failing input does not hide the others.
    std::vector<std::string> failed;
    for (const fs::path &p : inputs) {
        const Bytes in = sondrix::test::ReadFileBytes(p);
        // Flushed before the fork, so that the child does not inherit a copy of output still
        // waiting in the buffers.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        // A failed check aborts the child, so reaching _exit(0) means the input passed. _exit also
        // skips the exit handlers inherited from the parent.
        if (pid == 0) {
            LLVMFuzzerTestOneInput(in.data(), in.size());
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // An abort ends the child by a signal, which the first test catches; the second catches a
        // child that ends itself with a non-zero status.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed.push_back(p.filename().string());
    }
    std::printf("%zu inputs replayed, %zu failed\n", inputs.size(), failed.size());
    for (const std::string &name : failed)
        std::printf("  failed: %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}
