#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/Text.h"

namespace service {

// The libraries the service hosts, by dllName, loaded from one folder on first use and kept for
// the life of the service so a library keeps its state (the key of an InitParams call) between
// requests. Calls are serialised: a library need not be thread-safe.
class LibraryHost {
  public:
    explicit LibraryHost(std::string folder) : folder_(std::move(folder)) {}

    enum class Outcome { Replied, NotFound, CallFailed };
    struct Result {
        Outcome outcome = Outcome::CallFailed;
        Text reply;
    };
    // Calls export func of <folder>/<dllName>.so like CallVantrel: the request, then a reply
    // buffer of 1,048,576 characters; the reply is what stands before the first NUL.
    Result Call(const Text& dllName, const Text& func, const Text& request);

    // A dllName naming anything but a file in the folder is refused.
    static bool IsPlainName(TextView dllName);

  private:
    std::string folder_;
    std::mutex mutex_;
    std::map<Text, platform::DynamicLibrary> loaded_;
};

}  // namespace service
