/*
 * Checks how recorded exchanges are bounded, reported and turned into text. Http() builds entries
 * with bodies of chosen sizes, ExchangeLog keeps or cuts them under its limits, and the tests read
 * them back newest first. The later tests check the one-line log form, which must not leak keys or
 * break lines, and the decoding of bodies by charset.
 */
#include <gtest/gtest.h>

#include <thread>
#include <variant>

#include "access/ExchangeRecord.h"
#include "platform/Utf.h"

using component::ExchangeEntry;
using component::ExchangeLog;
using component::HttpExchange;
using component::LibraryCall;

namespace {

// Full size and byte count agree here, so a body that later reads as partial was cut by the log.
HttpExchange Http(size_t requestBody, size_t responseBody, const std::string& tag = "") {
    HttpExchange e;
    e.step = component::kCallStep;
    e.method = "POST";
    e.address = "http://127.0.0.1:13526/extend" + tag;
    e.requestHead = "POST /extend HTTP/1.0\r\n\r\n";
    e.requestBody = {Bytes(requestBody, 'q'), requestBody};
    e.statusLine = "HTTP/1.0 200 OK";
    e.responseHead = "HTTP/1.0 200 OK\r\n\r\n";
    e.responseBody = {Bytes(responseBody, 'r'), responseBody};
    return e;
}

const HttpExchange& AsHttp(const ExchangeEntry& entry) {
    return std::get<HttpExchange>(entry.what);
}

}  // namespace

TEST(ExchangeLog, KeepsTheNewestWithinCountAndSize) {
    ExchangeLog::Limits limits;
    limits.entries = 3;
    limits.bodyBytes = 900;
    limits.partialAbove = 400;
    limits.partialKeep = 100;
    ExchangeLog log(limits);
    struct Step {
        const char* what;
        size_t request, response;
        std::vector<uint64_t> ids;  // newest first after the step
        uint64_t bodyBytes;
    } steps[] = {
        {"small", 10, 20, {1}, 30},
        {"at the partial limit, kept whole", 0, 400, {2, 1}, 430},
        {"third", 5, 5, {3, 2, 1}, 440},
        {"a fourth drops the oldest", 1, 1, {4, 3, 2}, 412},
        {"over the partial limit, kept in part", 401, 0, {5, 4, 3}, 112},
        {"two large bodies push the older out", 400, 400, {6, 5}, 900},
    };
    // The last three steps show the order of the rules. Step 4 drops entry 1: 440 - 30 + 2 = 412.
    // Step 5 cuts 401 bytes to 100 before counting and drops entry 2: 412 - 400 + 100 = 112. Step
    // 6 adds 800 to reach 912; dropping entry 3 (10 bytes) meets the count but leaves 902, so
    // entry 4 (2 bytes) goes too, and exactly 900 is allowed.
    for (const auto& step : steps) {
        log.Record(Http(step.request, step.response));
        std::vector<uint64_t> ids;
        for (const auto& entry : log.Entries()) ids.push_back(entry->id);
        EXPECT_EQ(ids, step.ids) << step.what;
        EXPECT_EQ(log.BodyBytes(), step.bodyBytes) << step.what;
    }
    // Index 1 is entry 5, the one cut in part, because entries come newest first.
    const HttpExchange& partial = AsHttp(*log.Entries().at(1));
    EXPECT_EQ(partial.requestBody.bytes, Bytes(100, 'q'));
    EXPECT_EQ(partial.requestBody.fullSize, 401u);
    EXPECT_TRUE(partial.requestBody.Partial());
    EXPECT_FALSE(AsHttp(*log.Entries().at(0)).responseBody.Partial());
}

