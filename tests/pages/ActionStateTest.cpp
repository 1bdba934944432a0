// One action at a time, off the window's thread: the busy state of a service call and of a library
// call, cancel, a close that waits for the action, and the error box's text.
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "pages/Form.h"
#include "support/HoldingServer.h"
#include "support/PagesFixture.h"

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Every button of the pages (the status bar's cancel button is not one of them).
std::vector<std::string> PageButtons() {
    std::vector<std::string> names;
    for (const pages::Control& c : pages::DemoForm().controls) {
        if (c.kind == pages::Kind::Button && c.page != pages::kWindowLevel) names.push_back(c.name);
    }
    return names;
}

}  // namespace

class ActionStateTest : public PagesFixture {
  protected:
    // Runs what the worker hands to the window's thread until `done` holds (10 s at most).
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            window().RunPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // A call on the exchange page to a service that answers its heartbeat and holds the call.
    void StartHeldCall(HoldingServer& server) {
        Open();
        setText("edtExeIp", Utf16(server.BaseAddress()));
        setText("mmodatamp", u"{\"a\":1}");
        setText("mmortnp", u"earlier");
        window().Click("btn5");
        ASSERT_TRUE(PumpUntil([&] { return server.Held() == 1; }));
    }
};

TEST_F(ActionStateTest, AServiceCallTurnsEveryPageButtonOffUntilItsAnswerComes) {
    HoldingServer server({"123456(0)"});
    Open();
    // A button that was off before the call stays off after it.
    view.SetEnabled("Button17", false);
    setText("edtExeIp", Utf16(server.BaseAddress()));
    setText("mmodatamp", u"{\"a\":1}");
    window().Click("btn5");
    ASSERT_TRUE(PumpUntil([&] { return server.Held() == 1; }));

    EXPECT_TRUE(window().Busy());
    EXPECT_TRUE(window().Cancellable());
    for (const std::string& name : PageButtons()) EXPECT_FALSE(enabled(name.c_str())) << name;
    EXPECT_TRUE(enabled("btnCancel"));
    EXPECT_EQ(Utf8(text("StatusBar1")), "正在调用… 0 秒");
    EXPECT_TRUE(view.waitCursor);
    // The status bar counts the seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    window().Tick();
    EXPECT_THAT(Utf8(text("StatusBar1")), FullyMatches("正在调用… [1-9][0-9]* 秒"));

    // One action at a time: clicks while busy do nothing, the call's own button included.
    setText("Edit8", u"");
    window().Click("Button26");
    window().Click("btn5");
    EXPECT_EQ(text("Edit8"), u"");
    // Switching pages stays possible.
    clickTab(pages::kIndustryPage);

    server.Release("{\"data\":\"answer\"}");
    window().WaitIdle();
    EXPECT_FALSE(window().Busy());
    EXPECT_EQ(Utf8(text("mmortnp")), "{\"data\":\"answer\"}");
    EXPECT_EQ(server.Held(), 1) << "a click while busy reached the service";
    for (const std::string& name : PageButtons()) {
        EXPECT_EQ(enabled(name.c_str()), name != "Button17") << name;
    }
    EXPECT_FALSE(enabled("btnCancel"));
    EXPECT_EQ(text("StatusBar1"), u"");
    EXPECT_FALSE(view.waitCursor);
    EXPECT_THAT(view.cursorChanges, ElementsAre(true, false));
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
}

TEST_F(ActionStateTest, ALibraryCallCannotBeCancelled) {
    Open();
    setText("Edit1", Utf16(REFERENCE_LIBRARY_PATH));
    setText("Memo1", u"test:embedded-nul");
    // The worker needs the window's thread to read its fields, so the call has not got far yet.
    window().Click("Button1");
    EXPECT_TRUE(window().Busy());
    EXPECT_FALSE(window().Cancellable());
    EXPECT_EQ(Utf8(text("StatusBar1")), "正在调用DLL，无法取消 0 秒");
    EXPECT_FALSE(enabled("btnCancel"));
    for (const std::string& name : PageButtons()) EXPECT_FALSE(enabled(name.c_str())) << name;
    EXPECT_TRUE(view.waitCursor);
    // Esc and the status bar's button change nothing: the call runs to its end.
    window().Cancel();
    window().Click("btnCancel");
    window().WaitIdle();
    EXPECT_EQ(Utf8(text("mmOut")), "abc");
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
    EXPECT_TRUE(enabled("Button1"));
    EXPECT_EQ(text("StatusBar1"), u"");
}

