/*
 * Runs the command line inside the test process on string streams and a made-up environment, and
 * reads back the files it records. Run wraps its input in a stream and leaves the call to RunOn,
 * which returns the status and error text; Run then adds the output. ReadRecord hands each line to
 * ParseObject, which reports bad JSON as a test failure.
 */
#include "support/CliFixture.h"

#include <fstream>
#include <sstream>

#include "cli/Runner.h"
#include "message/Json.h"

CliResult CliFixture::Run(const std::vector<std::string>& args, const std::string& in) {
    std::istringstream input(in);
    std::ostringstream out;
    CliResult result = RunOn(args, input, out);
    result.out = out.str();
    return result;
}

CliResult CliFixture::RunOn(const std::vector<std::string>& args, std::istream& in,
                            std::ostream& out) {
    std::ostringstream err;
    // The lookup reads the fixture's map at the moment of the call, so names must be set before
    // the run.
    cli::Console console{in, out, err, [this](const char* name) -> std::optional<std::string> {
                             auto it = environment.find(name);
                             if (it == environment.end()) return std::nullopt;
                             return it->second;
                         }};
    CliResult result;
    result.status = cli::Run(args, console);
    result.err = err.str();
    return result;
}

std::string CliFixture::file(const std::string& name, const std::string& content) {
    const std::string path = dir() + "/" + name;
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the path is returned. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::vector<message::JsonObject> CliFixture::ReadRecord(const std::string& path) {
    std::vector<message::JsonObject> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(ParseObject(line));
    return lines;
}

message::JsonObject ParseObject(const std::string& utf8) {
    std::optional<message::JsonObject> object = message::ParseJsonObject(Utf16(utf8));
    if (!object) {
        // The failure does not stop the test; the caller goes on with an empty object.
        ADD_FAILURE() << "no object in " << utf8;
        return {};
    }
    return std::move(*object);
}
