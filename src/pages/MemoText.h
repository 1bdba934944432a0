#pragma once

#include "platform/Text.h"

namespace pages {

// A memo's text is its lines joined with CR LF: a CR LF, a lone CR and a lone LF written into a
// memo each become one line break and read back as CR LF. This is the text a memo gives back after
// `text` was written into it.
Text AsMemoText(Text text);

}  // namespace pages
