// qmbench-cli: the bench's exchanges from a script. The work is in bench_cli; this only hands it
// the process's streams and environment.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "cli/Runner.h"

int main(int argc, char** argv) {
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
