#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "launcher/ServiceProcess.h"
#include "ui/qt/Dialogs.h"
#include "ui/qt/TfrmDemo.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// What the window showed instead of a modal box.
struct Box {
    enum class Kind { Information, Error };
    Kind kind;
    Text text;
    bool operator==(const Box&) const = default;
};
void PrintTo(const Box& box, std::ostream* os);
Box Notice(const char* utf8);
Box Error(const char* utf8);

// Answers every box at once and records it; the file chooser answers from a queue (cancel when
// the queue is empty).
class RecordingDialogs : public ui::Dialogs {
  public:
    void information(const Text& text) override;
    void error(const Text& text) override;
    std::optional<Text> chooseFile() override;
    std::optional<Text> chooseSaveFile() override { return chooseFile(); }

    std::vector<Box> boxes;
    std::deque<std::optional<Text>> fileAnswers;
};

// A window on a folder of its own: config.ini and log/ beside a pretend executable, a private
// registry store and data protection key. The assistant is registered unless a test says not.
class WindowFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    TfrmDemo& Open();
    // Closes the window the way the user does (close event, FormClose).
    void Close();
    TfrmDemo& window() { return *window_; }

    QLineEdit* edit(const char* name);
    QPlainTextEdit* memo(const char* name);
    QPlainTextEdit* richEdit(const char* name);
    QCheckBox* checkBox(const char* name);
    QPushButton* button(const char* name);

    Text text(const char* name);                    // edit, memo or rich edit
    void setText(const char* name, TextView);       // as a paste would
    void type(const char* name, const char* utf8);  // key by key into an edit
    // Brings the button's page to the front from code, then clicks it with the mouse (a hidden
    // button is clicked programmatically).
    void click(const char* name);
    // Clicks the tab of a page, as the user does.
    void clickTab(int page);
    // Clicks the button and expects one box: `expected` when given, else an error box whose text
    // starts with `errorPrefix`; the control `unchanged` keeps its text. Clears the boxes.
    void expectOneBox(const char* button, const std::optional<Box>& expected, const char* unchanged,
                      const std::string& errorPrefix = "");

    void Unregister();
    std::string dir() const { return dir_.path(); }
    Text configText() const;  // config.ini as it is on disk
    void writeConfig(const std::string& utf8Lines);

    RecordingDialogs dialogs;

  private:
    TempFolder dir_;
    std::unique_ptr<TfrmDemo> window_;
};

// The reference service for a whole test suite, on a free port, hosting the reference library.
class ServiceFixture : public WindowFixture {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static Text BaseAddress();

  private:
    static ServiceProcess* service_;
};

// "http://127.0.0.1:<port>" of a loopback port where nothing listens.
Text DeadAddress();
Text Utf16(const std::string& utf8);
std::string Utf8(TextView text);
