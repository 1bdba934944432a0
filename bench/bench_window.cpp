// What the window adds to the work a user waits for.
// 1. A 4 MiB reply envelope in mmortnp decoded by btn6Click into mmo1 (the handler, the memo
//    reads and writes and the repaint), beside the core decode alone (DecodeDataText, then
//    DecodeReplySummary) on the same text:
//    "speedup window-decode vs core-decode: N" (the core's time / the window's).
// 2. Start-up to the window shown (controls, FormCreate, first paint) beside a bare window with
//    the same widgets and nothing else:
//    "speedup startup vs bare-window: N" (the bare window's time / ours).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BestTimeReporter.h"
#include "message/EncryptUtil.h"
#include "message/Reply.h"
#include "platform/DataProtection.h"
#include "platform/ModulePath.h"
#include "ui/Dialogs.h"
#include "ui/PageControl.h"
#include "ui/UiText.h"
#include "ui/Unit2.h"

namespace {

class SilentDialogs : public ui::Dialogs {
  public:
    void information(const Text&) override {}
    void error(const Text&) override { ++errors; }
    std::optional<Text> chooseFile() override { return std::nullopt; }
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
    ui::WriteText(window.mmortnp, Envelope());
    QCoreApplication::processEvents();
    for (auto _ : state) {
        window.btn6->click();
        QCoreApplication::processEvents();
    }
    if (dialogs.errors != 0 ||
        ui::ReadText(window.mmo1) !=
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

// The class of every control on each page, to build the bare twin from.
std::vector<std::vector<std::string>> PageKinds() {
    SilentDialogs dialogs;
    TfrmDemo window(dialogs);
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
    window->setFixedSize(1056, 607);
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

BENCHMARK(BM_Decode_Window)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_Decode_Core)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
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
    if (s.count("BM_Startup_Window") && s.count("BM_Startup_BareWindow")) {
        std::printf("speedup startup vs bare-window: %.2f\n",
                    s.at("BM_Startup_BareWindow") / s.at("BM_Startup_Window"));
    }
    return 0;
}
