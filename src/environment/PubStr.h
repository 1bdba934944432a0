#pragma once

#include "platform/Text.h"

namespace environment {

// "config.ini" beside the executable. Neither operation raises: a failed write returns false,
// a failed read the empty text. Reads return at most 2047 characters.
bool WriteIniValue(TextView section, TextView key, TextView value);
Text ReadIniValue(TextView section, TextView key);

Text LeftText(TextView text, int count);
Text RightText(TextView text, int count);
Text RightTextBefore(TextView text, int dropCount, int takeCount);

}  // namespace environment
