// The internal library page (library calls, return message, log test) and the tools page.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Clock.h"
#include "support/PagesFixture.h"

using ::testing::HasSubstr;

// Checks the internal library page and the tools page by what their clicks leave in memos, boxes
// and files. For a library call, Edit4 gives the path, Memo6 the data and Memo7 the configuration;
// Button13 calls a fixed export, Button16 the one named in Edit5, and the reply goes to Memo8.
// Button15 then takes the return message out of Memo8 into Memo9. Prepare is for calls meant to
// succeed; the failure rows set the path themselves.
class InternalToolsPagesTest : public PagesFixture {
  protected:
    void Prepare() {
        Open();
        // The blank and the tab around the path are deliberate: the calls work only if the page
        // trims it.
        setText("Edit4", u" " + Utf16(REFERENCE_LIBRARY_PATH) + u"\t");
    }
};

TEST_F(InternalToolsPagesTest, LibraryCallsFillTheReplyMemo) {
    struct {
        const char* name;
        const char* button;
        const char* exportName;
        // An empty text comes back in the reply as null, not as "", as the last row expects.
        Text data, config;
        const char* expected;  // a regular expression over the whole reply
    } cases[] = {
        {"fixed export", "Button13", "ignored", u"{}", u"ignored", "\\{\"data\":\".+\"\\}"},
        {"reply up to its NUL", "Button13", "", u"test:embedded-nul", u"", "abc"},
        {"named export", "Button16", "PrintPreview", u"数据", u"cfg",
         ".*\"data\":\"数据\",\"config\":\"cfg\".*"},
        {"named export, no texts", "Button16", "PrintPreview", u"", u"",
         ".*\"data\":null,\"config\":null.*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        setText("Edit5", Utf16(c.exportName));
        setText("Memo6", c.data);
        setText("Memo7", c.config);
        click(c.button);
        EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
        EXPECT_THAT(Utf8(text("Memo8")), FullyMatches(c.expected));
        Close();
    }
}

#ifndef _WIN32
// A library whose dependency in its folder has no name of its own, as "gcc -shared" builds one:
// the page's call finds it there; the industry page's plain load does not.
TEST_F(InternalToolsPagesTest, DependencyInTheLibrarysFolderWithoutANameOfItsOwnIsFound) {
    Open();
    setText("Edit4", Utf16(LIBRARY_FIXTURE_MAIN_PLAIN));
    click("Button13");
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
    EXPECT_EQ(Utf8(text("Memo8")), "answered by the dependency");
    setText("Edit1", Utf16(LIBRARY_FIXTURE_MAIN_PLAIN));
    // With a request in Memo1, the error can be put down to the load and not to empty input.
    setText("Memo1", u"{}");
    expectOneBox("Button1", Error("无法加载DLL."), "mmOut");
    Close();
}
#endif

TEST_F(InternalToolsPagesTest, ReturnMessageOfAReply) {
    // ret_code may be a string or a number. A text in ret_msg is shown bare, while an object is
    // written out again without its blanks: {"a": [1, 2]} becomes {"a":[1,2]}.
    struct {
        const char* reply;
        const char* expected;
    } cases[] = {
        {"{\"ret_code\":\"1\",\"ret_msg\":\"失败原因\"}", "失败原因"},
        {"{\"ret_code\":0,\"ret_msg\":{\"a\": [1, 2]}}", "{\"a\":[1,2]}"},
    };
    for (const auto& c : cases) {
        Open();
        setText("Memo8", Utf16(c.reply));
        click("Button15");
        EXPECT_EQ(Utf8(text("Memo9")), c.expected) << c.reply;
        EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
        Close();
    }
}

TEST_F(InternalToolsPagesTest, FailureRows) {
    const Text library = Utf16(REFERENCE_LIBRARY_PATH);
    struct Row {
        const char* name;
        Text path;
        const char* exportName;
        const char* setField;
        Text setValue;
        const char* button;
        std::optional<Box> box;
        const char* unchanged;
    };
    // An empty export name and an unknown one end in the same error. An array as ret_msg is
    // refused, although an object holding an array is accepted in the test above.
    const Row rows[] = {
        {"no library", u"/nowhere.so", "", "Memo6", u"{}", "Button13",
         Error("未找到指定的DLL文件."), "Memo8"},
        {"no library, named", u"/nowhere.so", "PrintPreview", "Memo6", u"", "Button16",
         Error("未找到指定的DLL文件."), "Memo8"},
        {"no export name", library, "", "Memo6", u"", "Button16", Error("获取指定方法失败."),
         "Memo8"},
        {"export missing", library, "NoSuchExport", "Memo6", u"", "Button16",
         Error("获取指定方法失败."), "Memo8"},
        {"export returns no stream", library, "NoStream", "Memo6", u"", "Button16", std::nullopt,
         "Memo8"},
        {"fault inside the call", library, "", "Memo6", u"test:fpe", "Button13", std::nullopt,
         "Memo8"},
        {"reply not JSON", library, "", "Memo8", u"abc", "Button15", std::nullopt, "Memo9"},
        {"reply blank", library, "", "Memo8", u"  \r\n  ", "Button15", std::nullopt, "Memo9"},
        {"message an array", library, "", "Memo8", u"{\"ret_code\":\"0\",\"ret_msg\":[1]}",
         "Button15", Error("Cannot cast Array into String."), "Memo9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Open();
        setText("Edit4", row.path);
        setText("Edit5", Utf16(row.exportName));
        setText(row.setField, row.setValue);
        setText(row.unchanged, u"before");
        if (std::string(row.setField) == row.unchanged) setText(row.setField, row.setValue);
        expectOneBox(row.button, row.box, row.unchanged);
        Close();
    }
}

TEST_F(InternalToolsPagesTest, EachLogTestClickAddsOneWarningLine) {
    Open();
    click("Button17");
    click("Button17");
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
    const platform::LocalTime today = platform::Now();
    char name[16];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d", today.year, today.month, today.day);
    const std::string path = dir() + "/log/" + name + ".log";
    // Read as binary so that the CR LF the pattern asks for is not turned into a bare LF on
    // Windows.
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream all;
    all << in.rdbuf();
    // The pattern must cover the whole file, so a third line or other text in the log fails the
    // test as surely as a missing line.
    EXPECT_THAT(all.str(), FullyMatches("([0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \\[Warning\\] "
                                        "ceshishi\r\n){2}"));
}

TEST_F(InternalToolsPagesTest, LogTestReportsALogFolderThatCannotBeMade) {
    // The temporary stream closes at the end of this statement, so a plain file named log already
    // stands where the folder would go when the button is clicked.
    std::ofstream(dir() + "/log") << "a file where the folder should be";
    Open();
    click("Button17");
    EXPECT_EQ(dialogs.boxes, std::vector<Box>{Error("日志路径错误，日志类对象不能被创建.")});
}

TEST_F(InternalToolsPagesTest, Md5OfTheTextAsTheBoxReturnsIt) {
    // The first two digests are the well-known MD5 values of the empty text and of "abc", in upper
    // case.
    struct {
        Text source;
        const char* digest;
    } cases[] = {
        {u"", "D41D8CD98F00B204E9800998ECF8427E"},
        {u"abc", "900150983CD24FB0D6963F7D28E17F72"},
        // Lines come back joined with CR LF: the digest is that of "a\r\nb".
        {u"a\nb", "65D5F03C46E62E3F2BABBE712D2CE464"},
    };
    Open();
    for (const auto& c : cases) {
        setText("RichEdit1", c.source);
        click("Button22");
        EXPECT_EQ(Utf8(text("RichEdit2")), c.digest) << Utf8(c.source);
    }
}

TEST_F(InternalToolsPagesTest, InstallLocationOrEmptyWhenNotInstalled) {
    Open();
    setText("Memo13", u"before");
    click("Button25");
    EXPECT_EQ(text("Memo13"), Utf16(dir()) + u"/assistant");
    Close();
    Unregister();
    Open();
    // Without this mark, an empty memo afterwards would not prove that the click wrote it, because
    // the expected result is itself empty.
    setText("Memo13", u"before");
    click("Button25");
    EXPECT_EQ(text("Memo13"), Text());
    EXPECT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
}
