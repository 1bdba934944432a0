// The window as a whole: creation, the handler boundary, start-up and close, page switch, the
// region check boxes and the file choosers.
#include "ui/Unit2.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <exception>
#include <functional>

#include "environment/KeyProtection.h"
#include "environment/PubStr.h"
#include "message/EncryptUtil.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"
#include "ui/PageControl.h"
#include "ui/UiText.h"

namespace {

const Text kSection = u"InitParams";

// FormClose writes to the same section, so what is saved at close is what the next start reads.
Text ReadSetting(TextView key) { return environment::ReadIniValue(kSection, key); }

// An empty setting leaves the field alone, so a default given by the page builder, such as "1.0"
// for the version, stands until a value has been stored.
void FillIfNotEmpty(QLineEdit* edit, const Text& value) {
    if (!value.empty()) ui::WriteText(edit, value);
}

}  // namespace

// The order is fixed: BuildWindow creates the controls, ConnectHandlers copies their pointers and
// FormCreate writes into them. FormCreate runs outside RunHandler here, so what it throws reaches
// the code creating the window. The flags list the buttons one by one, which leaves out
// maximizing.
TfrmDemo::TfrmDemo(ui::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      dialogs_(dialogs) {
    setObjectName(QStringLiteral("frmDemo"));
    BuildWindow();
    ConnectHandlers();
    FormCreate();
}

// The controls are children of the window and Qt deletes them with it; the member pointers own
// nothing.
TfrmDemo::~TfrmDemo() = default;

void TfrmDemo::BuildWindow() {
    setWindowTitle(ui::ToQString(u"模拟业务系统与客户端组件交换DEMO"));
    // Tahoma 8 pt where the system has it; elsewhere the default face at that size (asking for a
    // missing face would make every control search for a substitute).
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    // QFontInfo reports the face actually used, so a family other than the requested one means
    // that Tahoma is missing.
    if (QFontInfo(tahoma).family() != tahoma.family()) {
        tahoma = font();
        tahoma.setPointSize(8);
    }
    setFont(tahoma);
    setFixedSize(1056, 607);

    PageControl1 = new ui::PageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(0, 0, 1056, 607);

    // A row's position becomes its tab index and has to match the Page enum: tsprintimg is row 3,
    // which is kExchangePage. Moving a row without the enum would hide or open the wrong page.
    struct PageEntry {
        QWidget** page;
        const char* name;
        const char16_t* caption;
        void (TfrmDemo::*build)(QWidget*);
    };
    const PageEntry pages[] = {
        {&TabSheet2, "TabSheet2", u"调用客户端EXE", &TfrmDemo::BuildServicePage},
        {&TabSheet3, "TabSheet3", u"客户端EXE测试", &TfrmDemo::BuildServiceTestPage},
        {&TabSheet4, "TabSheet4", u"调用EXE内部DLL", &TfrmDemo::BuildInternalPage},
        {&tsprintimg, "tsprintimg", u"模拟EXE交互", &TfrmDemo::BuildExchangePage},
        {&TabSheet5, "TabSheet5", u"附属工具", &TfrmDemo::BuildToolsPage},
        {&TabSheet1, "TabSheet1", u"调用行业DLL", &TfrmDemo::BuildIndustryPage},
    };
    for (const PageEntry& entry : pages) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QString::fromLatin1(entry.name));
        *entry.page = page;
        PageControl1->addTab(page, ui::ToQString(entry.caption));
        (this->*entry.build)(page);
    }
    // The two component service pages keep their controls but are never reachable by the user.
    for (int hidden : {kServicePage, kServiceTestPage}) {
        // Hiding a tab, unlike removing it, keeps the indexes of the later ones, so kExchangePage
        // still means 3. The hidden pages must exist because FormCreate writes into their fields
        // and ConnectHandlers uses their buttons.
        PageControl1->setTabVisible(hidden, false);
    }
    PageControl1->setCurrentIndex(kExchangePage);

    // Centres on the area the desktop leaves free, such as beside a task bar. Without a screen the
    // placement is left to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// The call goes through RunHandler because an exception must not travel through Qt's signal
