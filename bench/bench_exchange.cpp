// The exchange a user waits for on every page: a heartbeat, then a call carrying a 1 MiB payload,
// each action with a client of its own. Ours (Beast) against libcurl doing the same two POSTs in
// the same process against the same reference service. The service answers the call at once
// ("2002": the named library is not there), so the figure is the exchange, not the library.
// The program ends with "speedup exchange vs libcurl: N" (libcurl's time / ours).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BestTimeReporter.h"
#include "access/ComponentService.h"
#include "launcher/ServiceProcess.h"
#include "platform/Ansi.h"
#include "platform/Utf.h"

namespace {

// The reference service on a free port for the life of the program, with no library: the call
// is answered at once. One log line per request would only add equal noise to both sides.
class Service {
  public:
    Service() : process_(REFERENCE_SERVICE_PATH, "", Quiet()) {}
    std::string base() const { return process_.BaseAddress(); }

  private:
    static ServiceOptions Quiet() {
        ServiceOptions options;
        options.logFile = "/dev/null";
        return options;
    }
    ServiceProcess process_;
};

struct Inputs {
    Service service;
    Text base;
    std::vector<Text> fields;
    Inputs() {
        base = platform::FromUtf8Lossy(service.base());
        // A Base64 payload of 1,048,576 characters: its "+", "/" and "=" are the characters
        // the form encoding has to escape.
        static const char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::mt19937 random(42);
        Text payload(1u << 20, u'A');
        for (char16_t& ch : payload) ch = static_cast<char16_t>(alphabet[random() % 64]);
        payload[payload.size() - 1] = u'=';
        fields = {u"id=738000123456", u"func=CallVantrel", u"payload=" + payload,
                  u"dllName=NotInstalled"};
    }
};

Inputs& In() {
    static Inputs inputs;
    return inputs;
}

void BM_Exchange_Ours(benchmark::State& state) {
    const Inputs& in = In();
    const Text call = in.base + u"/extend";
    for (auto _ : state) {
        component::HttpClient client;
        component::CheckHeartbeat(client, in.base);
        component::ServiceReply reply = component::CallComponentService(
            client, call, in.fields, u"application/x-www-form-urlencoded", false);
        if (reply.notice.empty()) state.SkipWithError("unexpected reply");
        benchmark::DoNotOptimize(reply);
    }
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// One POST on the handle; the body as libcurl received it.
std::string CurlPost(CURL* curl, const std::string& url, const std::string& body) {
    std::string received;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    if (curl_easy_perform(curl) != CURLE_OK) throw std::runtime_error("libcurl request failed");
    return received;
}

// The same form body: each line's name and value escaped from their UTF-8 bytes.
std::string CurlForm(CURL* curl, const std::vector<Text>& lines) {
    std::string body;
    for (const Text& line : lines) {
        if (!body.empty()) body += '&';
        const size_t eq = line.find(u'=');
        const std::string name = platform::ToUtf8(TextView(line).substr(0, eq));
        const std::string value = platform::ToUtf8(TextView(line).substr(eq + 1));
        char* n = curl_easy_escape(curl, name.data(), static_cast<int>(name.size()));
        char* v = curl_easy_escape(curl, value.data(), static_cast<int>(value.size()));
        body.append(n).append("=").append(v);
        curl_free(n);
        curl_free(v);
    }
    return body;
}

void BM_Exchange_Libcurl(benchmark::State& state) {
    const Inputs& in = In();
    const std::string base = in.service.base();
    for (auto _ : state) {
        CURL* curl = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
        // The largest upload buffer libcurl allows: its best case for a 1 MiB body.
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
        if (CurlPost(curl, base + "/heart", "jsonp=123456") != "123456(0)") {
            state.SkipWithError("heartbeat failed");
        }
        const Text reply =
            platform::Ansi::Decode(CurlPost(curl, base + "/extend", CurlForm(curl, in.fields)));
        if (component::ReplyStatusMessage(reply).empty()) state.SkipWithError("unexpected reply");
        benchmark::DoNotOptimize(reply);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
}

// Wall time is what the user waits; five short repetitions each, the best one counts, so a
// burst of other work on a shared machine does not decide the figure.
BENCHMARK(BM_Exchange_Ours)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3)
    ->Repetitions(5);
BENCHMARK(BM_Exchange_Libcurl)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.3)
    ->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    In();  // the service runs and the payload exists before any timing
    BestTimeReporter reporter(BestTimeReporter::Clock::Wall);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& s = reporter.best;
    if (s.count("BM_Exchange_Ours") && s.count("BM_Exchange_Libcurl")) {
        std::printf("speedup exchange vs libcurl: %.2f\n",
                    s.at("BM_Exchange_Libcurl") / s.at("BM_Exchange_Ours"));
    }
    curl_global_cleanup();
    return 0;
}
