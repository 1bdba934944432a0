// The command line: every way of getting it wrong ends with status 2 and the reason, and each
// command explains itself.
#include <sstream>
#include <streambuf>

#include "cli/Options.h"
#include "support/CliFixture.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Drives the command line through the fixture, which hands back an exit status and the text
// written to stdout and stderr. Most tests hold a table of argument lists with the message or
// output expected, and one loop runs every row and prints the row's reason or first argument when
// a check fails. Run takes the arguments and the text for stdin, while RunOn takes the streams
// themselves, so that a test can supply ones that fail. Refused runs are matched on the wording of
// the message, so changing a message in the program means changing its row here.
class CliOptionsTest : public CliFixture {};

TEST_F(CliOptionsTest, BadCommandLinesExitTwoWithTheReason) {
    // Nothing in this test creates the file, so the row that uses it has complete options and
    // fails only when the data is opened.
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
        {{"call", "--method", "--data", "x"}, "--method needs a value"},
        {{"init", "--output", "xml"}, "--output takes 'text' or 'json'"},
        {{"init", "--use-region=yes"}, "--use-region takes no value"},
        {{"init", "--appid", "a", "--appid=b"}, "--appid given twice"},
        {{"md5", "--output", "json", "--output=text"}, "--output given twice"},
        {{"init", "--record", dir() + "/a.jsonl", "--record", dir() + "/b.jsonl"},
         "--record given twice"},
        {{"md5", "extra"}, "unexpected argument 'extra'"},
        {{"call", "--method", "m", "--data", missing}, "cannot read '" + missing + "'"},
        {{"library", "--path", "x.so"}, "give either --data (with --method) or --request"},
        {{"library", "--path", "x.so", "--data", "-", "--request", "-"}, "give either"},
        {{"library", "--path", "x.so", "--data", "-"}, "--data needs --method"},
        {{"library", "--path", "x.so", "--request", "-", "--method", "m"}, "--method goes with"},
        {{"init", "--record", dir() + "/no/such/folder/r.jsonl"}, "cannot append to"},
        {{"init", "--record", dir() + "/n\xFFm.jsonl"}, "--record is not UTF-8 text"},
        {{"--frobnicate", "x", "init"}, "unknown option --frobnicate"},
        {{"call", "--method", "m", "--data", dir()}, "cannot read '" + dir() + "': it is a folder"},
        {{"--appid", "a", "heartbeat"}, "unknown option --appid for heartbeat"},
    };
    // Stdin holds "{}" for every row, so a row with "-" has usable input and can fail only on its
    // options. In the row "--method --data x", the next option is not swallowed as a value: the
    // complaint is about --method, not about a stray 'x'.
    for (const auto& c : cases) {
        const CliResult r = Run(c.args, "{}");
        EXPECT_EQ(r.status, 2) << c.reason;
        // Only the start is compared, so a row may stop early, as "give either" does, but nothing
        // may be printed ahead of the reason.
        EXPECT_THAT(r.err, StartsWith("qmbench-cli: " + c.reason)) << r.err;
        EXPECT_THAT(r.out, IsEmpty()) << c.reason;
    }
}

TEST_F(CliOptionsTest, HelpOfEachCommandNamesItsOptions) {
    const CliResult overview = Run({"--help"});
    EXPECT_EQ(overview.status, 0);
    // Walking the program's own table means a new command or option is checked here without
    // editing the test.
    for (const cli::CommandSpec& command : cli::Commands()) {
        // The spaces on both sides keep a name from being found inside a longer word.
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
        // The "{}" on stdin comes back in the second row as data=e30=, its Base64 form. That row
        // also shows that the fields keep their own order, whatever the order of the options.
        const CliResult r = Run(c.args, "{}");
        EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.out)) << c.args[0];
    }
}

