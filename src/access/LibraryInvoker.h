#pragma once

#include <optional>

#include "platform/Text.h"

namespace access {

// Each throws BenchError with the messages of the invoker; the library is released afterwards.
Text CallIndustryLibrary(TextView path, TextView request);
Text CallInternalLibrary(TextView path, TextView request);
Text CallNamedExport(TextView path, TextView exportName, TextView data, TextView config);

// Never raises: a failure comes back as a notice; the library stays loaded.
struct TryCallResult {
    std::optional<Text> reply;
    Text notice;
};
TryCallResult TryCallIndustryLibrary(TextView pathField, TextView request);

}  // namespace access
