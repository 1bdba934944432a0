// What the window adds to the work a user waits for.
// 1. A 4 MiB reply envelope in mmortnp decoded by btn6Click into mmo1 (the handler, the memo
//    reads and writes and the repaint), beside the core decode alone (DecodeDataText, then
//    DecodeReplySummary) on the same text:
//    "speedup window-decode vs core-decode: N" (the core's time / the window's), and
//    "ceiling window-decode vs core-decode ...: N", what that figure would be if reading the
//    reply memo and everything but showing the summary cost nothing.
// 2. Start-up to the window shown (controls, FormCreate, first paint) beside a bare window with
//    the same widgets and nothing else:
//    "speedup startup vs bare-window: N" (the bare window's time / ours).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BestTimeReporter.h"
#include "message/EncryptUtil.h"
#include "message/Reply.h"
#include "platform/DataProtection.h"
#include "platform/ModulePath.h"
#include "pages/Form.h"
#include "ui/qt/Dialogs.h"
#include "ui/qt/PageControl.h"
#include "ui/qt/TfrmDemo.h"
#include "ui/qt/UiText.h"

namespace {

class SilentDialogs : public ui::Dialogs {
  public:
    void information(const Text&) override {}
    void error(const Text&) override { ++errors; }
    std::optional<Text> chooseFile() override { return std::nullopt; }
    std::optional<Text> chooseSaveFile() override { return std::nullopt; }
    int errors = 0;
};

// A reply envelope of about 4 MiB: data -> {"result","message"} -> a JSON object of bills.
const Text& Envelope() {
    static const Text envelope = [] {
        Text bills = u"{\"bills\":[";
        for (int i = 0; bills.size() < (9u << 18); ++i) {
            if (i) bills += u",";
            const std::string n = std::to_string(1000000 + i);
            bills += u"{\"billNo\":\"" + Text(n.begin(), n.end()) +
                     u"\",\"payer\":\"经办人\",\"amount\":\"12.50\",\"placeCode\":\"001\"}";
        }
        bills += u"]}";
        const Text data =
            u"{\"result\":\"0\",\"message\":\"" + message::EncodeBase64Text(bills) + u"\"}";
        return u"{\"data\":\"" + message::EncodeBase64Text(data) + u"\"}";
    }();
    return envelope;
}

// Settings and keys of the runs go to a folder of their own.
struct Sandbox {
    Sandbox() {
        const QString path = dir.path() + QStringLiteral("/");
        platform::SetExecutableDirectoryForTesting(ui::FromQString(path));
        platform::SetDataProtectionDirectoryForTesting(ui::FromQString(path + "data"));
    }
    QTemporaryDir dir;
};

void BM_Decode_Window(benchmark::State& state) {
    SilentDialogs dialogs;
    TfrmDemo window(dialogs);
    window.show();
    QCoreApplication::processEvents();
    auto* reply = static_cast<QPlainTextEdit*>(window.control("mmortnp"));
    auto* decode = static_cast<QPushButton*>(window.control("btn6"));
    auto* shown = static_cast<QPlainTextEdit*>(window.control("mmo1"));
    ui::WriteText(reply, Envelope());
    QCoreApplication::processEvents();
    for (auto _ : state) {
        decode->click();
        QCoreApplication::processEvents();
    }
    if (dialogs.errors != 0 ||
        ui::ReadText(shown) !=
            message::DecodeReplySummary(message::DecodeDataText(Envelope()))) {
        state.SkipWithError("btn6Click did not show the summary");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Envelope().size() * 2));
}

void BM_Decode_Core(benchmark::State& state) {
    const Text reply = Envelope();
    for (auto _ : state) {
        Text summary = message::DecodeReplySummary(message::DecodeDataText(reply));
        benchmark::DoNotOptimize(summary);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Envelope().size() * 2));
}

// Only what showing the summary costs: the same text written into mmo1 (the first part at once,
// the rest by the memo's filling), without reading or decoding anything. The core's time over the
// core's plus this one is the most the window-decode figure can reach with this memo.
void BM_Decode_MemoWrite(benchmark::State& state) {
    SilentDialogs dialogs;
    TfrmDemo window(dialogs);
    window.show();
    QCoreApplication::processEvents();
    auto* shown = static_cast<QPlainTextEdit*>(window.control("mmo1"));
    const Text summary = message::DecodeReplySummary(message::DecodeDataText(Envelope()));
    for (auto _ : state) {
        ui::WriteText(shown, summary, true);
        QCoreApplication::processEvents();
    }
}

// The class of every control on each page, to build the bare twin from.
std::vector<std::vector<std::string>> PageKinds() {
    SilentDialogs dialogs;
    TfrmDemo window(dialogs);
    window.BuildAllPages();  // every control of the form, not just those of the page shown first
    std::vector<std::vector<std::string>> pages;
    for (int i = 0; i < window.PageControl1->count(); ++i) {
        std::vector<std::string> kinds;
        for (QObject* child : window.PageControl1->widget(i)->children()) {
            if (!child->isWidgetType()) continue;
            const char* widgetKinds[] = {"QLineEdit",   "QPlainTextEdit", "QTextEdit",
                                         "QPushButton", "QCheckBox",      "QLabel"};
            std::string kind = "QWidget";
            for (const char* k : widgetKinds) {
                if (child->inherits(k)) kind = k;
            }
            kinds.push_back(kind);
        }
        pages.push_back(std::move(kinds));
    }
    return pages;
}

