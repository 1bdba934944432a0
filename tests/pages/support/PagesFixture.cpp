/*
 * Drives the demo pages through a recording view, with executable folder, registry store and data
 * protection key all redirected into the fixture's own folder. SetUp must redirect before Open
 * builds a window. User actions change the view first and then call the page's handler, and clicks
 * wait for background work, so a test can check the view and its boxes straight afterwards.
 */
#include "support/PagesFixture.h"

#include <fstream>
#include <sstream>

#include "environment/Installation.h"
#include "platform/DataProtection.h"
#include "platform/ModulePath.h"
#include "platform/Registry.h"
#include "platform/Utf.h"
#include "support/LoopbackSocket.h"

Text Utf16(const std::string& utf8) { return platform::FromUtf8Lossy(utf8); }
std::string Utf8(TextView text) { return platform::ToUtf8(text); }

void PagesFixture::SetUp() {
    const Text base = Utf16(dir_.path());
    platform::SetExecutableDirectoryForTesting(base + u"/");
    platform::registry::SetStoreDirectoryForTesting(base + u"/registry");
    platform::SetDataProtectionDirectoryForTesting(base + u"/data");
    environment::RegisterAssistant(base + u"/assistant");
}

void PagesFixture::TearDown() {
    // The window goes first, while the redirected folders are still in force.
    pages_.reset();
    platform::SetExecutableDirectoryForTesting(u"");
    platform::registry::SetStoreDirectoryForTesting(u"");
    platform::SetDataProtectionDirectoryForTesting(u"");
}

pages::DemoPages& PagesFixture::Open() {
    // The old window is destroyed before the view it was built on is reset.
    pages_.reset();
    view.Reset();
    pages_ = std::make_unique<pages::DemoPages>(view);
    pages_->FormCreate();
    return *pages_;
}

void PagesFixture::Close() {
    if (!pages_) return;
    // Closing is requested only once running work has ended, and is then expected to be accepted.
    pages_->WaitIdle();
    EXPECT_TRUE(pages_->CloseRequested());
    pages_.reset();
}

void PagesFixture::setChecked(const char* name, bool checked) {
    // A box already in the wanted state runs no handler.
    if (view.Checked(name) == checked) return;
    view.SetChecked(name, checked);
    pages_->Toggled(name);
}

void PagesFixture::click(const char* name) {
    pages_->Click(name);
    pages_->WaitIdle();
}

void PagesFixture::clickTab(int page) {
    if (view.currentPage == page) return;
    view.currentPage = page;
    pages_->PageControl1Change();
}

void PagesFixture::expectOneBox(const char* buttonName, const std::optional<Box>& expected,
                                const char* unchanged, const std::string& errorPrefix) {
    const Text before = text(unchanged);
    click(buttonName);
    // A wrong count ends the helper here, before boxes[0] is read; the boxes then stay uncleared.
    ASSERT_EQ(dialogs.boxes.size(), 1u) << ::testing::PrintToString(dialogs.boxes);
    if (expected) {
        EXPECT_EQ(dialogs.boxes[0], *expected);
    } else {
        EXPECT_EQ(dialogs.boxes[0].kind, Box::Kind::Error);
        // rfind with position 0 can match only at the start, so 0 means the text begins with the
        // prefix; the default empty prefix accepts any error text.
        EXPECT_EQ(platform::ToUtf8(dialogs.boxes[0].text).rfind(errorPrefix, 0), 0u)
            << platform::ToUtf8(dialogs.boxes[0].text);
    }
    EXPECT_EQ(text(unchanged), before);
    dialogs.boxes.clear();
}

Text PagesFixture::configText() const {
    std::ifstream in(dir_.path() + "/config.ini", std::ios::binary);
    // Binary mode keeps the line breaks as they are on disk.
    std::stringstream all;
    all << in.rdbuf();
    return Utf16(all.str());
}

void PagesFixture::writeConfig(const std::string& utf8Lines) {
    std::ofstream(dir_.path() + "/config.ini", std::ios::binary) << utf8Lines;
}

// Static because one service process serves the whole suite, from SetUpTestSuite to
// TearDownTestSuite.
ServiceProcess* ServiceFixture::service_ = nullptr;

void ServiceFixture::SetUpTestSuite() {
    service_ = new ServiceProcess(REFERENCE_SERVICE_PATH, REFERENCE_LIBRARY_PATH);
}

void ServiceFixture::TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
}

Text ServiceFixture::BaseAddress() { return Utf16(service_->BaseAddress()); }

Text DeadAddress() { return Utf16(loopback::UnusedAddress()); }
