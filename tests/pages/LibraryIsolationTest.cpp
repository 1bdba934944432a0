// The library pages with isolation: the check boxes follow the setting and save it, and a library
// in a host of its own can abort, exit or hang without taking the bench along.
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#endif

#include "support/PagesFixture.h"

namespace {

// Checks the isolation setting and the calls made while it is on, when the library runs in a host
// process of its own. Isolated writes the setting before the page opens, since the boxes take
// their state from it at that point. A call started with window().Click goes on while the test
// looks at it, and PumpUntil then runs the window's posted work until the call has ended. The last
// test counts descriptors and child processes around such calls to see that they leave none
// behind.
class LibraryIsolationTest : public PagesFixture {
  protected:
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // Posted work runs on this thread, so a wait that only slept would hold it up.
            window().RunPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void Isolated() {
        writeConfig("[Bench]\r\nIsolateLibraries=1\r\n");
        Open();
    }
};

// The request text picks what this library does: abort, exit and loop act as named, and the other
// requests used here come back after "echo:".
const Text kCrash = Utf16(LIBRARY_FIXTURE_CRASH);

TEST_F(LibraryIsolationTest, TheBoxesShowTheSettingMoveTogetherAndAreSavedWhenChanged) {
    // Among these rows only the value 1 under [Bench] checks the boxes; 0, yes, or the same key in
    // another section leaves them clear.
    struct {
        const char* config;
        bool checked;
    } cases[] = {
        {"", false},
        {"[Bench]\r\nIsolateLibraries=1\r\n", true},
        {"[Bench]\r\nIsolateLibraries=0\r\n", false},
        {"[Bench]\r\nIsolateLibraries=yes\r\n", false},
        {"[InitParams]\r\nIsolateLibraries=1\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        writeConfig(c.config);
        Open();
        EXPECT_EQ(view.Checked("chkIsolateIndustry"), c.checked);
        EXPECT_EQ(view.Checked("chkIsolateInternal"), c.checked);
        setChecked("chkIsolateInternal", !c.checked);
        EXPECT_EQ(view.Checked("chkIsolateIndustry"), !c.checked);
        // The file is read after Close, by when the setting must be saved. A row that began
        // unchecked is now checked and expects IsolateLibraries=1.
        Close();
        EXPECT_THAT(Utf8(configText()),
                    ::testing::HasSubstr(c.checked ? "IsolateLibraries=0" : "IsolateLibraries=1"));
    }
    // Unchanged, nothing is written.
    writeConfig("[InitParams]\r\nUrl=x\r\n");
    Open();
    Close();
    EXPECT_THAT(Utf8(configText()), ::testing::Not(::testing::HasSubstr("IsolateLibraries")));
}

TEST_F(LibraryIsolationTest, AnAbortOrAnExitInTheLibraryIsAnErrorBoxAndTheBenchGoesOn) {
    Isolated();
    struct {
        const char* button;
        const char* path;
        const char* request;
        const char* error;
        const char* detailEnd;
    } cases[] = {
#ifdef _WIN32
        // The C runtime of Windows ends an aborting program with exit code 3, no signal.
        {"Button1", "Edit1", "abort", "DLL调用出现异常.", "exit code 3"},
#else
        {"Button1", "Edit1", "abort", "DLL调用出现异常.", "signal SIGABRT (Aborted)"},
#endif
        {"Button13", "Edit4", "exit", "The library host ended during the call.", "exit code 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        setText(c.path, kCrash);
        setText(c.button == std::string("Button1") ? "Memo1" : "Memo6", Utf16(c.request));
        click(c.button);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(Utf8(dialogs.boxes[0].text), c.error);
        EXPECT_THAT(Utf8(dialogs.boxes[0].detail), ::testing::EndsWith(c.detailEnd));
        // The list grows from click to click, so it is emptied to keep the count of one true for
        // the next row.
        dialogs.boxes.clear();
    }
    setText("Memo1", u"again");
    click("Button1");
    EXPECT_EQ(text("mmOut"), u"echo:again");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(LibraryIsolationTest, AHostedCallCanBeCancelledAndTheNextCallWorks) {
    Isolated();
    setText("Edit1", kCrash);
    setText("Memo1", u"loop");
    setText("mmOut", u"earlier");
    // window().Click returns while the library still loops, which leaves time to look at the busy
    // state and to cancel.
    window().Click("Button1");
    EXPECT_TRUE(window().Cancellable());
    EXPECT_TRUE(enabled("btnCancel"));
    EXPECT_EQ(Utf8(text("StatusBar1")), "正在调用DLL… 0 秒");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    window().Click("btnCancel");
    ASSERT_TRUE(PumpUntil([&] { return !window().Busy(); }));
    EXPECT_EQ(dialogs.boxes, std::vector<Box>{Notice("已取消：请求可能已被客户端组件处理。")});
    EXPECT_EQ(text("mmOut"), u"earlier");
    EXPECT_FALSE(enabled("btnCancel"));
    dialogs.boxes.clear();
    setText("Memo1", u"after");
    click("Button1");
    EXPECT_EQ(text("mmOut"), u"echo:after");
}

#ifndef _WIN32
// What a day of hosted calls could leave behind in this process: open descriptors, and children
// (hosts) still running or never reaped.
struct Leftovers {
    int descriptors = 0, children = 0, zombies = 0;
    bool operator==(const Leftovers&) const = default;
};
void PrintTo(const Leftovers& l, std::ostream* os) {
    *os << l.descriptors << " descriptors, " << l.children << " children (" << l.zombies
        << " not reaped)";
}

Leftovers Count() {
    Leftovers now;
    auto each = [](const char* folder, const std::function<void(const char*)>& f) {
        if (DIR* dir = opendir(folder)) {
            while (dirent* e = readdir(dir)) {
                if (e->d_name[0] != '.') f(e->d_name);
            }
            closedir(dir);
        }
    };
    // The descriptor opendir holds for this walk is counted too, but each count includes it, so
    // equal counts still mean nothing was left open.
    each("/proc/self/fd", [&](const char*) { ++now.descriptors; });
    each("/proc", [&](const char* name) {
        std::ifstream in(std::string("/proc/") + name + "/stat");
        std::string stat;
        if (name[0] < '0' || name[0] > '9' || !std::getline(in, stat)) return;
        // After the command's closing parenthesis: state, then the parent's id.
        const size_t after = stat.rfind(')');
        char state = 0;
        long parent = 0;
        // The last ')' is the one taken because a command may hold one itself: "42 (a) b) S 7"
        // gives state S and parent 7. A process that is not this one's child is left out.
        if (after == std::string::npos ||
            std::sscanf(stat.c_str() + after + 1, " %c %ld", &state, &parent) != 2 ||
            parent != getpid()) {
            return;
        }
        ++now.children;
        // Z marks a child that has ended but was not waited for; it is counted among the children
        // as well.
        if (state == 'Z') ++now.zombies;
    });
    return now;
}

TEST_F(LibraryIsolationTest, HostsThatHangAbortOrAnswerLeaveNothingBehindCallAfterCall) {
    Isolated();
    setText("Edit1", kCrash);
    setText("Memo1", u"first");
    click("Button1");
    ASSERT_EQ(text("mmOut"), u"echo:first");
    const Leftovers before = Count();  // the one host that answered runs on
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        setText("Memo1", u"loop");
        window().Click("Button1");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window().Click("btnCancel");
        ASSERT_TRUE(PumpUntil([&] { return !window().Busy(); }));
        setText("Memo1", u"abort");
        click("Button1");
        setText("Memo1", u"again");
        click("Button1");
        EXPECT_EQ(text("mmOut"), u"echo:again");
        // Each round ends with an answered call, so one host is up again as in the first count,
        // and a descriptor or child left over from the round would show.
        EXPECT_EQ(Count(), before);
    }
}
#endif

}  // namespace
