#include "pages/SettingsTable.h"

#include <limits>

#include <charconv>
#include <string>

#include "environment/KeyProtection.h"
#include "environment/PubStr.h"
#include "platform/Utf.h"

namespace pages {

std::span<const SettingEntry> InitSettings() {
    // Keys match without regard to case, so "url" and "appkey" read the entries written as "Url"
    // and "AppKey"; the order is the order of the writes at close.
    static const std::vector<SettingEntry> table = {
        {u"Url", false, "edturlp", {"edturlp"}, nullptr, "edturlp"},
        {u"AppID", false, "edtappidp", {"edtappidp", "edtappid"}, nullptr, "edtappidp"},
        {u"AppKey", true, "edtappkeyp", {"edtappkeyp", "edtKey"}, nullptr, "edtappkeyp"},
        {u"IndustryType", false, "edtTypep", {"edtTypep", "edtType1"}, nullptr, "edtTypep"},
        {u"Version", false, "edtverp", {"edtverp", "edtVersion"}, nullptr, "edtverp"},
        {u"deptCode", false, "edtdeptp", {}, nullptr, nullptr},
        {u"rgnCode", false, "edtregionp", {}, nullptr, nullptr},
        {u"url", false, nullptr, {}, "edtUrl", nullptr},
        {u"appkey", true, nullptr, {}, "edtAppKey", nullptr},
    };
    return table;
}

Text ReadSetting(const SettingEntry& entry) {
    if (!entry.protectedValue) return environment::ReadIniValue(kInitSection, entry.key);
    // The protected form is about a third longer than the key: the limit applies to the key the
    // user typed, or a long key would come back as a cut, unreadable protected text.
    Text value = environment::UnprotectText(environment::ReadIniValue(
        kInitSection, entry.key, std::numeric_limits<size_t>::max()));
    if (value.size() > environment::kMaxIniValueLength) {
        value.resize(environment::kMaxIniValueLength);
    }
    return value;
}

int ReadBenchSetting(const BenchSetting& setting) {
    const std::string value = platform::ToUtf8(environment::ReadIniValue(kBenchSection, setting.key));
    size_t first = value.find_first_not_of(" \t");
    if (first == std::string::npos) return setting.defaultValue;
    int number = 0;
    const char* end = value.data() + value.size();
    auto [rest, error] = std::from_chars(value.data() + first, end, number);
    if (error != std::errc() || value.find_first_not_of(" \t", rest - value.data()) != std::string::npos) {
        return setting.defaultValue;
    }
    return number < 0 ? 0 : number;
}

}  // namespace pages
