// --help and --version, printed on standard output as command-line tools do.
#include <sondrix/program_info.h>

#include <cstdio>
#include <string>

namespace sondrix::platform {

const char *const kSuiteVersion = SONDRIX_VERSION;

std::optional<int> AnswerInfoOption(std::string_view argument, std::string_view program,
                                    std::string_view help) {
    std::string text;
    if (argument == "--help")
        text = help;
    else if (argument == "--version")
        text = std::string(program) + ' ' + kSuiteVersion + '\n';
    else
        return std::nullopt;
    // A closed or full output (`--help > /dev/full`) is an error the caller should see.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()
        || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%.*s: cannot write the output\n", static_cast<int>(program.size()),
                     program.data());
        return 1;
    }
    return 0;
}

}  // namespace sondrix::platform
