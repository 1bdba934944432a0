// The exchange page's four steps against the reference service, through the recording view.
#include "support/PagesFixture.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

class SmokeTest : public ServiceFixture {};

TEST_F(SmokeTest, InitCallAndDecodeRunOffTheWindowThreadAndLeaveTheWindowIdle) {
    Open();
    setText("edtExeIp", BaseAddress());
    setText("edtappidp", u"app-1");
    setText("edtappkeyp", u"k-1");
    click("btn3");
    ASSERT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
    EXPECT_THAT(Utf8(text("mmoInit")), StartsWith("======以下是初始化原串=====\r\n"));
    click("Button19");
    click("btn5");
    click("btn6");
    ASSERT_TRUE(dialogs.boxes.empty()) << ::testing::PrintToString(dialogs.boxes);
    EXPECT_THAT(Utf8(text("mmo1")), StartsWith("{\"result\":\"0\""));
    // The busy state came and went: wait cursor on then off, buttons and status bar restored.
    EXPECT_FALSE(window().Busy());
    EXPECT_THAT(dialogs.cursorChanges, ::testing::ElementsAre(true, false, true, false));
    EXPECT_TRUE(enabled("btn5"));
    EXPECT_FALSE(enabled("btnCancel"));
    EXPECT_EQ(text("StatusBar1"), u"");
}
