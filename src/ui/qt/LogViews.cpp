/*
 * Puts text boxes, lists and trees behind one log interface that other threads can write to.
 * MakeLogView picks the adapter by widget type; the adapter converts the text on the calling
 * thread, then hands the widget work to OnWidgetThread, which blocks until it is done. A blocked
 * writer may hold a lock that the widget's thread is waiting for, and whileLockIsBusy lets that
 * thread run the writer's work meanwhile. The adapters do not own their widgets, which must
 * outlive them.
 */
#include "ui/qt/LogViews.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>
#include <QTreeWidget>

#include <chrono>
#include <thread>

#include "ui/qt/UiText.h"

namespace ui {

namespace {

// A blocking queued call hands its work over and back through Qt's own locks, which a thread
// sanitizer does not see into (Qt is not built for it): these state that order to it. Elsewhere
// they are nothing.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
// Called by the side that has finished writing the shared data; TakenOver is its counterpart on
// the side about to read it, with the same address.
void HandedOver(void* handover) { __tsan_release(handover); }
void TakenOver(void* handover) { __tsan_acquire(handover); }
#else
void HandedOver(void*) {}
void TakenOver(void*) {}
#endif

// Runs f on the widget's thread: directly there, else queued and waited for.
template <typename F>
auto OnWidgetThread(QObject* widget, F f) -> decltype(f()) {
    // Needed for more than speed: a blocking queued call to the current thread would deadlock.
    if (QThread::currentThread() == widget->thread()) return f();
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        // A void result cannot be stored in a variable, so f is wrapped to return true and the
        // call goes round once more with R as bool.
        OnWidgetThread(widget, [&f] { return (f(), true); });
    } else {
        R result{};
        // Only the address matters, as the meeting point of each release and acquire; the value is
        // never read.
        char handover = 0;
        HandedOver(&handover);
        // Capturing locals by reference works because this call returns only after the lambda has
        // run. The widget's thread must therefore be processing events, or the caller waits on.
        QMetaObject::invokeMethod(
            widget,
            [&handover, &result, &f] {
                TakenOver(&handover);
                result = f();
                HandedOver(&handover);
            },
            Qt::BlockingQueuedConnection);
        TakenOver(&handover);
        return result;
    }
}

// A write on the widget's thread waits for one on another thread that waits for the widget's
// thread: the handed-over parts run here meanwhile, user input does not.
void RunHandedOverWork(QObject* widget) {
    if (QThread::currentThread() == widget->thread()) {
        // Queued calls arrive as MetaCall events, so the filter delivers them and leaves other
        // event types in the queue. The null receiver means every object of this thread, not just
        // this widget.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    // Keeps a caller that repeats this while waiting from spinning at full load.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void ScrollDownOneLine(QAbstractScrollArea* area) {
    area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

class TextBoxView : public environment::LogView {
  public:
    explicit TextBoxView(QPlainTextEdit* box) : box_(box) {}
    Kind kind() const override { return Kind::TextBox; }
    Text className() const override { return u"QPlainTextEdit"; }
    int appendLine(TextView line) override {
        // Converted to an owned string first, as the lambda runs on another thread and captures it
        // by value.
        const QString text = FromMemoLines(line);
        return OnWidgetThread(box_, [this, text] {
            // appendPlainText fills the first block of an empty box instead of adding one.
            box_->appendPlainText(text);
            // Zero-based index of the last block: an empty box already has one block, so the first
            // line gives 0 and the second 1.
            return box_->document()->blockCount() - 1;
        });
    }
    void scrollDownOneLine() override {
        OnWidgetThread(box_, [this] { ScrollDownOneLine(box_); });
    }
    void clear() override {
        OnWidgetThread(box_, [this] { box_->clear(); });
    }
    void whileLockIsBusy() override { RunHandedOverWork(box_); }

  private:
    QPlainTextEdit* box_;
};

class ListBoxView : public environment::LogView {
  public:
    explicit ListBoxView(QListWidget* list) : list_(list) {}
    Kind kind() const override { return Kind::ListBox; }
    Text className() const override { return u"QListWidget"; }
    int appendLine(TextView line) override {
        const QString text = ToQString(line);
        return OnWidgetThread(list_, [this, text] {
            list_->addItem(text);
            // The new item is last, so its row is the count less one.
            return list_->count() - 1;
        });
    }
    void scrollDownOneLine() override {
        OnWidgetThread(list_, [this] { ScrollDownOneLine(list_); });
    }
    void clear() override {
        OnWidgetThread(list_, [this] { list_->clear(); });
    }
    void whileLockIsBusy() override { RunHandedOverWork(list_); }

  private:
    QListWidget* list_;
};

class ListViewView : public environment::LogView {
  public:
    ListViewView(QTreeWidget* tree, QList<QIcon> images)
        : tree_(tree), images_(std::move(images)) {}
    Kind kind() const override { return Kind::ListView; }
    Text className() const override { return u"QTreeWidget"; }
    // Answered without going to the widget's thread, since images_ is not changed after
    // construction.
    int imageCount() const override { return static_cast<int>(images_.size()); }
    void appendRow(TextView caption, TextView firstSubItem,
                   std::optional<int> imageIndex) override {
        const QString first = ToQString(caption);
        const QString second = ToQString(firstSubItem);
        OnWidgetThread(tree_, [this, first, second, imageIndex] {
            // Constructing the item with the tree as parent appends it as a top-level row and
            // gives the tree ownership.
            auto* row = new QTreeWidgetItem(tree_);
            row->setText(0, first);
            row->setText(1, second);
            // A missing or out-of-range index leaves the row without an icon: with three images, 0
            // to 2 are used, while -1 and 3 are ignored.
            if (imageIndex && *imageIndex >= 0 && *imageIndex < images_.size()) {
                row->setIcon(0, images_[*imageIndex]);
            }
        });
    }
    int rowCount() const override {
        return OnWidgetThread(tree_, [this] { return tree_->topLevelItemCount(); });
    }
    void scrollDownOneLine() override {
        OnWidgetThread(tree_, [this] { ScrollDownOneLine(tree_); });
    }
    void clear() override {
        OnWidgetThread(tree_, [this] { tree_->clear(); });
    }
    void whileLockIsBusy() override { RunHandedOverWork(tree_); }

  private:
    QTreeWidget* tree_;
    QList<QIcon> images_;
};

// Stands for a widget of an unsupported type: it carries only Kind::Other and the class name, so
// the caller can tell which widget was refused.
class RefusedView : public environment::LogView {
  public:
    explicit RefusedView(Text className) : className_(std::move(className)) {}
    Kind kind() const override { return Kind::Other; }
    Text className() const override { return className_; }

  private:
    Text className_;
};

}  // namespace

// Subclasses match too, because qobject_cast follows inheritance. The widget must not be null, as
// the last branch reads its class name; rowImages is used only for a tree.
std::unique_ptr<environment::LogView> MakeLogView(QWidget* widget, QList<QIcon> rowImages) {
    if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) {
        return std::make_unique<TextBoxView>(box);
    }
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
        return std::make_unique<ListBoxView>(list);
    }
    if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
        return std::make_unique<ListViewView>(tree, std::move(rowImages));
    }
    return std::make_unique<RefusedView>(
        FromQString(QString::fromLatin1(widget->metaObject()->className())));
}

}  // namespace ui
