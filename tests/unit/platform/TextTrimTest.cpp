/*
 * Checks platform::Trim against a table of inputs and results, printing the input as UTF-8 on a
 * mismatch.
 */
#include <gtest/gtest.h>

#include "platform/TextTrim.h"
#include "platform/Utf.h"

// Texts with NULs are built from braces, because a plain literal would end at the first NUL.
TEST(TextTrim, EveryCodeUpToU0020GoesAtBothEndsOnly) {
    struct {
        Text text;
        Text trimmed;
    } cases[] = {
        {u"", u""},
        {Text{u'\0', u'\t', u'\r', u'\n', u'\x1F', u' '}, u""},
        {Text{u'\0', u'x', u'\0'}, u"x"},
        {u" a \x01 b\r\n", u"a \x01 b"},
        // Above U+0020 nothing is trimmed: DEL, no-break space, ideographic space.
        {u"\x7F"
         "a\x7F",
         u"\x7F"
         "a\x7F"},
        {u"\u00A0a\u3000", u"\u00A0a\u3000"},
        {u"!", u"!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::Trim(c.text), c.trimmed) << platform::ToUtf8(c.text);
    }
}
