// The message layer's hot paths beside their peers, on the same input in the same run. The
// program ends with one "speedup" line per pair (peer time / our time) and one "throughput" line
// per measure (UTF-8 size of the input / time).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "BestTimeReporter.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "message/Formatter.h"
#include "message/Reply.h"
#include "platform/Utf.h"

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// A reply-like object of about the given size: objects, arrays, numbers, escapes, Chinese text.
Text MakeEnvelopeText(std::size_t size) {
    Text out = u"{\"code\":0,\"msg\":\"\u6210\u529F\",\"items\":[";
    std::mt19937 rng(7);
    for (int i = 0; out.size() < size - 200; ++i) {
        if (i > 0) out += u',';
        out += u"{\"id\":" + platform::U(std::to_string(rng()).c_str());
        out += u",\"name\":\"\u5F20\u4E09 \\\"No." + platform::U(std::to_string(i).c_str()) +
               u"\\\"\"";
        out += u",\"price\":" + platform::U(std::to_string(rng() % 100000 / 100.0).c_str());
        out +=
            u",\"ratio\":-1.25e-3,\"tags\":[\"\u836F\u54C1\",\"line\\nbreak\",\"tab\\tx\",\"path\\/"
            u"a\\\\b\"]";
        out +=
            u",\"ok\":true,\"note\":null,\"nested\":{\"level\":{\"deep\":[1,2,3,{\"k\":\"v\"}]}}}";
    }
    out += u"],\"total\":12345678901234}";
    return out;
}

// A reply envelope whose data holds a Base64 message that is itself a JSON object; or, when
// plain, the same text with its quotes and backslashes swapped for characters that need no
// escape and an "x" for its first brace, so that it is written as one string and not read as
// JSON.
Text MakeReplyEnvelope(std::size_t size, bool plain = false) {
    Text message = MakeEnvelopeText(size * 9 / 16);
    if (plain) {
        for (char16_t& c : message) {
            if (c == u'"') c = u'\'';
            if (c == u'\\') c = u'/';
        }
        message.front() = u'x';  // no longer an object's opening brace
    }
    const Text data = u"{\"result\":0,\"message\":\"" + message::EncodeBase64Text(message) + u"\"}";
    return u"{\"code\":\"0\",\"data\":\"" + message::EncodeBase64Text(data) + u"\",\"ts\":1}";
}

struct Inputs {
    Text envelope = MakeEnvelopeText(kMiB);
    std::string envelopeUtf8 = platform::ToUtf8(envelope);
    Bytes bytes;
    Bytes bytesBase64;
    Text signText;  // a sign string over 1 MiB of Base64 data: ASCII, as signs are
    std::string signUtf8;
    Text plainText;   // for EncodeBase64Text: the envelope text
    Text base64Text;  // 1 MiB of Base64 with line breaks every 76 characters
    Text reply = MakeReplyEnvelope(kMiB);
    Text replyWithPlainMessage = MakeReplyEnvelope(kMiB, true);

    Inputs() {
        std::mt19937 rng(11);
        bytes.resize(kMiB);
        for (auto& b : bytes) b = static_cast<char>(rng());
        bytesBase64 = message::EncodeBase64(bytes);
        signText = u"appid=app&data=" +
                   message::EncodeBase64Text(envelope.substr(0, kMiB * 3 / 4 - 40)) +
                   u"&noise=73895050709031&key=K&version=1.0";
        signUtf8 = platform::ToUtf8(signText);
        plainText = envelope;
        const Text flat = message::EncodeBase64Text(Text(envelope.substr(0, kMiB / 2)));
        for (std::size_t i = 0; i < flat.size(); i += 76)
            base64Text += flat.substr(i, 76) + u"\r\n";
    }
};

const Inputs& In() {
    static const Inputs inputs;
    return inputs;
}

void BM_CompactJson_Ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(message::CompactJson(In().envelope));
}
void BM_CompactJson_RapidJSON(benchmark::State& state) {
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(In().envelopeUtf8.c_str(), In().envelopeUtf8.size());
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
}