TEST(ExchangeLog, DefaultLimitsAreTwoHundredEntriesAndSixtyFourMebibytes) {
    ExchangeLog log;
    for (int i = 0; i < 201; ++i) log.Record(Http(0, 1));
    EXPECT_EQ(log.Entries().size(), 200u);
    // Entry 1 was pushed out by the 201st, so the oldest left is 2.
    EXPECT_EQ(log.Entries().back()->id, 2u);
    // 16 MiB stays whole; a byte more is cut to its first MiB.
    log.Clear();
    log.Record(Http(0, 16u << 20));
    log.Record(Http(0, (16u << 20) + 1));
    EXPECT_EQ(AsHttp(*log.Entries().at(1)).responseBody.bytes.size(), 16u << 20);
    EXPECT_EQ(AsHttp(*log.Entries().at(0)).responseBody.bytes.size(), 1u << 20);
    EXPECT_EQ(AsHttp(*log.Entries().at(0)).responseBody.fullSize, (16u << 20) + 1);
    // The log starts at 16 + 1 = 17 MiB. The third new body makes 65 and pushes out the old 16 MiB
    // one, leaving 49; the fourth makes 65 again and pushes out the 1 MiB one, leaving exactly 64.
    for (int i = 0; i < 4; ++i) log.Record(Http(0, 16u << 20));
    // Four whole bodies of 16 MiB fill the budget; the fifth pushes out the oldest ones.
    EXPECT_LE(log.BodyBytes(), 64u << 20);
    EXPECT_EQ(log.Entries().size(), 4u);
}

TEST(ExchangeLog, PeersThatAnswerWithHugeHeadsDoNotFillTheMemory) {
    // A day of calls to a peer whose every answer has a head of 1 MiB (what the client reads), or
    // is broken and keeps its first MiB: the record holds a bounded share of them, newest first.
    ExchangeLog log;
    for (int i = 0; i < 60; ++i) {
        HttpExchange e = Http(10, 10);
        e.responseHead = Bytes(1u << 20, 'h');
        log.Record(std::move(e));
    }
    uint64_t heads = 0;
    for (const auto& entry : log.Entries()) heads += AsHttp(*entry).responseHead.size();
    // Heads have a budget of their own: at 1 MiB each, at most 16 of the 60 entries can remain,
    // although count and body size would allow them all.
    EXPECT_LE(heads, 16u << 20);
    EXPECT_EQ(log.Entries().front()->id, 60u);
    // Ordinary heads never reach that budget: the count decides.
    log.Clear();
    for (int i = 0; i < 201; ++i) log.Record(Http(0, 1));
    EXPECT_EQ(log.Entries().size(), 200u);
}

TEST(ExchangeLog, LibraryTextsCountAndAreCutLikeBodies) {
    ExchangeLog::Limits limits;
    // These limits are in bytes, and a UTF-16 unit takes two: 50 characters are 100 bytes and stay
    // whole, while 51 are over the limit and keep 20 bytes.
    limits.partialAbove = 100;
    limits.partialKeep = 20;
    ExchangeLog log(limits);
    LibraryCall call;
    call.path = u"/opt/lib/libVantrel.so";
    call.exportName = u"CallVantrel";
    call.request = Text(51, u'a');  // 102 bytes: cut to 10 characters
    call.reply = Text(50, u'b');
    log.Record(call);
    const auto& kept = std::get<LibraryCall>(log.Entries().at(0)->what);
    EXPECT_EQ(kept.request, Text(10, u'a'));
    EXPECT_EQ(kept.requestChars, 51u);
    EXPECT_EQ(kept.reply, Text(50, u'b'));
    EXPECT_EQ(kept.replyChars, 50u);
    // The 20 bytes kept of the request plus 100 of the reply; the cut part is not counted.
    EXPECT_EQ(log.BodyBytes(), 120u);
}

TEST(ExchangeLog, ObserverSeesEachEntryAndRecordingIsThreadSafe) {
    ExchangeLog log;
    // Atomic because the observer can run on several recording threads at once.
    std::atomic<int> seen{0};
    log.SetObserver([&](const ExchangeEntry& entry) {
        EXPECT_FALSE(log.Entries().empty());  // the lock is not held
        EXPECT_GT(entry.id, 0u);
        ++seen;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) log.Record(Http(10, 10));
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen.load(), 400);
    EXPECT_EQ(log.Entries().size(), 200u);
    // 400 records from four threads end at id 400, so no id was lost or given twice, although only
    // 200 entries are kept.
    EXPECT_EQ(log.Entries().front()->id, 400u);
}

