/*
 * Exercises TLogger, which writes entries to a file named after the current day and can also show
 * them in a view, and the Format function behind its templates. The fixture fixes the clock and
 * sends the files to a scratch directory, while FakeView records what the logger does to a view.
 * An entry passes through formatting, then the view, then the file: a bad template leaves both
 * untouched, a refused view leaves the file unwritten, and a negative level stops after the view.
 * The closing tests let many threads write to one day's file and check it line by line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "environment/Logger.h"
#include "platform/Ansi.h"
#include "platform/BenchError.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/ModulePath.h"
#include "platform/ScratchDir.h"
#include "platform/Utf.h"

using namespace environment;
using platform::ToUtf8;
using platform::U;

namespace {

// Records what the logger does to a view.
class FakeView : public LogView {
  public:
    // The kind decides how the logger treats the view: text and list boxes receive lines, a list
    // view receives rows, and anything else is refused. The image count matters only for rows.
    explicit FakeView(Kind kind, int images = 0) : kind_(kind), images_(images) {}

    Kind kind() const override { return kind_; }
    Text className() const override { return u"TPanel"; }
    // Returns the index of the line just added, not the number of lines. The limit of 1000 is
    // tested against this index, so the two must not be confused.
    int appendLine(TextView line) override {
        lines.emplace_back(line);
        return static_cast<int>(lines.size()) - 1;
    }
    int imageCount() const override { return images_; }
    void appendRow(TextView caption, TextView sub, std::optional<int> image) override {
        rows.push_back(Row{Text(caption), Text(sub), image});
    }
    // A count, unlike the index from appendLine, which is why rows reach the limit one entry
    // sooner than lines do.
    int rowCount() const override { return static_cast<int>(rows.size()); }
    void scrollDownOneLine() override { ++scrolls; }
    void clear() override {
        lines.clear();
        rows.clear();
        // Counted so that a test can tell a view that was cleared from one that never received
        // anything.
        ++clears;
    }

    struct Row {
        Text caption;
        Text sub;
        // Empty when the logger chose no image for the row.
        std::optional<int> image;
    };
    std::vector<Text> lines;
    std::vector<Row> rows;
    int scrolls = 0;
    int clears = 0;

  private:
    Kind kind_;
    int images_;
};

class Logger : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetExecutableDirectoryForTesting(dir.text());
        // Year, month, day, hour, minute, second and millisecond. Most fields are below their full
        // width, so the expected 2024-03-05 and 14:05:09.031 also check the zero padding.
        SetTime({2024, 3, 5, 14, 5, 9, 31});
    }
    void TearDown() override {
        // Every override that any test here may set is reset, whether or not this one used it,
        // because the overrides last beyond the fixture.
        platform::SetClockForTesting(nullptr);
        platform::SetTimeSeparatorForTesting(0);
        platform::SetExecutableDirectoryForTesting(u"");
        platform::Ansi::SetCodePageForTesting("");
    }
    void SetTime(platform::LocalTime t) {
        // The time is captured by value, as the clock function is called long after SetTime has
        // returned.
        platform::SetClockForTesting([t] { return t; });
    }
    // The final separator is part of the contract: the logger joins directory and file name
    // without adding one.
    Text LogDir() const { return dir.text() + u"logs/"; }

    ScratchDir dir;
};

TEST_F(Logger, BlankDirectoryMeansLogBesideTheExecutable) {
    // Spaces, tabs and line breaks alone count as no directory. The fallback folder is log, not
    // the logs that the other tests pass in.
    for (const char16_t* blank : {u"", u"   ", u" \t\r\n"}) {
        TLogger logger(nullptr, blank);
        EXPECT_EQ(logger.LogDir(), dir.text() + u"log" + platform::kPathSeparator) << ToUtf8(blank);
    }
    TLogger logger(nullptr, u"  ");
    logger.WriteLog(u"ceshishi", 2);
    EXPECT_EQ(logger.LogName(), u"2024-03-05.log");
    EXPECT_EQ(dir.read("log/2024-03-05.log"), "14:05:09.031 [Warning] ceshishi\r\n");
}

// Between hours, minutes and seconds stands the regional settings' separator; the hyphens, the
// blank and the "." before the milliseconds are fixed.
TEST_F(Logger, StampsTakeTheRegionalTimeSeparator) {
    // With a dot as separator, one moment appears in three forms: the file has the time with
    // milliseconds, the text box has date and time before the text, and the list view has date and
    // time as a caption of its own. The two loggers write to the same file, one line after the
    // other. Level 9 is the one tag with no blank after it.
    platform::SetTimeSeparatorForTesting(u'.');
    FakeView box(LogView::Kind::TextBox);
    FakeView list(LogView::Kind::ListView);
    TLogger toBox(&box, LogDir());
    TLogger toList(&list, LogDir());
    toBox.WriteLog(u"box", 2);
    toList.WriteLog(u"list", 9);
    EXPECT_EQ(dir.read("logs/2024-03-05.log"),
              "14.05.09.031 [Warning] box\r\n14.05.09.031 [System]list\r\n");
    ASSERT_EQ(box.lines.size(), 1u);
    EXPECT_EQ(box.lines[0], u"2024-03-05 14.05.09 box");
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(list.rows[0].caption, u"2024-03-05 14.05.09");
}

// The text goes into the line as given: neither cut nor split, whatever its length or breaks.
TEST_F(Logger, EntriesAreWrittenAsGiven) {
    // The result must not depend on the machine's code page; with UTF-8 the characters outside
    // ASCII reach the file intact.
    platform::Ansi::SetCodePageForTesting("UTF-8");
    // Round brackets matter here: they ask for 1,048,576 copies of x, where braces would make a
    // text of two characters.
    const Bytes mebibyte(1 << 20, 'x');
    struct {
        const char* name;
        Text text;
        Bytes line;
    } cases[] = {
        {"empty", u"", "14:05:09.031 [Error] \r\n"},
        {"a MiB", platform::FromUtf8Lossy(mebibyte), "14:05:09.031 [Error] " + mebibyte + "\r\n"},
        {"line breaks inside", u"one\r\ntwo\nthree", "14:05:09.031 [Error] one\r\ntwo\nthree\r\n"},
        {"outside ASCII", U("中文 ✓"),
         "14:05:09.031 [Error] \xE4\xB8\xAD\xE6\x96\x87 \xE2\x9C\x93\r\n"},
    };
    TLogger logger(nullptr, LogDir());
    for (const auto& c : cases) {
        // Leaves just the current case's line in the file. It also means the one logger has to
        // create the day's file anew on every turn.
        std::filesystem::remove(dir.file("logs/2024-03-05.log"));
        logger.WriteLog(c.text, 3);
        EXPECT_EQ(dir.read("logs/2024-03-05.log"), c.line) << c.name;
    }
}

// Levels 0 to 3 and 9 have a tag of their own, other levels from 0 upwards give a line without
// one, and a level below 0 writes nothing at all.
TEST_F(Logger, LevelDecidesPrefixAndWhetherTheFileIsWritten) {
    struct {
        int level;
        const char* line;  // nullptr: no file at all
    } cases[] = {
        {-5, nullptr},
        {-1, nullptr},
        {0, "14:05:09.031 [Information] text\r\n"},
        {1, "14:05:09.031 [Notice] text\r\n"},
        {2, "14:05:09.031 [Warning] text\r\n"},
        {3, "14:05:09.031 [Error] text\r\n"},
        {4, "14:05:09.031 text\r\n"},
        {8, "14:05:09.031 text\r\n"},
        {9, "14:05:09.031 [System]text\r\n"},
        {10, "14:05:09.031 text\r\n"},
        {255, "14:05:09.031 text\r\n"},
    };
    for (const auto& c : cases) {
        // A folder for each level, such as level-5/, keeps the cases from adding to one another's
        // file.
        std::string sub = "level" + std::to_string(c.level) + "/";
        TLogger logger(nullptr, dir.text() + platform::FromUtf8Lossy(sub));
        logger.WriteLog(u"text", c.level);
        if (c.line) {
            EXPECT_EQ(dir.read(sub + "2024-03-05.log"), c.line) << "level " << c.level;
        } else {
            // The folder is there although nothing was written, since it is the constructor that
            // makes it.
            EXPECT_TRUE(std::filesystem::is_empty(dir.file(sub))) << "level " << c.level;
        }
    }
}

TEST_F(Logger, NegativeLevelStillShowsTheLine) {
    FakeView view(LogView::Kind::TextBox);
    TLogger logger(&view, LogDir());
    logger.WriteLog(u"view only", -1);
    ASSERT_EQ(view.lines.size(), 1u);
    // The view's line carries no level tag and no milliseconds; those belong to the file.
    EXPECT_EQ(view.lines[0], u"2024-03-05 14:05:09 view only");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("logs/")));
}

TEST_F(Logger, MissingDirectoriesAreMadeWithTheirParents) {
    // None of the three folders exists yet, so the constructor has to make the whole chain.
    TLogger logger(nullptr, dir.text() + u"a/b/c/");
    logger.WriteLog(u"deep", 0);
    EXPECT_EQ(dir.read("a/b/c/2024-03-05.log"), "14:05:09.031 [Information] deep\r\n");
}

TEST_F(Logger, DirectoryWithoutFinalSeparatorPutsFilesIntoItsParent) {
    // The file name is attached straight to the text given: a directory ending in app yields
    // app2024-03-05.log beside the folder app, which is still created.
    TLogger logger(nullptr, dir.text() + u"app");
    logger.WriteLog(u"x", 4);
    EXPECT_TRUE(dir.exists("app"));
    EXPECT_EQ(dir.read("app2024-03-05.log"), "14:05:09.031 x\r\n");
}

// Root may create folders anywhere, so the folder that cannot be made lies under a regular file.
TEST_F(Logger, DirectoryThatCannotBeMadeFailsTheConstructor) {
    dir.put("plain", "x");
    // The error has to come from the constructor, so a logger with an unusable directory never
    // comes into being.
    try {
        TLogger logger(nullptr, dir.text() + u"plain/log/");
        ADD_FAILURE() << "no error";
    } catch (const BenchError& e) {
        EXPECT_EQ(e.message(), U("日志路径错误，日志类对象不能被创建"));
    }
}

TEST_F(Logger, FirstWriteAfterMidnightStartsTheNewDaysFile) {
    TLogger logger(nullptr, LogDir());
    // The logger was built at 14:05 on the 5th, yet its file follows the clock at each write. One
    // millisecond separates the two entries here, and LogName reports the file of the later one.
    SetTime({2024, 3, 5, 23, 59, 59, 999});
    logger.WriteLog(u"late", 0);
    SetTime({2024, 3, 6, 0, 0, 0, 0});
    logger.WriteLog(u"early", 0);
    EXPECT_EQ(logger.LogName(), u"2024-03-06.log");
    EXPECT_EQ(dir.read("logs/2024-03-05.log"), "23:59:59.999 [Information] late\r\n");
    EXPECT_EQ(dir.read("logs/2024-03-06.log"), "00:00:00.000 [Information] early\r\n");
}

TEST_F(Logger, FileFailuresCarryPathAndReasonAndLeaveTheLoggerUsable) {
    TLogger logger(nullptr, LogDir());
    const std::string day = dir.file("logs/2024-03-05.log");
    // The reason is the system's own wording; Windows versions and Wine word it differently, so
    // only POSIX's is compared.
#ifdef _WIN32
    constexpr bool kExactReason = false;
#else
    constexpr bool kExactReason = true;
#endif
    // Each case puts an obstacle in the way of one shared logger. The message says "create" where
    // no file exists at the path, a folder counting as none, and "open" where something other than
    // a folder is already there.
    struct {
        const char* name;
        std::function<void()> arrange;
        Text message;  // up to the reason
        Text reason;   // POSIX's
    } cases[] = {
        // A folder is no file: creating the day's file is what fails.
        {"day's file is a folder", [&] { std::filesystem::create_directory(day); },
         u"Cannot create file \"" + LogDir() + u"2024-03-05.log\". ", u"Is a directory"},
        {"log folder gone", [&] { std::filesystem::remove_all(dir.file("logs")); },
         u"Cannot create file \"" + LogDir() + u"2024-03-05.log\". ", u"No such file or directory"},
#ifndef _WIN32  // Windows' own access checks decide there (and Wine run by root passes them)
        // Made read-only by its owner: refused to root as well, whose writes the system allows.
        {"day's file read-only",
         [&] {
             // An empty file is enough: it must exist for opening to be what fails, and its size
             // of 0 lets the later check notice a stray line.
             dir.put("logs/2024-03-05.log", "");
             std::filesystem::permissions(day, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::group_read);
         },
         u"Cannot open file \"" + LogDir() + u"2024-03-05.log\". ", u"Permission denied"},
        {"log folder read-only",
         [&] {
             // Without the day's file the logger has to create one, and that needs the write
             // permission which the folder then loses.
             std::filesystem::remove(day);
             std::filesystem::permissions(dir.file("logs"), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_exec);
         },
         u"Cannot create file \"" + LogDir() + u"2024-03-05.log\". ", u"Permission denied"},
        // Opening a pipe that nobody reads would wait for a reader, and the window with it.
        {"day's file a pipe without a reader",
         [&] {
             std::filesystem::remove(day);
             ASSERT_EQ(::mkfifo(day.c_str(), 0644), 0);
         },
         u"Cannot open file \"" + LogDir() + u"2024-03-05.log\". ", u"No such device or address"},
        // Nor a device: one that opens at once may still hold a write.
        {"day's file a device",
         [&] {
             // The link leads to a device that would accept the write and drop it, so the entry
             // would be lost without an error if the logger did not look at the type of file.
             std::filesystem::remove(day);
             std::filesystem::create_symlink("/dev/null", day);
         },
         u"Cannot open file \"" + LogDir() + u"2024-03-05.log\". ", u"Not a regular file"},
#endif
    };
    for (const auto& c : cases) {
        c.arrange();
        try {
            logger.WriteLog(u"x", 0);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const BenchError& e) {
            if (kExactReason) {
                EXPECT_EQ(e.message(), c.message + c.reason) << c.name;
            } else {
                // Only the part before the reason is compared, and the next check makes sure that
                // some reason follows it.
                EXPECT_EQ(e.message().substr(0, c.message.size()), c.message) << c.name;
                EXPECT_GT(e.message().size(), c.message.size()) << c.name << ": no reason";
            }
        }
        // The type is tested first because asking for the size of a missing file or a folder could
        // throw.
        EXPECT_FALSE(std::filesystem::is_regular_file(day) && std::filesystem::file_size(day) > 0)
            << c.name << ": a line was written";
        // The lock was released: once the cause is gone, the next write succeeds.
        std::error_code gone;  // the folder is missing after the second case
        // Permissions come back before the removal, as entries cannot be deleted from a folder
        // without write permission. The overload with an error code is needed because the path may
        // not exist, and the add option leaves the other bits alone.
        std::filesystem::permissions(dir.file("logs"), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, gone);
        std::filesystem::permissions(day, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, gone);
        std::filesystem::remove_all(dir.file("logs"));
        std::filesystem::create_directory(dir.file("logs"));
        // Same logger object as in the failed write, so a lock still held would block here.
        logger.WriteLog(u"again", 0);
        EXPECT_EQ(dir.read("logs/2024-03-05.log"), "14:05:09.031 [Information] again\r\n")
            << c.name;
    }
}

TEST_F(Logger, LineAndItemViewsAreClearedByTheWriteThatAddsIndex1000) {
    for (auto kind : {LogView::Kind::TextBox, LogView::Kind::ListBox}) {
        FakeView view(kind);
        // The 998 old lines occupy indexes 0 to 997, so the next writes land at 998 and 999 and
        // the view stays at 1000 lines. The third write lands at index 1000 and empties the view,
        // its own line included. Every write scrolls, the clearing one too, which makes three.
        view.lines.assign(998, u"old");
        TLogger logger(&view, LogDir());
        logger.WriteLog(u"index 998", 0);
        logger.WriteLog(u"index 999", 0);
        ASSERT_EQ(view.lines.size(), 1000u);
        EXPECT_EQ(view.lines.back(), u"2024-03-05 14:05:09 index 999");
        EXPECT_EQ(view.clears, 0);
        logger.WriteLog(u"index 1000", 0);
        EXPECT_TRUE(view.lines.empty());
        EXPECT_EQ(view.clears, 1);
        EXPECT_EQ(view.scrolls, 3);
    }
}

TEST_F(Logger, ListViewRowsCarryStampTextAndLevelImage) {
    // With three images the valid indexes are 0 to 2, so levels 0, 1 and 2 use their own number.
    // Levels 3 and 9 lie beyond the last image and -1 before the first, so those rows get none.
    FakeView view(LogView::Kind::ListView, 3);
    TLogger logger(&view, LogDir());
    struct {
        int level;
        std::optional<int> image;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, std::nullopt}, {9, std::nullopt}, {-1, std::nullopt}};
    for (const auto& c : cases) {
        logger.WriteLog(u"[x] text", c.level);
        ASSERT_FALSE(view.rows.empty());
        EXPECT_EQ(view.rows.back().caption, u"2024-03-05 14:05:09") << c.level;
        // The text is shown without a level tag, and brackets that it already contains are left
        // alone.
        EXPECT_EQ(view.rows.back().sub, u"[x] text") << c.level;
        EXPECT_EQ(view.rows.back().image, c.image) << "level " << c.level;
    }
    // With no images even level 0 has nothing to point at.
    FakeView noImages(LogView::Kind::ListView, 0);
    TLogger plain(&noImages, LogDir());
    plain.WriteLog(u"t", 0);
    EXPECT_EQ(noImages.rows.back().image, std::nullopt);
}

TEST_F(Logger, ListViewIsClearedByTheWriteThatBringsIt1000Rows) {
    FakeView view(LogView::Kind::ListView);
    // Rows are limited by count, not by index: 998 plus one gives 999 and stays, and the next
    // makes 1000 and clears. A text box still holds its lines at 1000 and is cleared by the one
    // after.
    view.rows.assign(998, FakeView::Row{});
    TLogger logger(&view, LogDir());
    logger.WriteLog(u"row 999", 0);
    EXPECT_EQ(view.rows.size(), 999u);
    logger.WriteLog(u"row 1000", 0);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.clears, 1);
}

TEST_F(Logger, OtherControlsAreRefusedBeforeTheFile) {
    // The message contains the view's class name, so TPanel in the expected text comes from
    // FakeView.
    FakeView view(LogView::Kind::Other);
    TLogger logger(&view, LogDir());
    try {
        logger.WriteLog(u"x", 0);
        ADD_FAILURE() << "no error";
    } catch (const BenchError& e) {
        EXPECT_EQ(e.message(), U("日志容器类型不支持:TPanel"));
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("logs/")));
}

TEST_F(Logger, CharactersOutsideTheCodePageBecomeQuestionMarksInViewAndFile) {
    // This code page has the Chinese characters but not the Korean one. The replacement has to
    // happen in both overloads of WriteLog, the one with a template and the one with plain text,
    // and show up in the view as well as the file.
    platform::Ansi::SetCodePageForTesting("CP936");
    FakeView view(LogView::Kind::TextBox);
    TLogger logger(&view, LogDir());
    logger.WriteLog(u"%s=%d", {U("中文한"), 7}, 0);
    logger.WriteLog(U("直接한"), 1);
    ASSERT_EQ(view.lines.size(), 2u);
    EXPECT_EQ(view.lines[0], U("2024-03-05 14:05:09 中文?=7"));
    EXPECT_EQ(view.lines[1], U("2024-03-05 14:05:09 直接?"));
    // Each Chinese character takes two bytes in the file, while the question mark takes one.
    EXPECT_EQ(dir.read("logs/2024-03-05.log"),
              "14:05:09.031 [Information] \xD6\xD0\xCE\xC4?=7\r\n"
              "14:05:09.031 [Notice] \xD6\xB1\xBD\xD3?\r\n");
}

TEST_F(Logger, TemplateThatDoesNotFitFailsBeforeAnythingIsShownOrWritten) {
    FakeView view(LogView::Kind::TextBox);
    TLogger logger(&view, LogDir());
    // Includes arguments of the wrong type, too few arguments, directives that break off early, an
    // unknown letter, and a star whose width is not a number. Argument indexes start at 0, so %2:d
    // asks for a third argument where only two are given.
    struct {
        const char16_t* format;
        std::vector<FormatArg> args;
    } cases[] = {
        {u"%d", {u"text"}}, {u"%s", {5}},       {u"%d and %d", {1}}, {u"%f", {3}},
        {u"%x", {1.5}},     {u"ends in %", {}}, {u"%5", {1}},        {u"%.s", {u"a"}},
        {u"%q", {1}},       {u"%2:d", {1, 2}},  {u"%*d", {u"w", 1}}, {u"%s %s %s", {u"a", u"b"}},
    };
    for (const auto& c : cases) {
        try {
            logger.WriteLog(c.format, c.args, 0);
            ADD_FAILURE() << ToUtf8(c.format) << ": no error";
        } catch (const BenchError& e) {
            EXPECT_EQ(e.message(),
                      u"Format '" + Text(c.format) + u"' invalid or incompatible with argument");
        }
    }
    // Checked after all the cases: formatting has to finish before the view or the file is
    // touched.
    EXPECT_TRUE(view.lines.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("logs/")));
}

TEST(LogFormat, DirectivesFormatTheirValues) {
    // For integers the precision is a minimum number of digits and does not count the sign, so
    // %.4d turns -12 into -0012. Hexadecimal output follows the size of the argument: -1 gives
    // eight F as an int and sixteen as a 64-bit value. For strings the precision cuts, so %.2s
    // leaves ab of abcdef.
    struct {
        const char16_t* format;
        // A star takes its width or precision from the list just before the value: 4, 7 gives "
        // 7". An index moves the reading position, so in "%1:s %0:s %s" the last directive takes
        // the argument after index 0 and the result is "b a b". Arguments left over are not an
        // error.
        std::vector<FormatArg> args;
        // Without a precision %f and %n give two decimals, and %n also groups thousands. For %e
        // the precision counts all significant digits, so %.3e shows -0.00012 as -1.20E-004, and
        // the exponent has at least three digits.
        const char16_t* expected;
    } cases[] = {
        {u"%s=%d", {u"a", 5}, u"a=5"},
        {u"100%%", {}, u"100%"},
        {u"[%5d|%-5d|%.3d]", {42, 42, 7}, u"[   42|42   |007]"},
        {u"%d", {-12}, u"-12"},
        {u"%.4d", {-12}, u"-0012"},
        {u"%d", {std::int64_t{-9223372036854775807LL - 1}}, u"-9223372036854775808"},
        {u"%d", {std::uint64_t{18446744073709551615ULL}}, u"18446744073709551615"},
        {u"%x %X", {255, 10}, u"FF A"},
        {u"%x", {-1}, u"FFFFFFFF"},
        {u"%x", {std::int64_t{-1}}, u"FFFFFFFFFFFFFFFF"},
        {u"%u", {-1}, u"4294967295"},
        {u"%.2s|%5s|%-3s|", {u"abcdef", u"ab", u"x"}, u"ab|   ab|x  |"},
        {u"%*d|%-*d|%.*s", {4, 7, 3, 1, 2, u"abc"}, u"   7|1  |ab"},
        {u"%1:s %0:s %s", {u"a", u"b"}, u"b a b"},
        {u"%f %.1f %.0f", {3.14159, 2.26, 2.7}, u"3.14 2.3 3"},
        {u"%e", {1234.5}, u"1.23450000000000E+003"},
        {u"%.3e", {-0.00012}, u"-1.20E-004"},
        {u"%g %g %g", {0.5, 1e20, 1e-7}, u"0.5 1E20 1E-7"},
        {u"%n", {1234567.891}, u"1,234,567.89"},
        {u"%n", {-999.0}, u"-999.00"},
        {u"%s", {"utf-8 bytes"}, u"utf-8 bytes"},
        {u"unused values", {1, u"x"}, u"unused values"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format(c.format, c.args), c.expected) << ToUtf8(c.format);
    }
}

// Each line of the day's file reads "<head><writer> line <i> <fill>", the fill being its writer's
// letter: every line whole, each writer's every line there exactly once.
void ExpectEveryLineWholeOnce(const Bytes& contents, const std::string& head, int writers,
                              int lines, size_t fill) {
    // Pairs of writer and line number already met; a second insertion of the same pair fails and
    // so reveals a duplicate.
    std::set<std::pair<int, int>> seen;
    size_t pos = 0;
    while (pos < contents.size()) {
        // Entries are cut at CR LF, so the fill and the head must not contain that pair.
        size_t end = contents.find("\r\n", pos);
        ASSERT_NE(end, Bytes::npos) << "unterminated last line";
        std::string line = contents.substr(pos, end - pos);
        int t = -1;
        int i = -1;
        // The head becomes part of a scanf pattern, so it must contain no percent sign. This step
        // only extracts the two numbers and does not look at what follows them.
        ASSERT_EQ(std::sscanf(line.c_str(), (head + "%d line %d").c_str(), &t, &i), 2) << line;
        // Rebuilding the line from those numbers and comparing all of it catches a tail that is
        // cut short or mixed with another writer's letters. Writer 0 fills with a, writer 1 with
        // b, and so on.
        ASSERT_EQ(line, head + std::to_string(t) + " line " + std::to_string(i) + " " +
                            std::string(fill, static_cast<char>('a' + t)));
        EXPECT_TRUE(seen.emplace(t, i).second) << "twice: " << line;
        pos = end + 2;
    }
    // With duplicates ruled out above, reaching the full number, 80,000 for eight writers of
    // 10,000 lines, means that none is missing. The order of the lines is left open.
    EXPECT_EQ(seen.size(), static_cast<size_t>(writers * lines));
}

// Eight threads share one logger: every line arrives whole and none is lost.
TEST_F(Logger, ConcurrentWritersNeitherMixNorLoseLines) {
    constexpr int kThreads = 8;
    constexpr int kLines = 10000;
    TLogger logger(nullptr, LogDir());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The logger is shared by reference, but the thread's number is copied, because the loop
        // changes t while the threads run.
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < kLines; ++i) {
                logger.WriteLog(u"thread %d line %d %s", {t, i, Text(40, u'a' + t)}, 1);
            }
        });
    }
    // The file is complete only once every thread has finished.
    for (auto& thread : threads) thread.join();
    ExpectEveryLineWholeOnce(dir.read("logs/2024-03-05.log"), "14:05:09.031 [Notice] thread ",
                             kThreads, kLines, 40);
}

// Loggers do not coordinate with each other (as two bench processes do not): each write still
// lands whole at the end of the day's file as it is then.
TEST_F(Logger, SeveralLoggersOnOneDaysFileKeepEveryLineWhole) {
    constexpr int kLoggers = 4;
    constexpr int kLines = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kLoggers; ++t) {
        threads.emplace_back([this, t] {
            // One logger for each thread, so a lock inside a logger cannot put the writes of
            // different threads in order. Only the way each write reaches the file can keep the
            // lines whole.
            TLogger own(nullptr, LogDir());
            for (int i = 0; i < kLines; ++i) {
                // A fill of 200 letters makes longer lines than in the test before, and level 0
                // gives the [Information] tag that the check below expects.
                own.WriteLog(u"logger %d line %d %s", {t, i, Text(200, u'a' + t)}, 0);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    ExpectEveryLineWholeOnce(dir.read("logs/2024-03-05.log"), "14:05:09.031 [Information] logger ",
                             kLoggers, kLines, 200);
}

}  // namespace