void BM_CompactJson_simdjson(benchmark::State& state) {
    const simdjson::padded_string input(In().envelopeUtf8);
    simdjson::dom::parser parser;  // reused, as simdjson is meant to be used
    for (auto _ : state) {
        simdjson::dom::element doc = parser.parse(input);
        std::string out = simdjson::minify(doc);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Base64Encode_Ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(message::EncodeBase64(In().bytes));
}
void BM_Base64Encode_OpenSSL(benchmark::State& state) {
    for (auto _ : state) {
        std::string out((In().bytes.size() + 2) / 3 * 4 + 1, '\0');
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(In().bytes.data()),
                        static_cast<int>(In().bytes.size()));
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Base64Decode_Ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(message::DecodeBase64(In().bytesBase64));
}
void BM_Base64Decode_OpenSSL(benchmark::State& state) {
    for (auto _ : state) {
        std::string out(In().bytesBase64.size() / 4 * 3, '\0');
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(In().bytesBase64.data()),
                        static_cast<int>(In().bytesBase64.size()));
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Md5Hex_Ours(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(message::Md5Hex(In().signText));
}
void BM_Md5Hex_OpenSSL(benchmark::State& state) {
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_Digest(In().signUtf8.data(), In().signUtf8.size(), digest, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(digest);
    }
}

void BM_EncodeBase64Text(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(message::EncodeBase64Text(In().plainText));
}
void BM_DecodeBase64Text(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(message::DecodeBase64Text(In().base64Text));
}
void BM_DecodeReplyData(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(message::DecodeReplyData(In().reply));
}
// Only the two Base64 decodes that DecodeReplyData cannot do without (the envelope's data, then
// the data's message), on the same reply: what its figure against DecodeBase64Text can reach.
void BM_DecodeReplyData_Base64Only(benchmark::State& state) {
    static const Text data = [] {
        const Text& reply = In().reply;
        const std::size_t from = reply.find(u"\"data\":\"") + 8;
        return Text(reply.substr(from, reply.find(u'"', from) - from));
    }();
    static const Text message = [] {
        const Text decoded = message::DecodeBase64Text(data);
        const std::size_t from = decoded.find(u"\"message\":\"") + 11;
        return Text(decoded.substr(from, decoded.find(u'"', from) - from));
    }();
    for (auto _ : state) {
        benchmark::DoNotOptimize(message::DecodeBase64Text(data));
        benchmark::DoNotOptimize(message::DecodeBase64Text(message));
    }
}
// The same reply with a message of the same size that is not JSON: everything DecodeReplyData
// does but laying the message out.
void BM_DecodeReplyData_PlainMessage(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(message::DecodeReplyData(In().replyWithPlainMessage));
    }
}
// The exchange page's decode button: the data text, then its summary.
void BM_DecodeReplySummary(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(message::DecodeReplySummary(message::DecodeDataText(In().reply)));
    }
}
void BM_FormatJsonText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(message::FormatJsonText(u"   ", In().envelope));
}

BENCHMARK(BM_CompactJson_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_CompactJson_RapidJSON)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_CompactJson_simdjson)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_Base64Encode_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_Base64Encode_OpenSSL)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_Base64Decode_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_Base64Decode_OpenSSL)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_Md5Hex_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_Md5Hex_OpenSSL)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_EncodeBase64Text)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_DecodeBase64Text)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_DecodeReplyData)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_DecodeReplyData_Base64Only)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_DecodeReplyData_PlainMessage)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_DecodeReplySummary)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(BM_FormatJsonText)->Unit(benchmark::kMicrosecond)->Repetitions(7);

