/*
 * Turns the argument list into a command with its options, and writes the help, both from one
 * table of commands, so an option added to the table is accepted and described at once. The parser
 * first gathers the options and finds the command, then checks each option against that command's
 * rules, since options may stand before it. The result points into the table, which lives until
 * the program ends. Bad input is thrown as UsageError for the caller to print. --output, --record
 * and --help are not in the table: the parser and the help each name them by hand. Conditions
 * between options, such as --data or --request for library, are left to the runner.
 */
#include "cli/Options.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace cli {
namespace {

// The exchange page's envelope fields; the industry library takes the same ones.
std::vector<OptionRule> EnvelopeOptions() {
    // A null placeholder, as for use-region, makes an option a flag; the parser and the help both
    // go by it.
    return {
        {"appid", "ID", "application id (default: AppID of config.ini)"},
        {"appkey", "KEY",
         "application key (default: $QMBENCH_APPKEY, else AppKey of config.ini); a key on the "
         "command line lands in the shell's history"},
        {"version", "V", "version (default: Version of config.ini)"},
        {"region", "CODE", "region code (enters the sign when --deptcode is given too)"},
        {"deptcode", "CODE", "department code"},
        {"use-region", nullptr, "put region and deptcode into the envelope"},
        {"noise", "TEXT", "the envelope's noise (default: fresh clock digits)"},
    };
}

// The first list is taken by value and extended, so the table can pass braced lists. The order
// given is the order the help shows, and duplicates are not removed.
std::vector<OptionRule> Join(std::vector<OptionRule> a, const std::vector<OptionRule>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Rules shared by several commands are defined once. An option of the same name must take a value
// in all of them or in none, because the parser may meet it before it knows the command.
const OptionRule kAddress{"address", "URL",
                          "component service address (default: the exchange page's)"};
const OptionRule kId{"id", "ID", "the call's id field (default: fresh clock digits)"};
const OptionRule kType{"type", "TYPE", "industry type (default: IndustryType of config.ini)"};
const OptionRule kUrl{"url", "URL",
                      "web service address of the init configuration (default: Url of "
                      "config.ini)"};
const OptionRule kPrintPreview{"print-preview", nullptr, "print preview on"};
const OptionRule kData{"data", "FILE|-", "the request data in plain text; - reads stdin"};
const OptionRule kMethod{"method", "NAME", "method name of the request envelope"};

// The words of `text` in lines of at most `width` columns, each line after the first indented.
std::string Wrap(const std::string& text, size_t width, size_t indent) {
    // The width does not include the indent, so callers subtract it first. Runs of blanks and line
    // breaks in the text become one blank or one break.
    std::string out, line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // The 1 is the blank before the word: at width 10 a line of 5 takes a word of 4 (5 + 1 + 4
        // = 10), while a word of 5 starts a new line. A word wider than the width stands whole on
        // a line of its own.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

constexpr size_t kHelpColumns = 100;

}  // namespace

const std::vector<CommandSpec>& Commands() {
    // Built once, at the first call, and never copied: parsed commands keep pointers into it and
    // the parser compares entries by address. A command added here also needs a branch in the
    // runner's dispatch or a step among its tools, else running it ends in a logic_error.
    static const std::vector<CommandSpec> commands = {
        {"heartbeat",
         "[--address URL]",
         "asks the component service whether it runs",
         {kAddress},
         {}},
        {"init",
         "[options]",
         "sends the InitParams request (exchange page, step 0) and prints the reply",
         Join({kAddress, kType, kUrl, kPrintPreview, kId}, EnvelopeOptions()),
         {}},
        {"call",
         "--method NAME --data FILE|- [options]",
         "builds a method request, sends it and decodes the reply (exchange page, steps 1 to 3); "
         "prints the decoded reply laid out",
         // init's options are taken too, so that a script may give both commands one set; a
         // method request carries none of them.
         Join({kAddress, kMethod, kData, kId, kType, kUrl, kPrintPreview}, EnvelopeOptions()),
         {"method", "data"}},
        {"library",
         "--path LIB (--method NAME --data FILE|- | --request FILE|-) [options]",
         "calls the industry library in this process (industry library page, steps 1 to 4); "
         "prints the decoded reply laid out",
         Join({{"path", "LIB", "the industry library file"},
               kMethod,
               kData,
               {"request", "FILE|-", "a request envelope (JSON) to hand over as it is"}},
              EnvelopeOptions()),
         {"path"}},
        {"sign",
         "--data FILE|- [options]",
         "prints the sign string and the sign of a method request over the data",
         Join({kMethod, kData, {"show-key", nullptr, "show the key in the sign string"}},
              EnvelopeOptions()),
         {"data"}},
        {"decode-reply",
         "< REPLY",
         "a reply envelope with its data decoded (compact JSON)",
         {},
         {}},
        {"decode-data", "< REPLY", "result and decoded message of a reply envelope", {}, {}},
        {"decode-ret",
         "[--plain] < TEXT",
         "code and message of a URL-encoded status reply (ret_code, ret_msg)",
         {{"plain", nullptr, "the status reply is plain JSON: print its message only"}},
         {}},
        {"format", "< JSON", "lays a JSON text out, three blanks a level", {}, {}},
        {"md5",
         "< TEXT",
         "MD5 of the text (line breaks as CR LF, as the tools page takes them)",
         {},
         {}},
    };
    return commands;
}

const CommandSpec* FindCommand(const std::string& name) {
    for (const CommandSpec& c : Commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

bool ParsedCommand::Flag(const std::string& name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

// An empty value ("--noise=") is still a value; nullopt means the option was not given.
std::optional<std::string> ParsedCommand::Value(const std::string& name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

ParsedCommand ParseCommandLine(const std::vector<std::string>& args) {
    ParsedCommand parsed;
    // Asking for help is never a usage error, whatever else the line holds.
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        (!args.empty() && args[0] == "help")) {
        parsed.help = true;
        // The first argument that names a command picks the help, so "help call" and "call --help"
        // give the same; other words are passed over. With none found the command stays null and
        // the caller shows the overview of all commands.
        for (const std::string& arg : args) {
            if (!parsed.command) parsed.command = FindCommand(arg);
        }
        return parsed;
    }
    // Options are checked against the command once it is known, wherever it stands.
    std::vector<std::pair<std::string, std::optional<std::string>>> given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A single "-" does not begin with "--", so it counts as a word here; as in "--data -" it
        // has already been consumed as the value of the option before it.
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            if (parsed.command) throw UsageError("unexpected argument '" + arg + "'");
            parsed.command = FindCommand(arg);
            if (!parsed.command) throw UsageError("unknown command '" + arg + "'");
            continue;
        }
        const size_t equals = arg.find('=');
        // Splits at the first "=", so a value may hold more of them: "--noise=a=b" has its "=" at
        // 7, which gives the 5 characters "noise" and the value "a=b".
        std::string name =
            arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = arg.substr(equals + 1);
        given.emplace_back(std::move(name), std::move(value));
        // A value may follow as the next argument; whether it must is known from its rule below.
        if (!given.back().second && i + 1 < args.size()) {
            const std::string& n = given.back().first;
            // The global options are in no command's list, so they are recognised by name.
            bool known = n == "output" || n == "record";
            bool takesValue = known;
            // Before the command, an option is looked up among all commands' options: a name
            // takes a value in every command that has it, or in none.
            for (const CommandSpec& c : Commands()) {
                // Once the command is known its own options alone count. Before that, "--plain
                // decode-ret" finds plain to be a flag and leaves decode-ret to be read as the
                // command.
                if (parsed.command && &c != parsed.command) continue;
                for (const OptionRule& o : c.options) {
                    if (n != o.name) continue;
                    known = true;
                    takesValue = o.value != nullptr;
                }
            }
            // Said here, before its value would be taken for a stray argument.
            if (!known) {
                // Reached just for an option without "=" that has an argument after it; other
                // unknown names are caught in the second pass.
                throw UsageError(
                    "unknown option --" + n +
                    (parsed.command ? std::string(" for ") + parsed.command->name : std::string()));
            }
            // An option in the place of the value means the value was left out; a value that
            // begins with "--" is given as --name=value.
            if (takesValue && !args[i + 1].starts_with("--")) given.back().second = args[++i];
        }
    }
    // The json field cannot tell "--output text" from no --output, so repetition is tracked apart;
    // record is an optional and shows it by itself.
    bool outputGiven = false;
    for (auto& [name, value] : given) {
        if (name == "output" || name == "record") {
            if (!value) throw UsageError("--" + name + " needs a value");
            // exchange returns the old value while setting the new one: false for the first
            // --output, true for the second, which throws.
            if (name == "output" ? std::exchange(outputGiven, true) : parsed.record.has_value()) {
                throw UsageError("--" + name + " given twice");
            }
            if (name == "output") {
                if (*value != "json" && *value != "text") {
                    throw UsageError("--output takes 'text' or 'json', not '" + *value + "'");
                }
                parsed.json = *value == "json";
            } else {
                parsed.record = *value;
            }
            continue;
        }
        const OptionRule* rule = nullptr;
        if (parsed.command) {
            for (const OptionRule& o : parsed.command->options) {
                if (name == o.name) rule = &o;
            }
        }
        if (!rule) {
            throw UsageError("unknown option --" + name +
                             (parsed.command ? std::string(" for ") + parsed.command->name : ""));
        }
        if (!rule->value) {
            if (value) throw UsageError("--" + name + " takes no value");
            if (parsed.Flag(name)) throw UsageError("--" + name + " given twice");
            parsed.flags.push_back(name);
            continue;
        }
        // Also reached when another option stood where the value belongs: "call --method --data f"
        // leaves method without one.
        if (!value) throw UsageError("--" + name + " needs a value (" + rule->value + ")");
        // emplace does not overwrite an existing entry and reports false, which reveals the
        // repetition.
        if (!parsed.values.emplace(name, *value).second) {
            throw UsageError("--" + name + " given twice");
        }
    }
    if (!parsed.command) throw UsageError("no command given");
    // The lookup is among values, so a flag listed as required would never count as given.
    for (const char* name : parsed.command->required) {
        if (!parsed.Value(name)) throw UsageError(std::string("--") + name + " is required");
    }
    return parsed;
}

std::string UsageText() {
    std::ostringstream out;
    out << "usage: qmbench-cli COMMAND [options] [--output text|json] [--record FILE]\n\n"
           "Runs the bench's exchanges from a script. Defaults come from the bench's config.ini.\n"
           "Exit status: 0 result \"0\" (or a tool that worked), 1 any other result, 2 transport\n"
           "error, service answer 2001-2003, library error or usage error.\n\ncommands:\n";
    for (const CommandSpec& c : Commands()) {
        // Two blanks and a name padded to 14 put the summary at column 16, which matches the
        // indent of its further lines. A name longer than 14 would make the unsigned blank count
        // wrap round to a huge number.
        out << "  " << c.name << std::string(14 - std::string(c.name).size(), ' ')
            << Wrap(c.summary, kHelpColumns - 16, 16) << '\n';
    }
    out << "\n'qmbench-cli COMMAND --help' shows a command's options.\n";
    return out.str();
}

std::string CommandHelp(const CommandSpec& command) {
    std::ostringstream out;
    // The full stop is added here, so summaries in the table go without one.
    out << "usage: qmbench-cli " << command.name << ' ' << command.synopsis << "\n\n"
        << Wrap(std::string(command.summary) + ".", kHelpColumns, 0) << "\n\noptions:\n";
    auto line = [&](const std::string& left, const std::string& help) {
        out << "  " << left;
        // The help text starts at column 24: "--address URL" has 13 characters and gets 9 blanks.
        // From 22 characters on no blank would be left between the two, so the help moves to the
        // next line at the same column.
        if (left.size() < 22) {
            out << std::string(22 - left.size(), ' ');
        } else {
            out << "\n  " << std::string(22, ' ');
        }
        out << Wrap(help, kHelpColumns - 24, 24) << '\n';
    };
    for (const OptionRule& o : command.options) {
        line(std::string("--") + o.name + (o.value ? std::string(" ") + o.value : ""), o.help);
    }
    // A new global option needs its line here as well as its handling in both passes of the
    // parser.
    line("--output text|json", "json: one JSON object per exchange (see README)");
    line("--record FILE", "append each exchange to FILE as JSON lines, the key masked");
    line("--help", "this help");
    return out.str();
}

}  // namespace cli
