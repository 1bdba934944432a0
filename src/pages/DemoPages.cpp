// The window as a whole: the handler boundary, the worker that runs calls off the window's thread,
// start-up and close, page switch, the region check boxes and the file choosers.
#include "pages/DemoPages.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <string>
#include <type_traits>

#include "access/ComponentService.h"
#include "access/ExchangeRecord.h"
#include "access/LibraryHosts.h"
#include "environment/KeyProtection.h"
#include "environment/Logger.h"
#include "environment/PubStr.h"
#include "message/EncryptUtil.h"
#include "pages/Form.h"
#include "pages/PageTexts.h"
#include "pages/SettingsTable.h"
#include "platform/BenchError.h"
#include "platform/TextTrim.h"
#include "platform/Utf.h"

namespace pages {

// The view as the worker sees it: each call runs on the window's thread, in order, and the worker
// waits for its result.
class MarshalledView : public View {
  public:
    MarshalledView(DemoPages& owner, View& target) : owner_(owner), target_(target) {}

    Text GetText(std::string_view c) override {
        return Call([&] { return target_.GetText(c); });
    }
    void SetText(std::string_view c, TextView t) override {
        Call([&] { target_.SetText(c, t); });
    }
    bool Checked(std::string_view c) override {
        return Call([&] { return target_.Checked(c); });
    }
    void SetChecked(std::string_view c, bool on) override {
        Call([&] { target_.SetChecked(c, on); });
    }
    bool Enabled(std::string_view c) override {
        return Call([&] { return target_.Enabled(c); });
    }
    void SetEnabled(std::string_view c, bool on) override {
        Call([&] { target_.SetEnabled(c, on); });
    }
    void Focus(std::string_view c) override {
        Call([&] { target_.Focus(c); });
    }
    int CurrentPage() override {
        return Call([&] { return target_.CurrentPage(); });
    }
    void Notice(const Text& t) override {
        Call([&] { Box([&] { target_.Notice(t); }); });
    }
    void Error(const Text& t) override {
        Call([&] { Box([&] { target_.Error(t); }); });
    }
    std::optional<Text> ChooseFile() override {
        return Call([&] { return target_.ChooseFile(); });
    }
    void SetItems(std::string_view c, const std::vector<Text>& items) override {
        Call([&] { target_.SetItems(c, items); });
    }
    int SelectedItem(std::string_view c) override {
        return Call([&] { return target_.SelectedItem(c); });
    }
    void SelectItem(std::string_view c, int item) override {
        Call([&] { target_.SelectItem(c, item); });
    }
    void CopyText(const Text& t) override {
        Call([&] { target_.CopyText(t); });
    }
    std::optional<Text> ChooseSaveFile() override {
        return Call([&] { return target_.ChooseSaveFile(); });
    }
    void SetWaitCursor(bool on) override {
        Call([&] { target_.SetWaitCursor(on); });
    }
    void Post(std::function<void()> work) override { target_.Post(std::move(work)); }

  private:
    // A box the action shows: what it waited for is over while the user reads it.
    template <typename F>
    void Box(F show) {
        owner_.boxShown_ = true;
        if (!owner_.closePending_) target_.SetText("StatusBar1", u"");
        try {
            show();
        } catch (...) {
            owner_.boxShown_ = false;
            throw;
        }
        owner_.boxShown_ = false;
        owner_.ShowBusy();
    }

    template <typename F>
    auto Call(F f) -> decltype(f()) {
        using R = decltype(f());
        std::promise<R> done;
        std::future<R> result = done.get_future();
        owner_.PostToWindow([&] {
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                    done.set_value();
                } else {
                    done.set_value(f());
                }
            } catch (...) {
                done.set_exception(std::current_exception());
            }
            owner_.worker_.Wake();
        });
        owner_.worker_.WaitUntil(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return result.get();
    }

    DemoPages& owner_;
    View& target_;
};

namespace {

// Every occurrence of `secret` in `text` as "***".
Text MaskedText(const Text& text, const Text& secret) {
    if (secret.empty()) return text;
    Text out;
    size_t from = 0;
    for (size_t at = text.find(secret); at != Text::npos; at = text.find(secret, from)) {
        out.append(text, from, at - from);
        out += u"***";
        from = at + secret.size();
    }
    out.append(text, from, Text::npos);
    return out;
}

}  // namespace

