#include "ui/qt/PageControl.h"

namespace ui {

namespace {
// Marks the span in which a change of the current page comes from user input.
class UserInput {
  public:
    explicit UserInput(int& depth) : depth_(depth) { ++depth_; }
    ~UserInput() { --depth_; }
    UserInput(const UserInput&) = delete;
    UserInput& operator=(const UserInput&) = delete;

  private:
    int& depth_;
};
}  // namespace

PageControl::PageControl(QWidget* parent) : QTabWidget(parent) {
    setTabBar(new UserTabBar(this));
    connect(this, &QTabWidget::currentChanged, this, &PageControl::onCurrentChanged);
}

void PageControl::keyPressEvent(QKeyEvent* event) {
    UserInput input(userInputDepth_);
    QTabWidget::keyPressEvent(event);
}

void PageControl::onCurrentChanged(int index) {
    if (reverting_) return;
    // The tab bar's keyboard steps also land on hidden tabs; the user never reaches those pages.
    if (userInputDepth_ > 0 && index >= 0 && !isTabVisible(index)) {
        reverting_ = true;
        setCurrentIndex(shown_);
        reverting_ = false;
        return;
    }
    const bool changed = index != shown_;
    shown_ = index;
    if (userInputDepth_ > 0 && changed) emit userChangedPage(index);
}

void UserTabBar::mousePressEvent(QMouseEvent* event) {
    UserInput input(owner_->userInputDepth_);
    QTabBar::mousePressEvent(event);
}

void UserTabBar::mouseReleaseEvent(QMouseEvent* event) {
    UserInput input(owner_->userInputDepth_);
    QTabBar::mouseReleaseEvent(event);
}

void UserTabBar::keyPressEvent(QKeyEvent* event) {
    UserInput input(owner_->userInputDepth_);
    QTabBar::keyPressEvent(event);
}

#if QT_CONFIG(wheelevent)
void UserTabBar::wheelEvent(QWheelEvent* event) {
    UserInput input(owner_->userInputDepth_);
    QTabBar::wheelEvent(event);
}
#endif

}  // namespace ui
