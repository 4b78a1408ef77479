// Other programs of the field (ffmpeg, ExifTool, libsndfile's tools...) run as real child
// processes, to make files as they make them and to read files as they read them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sondrix::test {

struct ProgramRun {
    int status = -1;  // exit status; 127 when the program could not start, -1 when killed
    std::string out;  // everything it wrote to stdout
};

// Whether `name` is an executable on PATH.
bool HaveProgram(std::string_view name);

// Runs `argv` (argv[0] looked up on PATH; no shell) with stdin from /dev/null, stdout captured
// and stderr dropped, and waits for it.
ProgramRun RunProgram(const std::vector<std::string> &argv);

}  // namespace sondrix::test
