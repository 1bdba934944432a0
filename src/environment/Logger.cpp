/*
 * Writes log messages to a view and to a file named by the date. A message with values is
 * formatted first, then takes the path of a plain one: acquire the lock, convert to the ANSI code
 * page, show, append. The lock also covers the view calls and the current file name, so the
 * accessors wait for a running write. The mutex is not recursive, so a view must not call back
 * into the same logger while it shows a line.
 */
#include "environment/Logger.h"

#include "environment/PubStr.h"
#include "platform/Ansi.h"
#include "platform/BenchError.h"
#include "platform/Clock.h"
#include "platform/TextTrim.h"

namespace environment {
namespace {

constexpr int kViewLimit = 1000;

// Expects a value of 0 or more. The do-while yields a digit even for 0, so 0 at width 2 is "00"
// and 7 at width 3 is "007"; a longer number is not cut.
Text Digits(int value, size_t width) {
    Text out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value > 0);
    if (out.size() < width) out.insert(0, width - out.size(), u'0');
    return out;
}

Text DateStamp(const platform::LocalTime& t) {
    return Digits(t.year, 4) + u"-" + Digits(t.month, 2) + u"-" + Digits(t.day, 2);
}

// Hours, minutes and seconds apart by the regional settings' separator, as the user reads times.
Text ClockStamp(const platform::LocalTime& t) {
    const Text separator(1, platform::TimeSeparator());
    return Digits(t.hour, 2) + separator + Digits(t.minute, 2) + separator + Digits(t.second, 2);
}

Text Prefix(int level) {
    switch (level) {
        case 0:
            return u"[Information] ";
        case 1:
            return u"[Notice] ";
        case 2:
            return u"[Warning] ";
        case 3:
            return u"[Error] ";
        case 9:
            return u"[System]";
        default:
            return Text();
    }
}

// The text as the ANSI code page holds it: what it cannot hold becomes "?".
Text AsAnsi(TextView text) { return platform::Ansi::Decode(platform::Ansi::Encode(text)); }

}  // namespace

TLogger::TLogger(LogView* LogShower, TextView LogDir) : FLogShower(LogShower) {
    const bool ownFolder = platform::Trimmed(LogDir).empty();
    Text directory =
        ownFolder ? FilesFolder(FilesKind::Data) + u"log" + platform::kPathSeparator : Text(LogDir);
    // The check, the creation and every later file path use this converted name, and LogDir()
    // returns it.
    FLogDir = AsAnsi(directory);
    // The bench's own folder in the user's home is the user's alone; a folder the caller names
    // is made as the caller's umask says.
    if (!platform::DirectoryExists(FLogDir) && !platform::CreateDirectories(FLogDir, ownFolder)) {
        throw BenchError(u"日志路径错误，日志类对象不能被创建");
    }
}

TLogger::~TLogger() = default;

std::unique_lock<std::mutex> TLogger::LockForWrite() {
    std::unique_lock lock(FCSLock, std::try_to_lock);
    if (lock.owns_lock()) return lock;
    // With no view there is nothing to serve while waiting, so a plain blocking lock will do.
    if (!FLogShower) {
        lock.lock();
        return lock;
    }
    while (!lock.try_lock()) FLogShower->whileLockIsBusy();
    return lock;
}

void TLogger::WriteLog(TextView Log, int LogLevel) {
    const std::unique_lock lock = LockForWrite();
    Text text = AsAnsi(Log);
    ShowLog(text, LogLevel);
    if (LogLevel < 0) return;

    // Closed on every way out, so a failed write leaves no file open.
    struct Closer {
        std::optional<platform::AppendFile>& file;
        // closer is declared after lock and so destroyed before it: the file closes while the lock
        // is still held.
        ~Closer() { file.reset(); }
    } closer{FFileStream};

    // Worked out anew for each file write, so the log moves to a new file when the date changes.
    FLogName = DateStamp(platform::Now()) + u".log";
    FFileStream = platform::AppendFile::OpenOrCreate(FLogDir + FLogName,
                                                     platform::AppendFile::Accept::RegularOnly);
    platform::LocalTime t = platform::Now();
    Text line =
        ClockStamp(t) + u"." + Digits(t.millisecond, 3) + u" " + Prefix(LogLevel) + text + u"\r\n";
    FFileStream->Append(platform::Ansi::Encode(line));
}

void TLogger::WriteLog(TextView Log, std::initializer_list<FormatArg> Args, int LogLevel) {
    WriteLog(Log, std::span<const FormatArg>(Args.begin(), Args.size()), LogLevel);
}

void TLogger::WriteLog(TextView Log, std::span<const FormatArg> Args, int LogLevel) {
    Text text = Format(Log, Args);  // a template that does not fit fails before any output
    // The plain overload does not format again, so a "%" that came from a value stays as it is.
    WriteLog(text, LogLevel);
}

Text TLogger::LogDir() const {
    std::lock_guard lock(FCSLock);
    return FLogDir;
}

// Empty until a write of level 0 or more has got as far as naming its file.
Text TLogger::LogName() const {
    std::lock_guard lock(FCSLock);
    return FLogName;
}

void TLogger::ShowLog(TextView text, int level) {
    if (!FLogShower) return;
    switch (FLogShower->kind()) {
        case LogView::Kind::TextBox:
        case LogView::Kind::ListBox: {
            platform::LocalTime t = platform::Now();
            int index =
                FLogShower->appendLine(DateStamp(t) + u" " + ClockStamp(t) + u" " + Text(text));
            FLogShower->scrollDownOneLine();
            // index counts from 0, so a view that began empty is cleared right after its 1001st
            // line; the list view below compares a row count and is cleared at its 1000th row.
            if (index >= kViewLimit) FLogShower->clear();
            return;
        }
        case LogView::Kind::ListView: {
            platform::LocalTime t = platform::Now();
            std::optional<int> image;
            // With 3 images, level 2 picks image 2, while levels 3 and -1 leave image empty.
            if (level >= 0 && level < FLogShower->imageCount()) image = level;
            FLogShower->appendRow(DateStamp(t) + u" " + ClockStamp(t), text, image);
            FLogShower->scrollDownOneLine();
            if (FLogShower->rowCount() >= kViewLimit) FLogShower->clear();
            return;
        }
        case LogView::Kind::Other:
            break;
    }
    throw BenchError(u"日志容器类型不支持:" + FLogShower->className());
}

}  // namespace environment