// delivery. Passing this as the context ends the connection when the window is destroyed.
void TfrmDemo::Connect(QPushButton* button, void (TfrmDemo::*handler)()) {
    connect(button, &QPushButton::clicked, this, [this, handler] { RunHandler(handler); });
}

void TfrmDemo::ConnectHandlers() {
    // The table copies the button pointers, so the builders must have run before. A new button
    // does nothing until it has a row here.
    const std::pair<QPushButton*, void (TfrmDemo::*)()> buttons[] = {
        {btn1, &TfrmDemo::btn1Click},         {Button2, &TfrmDemo::Button2Click},
        {Button14, &TfrmDemo::Button14Click}, {btn3, &TfrmDemo::btn3Click},
        {Button19, &TfrmDemo::Button19Click}, {btn5, &TfrmDemo::btn5Click},
        {btn6, &TfrmDemo::btn6Click},         {Button18, &TfrmDemo::Button18Click},
        {Button20, &TfrmDemo::Button20Click}, {Button21, &TfrmDemo::Button21Click},
        {btn4, &TfrmDemo::btn4Click},         {Button8, &TfrmDemo::Button8Click},
        {Button23, &TfrmDemo::Button23Click}, {Button1, &TfrmDemo::Button1Click},
        {Button3, &TfrmDemo::Button3Click},   {Button24, &TfrmDemo::Button24Click},
        {btn2, &TfrmDemo::btn2Click},         {Button26, &TfrmDemo::Button26Click},
        {Button5, &TfrmDemo::Button5Click},   {Button9, &TfrmDemo::Button9Click},
        {Button4, &TfrmDemo::Button4Click},   {Button6, &TfrmDemo::Button6Click},
        {Button7, &TfrmDemo::Button7Click},   {Button10, &TfrmDemo::Button10Click},
        {Button12, &TfrmDemo::Button12Click}, {Button11, &TfrmDemo::Button11Click},
        {Button13, &TfrmDemo::Button13Click}, {Button16, &TfrmDemo::Button16Click},
        {Button15, &TfrmDemo::Button15Click}, {Button17, &TfrmDemo::Button17Click},
        {Button22, &TfrmDemo::Button22Click}, {Button25, &TfrmDemo::Button25Click},
    };
    for (const auto& [button, handler] : buttons) Connect(button, handler);

    // toggled, not clicked: a state set from code keeps the fields' enabled state in step too.
    connect(chk1, &QCheckBox::toggled, this, [this] { RunHandler(&TfrmDemo::chk1Click); });
    connect(CheckBox1, &QCheckBox::toggled, this,
            [this] { RunHandler(&TfrmDemo::CheckBox1Click); });
    // Connected after BuildWindow has chosen the first page, so that choice does not start the
    // handler.
    connect(PageControl1, &ui::PageControl::userChangedPage, this,
            [this] { RunHandler(&TfrmDemo::PageControl1Change); });
}

// An error ends the handler but undoes nothing: text it has already written stays in the memos.
// BenchError carries a Text message, while what() gives bytes that have to be converted.
// Exceptions of other kinds pass through.
void TfrmDemo::RunHandler(void (TfrmDemo::*handler)()) {
    try {
        (this->*handler)();
    } catch (const BenchError& e) {
        ShowError(e.message());
    } catch (const std::exception& e) {
        ShowError(platform::FromUtf8Lossy(e.what()));
    }
}

void TfrmDemo::ShowError(const Text& message) {
    Text shown = message;
    // A full stop is added only when the last character sorts after it: "failed" becomes
    // "failed.", while "failed." and "failed!" stay as they are, since '!' is U+0021 and '.' is
    // U+002E.
    if (!shown.empty() && shown.back() > u'.') shown += u'.';
    dialogs_.error(shown);
}

void TfrmDemo::ShowNotice(const Text& text) { dialogs_.information(text); }

