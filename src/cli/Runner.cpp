// The subcommands: each fills the window's fields from its options, clicks the page's buttons in
// the order a user would, and reports what the pages showed.
#include "cli/Runner.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>

#include "access/ComponentService.h"
#include "access/HttpClient.h"
#include "cli/ConsoleView.h"
#include "cli/ExchangeReport.h"
#include "cli/Options.h"
#include "environment/KeyProtection.h"
#include "environment/PubStr.h"
#include "message/EncryptUtil.h"
#include "message/Formatter.h"
#include "message/Json.h"
#include "message/Reply.h"
#include "pages/DemoPages.h"
#include "pages/SettingsTable.h"
#include "platform/BenchError.h"
#include "platform/FileSystem.h"
#include "platform/TextTrim.h"
#include "platform/Utf.h"

namespace cli {
namespace {

using message::JsonObject;
using message::JsonValue;

constexpr char16_t kIndent[] = u"   ";

// The pages while an exchange runs, for an interrupt from another thread.
std::mutex g_interruptMutex;
pages::DemoPages* g_acting = nullptr;
bool g_interrupted = false;

// A run that cannot go on; the message goes to the error stream and the run ends with kFailed.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An option's value (or the key from the environment) as the field takes it. Bytes that are not
// UTF-8 (a shell in a GBK locale) would reach the request as U+FFFD: the run stops instead.
Text Arg(const std::string& utf8, const std::string& what) {
    std::optional<Text> text = platform::FromUtf8Strict(utf8);
    if (!text) throw UsageError(what + " is not UTF-8 text");
    return std::move(*text);
}

// Arguments are UTF-8 on every system; Windows opens the file by its UTF-16 name, not through the
// ANSI code page.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// More than any request can carry once encoded (the service takes bodies up to 64 MiB), and the
// pages hold a text many times over: a larger input would only cost minutes and gigabytes first.
constexpr size_t kMaxInputBytes = size_t{64} << 20;

Bytes ReadAll(std::istream& in, const std::string& name) {
    Bytes bytes;
    char buffer[1 << 16];
    // A read error (a folder, a closed stdin) sets badbit instead of throwing out of here.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        const auto got = static_cast<size_t>(in.gcount());
        if (bytes.size() + got > kMaxInputBytes) {
            throw UsageError(name + " holds more than 64 MiB, more than a request can carry");
        }
        bytes.append(buffer, got);
    }
    if (in.bad()) throw UsageError("cannot read " + name);
    return bytes;
}

// Text that is sent or digested must be UTF-8: other bytes would silently become U+FFFD and a
// request or digest over a text the user never wrote. Text that is only shown may be lossy.
enum class Decoding { Exact, Lossy };

Text ReadInput(const std::string& source, std::istream& in, Decoding decoding) {
    Bytes bytes;
    if (source == "-") {
        bytes = ReadAll(in, "stdin");
    } else {
        std::error_code error;
        if (std::filesystem::is_directory(PathOf(source), error)) {
            throw UsageError("cannot read '" + source + "': it is a folder");
        }
        std::ifstream file(PathOf(source), std::ios::binary);
        if (!file) throw UsageError("cannot read '" + source + "'");
        bytes = ReadAll(file, "'" + source + "'");
    }
    // An editor's byte-order mark is not part of the text a user would paste into a memo.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    if (decoding == Decoding::Exact) {
        std::optional<Text> text = platform::FromUtf8Strict(bytes);
        if (!text) {
            throw UsageError((source == "-" ? std::string("stdin") : "'" + source + "'") +
                             " is not UTF-8 text; save it as UTF-8");
        }
        return std::move(*text);
    }
    return platform::FromUtf8Lossy(bytes);
}

JsonValue Str(TextView text) { return JsonValue::String(Text(text)); }
JsonValue OptionalStr(const std::optional<Text>& text) {
    return text ? JsonValue::String(*text) : JsonValue();
}

