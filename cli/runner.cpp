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

// What each command is called, takes and runs.
struct Runner::CommandRow {
    Command command;
    int (Runner::*run)(Options &o);
};

const Runner::CommandRow Runner::kCommands[] = {
    {{"show", kShowBit, kShowHelp}, &Runner::Show},
    {{"find", kFindBit, kFindHelp}, &Runner::Find},
    {{"export", kExportBit, kExportHelp}, &Runner::Export},
    {{"set", kSetBit, kSetHelp}, &Runner::Set},
    {{"clear", kClearBit, kClearHelp}, &Runner::Clear},
    {{"import", kImportBit, kImportHelp}, &Runner::Import},
    {{"adopt", kAdoptBit, kAdoptHelp}, &Runner::Adopt},
};

int Runner::Run(int argc, char **argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.empty())
        args.emplace_back(kProgram);
    // The first argument that is not an option is the command; its options are its own.
    Options o;
    if (std::optional<Usage> u =
            ParseOptions({"", kMainBit, kMainHelp}, std::move(args), o, /*stopAtOperand=*/true))
        return ShowUsage(*u);
    const std::vector<std::string> &rest = o.operands;
    if (o.help || o.version) {
        if (!rest.empty())
            return ShowUsage(
                {"", std::string(o.help ? "--help" : "--version") + " takes no arguments"});
        if (o.help)
            m_outStream << kMainHelp;
        else
            m_outStream << kProgram << ' ' << SONDRIX_VERSION << '\n' << kVersionNotice;
        m_outStream.flush();
        return m_outStream ? 0 : 1;
    }
    if (rest.empty())
        return ShowUsage({"", "missing command"});
    for (const CommandRow &row : kCommands) {
        if (row.command.name != rest.front())
            continue;
        Options c;
        if (std::optional<Usage> u = ParseOptions(row.command, rest, c))
            return ShowUsage(*u);
        if (c.help) {
            m_outStream << row.command.help << std::flush;
            return m_outStream ? 0 : 1;
        }
        return (this->*row.run)(c);
    }
    return ShowUsage({"", "unknown command '" + rest.front() + "'"});
}

int Runner::ShowUsage(const Usage &usage) {
    const std::string prefix = usage.command.empty() ? "" : usage.command + ": ";
    const std::string hint = usage.command.empty() ? "" : usage.command + " ";
    m_err << kProgram << ": " << prefix << usage.reason << "\nTry '" << kProgram << ' ' << hint
          << "--help'.\n";
    return 2;
}

// A list of lines that holds NUL bytes: said alone, without the hint of --help, as it says
// what to do.
int Runner::ListUsage(const std::string &list, const ListFault &fault) {
    std::string line(kProgram);
    line += ": ";
    AppendShown(line, InputName(list), m_errTerminal);
    line += ": " + fault.message + "\n";
    m_err << line << std::flush;
    return 2;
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

void Runner::Fail(std::string_view where, std::string_view reason, std::string_view file) {
    m_failed = true;
    if (m_progress)
        m_progress->Clear();
    // On one terminal the rows before the message come before it.
    if (m_out && m_outTerminal)
        m_out->Flush();
    std::string line(kProgram);
    line += ": ";
    AppendShown(line, where, m_errTerminal);
    line += ": ";
    if (!file.empty()) {
        AppendShown(line, file, m_errTerminal);
        line += ": ";
    }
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
