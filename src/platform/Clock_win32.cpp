#include <windows.h>

#include "platform/Clock_p.h"

namespace platform::detail {

LocalTime SystemNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    LocalTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.millisecond = st.wMilliseconds;
    return t;
}

// Read on every call, so a change in the regional settings shows at the next stamp.
char16_t SystemTimeSeparator() {
    wchar_t buffer[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, buffer, 8) > 1 && buffer[0] != 0) {
        return static_cast<char16_t>(buffer[0]);
    }
    return u':';
}

}  // namespace platform::detail