std::unique_ptr<QWidget> BareWindow(const std::vector<std::vector<std::string>>& pages) {
    auto window = std::make_unique<QWidget>();
    const pages::Form& form = pages::DemoForm();
    window->resize(form.clientWidth(), form.clientHeight());
    auto* tabs = new QTabWidget(window.get());
    tabs->setGeometry(0, 0, 1056, 607);
    int x = 0;
    for (const auto& kinds : pages) {
        auto* page = new QWidget(tabs);
        tabs->addTab(page, QStringLiteral("page"));
        for (const std::string& kind : kinds) {
            QWidget* w = nullptr;
            if (kind == "QLineEdit")
                w = new QLineEdit(page);
            else if (kind == "QPlainTextEdit")
                w = new QPlainTextEdit(page);
            else if (kind == "QTextEdit")
                w = new QTextEdit(page);
            else if (kind == "QPushButton")
                w = new QPushButton(page);
            else if (kind == "QCheckBox")
                w = new QCheckBox(page);
            else if (kind == "QLabel")
                w = new QLabel(page);
            else
                w = new QWidget(page);
            x += 7;
            w->setGeometry(x % 900, (x * 3) % 520, 100, 21);
        }
    }
    tabs->setCurrentIndex(3);
    return window;
}

void BM_Startup_Window(benchmark::State& state) {
    SilentDialogs dialogs;
    for (auto _ : state) {
        auto window = std::make_unique<TfrmDemo>(dialogs);
        window->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        window.reset();  // no close: the settings file stays out of the figure
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_Startup_BareWindow(benchmark::State& state) {
    const auto pages = PageKinds();
    for (auto _ : state) {
        auto window = BareWindow(pages);
        window->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The longest stretch the window's event loop goes without turning, over `ms` milliseconds from
// the moment `start` runs inside it.
double LongestBlockMs(const std::function<void()>& start, int ms) {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QEventLoop loop;
    clock.start();
    tick.start();
    QTimer::singleShot(0, &loop, start);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    tick.stop();
    return static_cast<double>(std::max(longest, clock.nsecsElapsed() - last)) / 1e6;
}

void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A 5 MiB reply on one line pasted into a memo, as a user pastes from another program.
double PasteLatencyMs() {
    SilentDialogs dialogs;
    TfrmDemo window(dialogs);
    window.show();
    Settle(50);
    auto* memo = static_cast<QPlainTextEdit*>(window.control("mmortnp"));
    const Text line = message::EncodeBase64Text(Text(15u << 18, u'x')).substr(0, 5u << 20);
    QGuiApplication::clipboard()->setText(ui::ToQString(line));
    memo->setFocus();
    const double ms = LongestBlockMs([memo] { memo->paste(); }, 1500);
    if (ui::ReadText(memo) != line) std::fprintf(stderr, "paste: the memo does not read back\n");
    return ms;
}

// A component service that accepts connections and never answers.
class SilentService {
  public:
    SilentService() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentService() {
        ::close(listener_);  // the connections in its backlog go with it
    }
    Text address() const {
        const std::string a = "http://127.0.0.1:" + std::to_string(port_);
        return Text(a.begin(), a.end());
    }

  private:
    int listener_ = -1;
    unsigned short port_ = 0;
};

// "0、生成初始化配置" against a service that never answers: 3 s of waiting, then cancelled.
double SilentServiceLatencyMs() {
    SilentDialogs dialogs;
    TfrmDemo window(dialogs);
    window.show();
    Settle(50);
    auto service = std::make_unique<SilentService>();
    ui::WriteText(static_cast<QLineEdit*>(window.control("edtExeIp")), service->address());
    auto* init = static_cast<QPushButton*>(window.control("btn3"));
    const double ms = LongestBlockMs([init] { init->click(); }, 3000);
    window.pages().Cancel();
    QElapsedTimer waited;
    waited.start();
    while (window.pages().Busy() && waited.elapsed() < 5000) Settle(10);
    if (window.pages().Busy()) {
        std::fprintf(stderr, "silent service: the call did not end on cancel\n");
        service.reset();
        while (window.pages().Busy()) Settle(10);
    }
    return ms;
}

BENCHMARK(BM_Decode_Window)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_Decode_Core)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_Decode_MemoWrite)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_Startup_Window)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_Startup_BareWindow)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Both sides allocate buffers of several MiB per run. Left to itself, glibc maps and unmaps
    // each one (a page fault per page) until some free happens to raise its threshold, so a
    // figure would depend on which benchmark ran first; one fixed threshold treats both alike.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Sandbox sandbox;
    Envelope();
    BestTimeReporter reporter(BestTimeReporter::Clock::Wall);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& s = reporter.best;
    if (s.count("BM_Decode_Window") && s.count("BM_Decode_Core")) {
        std::printf("speedup window-decode vs core-decode: %.2f\n",
                    s.at("BM_Decode_Core") / s.at("BM_Decode_Window"));
    }
    if (s.count("BM_Decode_MemoWrite") && s.count("BM_Decode_Core")) {
        std::printf("ceiling window-decode vs core-decode (showing the summary alone): %.2f\n",
                    s.at("BM_Decode_Core") /
                        (s.at("BM_Decode_Core") + s.at("BM_Decode_MemoWrite")));
    }
    if (s.count("BM_Startup_Window") && s.count("BM_Startup_BareWindow")) {
        std::printf("speedup startup vs bare-window: %.2f\n",
                    s.at("BM_Startup_BareWindow") / s.at("BM_Startup_Window"));
    }
    // Latencies: the best of three runs each.
    double paste = 1e9;
    double silent = 1e9;
    for (int run = 0; run < 3; ++run) {
        paste = std::min(paste, PasteLatencyMs());
        silent = std::min(silent, SilentServiceLatencyMs());
    }
    std::printf("latency paste-5MiB-line: %.0f ms\n", paste);
    std::printf("latency silent-service-call: %.0f ms\n", silent);
    return 0;
}
