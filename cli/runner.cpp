// The runner: the command dispatched, its output begun and ended, each file's failure told.
#include "runner.h"

#include <unistd.h>

#include <iostream>

#include "cli.h"
#include "help.h"

namespace sondrix::cli {
namespace {

constexpr std::string_view kProgram = "sondrix-tag";

}  // namespace

int Runner::Run(int argc, char **argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.empty())
        args.emplace_back(kProgram);
    // "+": the first argument that is not an option is the command; its options are its own.
    Options o;
    if (std::optional<Usage> u = ParseOptions("", std::move(args), "+:h", kMainOptions, o))
        return ShowUsage(*u);
    const std::vector<std::string> &rest = o.operands;
    if (o.help || o.version) {
        if (!rest.empty())
            return ShowUsage(
                {"", std::string(o.help ? "--help" : "--version") + " takes no arguments"});
        if (o.help)
            m_outStream << kMainHelp;
        else
            m_outStream << kProgram << ' ' << SONDRIX_VERSION << '\n';
        m_outStream.flush();
        return m_outStream ? 0 : 1;
    }
    if (rest.empty())
        return ShowUsage({"", "missing command"});
    const std::string &command = rest.front();
    if (command == "show")
        return Show(rest);
    if (command == "find")
        return Find(rest);
    if (command == "export")
        return Export(rest);
    if (command == "set")
        return Set(rest);
    if (command == "clear")
        return Clear(rest);
    if (command == "import")
        return Import(rest);
    return ShowUsage({"", "unknown command '" + command + "'"});
}

int Runner::ShowUsage(const Usage &usage) {
    const std::string prefix = usage.command.empty() ? "" : usage.command + ": ";
    const std::string hint = usage.command.empty() ? "" : usage.command + " ";
    m_err << kProgram << ": " << prefix << usage.reason << "\nTry '" << kProgram << ' ' << hint
          << "--help'.\n";
    return 2;
}

// Parses a command's options; the exit status when that is all the command does (its help, or
// a usage error), else nullopt.
std::optional<int> Runner::Parse(const Command &command, std::vector<std::string> args,
                                 Options &o) {
    if (std::optional<Usage> u = ParseOptions(std::string(command.name), std::move(args),
                                              command.shortOptions, command.longOptions, o))
        return ShowUsage(*u);
    if (!o.help)
        return std::nullopt;
    m_outStream << command.help << std::flush;
    return m_outStream ? 0 : 1;
}

void Runner::Begin(bool quiet) {
    m_out = std::make_unique<Output>(m_outStream, m_outTerminal);
    m_progress = std::make_unique<Progress>(m_err, m_errTerminal && !quiet);
    // Rows and a progress line on one terminal: the line goes before the rows do.
    if (m_outTerminal)
        m_out->SetBeforeFlush([this] { m_progress->Clear(); });
}

int Runner::End() {
    m_out->Flush();
    m_progress->Clear();
    if (m_out->failed())
        Fail("standard output", "cannot write the output");
    return m_failed ? 1 : 0;
}

void Runner::Fail(std::string_view path, std::string_view reason) {
    m_failed = true;
    if (m_progress)
        m_progress->Clear();
    // On one terminal the rows before the message come before it.
    if (m_out && m_outTerminal)
        m_out->Flush();
    std::string line(kProgram);
    line += ": ";
    AppendShown(line, path, m_errTerminal);
    line += ": ";
    line += reason;
    line += '\n';
    m_err << line << std::flush;
}

int RunCli(int argc, char **argv, std::ostream &out, std::ostream &err) {
    const bool outTerminal = &out == &std::cout && isatty(STDOUT_FILENO) == 1;
    const bool errTerminal = &err == &std::cerr && isatty(STDERR_FILENO) == 1;
    return Runner(out, err, outTerminal, errTerminal).Run(argc, argv);
}

}  // namespace sondrix::cli
