#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "access/LibraryInvoker.h"
#include "message/EncryptUtil.h"
#include "message/Envelope.h"
#include "pages/ActionThread.h"
#include "pages/View.h"
#include "platform/Text.h"

namespace component {
class CancelToken;
class ExchangeLog;
class HttpClient;
class LibraryHosts;
}  // namespace component

namespace pages {

class MarshalledView;

// The window's behaviour without a toolkit: every handler of the form under its own name, working
// on a View. Calls to the component service and to a library run on a worker thread, one action at
// a time, so the window keeps answering; the worker reaches the controls through the window's
// thread, in order.
class DemoPages {
  public:
    explicit DemoPages(View& view);
    // Waits for a running action (cancelling a service call) before the view goes away.
    ~DemoPages();
    DemoPages(const DemoPages&) = delete;
    DemoPages& operator=(const DemoPages&) = delete;

    // ---- Events a renderer reports, on the window's thread.
    // A button click: its handler runs inside the error boundary; service and library calls go to
    // the worker. Ignored while another action runs.
    void Click(std::string_view button);
    // A check box changed (by the user or from code).
    void Toggled(std::string_view checkBox);
    // The selection of a list changed.
    void Selected(std::string_view list);
    // The record of what went over the wire and into the library during this run.
    component::ExchangeLog& record() { return *record_; }
    // The user brought another page to the front: PageControl1Change inside the boundary.
    void PageChanged();
    // Esc or the status bar's cancel button.
    void Cancel();
    // About once a second: the status bar's seconds.
    void Tick();
    // The user asks to close the window. True: FormClose has run and the window may close now.
    // False: an action is still running; FormClose has run all the same, a service call is
    // cancelled, and the window is closed (through closeWindow) once the action has ended. An
    // action that does not end within closeGrace (a library looping in this process cannot be
    // stopped), or a second request while it runs, ends the process through endProcess.
    bool CloseRequested();
    // Set by the renderer: closes the window again once a waiting close may go ahead.
    std::function<void()> closeWindow;
    // How long a close waits for the running action, and how the process ends when it will not.
    std::chrono::steady_clock::duration closeGrace = std::chrono::seconds(3);
    std::function<void()> endProcess = [] { std::_Exit(0); };
    // Told which settings a close could not save and where (the old file stays as it was); the
    // window's close goes on all the same. Writes one line to stderr unless replaced.
    std::function<void(TextView)> settingsNotSaved;
    // The fresh noise a built method request takes, and the id field of a service call. A script
    // runner pins them so a request can be repeated byte for byte; the window keeps the clock's.
    std::function<Text()> newRequestNoise = message::NewNoise;
    std::function<Text()> newFieldId = message::NewNoise;

    // Whether an action runs on the worker, and whether it can be cancelled.
    bool Busy() const { return busy_ != CallKind::None; }
    // A library call can be cancelled when it runs in a library host.
    bool Cancellable() const {
        return busy_ == CallKind::Service || (busy_ == CallKind::Library && transport_.host);
    }
    // Runs what the worker has handed to the window's thread until no action runs (tests, close).
    void WaitIdle();
    // Cancel(), asked from another thread (a console's interrupt): it runs on the window's thread
    // at its next turn.
    void CancelSoon() { PostToWindow([this] { Cancel(); }); }
    // Runs what the worker has handed to the window's thread; the renderer calls it when woken.
    void RunPosted();

    // ---- Window events.
    void FormCreate();
    // True when every setting was saved.
    bool FormClose();
    void PageControl1Change();
    void chk1Click();
    void CheckBox1Click();
    void btn1Click();
    void Button2Click();
    void Button14Click();

    // ---- Exchange page.
    void btn3Click();
    void Button19Click();
    void btn5Click();
    void btn6Click();
    void Button18Click();
    void Button20Click();
    void Button21Click();
    void btn4Click();

    // ---- Industry library page.
    void Button8Click();
    void Button23Click();
    void Button1Click();
    void Button3Click();
    void Button24Click();
    void btn2Click();
    void Button26Click();

    // ---- Component service pages.
    void Button5Click();
    void Button9Click();
    void Button4Click();
    void Button6Click();
    void Button7Click();
    void Button10Click();
    void Button12Click();
    void Button11Click();

