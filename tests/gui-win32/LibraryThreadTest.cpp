// A library export that opens a window of its own and leaves it open when it returns (the
// reference library's print preview with {"window": true}): the thread that ran the call goes on
// dispatching that window's messages.
#include "pages/Form.h"
#include "support/WindowFixture.h"

class Win32LibraryThread : public WindowFixture {
  protected:
    // Calls the print preview through the internal library page, clicked through the loop.
    void CallPreview(TextView config) {
        setText("Edit4", Utf16(REFERENCE_LIBRARY_PATH));
        setText("Edit5", u"PrintPreview");
        setText("Memo6", u"预览页");
        setText("Memo7", config);
        setText("Memo8", u"");
        clickThroughLoop("Button16");
        ASSERT_TRUE(PumpUntil([&] { return !text("Memo8").empty() && !window().pages().Busy(); }));
        EXPECT_NE(Utf8(text("Memo8")).find("\"data\":\"预览页\""), std::string::npos)
            << Utf8(text("Memo8"));
    }
};

TEST_F(Win32LibraryThread, WindowOpenedByALibraryCallStaysAnswered) {
    window().SelectPage(pages::kInternalPage, true);
    CallPreview(u"{\"window\": true}");
    HWND preview = FindWindowW(L"VantrelPrintPreview", nullptr);
    ASSERT_NE(preview, nullptr) << "the preview went with the thread of the call";
    EXPECT_NE(GetWindowThreadProcessId(preview, nullptr), GetCurrentThreadId());

    // A message sent to it comes back answered; a thread that does not dispatch leaves it hanging.
    wchar_t caption[64] = {};
    DWORD_PTR copied = 0;
    ASSERT_NE(SendMessageTimeoutW(preview, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(caption),
                                  SMTO_ABORTIFHUNG, 5000, &copied),
              0);
    EXPECT_EQ(std::wstring(caption), L"打印预览");

    // The next call runs on the same thread while the preview is open, and the user can close it.
    CallPreview(u"{}");
    ASSERT_NE(SendMessageTimeoutW(preview, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &copied), 0);
    EXPECT_FALSE(IsWindow(preview));
    EXPECT_TRUE(boxes().empty());
}
