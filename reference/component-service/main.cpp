// The reference component service: a stand-in for the client component's HTTP service, so the
// bench can do its whole job where the real one is not installed.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "HttpServer.h"
#include "ServiceRoutes.h"
#include "environment/Installation.h"
#include "platform/BenchError.h"
#include "platform/ModulePath.h"
#include "platform/Utf.h"

namespace {

// Returns 2 so that a caller can write "return Usage()"; failures while running return 1 instead.
int Usage() {
    std::cerr << "usage: component-service [--port N] [--library-dir DIR] [--idle-timeout S] "
                 "[--register]\n"
                 "  --port N          listen on 127.0.0.1:N (default 13526; 0 picks a free port)\n"
                 "  --library-dir DIR where <dllName>.so libraries are found (default: beside "
                 "this program)\n"
                 "  --idle-timeout S  drop a connection that makes no progress for S seconds "
                 "(default 30; fractions allowed)\n"
                 "  --register        record the assistant's registration with this folder as "
                 "its install location, then exit\n";
    return 2;
}

}  // namespace

// Parses the whole command line before acting, so a bad argument after "--register" still ends in
// the usage text and nothing is registered.
int main(int argc, char** argv) {
    long port = 13526;
    std::string libraryDir;
    bool registerOnly = false;
    service::ServerLimits limits;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without its value, fails the "i + 1 < argc" test in its own branch
        // and falls through to Usage().
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return Usage();
        } else if (arg == "--library-dir" && i + 1 < argc) {
            libraryDir = argv[++i];
        } else if (arg == "--idle-timeout" && i + 1 < argc) {
            char* end = nullptr;
            const double seconds = std::strtod(argv[++i], &end);
            // Written as a negated range so that "nan", which strtod accepts, is refused too: both
            // comparisons are false for it. The upper bound also keeps the milliseconds, at most
            // 86,400,000, within a 32-bit long.
            if (*end != '\0' || !(seconds > 0 && seconds <= 86400)) return Usage();
            // Fractions survive down to the millisecond: 0.25 becomes 250.
            limits.idleTimeout = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        } else if (arg == "--register") {
            registerOnly = true;
        } else {
            return Usage();
        }
    }
    const std::string ownFolder = platform::ToUtf8(platform::ExecutableDirectory());
    try {
        if (registerOnly) {
            environment::RegisterAssistant(platform::FromUtf8Lossy(ownFolder));
            std::cout << "registered the assistant at " << ownFolder << std::endl;
            return 0;
        }
        if (libraryDir.empty()) libraryDir = ownFolder;
#ifdef SIGPIPE
        std::signal(SIGPIPE, SIG_IGN);  // Windows has no such signal: a closed peer is an error
#endif
        // Declared before the server that is given it, so it is destroyed after the server.
        service::ServiceRoutes routes(libraryDir);
        service::HttpServer server(static_cast<unsigned short>(port), routes, limits);
        // The first line tells a starter which port was taken.
        std::cout << "listening 127.0.0.1:" << server.port() << std::endl;
        // Blocks while the service runs; the lines below are reached once it returns.
        server.Run();
        // Goes to standard error because ServiceProcess closes its end of the standard output pipe
        // after reading the "listening" line.
        std::cerr << "stopped" << std::endl;
        return 0;
    } catch (const BenchError& e) {
        // This type has its own handler for the sake of detail(), printed on a second, indented
        // line when there is any.
        std::cerr << "component-service: " << e.what() << std::endl;
        if (!e.detail().empty()) std::cerr << "  " << platform::ToUtf8(e.detail()) << std::endl;
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "component-service: " << e.what() << std::endl;
        return 1;
    }
}
