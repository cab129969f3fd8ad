// command_line.h: what zelvo-sim and its window share about their command
// lines.
#pragma once

#include "printer.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string_view>

namespace sim {

// The exit status of a bad command line, module or script line.
constexpr int kBad = 2;

// CLI11 reports its own errors; every one of them is a bad command line,
// told under the program's name and escaped, as every message is.
inline int parse_failed(CLI::App &app, const CLI::ParseError &e, std::string_view program) {
    if (e.get_exit_code() == 0) return app.exit(e); // --help
    std::cerr << program << ": " << printable(e.what()) << "\nRun with --help for more information.\n";
    return kBad;
}

} // namespace sim
