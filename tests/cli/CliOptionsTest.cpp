// The command line: every way of getting it wrong ends with status 2 and the reason, and each
// command explains itself.
#include "cli/Options.h"
#include "support/CliFixture.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class CliOptionsTest : public CliFixture {};

TEST_F(CliOptionsTest, BadCommandLinesExitTwoWithTheReason) {
    const std::string missing = dir() + "/missing.json";
    struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"call", "--data", "-"}, "--method is required"},
        {{"call", "--method", "m"}, "--data is required"},
        {{"heartbeat", "--appid", "a"}, "unknown option --appid for heartbeat"},
        {{"init", "--address"}, "--address needs a value"},
        {{"init", "--output", "xml"}, "--output takes 'text' or 'json'"},
        {{"init", "--use-region=yes"}, "--use-region takes no value"},
        {{"init", "--appid", "a", "--appid=b"}, "--appid given twice"},
        {{"md5", "extra"}, "unexpected argument 'extra'"},
        {{"call", "--method", "m", "--data", missing}, "cannot read '" + missing + "'"},
        {{"library", "--path", "x.so"}, "give either --data (with --method) or --request"},
        {{"library", "--path", "x.so", "--data", "-", "--request", "-"}, "give either"},
        {{"library", "--path", "x.so", "--data", "-"}, "--data needs --method"},
        {{"library", "--path", "x.so", "--request", "-", "--method", "m"}, "--method goes with"},
        {{"init", "--record", dir() + "/no/such/folder/r.jsonl"}, "cannot append to"},
        {{"--frobnicate", "x", "init"}, "unknown option --frobnicate"},
        {{"--appid", "a", "heartbeat"}, "unknown option --appid for heartbeat"},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args, "{}");
        EXPECT_EQ(r.status, 2) << c.reason;
        EXPECT_THAT(r.err, StartsWith("qmbench-cli: " + c.reason)) << r.err;
        EXPECT_THAT(r.out, IsEmpty()) << c.reason;
    }
}

TEST_F(CliOptionsTest, HelpOfEachCommandNamesItsOptions) {
    const CliResult overview = Run({"--help"});
    EXPECT_EQ(overview.status, 0);
    for (const cli::CommandSpec& command : cli::Commands()) {
        EXPECT_THAT(overview.out, HasSubstr(std::string("  ") + command.name + " "));
        // Help wins over a command line that would not run.
        const CliResult r = Run({command.name, "--help", "--no-such-option"});
        EXPECT_EQ(r.status, 0) << command.name << r.err;
        EXPECT_THAT(r.out, StartsWith(std::string("usage: qmbench-cli ") + command.name + " "));
        for (const cli::OptionRule& option : command.options) {
            EXPECT_THAT(r.out, HasSubstr(std::string("--") + option.name)) << command.name;
        }
        EXPECT_THAT(r.out, HasSubstr("--record FILE"));
    }
}

TEST_F(CliOptionsTest, OptionsMayStandBeforeTheCommand) {
    struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--address", address(), "heartbeat"}, "alive: " + address()},
        {{"--appkey", "k", "--show-key", "--noise", "n-1", "--appid", "app-1", "--data", "-",
          "sign"},
         "appid=app-1&data=e30=&noise=n-1&key=k&version="},
        {{"--use-region", "--region", "R", "--deptcode", "D", "sign", "--data", "-"},
         "region=R&deptcode=D&"},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args, "{}");
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.out)) << c.args[0];
    }
}
