#include "environment/PubStr.h"

#include <exception>

#include "platform/ModulePath.h"
#include "platform/ProfileFile.h"

namespace environment {
namespace {

constexpr size_t kMaxValueLength = 2047;

Text ConfigPath() { return platform::ExecutableDirectory() + u"config.ini"; }

}  // namespace

bool WriteIniValue(TextView section, TextView key, TextView value) {
    try {
        return platform::profile::WriteString(ConfigPath(), section, key, value);
    } catch (const std::exception&) {
        return false;
    }
}

Text ReadIniValue(TextView section, TextView key) {
    try {
        std::optional<Text> value = platform::profile::ReadString(ConfigPath(), section, key);
        if (!value) return Text();
        if (value->size() > kMaxValueLength) value->resize(kMaxValueLength);
        return std::move(*value);
    } catch (const std::exception&) {
        return Text();
    }
}

Text LeftText(TextView text, int count) {
    if (count <= 0) return Text();
    return Text(text.substr(0, static_cast<size_t>(count)));
}

Text RightText(TextView text, int count) {
    if (count <= 0) return Text();
    size_t n = static_cast<size_t>(count);
    return n >= text.size() ? Text(text) : Text(text.substr(text.size() - n));
}

Text RightTextBefore(TextView text, int dropCount, int takeCount) {
    if (takeCount < 0) return Text();
    if (dropCount >= 0 && text.size() <= static_cast<size_t>(dropCount)) return Text();
    TextView rest =
        dropCount > 0 ? text.substr(0, text.size() - static_cast<size_t>(dropCount)) : text;
    if (takeCount == 0) return Text(rest);
    return RightText(rest, takeCount);
}

}  // namespace environment
