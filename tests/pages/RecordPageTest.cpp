// The exchange record page: what went over the wire and into the library, newest first, one
// exchange in detail, saved bodies, and the day's log line for each.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "access/ExchangeRecord.h"
#include "support/HoldingServer.h"
#include "support/PagesFixture.h"
#include "support/ScriptedServer.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

class RecordPageTest : public ServiceFixture {
  protected:
    std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The internal library page's call of the reference library with this request.
    void CallLibrary(const Text& request) {
        setText("Edit4", Utf16(REFERENCE_LIBRARY_PATH));
        setText("Memo6", request);
        click("Button13");
    }
    // The newest exchange in detail, as a click on the list's first line shows it.
    void SelectNewest() {
        view.SelectItem("lstExchanges", 0);
        window().Selected("lstExchanges");
    }
    void SaveRequestTo(const std::string& path) {
        dialogs.fileAnswers.push_back(Utf16(path));
        click("btnRecordSaveRequest");
    }
    std::string TodaysLog() {
        for (const auto& f : std::filesystem::directory_iterator(dir() + "/log")) {
            return ReadFile(f.path().string());
        }
        return {};
    }
};

TEST_F(RecordPageTest, EachRequestOfAnActionIsListedNewestFirstAndShownAsSentAndReceived) {
    Open();
    setText("edtExeIp", BaseAddress());
    click("btn3");
    ASSERT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
    const auto& list = view.state("lstExchanges").items;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_THAT(Utf8(list[0]), HasSubstr("调用 POST " + Utf8(BaseAddress()) + "/extend"));
    EXPECT_THAT(Utf8(list[1]), HasSubstr("心跳 POST " + Utf8(BaseAddress()) + "/heart"));

    SelectNewest();
    EXPECT_THAT(Utf8(text("mmoRecordRequest")), StartsWith("POST /extend HTTP/1.0\r\n"));
    EXPECT_THAT(Utf8(text("mmoRecordRequest")), HasSubstr("&func=CallVantrel&payload="));
    // The reply as the memo that got it shows it.
    EXPECT_THAT(Utf8(text("mmoRecordReply")), StartsWith("HTTP/1.0 200"));
    EXPECT_THAT(Utf8(text("mmoRecordReply")), HasSubstr(Utf8(text("Memo10"))));
    setChecked("chkRecordHex", true);
    EXPECT_THAT(Utf8(text("mmoRecordRequest")), StartsWith("00000000  50 4f 53 54 20 2f"));

    // Saving the reply's body writes exactly the bytes that came.
    const std::string saved = dir() + "/reply.bin";
    dialogs.fileAnswers.push_back(Utf16(saved));
    click("btnRecordSaveReply");
    EXPECT_EQ(ReadFile(saved), Utf8(text("Memo10")));

    // A second action comes first in the list; the selected exchange stays selected.
    click("btn3");
    ASSERT_EQ(view.state("lstExchanges").items.size(), 4u);
    EXPECT_EQ(view.SelectedItem("lstExchanges"), 2);
}

