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
    // A control of a page not built yet is built with its page.
    QWidget* control(std::string_view name) const;
    // Builds every page now; the window otherwise builds the pages it does not show in the idle
    // time after it is first shown, or when one is first touched.
    void BuildAllPages();
    // Keeps a text for a control whose page is not built yet, written when the page is built;
    // false when the control is built (or unknown) and the caller should write it.
    bool DeferText(std::string_view name, TextView text);
    // The same for the state of a check box.
    bool DeferChecked(std::string_view name, bool checked);

    ui::PageControl* PageControl1 = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    bool Deferrable(std::string_view name) const;
    void BuildWindow();
    void BuildPage(int page);
    void BuildNextPageLater();
    void BuildControl(const pages::Control& c);
    void ConnectControl(const pages::Control& c);
    void ConnectHandlers();
    void PlaceControls();

    ui::Dialogs& dialogs_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    std::vector<QWidget*> pageWidgets_;
    std::vector<bool> pageBuilt_;
    // The page of every control (pages::kWindowLevel for the window's own).
    std::map<std::string, int, std::less<>> pageOf_;
    bool idleBuildStarted_ = false;
    std::map<std::string, Text, std::less<>> deferredTexts_;
    std::map<std::string, bool, std::less<>> deferredChecks_;
    bool handlersConnected_ = false;
    QTimer* ticker_ = nullptr;
    std::unique_ptr<ui::QtView> view_;
    std::unique_ptr<pages::DemoPages> pages_;
};
