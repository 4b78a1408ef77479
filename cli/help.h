// The --help texts of sondrix-tag and of each of its commands.
#pragma once

#include <string_view>

namespace sondrix::cli {

extern const std::string_view kMainHelp;
extern const std::string_view kVersionNotice;  // the lines after --version's first
extern const std::string_view kShowHelp;
extern const std::string_view kFindHelp;
extern const std::string_view kExportHelp;
extern const std::string_view kSetHelp;
extern const std::string_view kClearHelp;
extern const std::string_view kImportHelp;
extern const std::string_view kAdoptHelp;

}  // namespace sondrix::cli
