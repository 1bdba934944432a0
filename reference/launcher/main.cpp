// Runs a program with the reference component service beside it: starts the service, runs the
// program to its end, stops the service, and exits with the program's code. ./run opens the
// bench this way, so it starts the service as the tests and the benchmarks do.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "launcher/ServiceProcess.h"

namespace {

int Usage() {
    std::cerr << "usage: ServiceLauncher --service PATH --library PATH [--port N] [--log FILE] "
                 "-- PROGRAM [ARGS...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string service, library;
    ServiceOptions options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--service") {
            service = value;
        } else if (arg == "--library") {
            library = value;
        } else if (arg == "--log") {
            options.logFile = value;
        } else if (arg == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return Usage();
            options.port = static_cast<unsigned short>(port);
        } else {
            return Usage();
        }
    }
    if (service.empty() || i + 1 >= argc) return Usage();
    const std::vector<std::string> program(argv + i + 1, argv + argc);

    try {
        ServiceProcess running(service, library, options);
        std::cout << "Reference component service on " << running.BaseAddress() << ", library "
                  << library << std::endl;
        const int code = RunProgram(program.front(), {program.begin() + 1, program.end()});
        running.Stop();
        std::cout << "Stopped the reference component service." << std::endl;
        return code < 0 ? 1 : code;
    } catch (const std::exception& e) {
        std::cerr << "ServiceLauncher: " << e.what();
        if (!options.logFile.empty()) std::cerr << " (its log: " << options.logFile << ")";
        std::cerr << std::endl;
        return 1;
    }
}
