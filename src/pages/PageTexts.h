#pragma once

#include "message/Json.h"
#include "platform/Text.h"

// The pages' fixed texts, each written once.
namespace pages::texts {

inline constexpr char16_t kApplicationTitle[] = u"QM-综合组件EXE请求工具";

inline constexpr char16_t kNoAddress[] = u"请填写客户端组件地址!";
inline constexpr char16_t kNoData[] = u"无数据";
// Where a JSON value is needed and the memo holds only blanks and line breaks; the message
// layer refuses such texts with the same words.
using message::kNoJsonContent;
inline constexpr char16_t kNoRequest[] = u"请填写请求参数！";
inline constexpr char16_t kNoJsonRequest[] = u"请填写正确JSON格式请求参数！";
inline constexpr char16_t kNoAppKey[] = u"请输入APPKEY值。";
inline constexpr char16_t kResignFailed[] = u"初始化参数失败:解析参数失败";
inline constexpr char16_t kNoAssistant[] = u"未找到Quillmark客户端助手，请安装";

inline constexpr char16_t kFormContentType[] = u"application/x-www-form-urlencoded";
inline constexpr char16_t kUtf8FormContentType[] =
    u"application/x-www-form-urlencoded; charset=UTF-8";

// The status bar while an action runs off the window's thread.
inline constexpr char16_t kCalling[] = u"正在调用…";
inline constexpr char16_t kCallingLibrary[] = u"正在调用DLL，无法取消";
// A library in a host of its own can be cancelled: the host is ended.
inline constexpr char16_t kCallingHostedLibrary[] = u"正在调用DLL…";
inline constexpr char16_t kIsolateLibraries[] = u"隔离运行DLL";
inline constexpr char16_t kWaitingToClose[] = u"设置已保存，等待调用结束后关闭…";
inline constexpr char16_t kWaitingToCloseUnsaved[] = u"设置未能保存，等待调用结束后关闭…";
// What a close could not save: the settings file, then the keys it left as they were.
inline constexpr char16_t kSettingsNotSaved[] = u"设置未能保存到 ";
inline constexpr char16_t kSeconds[] = u" 秒";
inline constexpr char16_t kCancelledNotice[] = u"已取消：请求可能已被客户端组件处理。";

}  // namespace pages::texts