TEST_F(RecordPageTest, ACancelledCallAndALibraryFaultAreRecordedWithTheirOutcome) {
    HoldingServer server({"123456(0)"});
    Open();
    setText("edtExeIp", Utf16(server.BaseAddress()));
    setText("mmodatamp", u"{\"method\":\"x\"}");
    window().Click("btn5");
    // The worker reads its fields through this thread, which must keep taking its work.
    while (server.Held() == 0) {
        window().RunPosted();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    window().Cancel();
    window().WaitIdle();
    setText("Edit1", Utf16(REFERENCE_LIBRARY_PATH));
    setText("Memo1", u"test:segv");
    click("Button1");
    const auto& list = view.state("lstExchanges").items;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_THAT(Utf8(list[0]), HasSubstr("CallVantrel"));
    EXPECT_THAT(Utf8(list[0]), HasSubstr("DLL调用出现异常"));
    EXPECT_THAT(Utf8(list[1]), HasSubstr("调用 POST"));
    EXPECT_THAT(Utf8(list[1]), HasSubstr(Utf8(component::kCancelledOutcome)));
}

TEST_F(RecordPageTest, TheDaysLogGetsOneLineAnExchangeWithoutBodiesUnlessTurnedOff) {
    Open();
    setText("edtExeIp", BaseAddress());
    setText("edtappkeyp", u"secret-key-123");
    click("btn3");
    const std::string log = TodaysLog();
    EXPECT_THAT(log, HasSubstr("/heart"));
    EXPECT_THAT(log, HasSubstr("/extend"));
    EXPECT_EQ(log.find("payload"), std::string::npos);
    EXPECT_EQ(log.find("secret-key-123"), std::string::npos);
    const size_t lines = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    EXPECT_EQ(lines, 2u);

    writeConfig("[Bench]\r\nLogExchanges=0\r\n");
    click("btn3");
    EXPECT_EQ(TodaysLog(), log);
}

// The message stays the box's first line; the second says where and why.
TEST_F(RecordPageTest, ErrorBoxesNameTheStepAddressOrLibraryOnTheirSecondLine) {
    const Text dead = DeadAddress();
    struct {
        const char* name;
        const char* field;
        Text value;
        const char* button;
        std::string detailStart;
    } cases[] = {
        {"stopped service", "edtExeIp", dead, "btn3", "心跳 " + Utf8(dead) + "/heart: "},
        {"missing library", "Edit1", u"/nowhere/Vantrel.so", "Button1", "/nowhere/Vantrel.so: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        setText(c.field, c.value);
        setText("Memo1", u"x");
        click(c.button);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, Box::Kind::Error);
        EXPECT_THAT(Utf8(dialogs.boxes[0].detail), StartsWith(c.detailStart));
        EXPECT_GT(dialogs.boxes[0].detail.size(), Utf16(c.detailStart).size()) << "no reason";
        Close();
    }
}

TEST_F(RecordPageTest, SavingABodyTheRecordKeptOnlyInPartSaysSo) {
    // A library request past the record's limit: the file gets the start the record kept, and
    // a notice says it is not the whole text, rather than passing the start off as the body.
    Open();
    const Text big(9u << 20, u'x');
    CallLibrary(big);
    dialogs.boxes.clear();
    SelectNewest();
    const std::string saved = dir() + "/request.txt";
    SaveRequestTo(saved);
    const std::string file = ReadFile(saved);
    EXPECT_GT(file.size(), 0u);
    EXPECT_LT(file.size(), big.size());
    EXPECT_EQ(file, std::string(file.size(), 'x'));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, Box::Kind::Information);
    EXPECT_THAT(Utf8(dialogs.boxes[0].text), HasSubstr("共 " + std::to_string(big.size()) + " 个"));

    // A body kept whole is saved without a word.
    dialogs.boxes.clear();
    CallLibrary(u"{}");
    SelectNewest();
    SaveRequestTo(saved);
    EXPECT_EQ(ReadFile(saved), "{}");
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
}

// A long text in the record is shown in part, so that selecting it never holds the window; the
// memo says so, and saving still writes all of it.
TEST_F(RecordPageTest, ALongBodyIsShownInPartAndSavedWhole) {
    Open();
    const Text big(3u << 20, u'x');
    CallLibrary(big);
    dialogs.boxes.clear();
    SelectNewest();
    const std::string shown = Utf8(text("mmoRecordRequest"));
    EXPECT_LT(shown.size(), (1u << 20) + 1000);
    EXPECT_THAT(shown, HasSubstr("[此处显示前 1048576 个字符，共 3145728 个字符；保存正文可得全部]"));
    setChecked("chkRecordHex", true);
    const std::string hex = Utf8(text("mmoRecordRequest"));
    EXPECT_LT(hex.size(), 16u << 20);
    EXPECT_THAT(hex, StartsWith("00000000  78 78 78"));
    EXPECT_THAT(hex, HasSubstr("[此处显示前 262144 字节"));

    const std::string saved = dir() + "/request.txt";
    SaveRequestTo(saved);
    EXPECT_EQ(ReadFile(saved).size(), big.size());
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
}

// A peer that echoes the application key into its status line or a redirect's address: the
// day's log gets "***" there. The record page, the user's own view, shows what came.
TEST_F(RecordPageTest, AKeyThePeerEchoesNeverReachesTheLog) {
    ScriptedServer peer({ScriptedServer::Reply("HTTP/1.0 200 OK", "123456(0)"),
                         ScriptedServer::Reply("HTTP/1.0 302 Found at echo-key-4711", "",
                                               "Location: /echo-key-4711/next\r\n"),
                         ScriptedServer::Reply("HTTP/1.0 500 echo-key-4711", "")});
    Open();
    setText("edtExeIp", Utf16(peer.BaseAddress()));
    setText("edtappkeyp", u" echo-key-4711 ");
    click("btn3");
    const std::string log = TodaysLog();
    EXPECT_THAT(log, HasSubstr("302 Found at ***"));
    EXPECT_THAT(log, HasSubstr("/***/next"));
    EXPECT_EQ(log.find("echo-key-4711"), std::string::npos) << log;
}
