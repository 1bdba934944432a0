// The internal library page (library calls, return message, log test) and the tools page (MD5,
// install location).
#include "access/LibraryInvoker.h"
#include "environment/Installation.h"
#include "environment/Logger.h"
#include "message/EncryptUtil.h"
#include "message/Reply.h"
#include "pages/DemoPages.h"

namespace pages {

// Passes the path and data alone; the method name and the config memo play no part. The result
// replaces whatever Memo8 held.
void DemoPages::Button13Click() {
    setText("Memo8", component::CallInternalLibrary(text("Edit4"), text("Memo6"), record_.get(),
                                                    transport_));
}

// Also passes the export's name from Edit5 and the config from Memo7, and writes to the same
// Memo8.
void DemoPages::Button16Click() {
    setText("Memo8", component::CallNamedExport(text("Edit4"), text("Edit5"), text("Memo6"),
                                                text("Memo7"), record_.get(), transport_));
}

// Reads the last result from Memo8, so a call has to come first; Memo8 itself is kept.
void DemoPages::Button15Click() { setText("Memo9", message::ExtractRetMsg(text("Memo8"))); }

void DemoPages::Button17Click() {
    environment::TLogger logger(nullptr, u"");
    logger.WriteLog(u"ceshishi", 2);
}

void DemoPages::Button22Click() { setText("RichEdit2", message::Md5Hex(text("RichEdit1"))); }

void DemoPages::Button25Click() {
    setText("Memo13", environment::ReadInstallLocation(u"InstallLocation", u""));
}

}  // namespace pages
