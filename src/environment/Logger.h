#pragma once

#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>

#include "environment/Format.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace environment {

// A window control that shows log lines. The logger never owns it; the window's adapters (a
// plain text box, a list box, a list view with columns) implement the calls of their kind and
// leave the others at their defaults. A control of any other kind reports Kind::Other and its
// class name, and the logger refuses to write to it.
class LogView {
  public:
    enum class Kind { TextBox, ListBox, ListView, Other };

    virtual ~LogView() = default;
    virtual Kind kind() const = 0;
    virtual Text className() const = 0;

    // Text box and list box: adds the line (item) at the end and returns its index from 0.
    virtual int appendLine(TextView /*line*/) { return 0; }

    // List view: the number of images in the list for the rows' icons (0 without such a list),
    // adding a row (no image index: the row keeps a new row's default), and the number of rows.
    virtual int imageCount() const { return 0; }
    virtual void appendRow(TextView /*caption*/, TextView /*firstSubItem*/,
                           std::optional<int> /*imageIndex*/) {}
    virtual int rowCount() const { return 0; }

    // Every kind: scroll down by one line, remove every line (item, row).
    virtual void scrollDownOneLine() {}
    virtual void clear() {}

    // Called over and over by a write that waits for another write to release the lock. A view
    // that hands its part to the window's thread runs, when called there, what the other write
    // handed over and waits for: else the two writes would wait for each other for good.
    virtual void whileLockIsBusy() {}
};

// Writes time-stamped lines into one file a day ("yyyy-mm-dd.log" in the log directory) and
// shows them in an optional view. Every write holds the lock from start to end, so one logger
// may serve several threads; the file is opened and closed within each write.
class TLogger {
  public:
    // A blank LogDir means "log" + separator beside the executable; otherwise LogDir is used as
    // passed, and must end with a separator, since a file's path is LogDir + file name.
    // Throws BenchError "日志路径错误，日志类对象不能被创建" when the directory cannot be made.
    TLogger(LogView* LogShower, TextView LogDir);
    ~TLogger();
    TLogger(const TLogger&) = delete;
    TLogger& operator=(const TLogger&) = delete;

    // Shows the line, then, for a level of 0 or more, appends it to the day's file, stamped
    // "hh:nn:ss.zzz" with the regional settings' time separator in place of ":". The text is
    // taken as ANSI text: characters the code page cannot hold become "?" in view and file.
    // Level prefixes: 0 "[Information] ", 1 "[Notice] ", 2 "[Warning] ", 3 "[Error] ",
    // 9 "[System]"; other levels none. Throws BenchError for an unsupported view (nothing
    // written then) and when the file cannot be opened, created or written.
    void WriteLog(TextView Log, int LogLevel);
    // Formats Log with Args in printf manner ("%s", "%d", "%x", "%f", ...; see Format.h) and
    // writes the result. A template that does not fit its values throws before anything is
    // shown or written.
    void WriteLog(TextView Log, std::initializer_list<FormatArg> Args, int LogLevel);
    void WriteLog(TextView Log, std::span<const FormatArg> Args, int LogLevel);

    Text LogDir() const;
    // The file name of the last write's day.
    Text LogName() const;

  private:
    void ShowLog(TextView text, int level);

    mutable std::mutex FCSLock;
    std::unique_lock<std::mutex> LockForWrite();
    std::optional<platform::AppendFile> FFileStream;  // open only while a write runs
    LogView* FLogShower;
    Text FLogDir;
    Text FLogName;
};

}  // namespace environment
