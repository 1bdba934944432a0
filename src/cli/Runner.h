#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// Exit statuses of a run.
enum ExitStatus : int {
    kSucceeded = 0,  // result "0", or a tool that worked
    kRefused = 1,    // any other result
    kFailed = 2,     // transport error, service answer 2001-2003, library error, usage error
};

// What a run reads and writes besides files named on its command line.
struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    // The process environment; tests give their own.
    std::function<std::optional<std::string>(const char* name)> environment;
};

// Runs one command line (the program's name left out) against the window's pages.
int Run(const std::vector<std::string>& args, Console& console);

// The user interrupts the run (Ctrl+C), from another thread. While an exchange runs it is
// cancelled, as the window's cancel does, no further step starts, and the run ends with its
// record written; true then. False when no exchange runs or the run was interrupted before: the
// caller ends the process.
bool Interrupt();

}  // namespace cli
