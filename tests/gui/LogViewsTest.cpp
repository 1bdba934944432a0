// The logger's views adapted to Qt widgets.
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <thread>

#include "environment/Logger.h"
#include "platform/BenchError.h"
#include "platform/Clock.h"
#include "support/WindowFixture.h"
#include "ui/qt/LogViews.h"
#include "ui/qt/UiText.h"

using ::testing::MatchesRegex;

class LogViewsTest : public ::testing::Test {
  protected:
    TempFolder folder;
    Text logDir() const { return Utf16(folder.path()) + u"/"; }
};

TEST_F(LogViewsTest, TextBoxAndListBoxGetOneLineAWrite) {
    // The two views are written at different moments; one fixed reading keeps a second that
    // ticks over between them from making their lines differ.
    platform::SetClockForTesting([] { return platform::LocalTime{2026, 3, 9, 23, 59, 59, 999}; });
    // The destructor puts the empty clock function back even when an ASSERT leaves the test early,
    // so the fixed time does not reach later tests.
    struct ClockReset {
        ~ClockReset() { platform::SetClockForTesting({}); }
    } reset;
    QPlainTextEdit box;
    QListWidget list;
    for (QWidget* widget : std::initializer_list<QWidget*>{&box, &list}) {
        // The logger is handed a bare pointer, so the view is declared first and outlives it.
        auto view = ui::MakeLogView(widget);
        environment::TLogger logger(view.get(), logDir());
        logger.WriteLog(u"first", 0);
        logger.WriteLog(u"second 二", -1);
    }
    const QStringList lines = box.toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << box.toPlainText().toStdString();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(lines[0].toStdString(), "2026-03-09 23:59:59 first");
    EXPECT_EQ(lines[1].toStdString(), "2026-03-09 23:59:59 second 二");
    EXPECT_EQ(list.item(1)->text(), lines[1]);
}

TEST_F(LogViewsTest, TextBoxIsClearedByTheWriteAfterItsThousandthLine) {
    QPlainTextEdit box;
    auto view = ui::MakeLogView(&box);
    environment::TLogger logger(view.get(), logDir());
    // An empty text box already counts one block, so 1000 blocks after 1000 writes means the first
    // line filled that block instead of adding one.
    for (int i = 0; i < 1000; ++i) logger.WriteLog(u"x", -1);
    EXPECT_EQ(box.document()->blockCount(), 1000);
    // Write 1001 empties the box, and its own line is not shown either.
    logger.WriteLog(u"x", -1);
    EXPECT_TRUE(box.toPlainText().isEmpty());
}

TEST_F(LogViewsTest, ListViewRowsTakeTheLevelsImageWhenTheListHasOne) {
    QTreeWidget tree;
    tree.setColumnCount(2);
    QPixmap pixel(1, 1);
    pixel.fill(Qt::red);
    auto view = ui::MakeLogView(&tree, {QIcon(pixel), QIcon(pixel), QIcon(pixel)});
    environment::TLogger logger(view.get(), logDir());
    // Three images cover levels 0 to 2: rows 0 and 2 get one, while 3, the first past the end, and
    // 9 still add a row but without an icon.
    for (int level : {0, 2, 3, 9}) logger.WriteLog(u"row", level);
    ASSERT_EQ(tree.topLevelItemCount(), 4);
    const bool hasImage[] = {true, true, false, false};
    for (int i = 0; i < 4; ++i) {
        QTreeWidgetItem* row = tree.topLevelItem(i);
        EXPECT_EQ(!row->icon(0).isNull(), hasImage[i]) << "row " << i;
        EXPECT_EQ(row->text(1), QStringLiteral("row"));
        // The clock is not fixed in this test, so only the shape of the time is checked.
        EXPECT_THAT(row->text(0).toStdString(),
                    MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    }
}

TEST_F(LogViewsTest, AnyOtherWidgetIsRefusedByItsClassName) {
    QLabel label;
    // Making the view for an unsupported widget succeeds; the refusal comes with the first write,
    // so only the write stands inside the try.
    auto view = ui::MakeLogView(&label);
    environment::TLogger logger(view.get(), logDir());
    try {
        logger.WriteLog(u"x", 0);
        ADD_FAILURE() << "no error";
    } catch (const BenchError& e) {
        EXPECT_EQ(Utf8(e.message()), "日志容器类型不支持:QLabel");
    }
}

TEST_F(LogViewsTest, AWriteFromAnotherThreadReachesTheViewOnItsOwnThread) {
    QListWidget list;
    auto view = ui::MakeLogView(&list);
    environment::TLogger logger(view.get(), logDir());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        logger.WriteLog(u"from a worker", 1);
        done = true;
    });
    // The widget's thread keeps taking events so the handed-over part can run.
    for (int i = 0; i < 200 && !done; ++i) QTest::qWait(10);
    // Joined only after the loop: the worker's write needs this thread to take events, so joining
    // straight away would leave both waiting.
    writer.join();
    ASSERT_EQ(list.count(), 1);
    EXPECT_TRUE(list.item(0)->text().endsWith(QStringLiteral("from a worker")));
}

// The window's thread writes while a worker's write holds the lock and waits for the window's
// thread to show its line: both go on, every line arrives.
TEST_F(LogViewsTest, WritesFromTheWindowsThreadAndAWorkerAtOnceAllComplete) {
    QPlainTextEdit box;
    auto view = ui::MakeLogView(&box);
    environment::TLogger logger(view.get(), logDir());
    // Two threads at 200 lines each make 400, below the 1000 at which the box is cleared, so the
    // block count at the end covers every write.
    constexpr int kEach = 200;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < kEach; ++i) logger.WriteLog(u"worker", -1);
        done = true;
    });
    int written = 0;
    for (int i = 0; i < 5000 && (!done || written < kEach); ++i) {
        if (written < kEach) {
            logger.WriteLog(u"window", -1);
            ++written;
        }
        // Events are taken on each turn, also after the window's own 200 lines are written, so a
        // worker's line waiting for this thread gets shown.
        QCoreApplication::processEvents();
    }
    writer.join();
    EXPECT_EQ(written, kEach);
    EXPECT_EQ(box.document()->blockCount(), 2 * kEach);
}