// The reply data's "result" read as text; nullopt when the reply does not decode that far.
std::optional<Text> ResultOf(TextView reply) {
    try {
        std::optional<JsonObject> data = message::ParseJsonObject(message::DecodeDataText(reply));
        if (!data) return std::nullopt;
        return data->ReadText(u"result");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The reply with data and message decoded, as a JSON value for a report; null when it does not
// decode.
JsonValue DecodedValue(TextView reply, TextView key) {
    try {
        std::optional<JsonObject> decoded =
            message::ParseJsonObject(MaskKey(message::DecodeReplyData(reply), key));
        if (decoded) return JsonValue(std::move(*decoded));
    } catch (const std::exception&) {
    }
    return JsonValue();
}

int StatusOfResult(const std::optional<Text>& result) {
    return result && *result == u"0" ? kSucceeded : kRefused;
}

// The window's pages on a console view, started as the window starts (settings of config.ini).
class Session {
  public:
    Session(const ParsedCommand& command, Console& console)
        : command_(command), console_(console), view_(console.err), pages_(view_) {
        pages_.FormCreate();
    }

    const ParsedCommand& command() const { return command_; }
    ConsoleView& view() { return view_; }
    pages::DemoPages& pages() { return pages_; }
    Text text(const char* control) { return view_.GetText(control); }

    // Clicks as a user does and waits for the action's end; false when a box was shown.
    bool Click(const char* button) {
        {
            std::lock_guard lock(g_interruptMutex);
            if (g_interrupted) {
                console_.err << "qmbench-cli: interrupted\n";
                return false;
            }
            g_acting = &pages_;
        }
        pages_.Click(button);
        pages_.WaitIdle();
        {
            std::lock_guard lock(g_interruptMutex);
            g_acting = nullptr;
        }
        return view_.TakeBoxes() == 0;
    }

    void SetFromOption(const char* option, const char* control) {
        if (auto value = command_.Value(option)) {
            view_.SetText(control, Arg(*value, std::string("--") + option));
        }
    }
    void CheckFromFlag(const char* flag, const char* box) {
        if (!command_.Flag(flag)) return;
        view_.SetChecked(box, true);
        pages_.Toggled(box);
    }
    // The memo gets the file (or stdin, for "-") that the option names, or stdin itself.
    void SetData(const char* option, const char* memo, Decoding decoding = Decoding::Exact) {
        if (std::string(option) == "-") {
            view_.SetText(memo, ReadInput("-", console_.in, decoding));
        } else if (auto source = command_.Value(option)) {
            view_.SetText(memo, ReadInput(*source, console_.in, decoding));
        }
    }

    // The application key for the key field: the option, else the environment, else what start-up
    // read from config.ini (unprotected there). A stored key that does not unprotect for this user
    // would sign every request wrongly, so it ends the run instead.
    void ApplyKey(const char* field) {
        if (auto key = command_.Value("appkey")) {
            console_.err << "warning: a key on the command line stays in the shell's history; "
                            "QMBENCH_APPKEY keeps it out\n";
            view_.SetText(field, Arg(*key, "--appkey"));
        } else if (auto env = console_.environment("QMBENCH_APPKEY"); env && !env->empty()) {
            view_.SetText(field, Arg(*env, "QMBENCH_APPKEY"));
        } else {
            const Text stored = environment::ReadIniValue(pages::kInitSection, u"AppKey",
                                                          std::numeric_limits<size_t>::max());
            if (environment::LooksProtected(stored) &&
                environment::UnprotectText(stored) == stored) {
                throw Failure(
                    "the AppKey of config.ini was protected by another user (or is damaged) and "
                    "cannot be read here; give the key in QMBENCH_APPKEY");
            }
        }
        // A peer may echo the key into a reply or a message: boxes hide it as reports do.
        view_.SetSecret(view_.GetText(field));
    }

    // Fixed noise and id make a request repeatable byte for byte.
    void PinGenerators() {
        if (auto noise = command_.Value("noise")) {
            Text pinned = Arg(*noise, "--noise");
            pages_.newRequestNoise = [pinned] { return pinned; };
        }
        if (auto id = command_.Value("id")) {
            Text pinned = Arg(*id, "--id");
            pages_.newFieldId = [pinned] { return pinned; };
        }
    }

    void Emit(const JsonObject& report) {
        // The compact writer leaves DEL and the C1 controls as they are; a terminal would act on
        // a peer's C1 control, so they are escaped here as the text output escapes them.
        Text json = message::WriteCompactJson(report);
        Text safe;
        safe.reserve(json.size());
        for (char16_t c : json) {
            if (c >= 0x7F && c <= 0x9F) {
                static constexpr char16_t kHex[] = u"0123456789ABCDEF";
                safe += u"\\u00";
                safe += kHex[c >> 4];
                safe += kHex[c & 0xF];
            } else {
                safe += c;
            }
        }
        console_.out << platform::ToUtf8(safe) << '\n';
    }
    void Print(TextView text) { console_.out << ConsoleText(text) << '\n'; }

  private:
    const ParsedCommand& command_;
    Console& console_;
    ConsoleView view_;
    pages::DemoPages pages_;
};

// The exchange page's fields; the data memo is set by the command.
void FillExchangePage(Session& s) {
    s.SetFromOption("address", "edtExeIp");
    s.SetFromOption("appid", "edtappidp");
    s.SetFromOption("version", "edtverp");
    s.SetFromOption("type", "edtTypep");
    s.SetFromOption("url", "edturlp");
    s.SetFromOption("region", "edtregionp");
    s.SetFromOption("deptcode", "edtdeptp");
    s.SetFromOption("method", "edt2");
    s.SetFromOption("noise", "edtNoisep");
    s.CheckFromFlag("use-region", "chk1");
    s.CheckFromFlag("print-preview", "chk2");
    s.ApplyKey("edtappkeyp");
    s.PinGenerators();
}

void FillIndustryPage(Session& s) {
    s.SetFromOption("path", "Edit1");
    s.SetFromOption("appid", "edtappid");
    s.SetFromOption("version", "edtVersion");
    s.SetFromOption("region", "edtRgn");
    s.SetFromOption("deptcode", "edtDept");
    s.SetFromOption("method", "Edit7");
    s.CheckFromFlag("use-region", "CheckBox1");
    s.ApplyKey("edtKey");
    s.PinGenerators();
}

// The part of a page's record after its banner, up to the next banner.
Text Section(TextView record, TextView banner) {
    const size_t at = record.find(banner);
    if (at == TextView::npos) return Text();
    const size_t from = at + banner.size();
    const size_t end = record.find(u"\r\n======", from);
    return Text(record.substr(from, end == TextView::npos ? TextView::npos : end - from));
}

// What a report says of the service call the pages made.
void AddCallRecord(Session& s, JsonObject& report) {
    const auto entries = s.pages().record().Entries();
    const component::HttpExchange* call = LastCall(entries);
    if (call && call->statusLine.empty()) call = nullptr;  // no answer came: null
    report.Set(u"status",
               call ? Str(MaskKey(platform::FromUtf8Lossy(call->statusLine), s.view().Secret()))
                    : JsonValue());
    report.Set(u"milliseconds", call && call->finished
                                    ? JsonValue::Int(call->finished->count() / 1000)
                                    : JsonValue());
}

// Ends a report: the reply, its result and its decoded form, or the error that stopped the run.
int FinishReport(Session& s, JsonObject& report, const std::optional<Text>& reply, TextView key,
                 int status) {
    const std::optional<Text> result = reply ? ResultOf(*reply) : std::nullopt;
    report.Set(u"result", OptionalStr(result));
    report.Set(u"reply",
               OptionalStr(reply ? std::optional<Text>(MaskKey(*reply, key)) : std::nullopt));
    report.Set(u"decoded", reply ? DecodedValue(*reply, key) : JsonValue());
    // A box shown on the way is what stopped the run or its decoding.
    const Text& box = s.view().LastBox();
    report.Set(u"error", box.empty() ? JsonValue() : Str(MaskKey(box, key)));
    if (s.command().json) s.Emit(report);
    return status;
}

int Heartbeat(Session& s) {
    const Text address = s.command().Value("address")
                             ? Arg(*s.command().Value("address"), "--address")
                             : s.text("edtExeIp");
    component::HttpOptions options;
    options.connectTimeout =
        std::chrono::seconds(pages::ReadBenchSetting(pages::kConnectTimeoutSeconds));
    options.readTimeout = std::chrono::seconds(pages::ReadBenchSetting(pages::kReadTimeoutSeconds));
    JsonObject report;
    report.Set(u"command", Str(u"heartbeat"));
    report.Set(u"address", Str(platform::Trim(address)));
    int status = kSucceeded;
    Text error;
    {
        component::HttpClient client(options, nullptr, &s.pages().record());
        try {
            component::CheckHeartbeat(client, platform::Trim(address));
        } catch (const BenchError& e) {
            error = pages::DemoPages::ErrorBoxText(e.message(), e.detail());
            status = kFailed;
        }
    }
    const auto entries = s.pages().record().Entries();
    const auto* beat =
        entries.empty() ? nullptr : std::get_if<component::HttpExchange>(&entries[0]->what);
    // null where no answer came (a refused connection)
    const bool answered = beat && !beat->statusLine.empty();
    report.Set(u"status", answered ? Str(platform::FromUtf8Lossy(beat->statusLine)) : JsonValue());
    report.Set(u"milliseconds", answered && beat->finished
                                    ? JsonValue::Int(beat->finished->count() / 1000)
                                    : JsonValue());
    report.Set(u"error", error.empty() ? JsonValue() : Str(error));
    if (!error.empty()) s.view().Error(error);
    if (s.command().json) {
        s.Emit(report);
    } else if (status == kSucceeded) {
        s.Print(u"alive: " + platform::Trim(address));
    }
    return status;
}

int Init(Session& s) {
    FillExchangePage(s);
    const Text key = s.text("edtappkeyp");
    JsonObject report;
    report.Set(u"command", Str(u"init"));
    report.Set(u"address", Str(platform::Trim(s.text("edtExeIp")) + u"/extend"));
    const bool sent = s.Click("btn3");
    const Text record = s.text("mmoInit");
    // null where the run did not get so far (a failed heartbeat shows nothing)
    constexpr TextView kFieldsBanner = u"======以下是调用EXE参数=====\r\n";
    constexpr TextView kRequestBanner = u"======以下是初始化参数=====\r\n";
    report.Set(u"fields", record.find(kFieldsBanner) == Text::npos
                              ? JsonValue()
                              : JsonValue(FieldsObject(Section(record, kFieldsBanner), key)));
    report.Set(u"request", record.find(kRequestBanner) == Text::npos
                               ? JsonValue()
                               : Str(MaskKey(Section(record, kRequestBanner), key)));
    AddCallRecord(s, report);
    if (!sent) return FinishReport(s, report, std::nullopt, key, kFailed);
    const Text reply = s.text("Memo10");
    if (!s.command().json) s.Print(MaskKey(reply, key));
    return FinishReport(s, report, reply, key, StatusOfResult(ResultOf(reply)));
}

int Call(Session& s) {
    FillExchangePage(s);
    s.SetData("data", "mmodatap");
    const Text key = s.text("edtappkeyp");
    JsonObject report;
    report.Set(u"command", Str(u"call"));
    report.Set(u"address", Str(platform::Trim(s.text("edtExeIp")) + u"/extend"));
    // null until the run gets that far
    for (const char16_t* member : {u"request", u"fields", u"status", u"milliseconds"}) {
        report.Set(member, JsonValue());
    }
    if (!s.Click("Button19")) return FinishReport(s, report, std::nullopt, key, kFailed);
    report.Set(u"request", Str(MaskKey(s.text("mmodatamp"), key)));
    const bool sent = s.Click("btn5");
    const Text fields = s.text("mmoRequest");
    if (!fields.empty()) report.Set(u"fields", JsonValue(FieldsObject(fields, key)));
    AddCallRecord(s, report);
    if (!sent) return FinishReport(s, report, std::nullopt, key, kFailed);
    const Text reply = s.text("mmortnp");
    if (!s.Click("btn6")) return FinishReport(s, report, reply, key, kRefused);
    if (!s.command().json) {
        // The summary of step 3 copies the message raw, so it is rarely JSON; the decoder of the
        // industry page nests the message instead, which lays out cleanly.
        Text shown = s.text("mmo1");
        try {
            shown = message::FormatJsonText(kIndent, message::DecodeReplyData(reply));
        } catch (const std::exception&) {
            // A message that looks like an object but is none: the summary says it as it is.
        }
        s.Print(MaskKey(shown, key));
    }
    return FinishReport(s, report, reply, key, StatusOfResult(ResultOf(reply)));
}

int Library(Session& s) {
    const ParsedCommand& c = s.command();
    if (c.Value("data").has_value() == c.Value("request").has_value()) {
        throw UsageError("give either --data (with --method) or --request");
    }
    if (c.Value("data") && !c.Value("method")) throw UsageError("--data needs --method");
    if (c.Value("request") && c.Value("method")) {
        throw UsageError("--method goes with --data; a --request names its own method");
    }
    FillIndustryPage(s);
    const Text key = s.text("edtKey");
    JsonObject report;
    report.Set(u"command", Str(u"library"));
    report.Set(u"path", Str(s.text("Edit1")));
    report.Set(u"request", JsonValue());  // null until the run gets that far
    report.Set(u"milliseconds", JsonValue());
    if (c.Value("data")) {
        s.SetData("data", "Memo11");
        if (!s.Click("Button8")) return FinishReport(s, report, std::nullopt, key, kFailed);
    } else {
        s.SetData("request", "Memo12");
    }
    if (!s.Click("Button23")) return FinishReport(s, report, std::nullopt, key, kFailed);
    report.Set(u"request", Str(MaskKey(s.text("Memo1"), key)));
    const bool called = s.Click("Button1");
    const auto entries = s.pages().record().Entries();
    const component::LibraryCall* call = LastLibraryCall(entries);
    report.Set(u"milliseconds", call ? JsonValue::Int(call->duration.count() / 1000) : JsonValue());
    if (!called) return FinishReport(s, report, std::nullopt, key, kFailed);
    const Text reply = s.text("mmOut");
    if (!s.Click("Button3")) return FinishReport(s, report, reply, key, kRefused);
    if (!c.json) s.Print(MaskKey(message::FormatJsonText(kIndent, s.text("mmOut")), key));
    return FinishReport(s, report, reply, key, StatusOfResult(ResultOf(reply)));
}

int Sign(Session& s) {
    FillExchangePage(s);
    s.SetData("data", "mmodatap");
    if (!s.Click("Button19")) {
        if (s.command().json) {
            JsonObject report;
            report.Set(u"command", Str(u"sign"));
            report.Set(u"signString", JsonValue());
            report.Set(u"sign", JsonValue());
            report.Set(u"error", Str(MaskKey(s.view().LastBox(), s.text("edtappkeyp"))));
            s.Emit(report);
        }
        return kFailed;
    }
    std::optional<JsonObject> envelope = message::ParseJsonObject(s.text("mmodatamp"));
    const JsonObject& params = envelope->Find(u"params")->AsObject();
    const Text key = s.text("edtappkeyp");
    const bool showKey = s.command().Flag("show-key");
    const Text signString = message::SignString(
        s.text("edtregionp"), s.text("edtdeptp"), s.text("edtappidp"), params.ReadText(u"data"),
        params.ReadText(u"noise"), showKey ? key : Text(u"***"), s.text("edtverp"));
    // The data may carry the key too (an init configuration), Base64 inside: masked there as well.
    const Text shown = showKey ? signString : MaskKey(signString, key);
    const Text sign = params.ReadText(u"sign");
    if (s.command().json) {
        JsonObject report;
        report.Set(u"command", Str(u"sign"));
        report.Set(u"signString", Str(shown));
        report.Set(u"sign", Str(sign));
        s.Emit(report);
    } else {
        s.Print(shown);
        s.Print(sign);
    }
    return kSucceeded;
}

// The decoders and tools: stdin into the handler's source memo, its target memo printed.
int Tool(Session& s) {
    struct Step {
        const char* command;
        const char* source;
        const char* button;
        const char* target;
    };
    static const Step steps[] = {
        {"decode-reply", "mmOut", "Button3", "mmOut"},
        {"decode-data", "mmortnp", "btn6", "mmo1"},
        {"decode-ret", "Memo4", "Button11", "Memo5"},
        {"decode-ret --plain", "Memo8", "Button15", "Memo9"},
        {"format", "mmodatamp", "Button20", "mmodatamp"},
        {"md5", "RichEdit1", "Button22", "RichEdit2"},
    };
    std::string name = s.command().command->name;
    if (s.command().Flag("plain")) name += " --plain";
    for (const Step& step : steps) {
        if (name != step.command) continue;
        // The digest is over the text's bytes; the decoders only show theirs.
        s.SetData("-", step.source, name == "md5" ? Decoding::Exact : Decoding::Lossy);
        const bool worked = s.Click(step.button);
        const Text output = s.text(step.target);
        if (s.command().json) {
            JsonObject report;
            report.Set(u"command", Str(platform::U(s.command().command->name)));
            report.Set(u"output", worked ? Str(output) : JsonValue());
            if (!worked) report.Set(u"error", Str(s.view().LastBox()));
            s.Emit(report);
            return worked ? kSucceeded : kRefused;
        }
        if (!worked) return kRefused;
        s.Print(output);
        return kSucceeded;
    }
    throw std::logic_error("no step for " + name);
}

int RunCommand(const std::vector<std::string>& args, Console& console) {
    try {
        const ParsedCommand command = ParseCommandLine(args);
        if (command.help) {
            console.out << (command.command ? CommandHelp(*command.command) : UsageText());
            return kSucceeded;
        }
        // Opened for appending only: each write lands whole at the end of the file as it is then,
        // also on Windows, where the C runtime's append is a seek and then a write.
        std::optional<platform::AppendFile> record;
        if (command.record) {
            try {
                record = platform::AppendFile::OpenOrCreate(Arg(*command.record, "--record"));
            } catch (const BenchError&) {
                throw UsageError("cannot append to '" + *command.record + "'");
            }
        }
        Session session(command, console);
        const std::string name = command.command->name;
        int status = kFailed;
        try {
            status = name == "heartbeat" ? Heartbeat(session)
                     : name == "init"    ? Init(session)
                     : name == "call"    ? Call(session)
                     : name == "library" ? Library(session)
                     : name == "sign"    ? Sign(session)
                                         : Tool(session);
        } catch (const Failure& e) {
            console.err << "error: " << e.what() << '\n';
            status = kFailed;
            if (command.json) {
                JsonObject report;
                report.Set(u"command", Str(platform::U(name.c_str())));
                report.Set(u"error", Str(platform::FromUtf8Lossy(e.what())));
                session.Emit(report);
            }
        }
        // The record keeps what went out even when the run stopped half-way. What was printed goes
        // first: a record kept on the same file (/dev/stdout) would otherwise be overwritten.
        console.out.flush();
        if (record) {
            const Text key = session.text(name == "library" ? "edtKey" : "edtappkeyp");
            // All lines in one write: runs appending to the same file at once then never
            // interleave within a line.
            std::ostringstream lines;
            WriteRecord(session.pages().record(), key, lines);
            try {
                record->Append(lines.str());
            } catch (const BenchError&) {
                console.err << "qmbench-cli: cannot write to '" << *command.record << "'\n";
                status = kFailed;
            }
        }
        return status;
    } catch (const UsageError& e) {
        console.err << "qmbench-cli: " << e.what()
                    << "\n(qmbench-cli COMMAND --help shows a command's options)\n";
        return kFailed;
    }
}

}  // namespace

bool Interrupt() {
    std::lock_guard lock(g_interruptMutex);
    if (g_interrupted || !g_acting) return false;
    g_interrupted = true;
    g_acting->CancelSoon();
    return true;
}

int Run(const std::vector<std::string>& args, Console& console) {
    int status = RunCommand(args, console);
    // Output that did not arrive (stdout closed, a full disk, a reader gone) is no success.
    console.out.flush();
    if (!console.out) {
        console.err << "qmbench-cli: cannot write the output\n";
        status = kFailed;
    }
    return status;
}

}  // namespace cli