TEST(ExchangeLogLine, OneLineWithoutBodiesQueriesOrKeys) {
    // The key is planted in the address, the request body and the reply, so the search at the end
    // covers each way it could leak.
    HttpExchange http = Http(0, 0, "?appkey=K-secret");
    http.time = {2026, 12, 16, 2, 5, 9, 31};
    http.requestBody = {"id=1&appkey=K-secret", 20};
    http.responseBody = {"K-secret reply", 14};
    // The control character shows as "?" in the status line but as a space in the outcome. The
    // byte counts include heads: 25 + 20 = 45 sent and 19 + 14 = 33 received.
    http.statusLine = "HTTP/1.0 500 Bad\x01line";
    http.finished = std::chrono::microseconds(12345);
    http.outcome = u"HTTP/1.0 500 Bad\u0001line";
    const std::string line = platform::ToUtf8(component::ExchangeLogLine({7, http}));
    EXPECT_EQ(line,
              "02:05:09.031 调用 POST http://127.0.0.1:13526/extend | HTTP/1.0 500 Bad?line | "
              "sent 45 B, received 33 B | 12.3 ms | HTTP/1.0 500 Bad line");
    EXPECT_EQ(line.find("K-secret"), std::string::npos);

    LibraryCall call;
    call.time = {2026, 12, 16, 14, 0, 0, 5};
    call.path = u"/opt/lib/libVantrel.so";
    call.exportName = u"CallVantrel";
    // Only the counts are set, not the texts: the line reports these fields, so a text cut by the
    // log would still show its full length.
    call.requestChars = 120;
    call.replyChars = 80;
    call.duration = std::chrono::microseconds(2500);
    call.outcome = u"DLL调用出现异常";
    EXPECT_EQ(platform::ToUtf8(component::ExchangeLogLine({8, call})),
              "14:00:00.005 库调用 CallVantrel /opt/lib/libVantrel.so | request 120 chars, reply "
              "80 chars | 2.5 ms | DLL调用出现异常");

    // A file name may hold a line break, and an export name is typed or pasted: the day's log
    // still gets one line.
    call.path = u"/tmp/a\nb\r\n.so";
    // Each control character becomes one space, so the trailing line break plus the separator give
    // two spaces after the name. The cleared outcome below is shown as "ok".
    call.exportName = u"Call\tVantrel\n";
    call.outcome.clear();
    EXPECT_EQ(platform::ToUtf8(component::ExchangeLogLine({9, call})),
              "14:00:00.005 库调用 Call Vantrel  /tmp/a b  .so | request 120 chars, reply 80 "
              "chars | 2.5 ms | ok");
}

// A peer's status line (and the outcome that repeats it) may run for megabytes: the day's log and
// the record page's list keep the first 1,024 characters of each.
TEST(ExchangeLogLine, APeersLongStatusLineIsCut) {
    HttpExchange http = Http(0, 0, "");
    http.statusLine = "HTTP/1.1 500 " + std::string(900'000, 'X');
    http.outcome = platform::FromUtf8Lossy(http.statusLine);
    const std::string line = platform::ToUtf8(component::ExchangeLogLine({1, http}));
    // Two cut texts of 1,024 characters make 2,048, which leaves about 250 for the rest of the
    // line; "..." marks the cut.
    EXPECT_LT(line.size(), 2'300u);
    EXPECT_NE(line.find("HTTP/1.1 500 XXX"), std::string::npos);
    EXPECT_NE(line.find("X... |"), std::string::npos);
}

TEST(ExchangeRecord, BodiesReadInTheRecordedCharset) {
    // The same character is reached from UTF-8 and CP936 bytes, and an unknown charset name gives
    // the same result for E9 as ISO-8859-1 instead of failing.
    struct Case {
        std::string bytes, charset;
        Text text;
    } cases[] = {
        {"\xE6\xB5\x8B", "UTF-8", u"测"},
        {"\xB2\xE2", "CP936", u"测"},
        {"\xE9", "ISO-8859-1", u"é"},
        {"\xE9", "x-unknown", u"é"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(component::BodyText({c.bytes, c.bytes.size()}, c.charset), c.text) << c.charset;
    }
}