// A box the action shows comes after what it waited for: while it is open the status bar does not
// say a call runs (and does not count on under it), and the action's end clears it as before.
TEST_F(ActionStateTest, WhileAnActionsBoxIsOpenTheStatusBarSaysNoCallRuns) {
    struct {
        const char* name;
        std::function<void()> fill;
        const char* button;
    } cases[] = {
        {"a library call that faults",
         [&] {
             setText("Edit1", Utf16(REFERENCE_LIBRARY_PATH));
             setText("Memo1", u"test:segv");
         },
         "Button1"},
        {"a service call that finds no service",
         [&] {
             setText("edtExeIp", u"http://127.0.0.1:1");
             setText("mmodatamp", u"{\"a\":1}");
         },
         "btn5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        c.fill();
        dialogs.boxes.clear();
        window().Click(c.button);
        window().WaitIdle();
        ASSERT_FALSE(dialogs.boxes.empty());
        for (const Box& box : dialogs.boxes) EXPECT_EQ(Utf8(box.status), "") << Utf8(box.text);
        EXPECT_EQ(text("StatusBar1"), u"");
    }
}

TEST_F(ActionStateTest, ClosingDuringALibraryCallSavesThenClosesWhenItEnds) {
    Open();
    int closes = 0;
    window().closeWindow = [&] { ++closes; };
    setText("edtappidp", u"typed while calling");
    setText("Edit1", Utf16(REFERENCE_LIBRARY_PATH));
    setText("Memo1", u"test:embedded-nul");
    window().Click("Button1");
    EXPECT_FALSE(window().CloseRequested());
    EXPECT_THAT(Utf8(text("StatusBar1")), StartsWith("设置已保存，等待调用结束后关闭…"));
    EXPECT_EQ(closes, 0);
    window().WaitIdle();
    // The call ran to its end, then the window asked to close again, and this time it may.
    EXPECT_EQ(Utf8(text("mmOut")), "abc");
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(window().CloseRequested());
    EXPECT_THAT(Utf8(configText()), ::testing::HasSubstr("AppID=typed while calling"));
}

// While the close waits for the call, the status bar does not claim settings it could not save.
TEST_F(ActionStateTest, ClosingDuringACallWhoseSettingsCannotBeSavedSaysSoWhileItWaits) {
    Open();
    window().closeWindow = [] {};
    // A folder in place of the settings file: not even root can write it.
    std::filesystem::create_directory(std::filesystem::path(dir()) / "config.ini");
    setText("Edit1", Utf16(REFERENCE_LIBRARY_PATH));
    setText("Memo1", u"test:embedded-nul");
    window().Click("Button1");
    EXPECT_FALSE(window().CloseRequested());
    EXPECT_THAT(Utf8(text("StatusBar1")), StartsWith("设置未能保存，等待调用结束后关闭…"));
    window().WaitIdle();
}

TEST_F(ActionStateTest, CancelClosesAHungServiceCallAndSaysSo) {
    HoldingServer server({"123456(0)"});
    StartHeldCall(server);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    window().Cancel();
    // Fails rather than hangs should the cancel be ignored: the server lets go when it ends.
    ASSERT_TRUE(PumpUntil([&] { return !window().Busy(); }));
    EXPECT_EQ(dialogs.boxes, std::vector<Box>{Notice("已取消：请求可能已被客户端组件处理。")});
    EXPECT_FALSE(window().Busy());
    EXPECT_TRUE(enabled("btn5"));
    EXPECT_FALSE(enabled("btnCancel"));
    EXPECT_EQ(text("StatusBar1"), u"");
    EXPECT_FALSE(view.waitCursor);
    EXPECT_EQ(Utf8(text("mmortnp")), "earlier");
    // The connection was closed at once, not left to the peer.
    EXPECT_TRUE(PumpUntil([&] { return server.HeldConnectionClosedByClient(); }));
}

TEST_F(ActionStateTest, ClosingDuringAServiceCallCancelsItThenSavesAndCloses) {
    HoldingServer server({"123456(0)"});
    StartHeldCall(server);
    int closes = 0;
    window().closeWindow = [&] { ++closes; };
    setText("edtappidp", u"typed while calling");
    EXPECT_FALSE(window().CloseRequested());
    ASSERT_TRUE(PumpUntil([&] { return !window().Busy(); }));
    EXPECT_EQ(closes, 1);
    // The window is closing: no notice of the cancel.
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
    EXPECT_TRUE(window().CloseRequested());
    EXPECT_THAT(Utf8(configText()), ::testing::HasSubstr("AppID=typed while calling"));
}

// A library looping in this process cannot be stopped: the close saves at once and, should the
// call not return in time or the user ask again, ends the process instead of waiting for good.
TEST_F(ActionStateTest, ClosingDuringACallThatWillNotEndSavesAtOnceAndEndsTheProcess) {
    struct {
        const char* how;
        bool askTwice;  // else the grace runs out and the next tick ends it
    } cases[] = {{"grace ran out", false}, {"asked twice", true}};
    for (const auto& c : cases) {
        Open();
        int ends = 0;
        int closes = 0;
        window().endProcess = [&] { ++ends; };
        window().closeWindow = [&] { ++closes; };
        window().closeGrace = std::chrono::hours(1);
        setText("edtappidp", Utf16(std::string("typed before closing, ") + c.how));
        setText("Edit1", Utf16(REFERENCE_LIBRARY_PATH));
        setText("Memo1", u"test:embedded-nul");
        // The worker waits for the window's thread to read its fields: the call stays under way.
        window().Click("Button1");
        EXPECT_FALSE(window().CloseRequested()) << c.how;
        EXPECT_THAT(Utf8(configText()),
                    ::testing::HasSubstr(std::string("AppID=typed before closing, ") + c.how));
        window().Tick();
        EXPECT_EQ(ends, 0) << c.how << ": within the grace the close waits";
        if (c.askTwice) {
            EXPECT_FALSE(window().CloseRequested());
        } else {
            window().closeGrace = std::chrono::seconds(0);
            window().Tick();
        }
        EXPECT_EQ(ends, 1) << c.how;
        EXPECT_EQ(closes, 0) << c.how;
        // Here the call does return; the window then closes the normal way.
        window().WaitIdle();
        EXPECT_EQ(closes, 1) << c.how;
        EXPECT_TRUE(window().CloseRequested());
    }
}

TEST(ErrorBoxText, FullStopAfterACharacterAboveItAndTheDetailOnItsOwnLine) {
    struct {
        Text message, detail;
        Text shown;
    } cases[] = {
        {u"无法加载DLL", u"", u"无法加载DLL."},
        {u"Invalid class typecast.", u"", u"Invalid class typecast."},
        // A full-width "！" is far above ".".
        {u"客户端连接失败！", u"", u"客户端连接失败！."},
        {u"ends in /", u"", u"ends in /."},  // "/" is the first character above "."
        {u"ends in -", u"", u"ends in -"},   // "-" is the last one below it
        {u"ends in !", u"", u"ends in !"},
        {u"ends in blank ", u"", u"ends in blank "},
        {u"ends in 0", u"", u"ends in 0."},
        {Text(u"emoji ") + char16_t(0xD83D) + char16_t(0xDE00), u"",
         Text(u"emoji ") + char16_t(0xD83D) + char16_t(0xDE00) + u"."},
        {u"", u"", u""},
        // The rule looks at the message only; the detail follows as it is.
        {u"访问客户端组件失败", u"connection refused", u"访问客户端组件失败.\nconnection refused"},
        {u"failed!", u"detail", u"failed!\ndetail"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8(pages::DemoPages::ErrorBoxText(c.message, c.detail)), Utf8(c.shown))
            << Utf8(c.message) << " / " << Utf8(c.detail);
    }
}
