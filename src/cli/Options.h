#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// A command line the runner cannot act on; the message names what is wrong.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct OptionRule {
    const char* name;   // without the leading "--"
    const char* value;  // the value's placeholder in the help; null for a flag
    const char* help;
};

struct CommandSpec {
    const char* name;
    const char* synopsis;  // what follows the command's name in the usage line
    const char* summary;
    std::vector<OptionRule> options;  // the global options (--output, --record, --help) apart
    std::vector<const char*> required;
};

// Every subcommand with its options, in the order the help lists them.
const std::vector<CommandSpec>& Commands();
const CommandSpec* FindCommand(const std::string& name);

struct ParsedCommand {
    const CommandSpec* command = nullptr;  // null: no command was named
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;
    bool help = false;
    bool json = false;  // --output json
    std::optional<std::string> record;

    bool Flag(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;
};

// "--name value" and "--name=value", in any order, before or after the command. Throws UsageError
// for an unknown command or option, a missing value or required option, or a repeated option.
ParsedCommand ParseCommandLine(const std::vector<std::string>& args);

// The overview of all commands, and the help of one.
std::string UsageText();
std::string CommandHelp(const CommandSpec& command);

}  // namespace cli
