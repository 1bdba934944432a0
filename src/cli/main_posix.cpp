// qmbench-cli: the bench's exchanges from a script. The work is in bench_cli; this only hands it
// the process's streams and environment.
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "cli/Runner.h"
#include "environment/PubStr.h"

int main(int argc, char** argv) {
    // A reader that went away (`| head`) makes writes fail instead of ending the process, so the
    // run still appends its record and says why it ends.
    std::signal(SIGPIPE, SIG_IGN);
    environment::NameReferenceLibraryState();
    std::ios::sync_with_stdio(false);
    cli::Console console{std::cin, std::cout, std::cerr, [](const char* name) {
                             const char* value = std::getenv(name);
                             return value ? std::optional<std::string>(value) : std::nullopt;
                         }};
    try {
        return cli::Run(std::vector<std::string>(argv + 1, argv + argc), console);
    } catch (const std::exception& e) {
        std::cerr << "qmbench-cli: " << e.what() << '\n';
        return cli::kFailed;
    }
}
