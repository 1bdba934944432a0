#pragma once

#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "message/Json.h"
#include "support/PagesFixture.h"

// What one run of the command line gave.
struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// The runner in this process, on the pages fixture's folders (config.ini, data protection key),
// against the reference service of the suite.
class CliFixture : public ServiceFixture {
  protected:
    CliResult Run(const std::vector<std::string>& args, const std::string& in = "");
    // The same on streams of the test's own (out is left in `out`, not in the result).
    CliResult RunOn(const std::vector<std::string>& args, std::istream& in, std::ostream& out);
    // The environment the runs see; empty unless a test sets a name.
    std::map<std::string, std::string> environment;

    std::string address() const { return Utf8(BaseAddress()); }
    std::string file(const std::string& name, const std::string& content);
    // The JSON lines of a record file, parsed.
    std::vector<message::JsonObject> ReadRecord(const std::string& path);
};

message::JsonObject ParseObject(const std::string& utf8);