DemoPages::DemoPages(View& view)
    : view_(view),
      marshalled_(std::make_unique<MarshalledView>(*this, view)),
      record_(std::make_unique<component::ExchangeLog>()),
      windowThread_(std::this_thread::get_id()) {
    // One line a day's log per exchange, unless the settings turn it off; never a body.
    record_->SetObserver([this](const component::ExchangeEntry& entry) {
        if (ReadBenchSetting(kLogExchanges) == 0) return;
        try {
            Text line = component::ExchangeLogLine(entry);
            {
                std::lock_guard lock(logKeysMutex_);
                for (const Text& key : logKeys_) line = MaskedText(line, key);
            }
            environment::TLogger logger(nullptr, u"");
            logger.WriteLog(line, 0);
        } catch (const std::exception&) {
            // A log that cannot be written never fails the exchange it describes.
        }
    });
}

DemoPages::~DemoPages() {
    closeWindow = nullptr;
    if (Busy()) {
        closePending_ = true;
        Cancel();
        WaitIdle();
    }
}

View& DemoPages::view() {
    if (std::this_thread::get_id() == windowThread_) return view_;
    return *marshalled_;
}

const std::vector<DemoPages::Handler>& DemoPages::Handlers() {
    using K = CallKind;
    static const std::vector<Handler> handlers = {
        // Window.
        {"chk1", &DemoPages::chk1Click, K::None},
        {"CheckBox1", &DemoPages::CheckBox1Click, K::None},
        {"btn1", &DemoPages::btn1Click, K::None},
        {"Button2", &DemoPages::Button2Click, K::None},
        {"Button14", &DemoPages::Button14Click, K::None},
        // Exchange page.
        {"btn3", &DemoPages::btn3Click, K::Service},
        {"Button19", &DemoPages::Button19Click, K::None},
        {"btn5", &DemoPages::btn5Click, K::Service},
        {"btn6", &DemoPages::btn6Click, K::None},
        {"Button18", &DemoPages::Button18Click, K::None},
        {"Button20", &DemoPages::Button20Click, K::None},
        {"Button21", &DemoPages::Button21Click, K::None},
        {"btn4", &DemoPages::btn4Click, K::None},
        // Industry library page.
        {"Button8", &DemoPages::Button8Click, K::None},
        {"Button23", &DemoPages::Button23Click, K::None},
        {"Button1", &DemoPages::Button1Click, K::Library, "Edit1"},
        {"Button3", &DemoPages::Button3Click, K::None},
        {"Button24", &DemoPages::Button24Click, K::None},
        {"btn2", &DemoPages::btn2Click, K::Library, "Edit1"},
        {"Button26", &DemoPages::Button26Click, K::None},
        // Component service pages.
        {"Button5", &DemoPages::Button5Click, K::None},
        {"Button9", &DemoPages::Button9Click, K::None},
        {"Button4", &DemoPages::Button4Click, K::Service},
        {"Button6", &DemoPages::Button6Click, K::None},
        {"Button7", &DemoPages::Button7Click, K::None},
        {"Button10", &DemoPages::Button10Click, K::Service},
        {"Button12", &DemoPages::Button12Click, K::Service},
        {"Button11", &DemoPages::Button11Click, K::None},
        // Internal library page and tools page.
        {"Button13", &DemoPages::Button13Click, K::Library, "Edit4"},
        {"Button16", &DemoPages::Button16Click, K::Library, "Edit4"},
        {"Button15", &DemoPages::Button15Click, K::None},
        {"Button17", &DemoPages::Button17Click, K::None},
        {"Button22", &DemoPages::Button22Click, K::None},
        {"Button25", &DemoPages::Button25Click, K::None},
        // Exchange record page.
        {"btnRecordCopy", &DemoPages::btnRecordCopyClick, K::None},
        {"btnRecordSaveRequest", &DemoPages::btnRecordSaveRequestClick, K::None},
        {"btnRecordSaveReply", &DemoPages::btnRecordSaveReplyClick, K::None},
        {"chkRecordHex", &DemoPages::chkRecordHexClick, K::None},
        {"lstExchanges", &DemoPages::lstExchangesClick, K::None},
    };
    return handlers;
}

Text DemoPages::ErrorBoxText(const Text& message, const Text& detail) {
    Text shown = message;
    if (!shown.empty() && shown.back() > u'.') shown += u'.';
    if (!detail.empty()) shown += u"\n" + detail;
    return shown;
}

bool DemoPages::Guard(void (DemoPages::*handler)()) {
    return Guard([this, handler] { (this->*handler)(); });
}

