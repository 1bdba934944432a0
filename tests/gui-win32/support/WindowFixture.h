#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/ServiceProcess.h"
#include "platform/Text.h"
#include "ui/win32/Win32Window.h"

// A message box the window showed, as read from the dialog itself by another thread.
struct ShownBox {
    std::wstring caption;
    std::wstring text;
    bool hasIcon = false;  // the error box shows the error icon; the information box none
};

// Answers the message boxes that windows of one thread open: reads each box's caption and text,
// then presses its OK button, from a thread of its own (the thread that opened the box sits in the
// box's modal loop meanwhile).
class BoxAnswerer {
  public:
    explicit BoxAnswerer(DWORD uiThread);
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;
    std::vector<ShownBox> Take();

  private:
    void Watch();
    DWORD uiThread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<ShownBox> boxes_;
    std::thread thread_;
};

// The native window on a folder of its own (config.ini beside a pretend executable), shown and
// drawn, with the message boxes it opens answered.
class WindowFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    win32ui::TfrmDemo& window() { return window_; }
    HWND control(const char* name);
    Text text(const char* name);
    void setText(const char* name, TextView value);
    // Runs the window's loop over what is queued now.
    void Pump();
    // Runs the window's loop until `done` holds; false when `timeout` passed first.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Clicks a button through the message loop, as the mouse does.
    void clickThroughLoop(const char* name);
    std::vector<ShownBox> boxes() { return answerer_->Take(); }
    const std::string& dir() const { return dir_.path(); }

  private:
    TempFolder dir_;
    win32ui::TfrmDemo window_;
    std::unique_ptr<BoxAnswerer> answerer_;
};

std::wstring Wide(TextView text);
Text Utf16(const std::string& utf8);
std::string Utf8(TextView text);
