/*
 * Checks two exact formats of the component service exchange: which replies map to a notice, and
 * the bytes of a GET request head.
 */
#include <gtest/gtest.h>

#include "access/ComponentService.h"
#include "access/HttpClient.h"
#include "platform/Utf.h"

using component::ReplyStatusMessage;

TEST(ComponentService, OnlyTheExactStatusAnswersHaveNotices) {
    struct Case {
        Text reply;
        const char* notice;
    } cases[] = {
        {u"2001", "访问客户端组件失败:参数缺失！"},
        {u"2002", "访问客户端组件失败:指定路径下未找到该dll！"},
        {u"2003", "访问客户端组件失败:方法调用异常！"},
        {u"2001\r\n", ""},
        {u" 2002", ""},
        {u"2004", ""},
        {u"", ""},
    };
    // The match is on the whole reply: "2001" has a notice, while "2001\r\n" and " 2002" give an
    // empty string.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ToUtf8(ReplyStatusMessage(c.reply)), c.notice)
            << platform::ToUtf8(c.reply);
    }
}

TEST(ComponentService, RequestHeadKeepsItsHeaderOrder) {
    const auto url = component::ParseHttpUrl("http://h:80/p");
    // The URL's port 80 is left out of Host, and "ignored" appears nowhere in the expected head.
    EXPECT_EQ(component::BuildRequestHead("GET", url, "ignored", 0, ""),
              "GET /p HTTP/1.0\r\nConnection: keep-alive\r\nHost: h\r\n"
              "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
              "User-Agent: QmBench/1.0 (component service exchange)\r\n\r\n");
}
