// qmbench-cli on Windows: arguments and environment arrive as UTF-16 and are handed on as UTF-8,
// so Chinese method names and keys survive whatever the ANSI code page is.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "cli/Runner.h"
#include "platform/Utf.h"

int wmain(int argc, wchar_t** argv) {
    // The console shows the UTF-8 the program writes; a pipe gets the same bytes either way.
    ::SetConsoleOutputCP(CP_UTF8);
    // Input is taken as the bytes it holds, as files are: in text mode the C runtime would end it
    // at the first 0x1A and take the CR out of each CR LF.
    _setmode(_fileno(stdin), _O_BINARY);
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(platform::ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
    }
    cli::Console console{
        std::cin, std::cout, std::cerr, [](const char* name) -> std::optional<std::string> {
            const Text wide = platform::FromUtf8Lossy(name);
            const wchar_t* value = _wgetenv(reinterpret_cast<const wchar_t*>(wide.c_str()));
            if (!value) return std::nullopt;
            return platform::ToUtf8(reinterpret_cast<const char16_t*>(value));
        }};
    try {
        return cli::Run(args, console);
    } catch (const std::exception& e) {
        std::cerr << "qmbench-cli: " << e.what() << '\n';
        return cli::kFailed;
    }
}
