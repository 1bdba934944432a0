/*
 * Checks that EncodeFormBody joins lines of the form name=value with "&" and percent-encodes names
 * and values as UTF-8, with a blank becoming "+".
 */
#include <gtest/gtest.h>

#include "access/HttpForm.h"
#include "platform/Utf.h"

using component::EncodeFormBody;
using platform::U;

TEST(HttpForm, EncodesEachLineAtItsFirstEquals) {
    struct Case {
        std::vector<Text> lines;
        const char* body;
    } cases[] = {
        {{u"jsonp=123456"}, "jsonp=123456"},
        {{u"id=", u"func=CallVantrel"}, "id=&func=CallVantrel"},
        {{u"payload=ab+/c=="}, "payload=ab%2B%2Fc%3D%3D"},
        {{u"a=b=c&d"}, "a=b%3Dc%26d"},
        {{u"no equals & blank"}, "no+equals+%26+blank"},
        {{u"k=*-._~!"}, "k=*-._%7E%21"},
        {{U("名=中文")}, "%E5%90%8D=%E4%B8%AD%E6%96%87"},
        {{u"e=\U0001F600"}, "e=%F0%9F%98%80"},  // a surrogate pair is one character
        {{u"=v", u""}, "=v&"},
        {{}, ""},
    };
    // In "a=b=c&d" only the first "=" separates; the rest is value and gives b%3Dc%26d. An empty
    // line still adds its "&", while an empty list gives an empty body.
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeFormBody(c.lines), c.body) << c.body;
    }
}