// The script user's decode of the same reply, timed inside Node (processor seconds per decode,
// best of the repetitions); nothing when Node is not there.
std::optional<double> NodeDecodeSeconds(int repetitions) {
    char path[] = "/tmp/bench-reply-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return std::nullopt;
    close(fd);
    {
        std::ofstream file(path, std::ios::binary);
        file << platform::ToUtf8(In().reply);
    }
    const std::string command = std::string("node '") + BENCH_NODE_PEER_SCRIPT + "' '" + path +
                                "' " + std::to_string(repetitions) + " 2>/dev/null";
    std::optional<double> seconds;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        double value = 0;
        if (std::fscanf(pipe, "%lf", &value) == 1 && value > 0) seconds = value;
        if (pclose(pipe) != 0) seconds.reset();
    }
    std::remove(path);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    // Repetitions of a measure and of its peer are interleaved, so a burst of load from other
    // programs falls on both rather than on one of them.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    In();  // inputs are built before any timing
    BestTimeReporter reporter(BestTimeReporter::Clock::Processor);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::optional<double> nodeSeconds;
    if (reporter.best.count("BM_DecodeReplyData")) nodeSeconds = NodeDecodeSeconds(7);

    // The console reporter leaves a colour reset without a line end: start the figures on a line
    // of their own so they can be picked out by their first word.
    std::fflush(stdout);
    std::printf("\n");
    const auto& s = reporter.best;
    auto speedup = [&](const char* label, const std::string& ours, const std::string& peer) {
        if (s.count(ours) && s.count(peer)) {
            std::printf("speedup %s: %.2f\n", label, s.at(peer) / s.at(ours));
        }
    };
    auto throughput = [&](const char* label, const std::string& name, TextView input) {
        if (s.count(name)) {
            const double megabytes = static_cast<double>(platform::ToUtf8(input).size()) / 1e6;
            std::printf("throughput %s: %.0f MB/s\n", label, megabytes / s.at(name));
        }
    };
    // Time per input byte of one measure over that of another, each on its own input. A
    // "ceiling" line gives what a figure could reach if only the named part of the work cost.
    auto perByteLine = [&](const char* word, const char* label, const std::string& ours,
                           TextView ourInput, const std::string& other, TextView otherInput) {
        if (s.count(ours) && s.count(other)) {
            const double ourBytes = static_cast<double>(platform::ToUtf8(ourInput).size());
            const double otherBytes = static_cast<double>(platform::ToUtf8(otherInput).size());
            std::printf("%s %s: %.2f\n", word, label,
                        (s.at(other) / otherBytes) / (s.at(ours) / ourBytes));
        }
    };
    auto perByte = [&](const char* label, const std::string& ours, TextView ourInput,
                       const std::string& other, TextView otherInput) {
        perByteLine("speedup", label, ours, ourInput, other, otherInput);
    };
    speedup("CompactJson vs RapidJSON", "BM_CompactJson_Ours", "BM_CompactJson_RapidJSON");
    speedup("CompactJson vs simdjson", "BM_CompactJson_Ours", "BM_CompactJson_simdjson");
    perByte("DecodeReplyData vs DecodeBase64Text", "BM_DecodeReplyData", In().reply,
            "BM_DecodeBase64Text", In().base64Text);
    perByteLine("ceiling", "DecodeReplyData vs DecodeBase64Text (its two Base64 decodes alone)",
                "BM_DecodeReplyData_Base64Only", In().reply, "BM_DecodeBase64Text",
                In().base64Text);
    perByteLine("ceiling", "DecodeReplyData vs DecodeBase64Text (all but the message's JSON)",
                "BM_DecodeReplyData_PlainMessage", In().replyWithPlainMessage,
                "BM_DecodeBase64Text", In().base64Text);
    perByte("DecodeReplySummary vs DecodeBase64Text", "BM_DecodeReplySummary", In().reply,
            "BM_DecodeBase64Text", In().base64Text);
    if (nodeSeconds && s.count("BM_DecodeReplyData")) {
        std::printf("speedup DecodeReplyData vs Node: %.2f\n",
                    *nodeSeconds / s.at("BM_DecodeReplyData"));
    }
    speedup("Base64Encode vs OpenSSL", "BM_Base64Encode_Ours", "BM_Base64Encode_OpenSSL");
    speedup("Base64Decode vs OpenSSL", "BM_Base64Decode_Ours", "BM_Base64Decode_OpenSSL");
    speedup("Md5Hex vs OpenSSL", "BM_Md5Hex_Ours", "BM_Md5Hex_OpenSSL");
    throughput("EncodeBase64Text", "BM_EncodeBase64Text", In().plainText);
    throughput("DecodeBase64Text", "BM_DecodeBase64Text", In().base64Text);
    throughput("DecodeReplyData", "BM_DecodeReplyData", In().reply);
    throughput("DecodeReplySummary", "BM_DecodeReplySummary", In().reply);
    throughput("FormatJsonText", "BM_FormatJsonText", In().envelope);
    return 0;
}
