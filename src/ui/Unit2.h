#pragma once

#include <QWidget>

#include "platform/Text.h"
#include "ui/Dialogs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace ui {
class PageControl;
}

// The bench's one window. The controls are its whole state; each handler reads its page's fields,
// calls the message, access and environment operations, and writes every result into a memo.
class TfrmDemo : public QWidget {
    Q_OBJECT
  public:
    // Page positions in PageControl1; 0 and 1 keep their tabs hidden.
    enum Page {
        kServicePage = 0,
        kServiceTestPage,
        kInternalPage,
        kExchangePage,
        kToolsPage,
        kIndustryPage
    };

    explicit TfrmDemo(ui::Dialogs& dialogs, QWidget* parent = nullptr);
    ~TfrmDemo() override;

    // Window events.
    void FormCreate();
    void FormClose();
    void PageControl1Change();
    void chk1Click();
    void CheckBox1Click();
    void btn1Click();
    void Button2Click();
    void Button14Click();

    // Exchange page.
    void btn3Click();
    void Button19Click();
    void btn5Click();
    void btn6Click();
    void Button18Click();
    void Button20Click();
    void Button21Click();
    void btn4Click();

    // Industry library page.
    void Button8Click();
    void Button23Click();
    void Button1Click();
    void Button3Click();
    void Button24Click();
    void btn2Click();
    void Button26Click();

    // Component service pages.
    void Button5Click();
    void Button9Click();
    void Button4Click();
    void Button6Click();
    void Button7Click();
    void Button10Click();
    void Button12Click();
    void Button11Click();

    // Internal library page and tools page.
    void Button13Click();
    void Button16Click();
    void Button15Click();
    void Button17Click();
    void Button22Click();
    void Button25Click();

    // The one boundary every handler runs in: an error ends the handler and shows the error box.
    void RunHandler(void (TfrmDemo::*handler)());

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildWindow();
    void BuildServicePage(QWidget* page);
    void BuildServiceTestPage(QWidget* page);
    void BuildInternalPage(QWidget* page);
    void BuildExchangePage(QWidget* page);
    void BuildToolsPage(QWidget* page);
    void BuildIndustryPage(QWidget* page);
    void ConnectHandlers();
    void Connect(QPushButton* button, void (TfrmDemo::*handler)());

    void ShowError(const Text& message);
    void ShowNotice(const Text& text);
    void LoadExchangeSettings();
    void SendTestRequest(const Text& baseAddress);

    ui::Dialogs& dialogs_;

  public:
    // Named as on the form; tests reach them through findChild by the same names.
    ui::PageControl* PageControl1 = nullptr;
    QWidget *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr, *tsprintimg = nullptr,
            *TabSheet5 = nullptr, *TabSheet1 = nullptr;

    // Component service page.
    QLineEdit *edtUrl = nullptr, *edtType = nullptr, *edtID = nullptr, *edtAppKey = nullptr;
    QPushButton *Button5 = nullptr, *Button4 = nullptr, *Button6 = nullptr, *Button9 = nullptr;
    QPlainTextEdit *mmParams = nullptr, *mmDes = nullptr, *mmReslut = nullptr;

    // Component service test page.
    QLineEdit *Edit2 = nullptr, *Edit3 = nullptr, *edtMethod = nullptr;
    QPushButton *Button12 = nullptr, *Button7 = nullptr, *Button10 = nullptr, *Button11 = nullptr;
    QPlainTextEdit *Memo2 = nullptr, *Memo3 = nullptr, *Memo4 = nullptr, *Memo5 = nullptr;

    // Internal library page.
    QLineEdit *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr;
    QPushButton *Button14 = nullptr, *Button13 = nullptr, *Button16 = nullptr, *Button17 = nullptr,
                *Button15 = nullptr;
    QPlainTextEdit *Memo6 = nullptr, *Memo7 = nullptr, *Memo8 = nullptr, *Memo9 = nullptr;

    // Exchange page.
    QLineEdit *edt1 = nullptr, *edtExeIp = nullptr, *edturlp = nullptr, *edtappidp = nullptr,
              *edtappkeyp = nullptr, *edtverp = nullptr, *edtTypep = nullptr, *edtdeptp = nullptr,
              *edtregionp = nullptr, *edtNoisep = nullptr, *edt2 = nullptr;
    QCheckBox *chk1 = nullptr, *chk2 = nullptr;
    QPushButton *btn1 = nullptr, *btn3 = nullptr, *Button18 = nullptr, *btn4 = nullptr,
                *Button21 = nullptr, *Button20 = nullptr, *Button19 = nullptr, *btn5 = nullptr,
                *btn6 = nullptr;
    QPlainTextEdit *mmoInit = nullptr, *Memo10 = nullptr, *mmodatap = nullptr, *mmodatamp = nullptr,
                   *mmoRequest = nullptr, *mmortnp = nullptr, *mmo1 = nullptr;
    QLabel* lbl12 = nullptr;

    // Tools page.
    QTextEdit *RichEdit1 = nullptr, *RichEdit2 = nullptr;
    QPushButton *Button22 = nullptr, *Button25 = nullptr;
    QPlainTextEdit* Memo13 = nullptr;

    // Industry library page.
    QLineEdit *Edit1 = nullptr, *edtappid = nullptr, *edtKey = nullptr, *edtVersion = nullptr,
              *edtType1 = nullptr, *edtDept = nullptr, *edtRgn = nullptr, *edtNois = nullptr,
              *Edit7 = nullptr, *Edit8 = nullptr;
    QPushButton *Button2 = nullptr, *Button1 = nullptr, *btn2 = nullptr, *Button24 = nullptr,
                *Button8 = nullptr, *Button23 = nullptr, *Button3 = nullptr, *Button26 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPlainTextEdit *Memo11 = nullptr, *Memo12 = nullptr, *Memo1 = nullptr, *mmOut = nullptr;
};