namespace {

// The longest line an error box shows. A peer's text can reach an error whole (a status line of up
// to 1 MiB, a redirect's address), and a box lays its lines out whole: such a line held the window
// for many seconds, in a box wider than any screen. The exchange record keeps the whole text.
constexpr size_t kLongestBoxLine = 1024;

Text WithLongLinesCut(const Text& text) {
    if (text.size() <= kLongestBoxLine) return text;
    Text out;
    out.reserve(std::min(text.size(), 4 * kLongestBoxLine));
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(u'\n', start);
        if (end == Text::npos) end = text.size();
        if (end - start > kLongestBoxLine) {
            size_t cut = start + kLongestBoxLine;
            // Never between the two halves of a surrogate pair.
            if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
            out.append(text, start, cut - start);
            out += u'…';
        } else {
            out.append(text, start, end - start);
        }
        if (end == text.size()) break;
        out += u'\n';
        start = end + 1;
    }
    return out;
}

}  // namespace

Text DemoPages::ShownErrorText(const Text& message, const Text& detail) {
    return ErrorBoxText(WithLongLinesCut(message), WithLongLinesCut(detail));
}

bool DemoPages::Guard(const std::function<void()>& run) {
    try {
        run();
        return true;
    } catch (const component::Cancelled&) {
        // A close that cancelled the call needs no box on its way out.
        if (!closePending_) view().Notice(texts::kCancelledNotice);
    } catch (const BenchError& e) {
        view().Error(ShownErrorText(e.message(), e.detail()));
    } catch (const std::exception& e) {
        view().Error(ShownErrorText(platform::FromUtf8Lossy(e.what()), {}));
    }
    return false;
}

void DemoPages::Click(std::string_view button) {
    if (button == "btnCancel") {
        Cancel();
        return;
    }
    if (Busy()) return;
    for (const Handler& h : Handlers()) {
        if (button != h.control) continue;
        if (h.kind == CallKind::None) {
            Guard(h.run);
        } else {
            StartAction(h);
        }
        return;
    }
}

void DemoPages::Toggled(std::string_view checkBox) {
    if (checkBox == "chk1") Guard(&DemoPages::chk1Click);
    if (checkBox == "CheckBox1") Guard(&DemoPages::CheckBox1Click);
    if (checkBox == "chkRecordHex") Guard(&DemoPages::chkRecordHexClick);
    if (checkBox == "chkIsolateIndustry")
        IsolationToggled("chkIsolateIndustry", "chkIsolateInternal");
    if (checkBox == "chkIsolateInternal")
        IsolationToggled("chkIsolateInternal", "chkIsolateIndustry");
}

void DemoPages::Selected(std::string_view list) {
    if (list == "lstExchanges") Guard(&DemoPages::lstExchangesClick);
}

void DemoPages::PageChanged() { Guard(&DemoPages::PageControl1Change); }

void DemoPages::StartAction(const Handler& h) {
    const CallKind kind = h.kind;
    auto handler = h.run;
    auto cancel = std::make_shared<component::CancelToken>();
    component::LibraryTransport transport;
    // Where a library runs is chosen from its file before anything turns busy: what that meets is
    // the click's error, and the window stays free for the next one.
    if (h.libraryPath &&
        !Guard([&] { transport = ChooseTransport(h.libraryPath, cancel.get()); })) {
        return;
    }
    {
        std::lock_guard lock(logKeysMutex_);
        logKeys_.clear();
        for (const char* field : {"edtAppKey", "edtappkeyp", "edtKey"}) {
            Text key = platform::Trim(view_.GetText(field));
            if (!key.empty()) logKeys_.push_back(std::move(key));
        }
    }
    busy_ = kind;
    cancel_ = std::move(cancel);
    transport_ = transport;
    started_ = std::chrono::steady_clock::now();
    // One action at a time: every page's buttons are off until it ends.
    disabled_.clear();
    for (const Control& c : DemoForm().controls) {
        if (c.kind != Kind::Button || c.page == kWindowLevel) continue;
        disabled_.emplace_back(c.name, view_.Enabled(c.name));
        view_.SetEnabled(c.name, false);
    }
    view_.SetEnabled("btnCancel", Cancellable());
    ShowBusy();
    view_.SetWaitCursor(true);
    {
        std::lock_guard lock(postedMutex_);
        finished_ = false;
    }
    worker_.Start([this, handler] {
        Guard(handler);
        PostToWindow([this] { FinishAction(); });
    });
}

