#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "pages/DemoPages.h"
#include "pages/Form.h"
#include "ui/qt/Dialogs.h"

class QLabel;
class QTimer;

namespace ui {
class PageControl;
class QtView;
}  // namespace ui

// The bench's one window, built with Qt Widgets from the form description. The handlers live in
// pages::DemoPages; this class only maps the form's controls to widgets and the widgets' signals to
// the handlers.
class TfrmDemo : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmDemo(ui::Dialogs& dialogs, QWidget* parent = nullptr);
    ~TfrmDemo() override;

    pages::DemoPages& pages() { return *pages_; }
    // The widget of a control of the form by its name; null for a name the form does not have.
    QWidget* control(std::string_view name) const;

    ui::PageControl* PageControl1 = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void BuildWindow();
    void BuildControl(const pages::Control& c);
    void ConnectHandlers();
    void PlaceControls();

    ui::Dialogs& dialogs_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    std::vector<QWidget*> pageWidgets_;
    QTimer* ticker_ = nullptr;
    std::unique_ptr<ui::QtView> view_;
    std::unique_ptr<pages::DemoPages> pages_;
};