namespace {

// A stream whose every read or write fails, as a closed stdin or stdout does.
struct BrokenBuffer : std::streambuf {
    // The istream read functions catch this exception and set badbit, which a reader can tell from
    // a plain end of input. Returning eof here would look like an empty stdin instead.
    int_type underflow() override { throw std::ios_base::failure("read error"); }
    // No put area is ever set, so the first character written already lands here, and eof makes
    // the ostream set badbit.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

}  // namespace

TEST_F(CliOptionsTest, StreamsThatFailEndTheRunWithTheReason) {
    BrokenBuffer broken;
    struct {
        std::vector<std::string> args;
        // Picks the one side that fails: true breaks stdin and keeps the output, false supplies
        // "{}" and breaks stdout.
        bool brokenIn;
        std::string reason;
    } cases[] = {
        {{"md5"}, true, "qmbench-cli: cannot read stdin"},
        {{"call", "--method", "m", "--data", "-"}, true, "qmbench-cli: cannot read stdin"},
        {{"md5"}, false, "qmbench-cli: cannot write the output"},
        {{"md5", "--output", "json"}, false, "qmbench-cli: cannot write the output"},
        {{"sign", "--data", "-"}, false, "qmbench-cli: cannot write the output"},
        {{"--help"}, false, "qmbench-cli: cannot write the output"},
    };
    for (const auto& c : cases) {
        std::istringstream text("{}");
        std::ostringstream kept;
        // The streams are built anew for each row because error bits stick: a badbit left by one
        // row would make the next fail for the wrong reason.
        std::istream brokenIn(&broken);
        std::ostream brokenOut(&broken);
        const CliResult r = RunOn(c.args, c.brokenIn ? brokenIn : static_cast<std::istream&>(text),
                                  c.brokenIn ? static_cast<std::ostream&>(kept) : brokenOut);
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.reason;
        EXPECT_THAT(r.err, HasSubstr(c.reason)) << r.err;
    }
}

TEST_F(CliOptionsTest, AnInputLargerThanAnyRequestIsRefusedBeforeItIsAllRead) {
    // 64 << 20 is 67,108,864, so this is 67,108,865 bytes, the smallest size over the limit; a
    // check that is off by one would let it through.
    const std::string big((size_t{64} << 20) + 1, 'a');
    const std::string path = file("big.txt", big);
    struct {
        std::vector<std::string> args;
        std::string in;
        std::string reason;
    } cases[] = {
        {{"md5"}, big, "qmbench-cli: stdin holds more than 64 MiB"},
        {{"sign", "--data", path}, "", "qmbench-cli: '" + path + "' holds more than 64 MiB"},
    };
    for (const auto& c : cases) {
        const CliResult r = Run(c.args, c.in);
        EXPECT_EQ(r.status, 2) << c.reason;
        EXPECT_THAT(r.err, StartsWith(c.reason)) << r.err;
        EXPECT_THAT(r.out, IsEmpty());
    }
}

TEST_F(CliOptionsTest, DataThatIsNotUtf8IsRefusedWhereItWouldBeSentOrDigested) {
    // D6 opens a two-byte UTF-8 sequence, but D0 is not a continuation byte (80 to BF), so
    // decoding fails at the first character of the name.
    const std::string gbk = "{\"name\":\"\xD6\xD0\xCE\xC4\"}";  // "中文" in GBK
    const std::string path = file("gbk.json", gbk);
    struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"sign", "--data", path}, "'" + path + "' is not UTF-8 text"},
        {{"call", "--method", "m", "--data", "-"}, "stdin is not UTF-8 text"},
        {{"library", "--path", "x.so", "--request", "-"}, "stdin is not UTF-8 text"},
        {{"md5"}, "stdin is not UTF-8 text"},
    };
    for (const auto& c : cases) {
        // Stdin carries the bad bytes even for the row that reads the file, so the message has to
        // name the source actually used.
        const CliResult r = Run(c.args, gbk);
        EXPECT_EQ(r.status, 2) << c.reason;
        EXPECT_THAT(r.err, StartsWith("qmbench-cli: " + c.reason)) << r.err;
        EXPECT_THAT(r.out, IsEmpty()) << c.reason;
    }
    // Nor does an option's value or the key from the environment reach a field replaced.
    environment["QMBENCH_APPKEY"] = "k-\xD6\xD0";
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } values[] = {
        {{"sign", "--data", "-", "--appid", "\xD6\xD0"}, "--appid is not UTF-8 text"},
        {{"call", "--data", "-", "--method", "\xD6\xD0"}, "--method is not UTF-8 text"},
        {{"sign", "--data", "-"}, "QMBENCH_APPKEY is not UTF-8 text"},
    };
    for (const auto& c : values) {
        const CliResult r = Run(c.args, "{}");
        EXPECT_EQ(r.status, 2) << c.reason;
        EXPECT_THAT(r.err, StartsWith("qmbench-cli: " + c.reason)) << r.err;
        // The message may name the variable but must not echo the key, not even its readable
        // start.
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr("k-"))) << r.err;
    }
    // A decoder only shows its input: what does not decode as UTF-8 is shown replaced.
    const CliResult shown = Run({"format"}, gbk);
    EXPECT_EQ(shown.status, 0) << shown.err;
    // EF BF BD is U+FFFD, the replacement character, in UTF-8. The match ends after the first one,
    // leaving open how many stand in for the four bad bytes.
    EXPECT_THAT(shown.out, HasSubstr("\"name\": \"\xEF\xBF\xBD"));
}

#ifndef _WIN32
TEST_F(CliOptionsTest, ARecordThatCannotBeWrittenEndsTheRunWithTheReason) {
    // On Linux /dev/full opens normally and then fails each write as if the disk were full, so
    // this reaches the write error and not the "cannot append to" error of a path that will not
    // open.
    const CliResult r = Run({"heartbeat", "--address", address(), "--record", "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("qmbench-cli: cannot write to '/dev/full'"));
}
#endif