// The fields of the hidden service page are written even when the setting is empty. The exchange
// and industry pages are filled only from settings that hold something, both from one set of
// values. The key is unprotected before it goes into a field, and the noise fields get new values
// that replace the builders' "123456".
void TfrmDemo::FormCreate() {
    ui::WriteText(edtID, message::NewRequestId());
    ui::WriteText(edtUrl, ReadSetting(u"url"));
    ui::WriteText(edtAppKey, environment::UnprotectText(ReadSetting(u"appkey")));
    ui::WriteText(edtNoisep, message::NewNoise());

    const Text url = ReadSetting(u"Url");
    const Text appId = ReadSetting(u"AppID");
    const Text appKey = environment::UnprotectText(ReadSetting(u"AppKey"));
    const Text industryType = ReadSetting(u"IndustryType");
    const Text version = ReadSetting(u"Version");
    FillIfNotEmpty(edturlp, url);
    FillIfNotEmpty(edtappidp, appId);
    FillIfNotEmpty(edtappkeyp, appKey);
    FillIfNotEmpty(edtTypep, industryType);
    FillIfNotEmpty(edtverp, version);
    FillIfNotEmpty(edtappid, appId);
    FillIfNotEmpty(edtKey, appKey);
    FillIfNotEmpty(edtType1, industryType);
    FillIfNotEmpty(edtVersion, version);

    ui::WriteText(edtNois, message::NewNoise());
}

// Only the exchange page is saved; changes to the matching fields of the industry page last until
// the window closes. The values are functions so that each is read, and the key protected, inside
// the try of its own entry: a failure there skips one key and the loop goes on.
void TfrmDemo::FormClose() {
    // Each write stands alone: a failure is not reported and never keeps the window open.
    const std::pair<const char16_t*, std::function<Text()>> entries[] = {
        {u"Url", [this] { return ui::ReadText(edturlp); }},
        {u"AppID", [this] { return ui::ReadText(edtappidp); }},
        {u"AppKey", [this] { return environment::ProtectText(ui::ReadText(edtappkeyp)); }},
        {u"IndustryType", [this] { return ui::ReadText(edtTypep); }},
        {u"Version", [this] { return ui::ReadText(edtverp); }},
        {u"deptCode", [this] { return ui::ReadText(edtdeptp); }},
        {u"rgnCode", [this] { return ui::ReadText(edtregionp); }},
    };
    for (const auto& [key, value] : entries) {
        try {
            environment::WriteIniValue(kSection, key, value());
        } catch (const std::exception&) {
            // The key could not be protected; it is never stored in plain text instead.
        }
    }
}

void TfrmDemo::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

// A stored value replaces what was typed into its field since the last save, while an empty one
// leaves the field unchanged.
void TfrmDemo::LoadExchangeSettings() {
    FillIfNotEmpty(edturlp, ReadSetting(u"Url"));
    FillIfNotEmpty(edtappidp, ReadSetting(u"AppID"));
    FillIfNotEmpty(edtappkeyp, environment::UnprotectText(ReadSetting(u"AppKey")));
    FillIfNotEmpty(edtTypep, ReadSetting(u"IndustryType"));
    FillIfNotEmpty(edtverp, ReadSetting(u"Version"));
}

// Only arriving at the tools page has an effect; a change to another page returns at once.
void TfrmDemo::PageControl1Change() {
    if (PageControl1->currentIndex() != kToolsPage) return;
    LoadExchangeSettings();
    ui::WriteText(edtNoisep, message::NewNoise());
}

// Switching off only disables the fields and keeps their text. The request handlers still copy
// both values and pass the box's state as withRegion beside them.
void TfrmDemo::chk1Click() {
    const bool on = chk1->isChecked();
    edtdeptp->setEnabled(on);
    edtregionp->setEnabled(on);
}

void TfrmDemo::CheckBox1Click() {
    const bool on = CheckBox1->isChecked();
    edtDept->setEnabled(on);
    edtRgn->setEnabled(on);
}

// When the dialog gives no path, the field keeps its text.
void TfrmDemo::btn1Click() {
    if (auto path = dialogs_.chooseFile()) ui::WriteText(edt1, *path);
}

void TfrmDemo::Button2Click() {
    if (auto path = dialogs_.chooseFile()) ui::WriteText(Edit1, *path);
}

void TfrmDemo::Button14Click() {
    if (auto path = dialogs_.chooseFile()) ui::WriteText(Edit4, *path);
}
