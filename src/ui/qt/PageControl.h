#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace ui {

// A tab widget that tells a page change made by the user (tab click, wheel, keyboard) apart
// from one made by code: only the former emits userChangedPage. The user cannot bring a page
// with a hidden tab to the front.
class PageControl : public QTabWidget {
    Q_OBJECT
  public:
    explicit PageControl(QWidget* parent = nullptr);

  signals:
    void userChangedPage(int index);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class UserTabBar;
    void onCurrentChanged(int index);
    int userInputDepth_ = 0;
    int shown_ = -1;
    bool reverting_ = false;
};

class UserTabBar : public QTabBar {
    Q_OBJECT
  public:
    explicit UserTabBar(PageControl* owner) : QTabBar(owner), owner_(owner) {}

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent* event) override;
#endif

  private:
    PageControl* owner_;
};

}  // namespace ui