    // ---- Exchange record page.
    void btnRecordCopyClick();
    void btnRecordSaveRequestClick();
    void btnRecordSaveReplyClick();
    void chkRecordHexClick();
    void lstExchangesClick();

    // ---- Internal library page and tools page.
    void Button13Click();
    void Button16Click();
    void Button15Click();
    void Button17Click();
    void Button22Click();
    void Button25Click();

    enum class CallKind { None, Service, Library };
    struct Handler {
        const char* control;
        void (DemoPages::*run)();
        CallKind kind;
        const char* libraryPath = nullptr;  // the field naming the library a library call loads
    };
    // Every button and check box with its handler; what runs off the window's thread.
    static const std::vector<Handler>& Handlers();

    // The error box's text: the message with "." appended when its last character is above ".",
    // then the detail, if any, on a line of its own.
    static Text ErrorBoxText(const Text& message, const Text& detail);
    // The text the window's error box shows: ErrorBoxText with every line longer than a box can
    // lay out quickly cut short, "…" in place of its rest.
    static Text ShownErrorText(const Text& message, const Text& detail);

  private:
    // The view for the thread that asks: the window's own, or the marshalled one for the worker.
    View& view();
    Text text(std::string_view control) { return view().GetText(control); }
    void setText(std::string_view control, TextView value) { view().SetText(control, value); }
    bool checked(std::string_view control) { return view().Checked(control); }

    // The boundary every handler runs in. False when it showed a box for an error.
    bool Guard(void (DemoPages::*handler)());
    bool Guard(const std::function<void()>& run);
    void StartAction(const Handler& handler);
    // Where a call to the library in that field runs: in a host when isolation is on or the
    // library needs one (a Windows library on Linux), else in this process.
    component::LibraryTransport ChooseTransport(const char* pathField,
                                                component::CancelToken* cancel);
    // The two isolation check boxes show one setting.
    void IsolationToggled(const char* changed, const char* other);
    void FinishAction();
    void ShowBusy();

    // A client for one service action, with the bench's limits and the action's cancel token.
    component::HttpClient NewClient();
    // The trimmed address of edtExeIp after a heartbeat; nullopt when the notice was shown.
    std::optional<Text> ExchangeAddress(component::HttpClient& client);
    // The method request of a page, read from its fields.
    struct MethodFields {
        const char* method;
        const char* withRegion;
        const char* region;
        const char* deptcode;
        const char* appid;
        const char* data;
        const char* noise;
        const char* appkey;
        const char* version;
    };
    message::MethodRequestInput ReadMethodRequest(const MethodFields& fields, Text dataText);
    void LoadExchangeSettings();
    // The list of the record page anew, the selected exchange kept where it still is.
    void RefreshRecord();
    void SaveRecordBody(bool reply);
    void SendTestRequest(const char* baseAddressField);
    void Choose(const char* field);

    View& view_;
    std::unique_ptr<MarshalledView> marshalled_;
    std::unique_ptr<component::ExchangeLog> record_;
    std::vector<uint64_t> shownEntries_;  // ids of the record page's lines, in order
    // The application keys of the running action's fields: a peer may echo one into a status line
    // or an address, and the day's log gets "***" in its place.
    std::mutex logKeysMutex_;
    std::vector<Text> logKeys_;
    std::thread::id windowThread_;

    // The running action.
    CallKind busy_ = CallKind::None;
    ActionThread worker_;
    std::shared_ptr<component::CancelToken> cancel_;
    // The running library call's transport; its hosts stay up between calls.
    component::LibraryTransport transport_;
    std::unique_ptr<component::LibraryHosts> hosts_;
    std::chrono::steady_clock::time_point started_;
    std::vector<std::pair<std::string, bool>> disabled_;  // buttons turned off, with their state
    bool closePending_ = false;
    // A box of the running action is open: the call it waited for is over, so the status bar
    // does not say that a call runs.
    bool boxShown_ = false;
    bool closeSaved_ = true;  // what the close's FormClose managed
    std::chrono::steady_clock::time_point closeAsked_;

    // Work the worker hands to the window's thread.
    friend class MarshalledView;
    void PostToWindow(std::function<void()> work);
    std::mutex postedMutex_;
    std::condition_variable postedChanged_;
    std::deque<std::function<void()>> posted_;
    bool finished_ = false;
};

}  // namespace pages
