// The internal library page (library calls, return message, log test) and the tools page (MD5,
// install location).
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "access/LibraryInvoker.h"
#include "environment/Installation.h"
#include "environment/Logger.h"
#include "message/EncryptUtil.h"
#include "message/Reply.h"
#include "ui/UiText.h"
#include "ui/Unit2.h"

using ui::ReadText;
using ui::WriteText;

// Blanks around the path are removed, but the data goes to the library as typed.
void TfrmDemo::Button13Click() {
    WriteText(Memo8, component::CallInternalLibrary(ui::Trim(ReadText(Edit4)), ReadText(Memo6)));
}

// Writes to the same memo as Button13Click, so Button15Click can parse the result of either call.
void TfrmDemo::Button16Click() {
    WriteText(Memo8, component::CallNamedExport(ui::Trim(ReadText(Edit4)), ReadText(Edit5),
                                                ReadText(Memo6), ReadText(Memo7)));
}

void TfrmDemo::Button15Click() { WriteText(Memo9, message::ExtractRetMsg(ReadText(Memo8))); }

// The logger lives for this one entry, and nothing on the page changes.
void TfrmDemo::Button17Click() {
    environment::TLogger logger(nullptr, u"");
    logger.WriteLog(u"ceshishi", 2);
}

// The text is read with CR LF line ends, so "a" and "b" on two lines are hashed as a, CR, LF, b.
void TfrmDemo::Button22Click() { WriteText(RichEdit2, message::Md5Hex(ReadText(RichEdit1))); }

void TfrmDemo::Button25Click() {
    WriteText(Memo13, environment::ReadInstallLocation(u"InstallLocation", u""));
}
