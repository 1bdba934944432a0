#pragma once

#include <cstddef>

#include "platform/Text.h"

namespace pages {

// A memo's text is its lines joined with CR LF: a CR LF, a lone CR and a lone LF written into a
// memo each become one line break and read back as CR LF. This is the text a memo gives back after
// `text` was written into it.
Text AsMemoText(Text text);

// True when every line break of text is a CR LF pair, so AsMemoText gives it back unchanged.
bool IsMemoText(TextView text);

// The first CR or LF at or after from, or text.size(). Replies of several MiB are scanned for
// their breaks before each write, so this takes several units per step.
std::size_t FindLineBreak(TextView text, std::size_t from);

}  // namespace pages