void DemoPages::FinishAction() {
    worker_.Join();
    busy_ = CallKind::None;
    cancel_.reset();
    transport_ = {};
    for (const auto& [name, enabled] : disabled_) view_.SetEnabled(name, enabled);
    disabled_.clear();
    view_.SetEnabled("btnCancel", false);
    view_.SetText("StatusBar1", u"");
    view_.SetWaitCursor(false);
    RefreshRecord();
    if (closePending_) {
        closePending_ = false;
        if (closeWindow) closeWindow();
    }
}

void DemoPages::ShowBusy() {
    if (!Busy() || (boxShown_ && !closePending_)) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    Text status = closePending_
                      ? Text(closeSaved_ ? texts::kWaitingToClose : texts::kWaitingToCloseUnsaved)
                  : busy_ == CallKind::Service ? Text(texts::kCalling)
                  : transport_.host            ? Text(texts::kCallingHostedLibrary)
                                               : Text(texts::kCallingLibrary);
    status += u" " + platform::FromUtf8Lossy(std::to_string(seconds)) + texts::kSeconds;
    view_.SetText("StatusBar1", status);
}

void DemoPages::Tick() {
    ShowBusy();
    // The settings were saved when the close was asked for; only the stuck call is left.
    if (closePending_ && Busy() && std::chrono::steady_clock::now() - closeAsked_ >= closeGrace &&
        endProcess) {
        endProcess();
    }
}

void DemoPages::Cancel() {
    if (Cancellable() && cancel_) cancel_->Cancel();
}

component::LibraryTransport DemoPages::ChooseTransport(const char* pathField,
                                                       component::CancelToken* cancel) {
    if (!hosts_) {
        // Wine's prefix for Windows libraries lives with the bench's other data of this user.
        const Text prefix = environment::FilesFolder(environment::FilesKind::Data) + u"wine-prefix";
        hosts_ = std::make_unique<component::LibraryHosts>(
            component::LibraryHosts::DefaultOptions(prefix));
    }
    const bool isolate = view_.Checked("chkIsolateIndustry");
    const Text path = platform::Trim(view_.GetText(pathField));
    // The internal library page's calls look for the library's dependencies in its folder too.
    const bool ownFolder = std::string_view(pathField) == "Edit4";
    try {
        return {hosts_->For(path, isolate, ownFolder), cancel};
    } catch (const std::filesystem::filesystem_error&) {
        // A path the file system cannot spell (a lone surrogate pasted into the field) names no
        // Windows library; the call itself reports the file it cannot load.
        return {hosts_->For(Text(), isolate), cancel};
    }
}

void DemoPages::IsolationToggled(const char* changed, const char* other) {
    const bool on = view_.Checked(changed);
    if (view_.Checked(other) != on) view_.SetChecked(other, on);
}

bool DemoPages::CloseRequested() {
    // Saved now, whatever the action does next: a call that never returns must not cost the
    // user's settings.
    closeSaved_ = FormClose();
    if (!Busy()) return true;
    if (closePending_) {
        // Asked twice: the user will not wait for the action.
        if (endProcess) endProcess();
        return false;
    }
    closePending_ = true;
    closeAsked_ = std::chrono::steady_clock::now();
    Cancel();
    ShowBusy();
    return false;
}

void DemoPages::PostToWindow(std::function<void()> work) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(work));
    }
    postedChanged_.notify_all();
    view_.Post([this] { RunPosted(); });
}

void DemoPages::RunPosted() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(postedMutex_);
            if (posted_.empty()) return;
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work();
    }
}

