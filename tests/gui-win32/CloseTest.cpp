// The end of the native window while a call runs: the settings are saved at once, whatever the
// call does next.
#include "environment/PubStr.h"
#include "pages/PageTexts.h"
#include "support/ScriptedServer.h"
#include "support/WindowFixture.h"

class Win32Close : public WindowFixture {};

// The session ends (log off, shut down) while the service keeps a call waiting: the process ends
// with the session, so what the user typed is saved now, as a close saves it.
TEST_F(Win32Close, SessionEndSavesTheSettingsWhileACallRuns) {
    ScriptedServer silent({ScriptedServer::Answer{"", false, true}});
    window().SelectPage(pages::kExchangePage, true);
    setText("edtExeIp", Utf16(silent.BaseAddress()));
    setText("edturlp", u"http://会话/结束");
    clickThroughLoop("btn3");
    ASSERT_TRUE(PumpUntil([&] { return window().pages().Busy(); }));

    SendMessageW(window().handle(), WM_QUERYENDSESSION, 0, 0);
    SendMessageW(window().handle(), WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(Utf8(environment::ReadIniValue(u"InitParams", u"Url")), "http://会话/结束");

    window().pages().Cancel();
    ASSERT_TRUE(PumpUntil([&] { return !window().pages().Busy(); }));
    const std::vector<ShownBox> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, Wide(pages::texts::kCancelledNotice));
}
