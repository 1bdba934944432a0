#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "launcher/ServiceProcess.h"
#include "pages/DemoPages.h"
#include "platform/Text.h"
#include "support/RecordingView.h"

// The pages on a recording view, on a folder of their own: config.ini and log/ beside a pretend
// executable, a private registry store and data protection key. The assistant is registered
// unless a test says not. Every click waits until its action has ended, calls off the window's
// thread included.
class PagesFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A new window: the controls at their design state, then FormCreate.
    pages::DemoPages& Open();
    // Closes the window the way the user does (FormClose when nothing runs).
    void Close();
    pages::DemoPages& window() { return *pages_; }

    Text text(const char* name) { return view.GetText(name); }
    void setText(const char* name, TextView value) { view.SetText(name, value); }
    // As the user checks a box: its state, then its handler.
    void setChecked(const char* name, bool checked);
    bool enabled(const char* name) { return view.Enabled(name); }
    // Clicks the button and waits until its action has ended.
    void click(const char* name);
    // Brings a page to the front as the user does (a tab click): PageControl1Change runs when the
    // page changes.
    void clickTab(int page);
    // Clicks the button and expects one box: `expected` when given, else an error box whose text
    // starts with `errorPrefix`; the control `unchanged` keeps its text. Clears the boxes.
    void expectOneBox(const char* button, const std::optional<Box>& expected, const char* unchanged,
                      const std::string& errorPrefix = "");

    void Unregister();
    std::string dir() const { return dir_.path(); }
    Text configText() const;  // config.ini as it is on disk
    void writeConfig(const std::string& utf8Lines);

    RecordingView view;
    RecordingView& dialogs = view;

  private:
    TempFolder dir_;
    std::unique_ptr<pages::DemoPages> pages_;
};

// The reference service for a whole test suite, on a free port, hosting the reference library.
class ServiceFixture : public PagesFixture {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static Text BaseAddress();

  private:
    static ServiceProcess* service_;
};

// The whole text matches the ECMAScript regular expression: googletest's MatchesRegex knows only a
// reduced syntax on Windows (no brackets, groups or counts).
MATCHER_P(FullyMatches, pattern, std::string("matches ") + pattern) {
    return std::regex_match(arg, std::regex(pattern));
}

// "http://127.0.0.1:<port>" of a loopback port where nothing listens.
Text DeadAddress();
Text Utf16(const std::string& utf8);
std::string Utf8(TextView text);