void DemoPages::WaitIdle() {
    while (Busy()) {
        std::function<void()> work;
        {
            std::unique_lock lock(postedMutex_);
            postedChanged_.wait(lock, [this] { return !posted_.empty(); });
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work();
    }
}

// ---- Window events.

void DemoPages::FormCreate() {
    setText("edtID", message::NewRequestId());
    const auto settings = InitSettings();
    for (const SettingEntry& e : settings) {
        if (e.assignedAtStart) setText(e.assignedAtStart, ReadSetting(e));
    }
    setText("edtNoisep", message::NewNoise());
    for (const SettingEntry& e : settings) {
        if (e.filledAtStart.empty()) continue;
        const Text value = ReadSetting(e);
        if (value.empty()) continue;
        for (const char* field : e.filledAtStart) setText(field, value);
    }
    setText("edtNois", message::NewNoise());
    const bool isolate = ReadBenchSetting(kIsolateLibraries) != 0;
    view().SetChecked("chkIsolateIndustry", isolate);
    view().SetChecked("chkIsolateInternal", isolate);
}

bool DemoPages::FormClose() {
    // Each write stands alone and none keeps the window open. A failed one leaves the file as it
    // was; the user is told which keys kept their old values, since nothing else would show it
    // (a read-only file or folder, a settings folder that cannot be made).
    Text unsaved;
    const auto write = [&unsaved](const char16_t* section, const char16_t* key, TextView value) {
        if (environment::WriteIniValue(section, key, value)) return;
        unsaved += (unsaved.empty() ? u"" : u", ") + Text(key);
    };
    for (const SettingEntry& e : InitSettings()) {
        if (!e.writtenAtClose) continue;
        Text value = text(e.writtenAtClose);
        // A key protected by another user sharing the folder (or damaged) was shown as it stood:
        // it is stored as it came, not protected once more over its owner's protection.
        const bool foreign = e.protectedValue && environment::LooksProtected(value) &&
                             environment::UnprotectText(value) == value;
        if (e.protectedValue && !foreign) {
            try {
                value = environment::ProtectText(value);
            } catch (const std::exception& failure) {
                // The key could not be protected; it is never stored in plain text instead. The
                // settings file is not to blame, so the reason is told.
                unsaved += (unsaved.empty() ? u"" : u", ") + Text(e.key) + u": " +
                           platform::FromUtf8Lossy(failure.what());
                continue;
            }
        }
        write(kInitSection, e.key, value);
    }
    // Written only when changed, so a bench that never touched it leaves no Bench section behind.
    const bool isolate = checked("chkIsolateIndustry");
    if (isolate != (ReadBenchSetting(kIsolateLibraries) != 0)) {
        write(kBenchSection, kIsolateLibraries.key, isolate ? u"1" : u"0");
    }
    if (unsaved.empty()) return true;
    const Text message =
        texts::kSettingsNotSaved + environment::SettingsFilePath() + u" (" + unsaved + u")";
    if (settingsNotSaved) {
        settingsNotSaved(message);
    } else {
        std::fprintf(stderr, "qmbench: %s\n", platform::ToUtf8(message).c_str());
        std::fflush(stderr);
    }
    return false;
}

void DemoPages::LoadExchangeSettings() {
    for (const SettingEntry& e : InitSettings()) {
        if (!e.filledOnToolsPage) continue;
        const Text value = ReadSetting(e);
        if (!value.empty()) setText(e.filledOnToolsPage, value);
    }
}

void DemoPages::PageControl1Change() {
    if (view().CurrentPage() != kToolsPage) return;
    LoadExchangeSettings();
    setText("edtNoisep", message::NewNoise());
}

void DemoPages::chk1Click() {
    const bool on = checked("chk1");
    view().SetEnabled("edtdeptp", on);
    view().SetEnabled("edtregionp", on);
}

// The industry page's check box does there what chk1 does on the exchange page.
void DemoPages::CheckBox1Click() {
    const bool on = checked("CheckBox1");
    view().SetEnabled("edtDept", on);
    view().SetEnabled("edtRgn", on);
}

void DemoPages::Choose(const char* field) {
    if (auto path = view().ChooseFile()) setText(field, *path);
}

void DemoPages::btn1Click() { Choose("edt1"); }
void DemoPages::Button2Click() { Choose("Edit1"); }
void DemoPages::Button14Click() { Choose("Edit4"); }

// ---- Shared steps of the pages.

component::HttpClient DemoPages::NewClient() {
    component::HttpOptions options;
    options.connectTimeout = std::chrono::seconds(ReadBenchSetting(kConnectTimeoutSeconds));
    options.readTimeout = std::chrono::seconds(ReadBenchSetting(kReadTimeoutSeconds));
    return component::HttpClient(options, cancel_, record_.get());
}

message::MethodRequestInput DemoPages::ReadMethodRequest(const MethodFields& f, Text dataText) {
    message::MethodRequestInput in;
    in.method = text(f.method);
    in.withRegion = checked(f.withRegion);
    in.region = text(f.region);
    in.deptcode = text(f.deptcode);
    in.appid = text(f.appid);
    in.dataText = std::move(dataText);
    in.noise = text(f.noise);
    in.appkey = text(f.appkey);
    in.version = text(f.version);
    return in;
}

}  // namespace pages
