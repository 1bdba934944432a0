#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "LibraryHost.h"
#include "platform/Text.h"

namespace service {

// The fields of a form body (UTF-8 percent-encoding, "+" for a blank); the first of two equal
// names counts. nullopt for a broken "%" escape or bytes that are not UTF-8. Given names, only
// fields of those names are kept (every field is still checked), so a body of millions of
// fields costs no more memory than the few it keeps.
std::optional<std::map<Text, Text>> DecodeForm(std::string_view body,
                                               std::span<const TextView> wanted = {});

struct Answer {
    unsigned status = 200;
    std::string body;  // UTF-8
};

// What the service answers to one request: "/heart", "/extend" and "/<category>".
class ServiceRoutes {
  public:
    explicit ServiceRoutes(std::string libraryFolder) : libraries_(std::move(libraryFolder)) {}
    Answer Handle(std::string_view method, std::string_view target, std::string_view body);

  private:
    Answer HostLibrary(const std::map<Text, Text>& fields);
    LibraryHost libraries_;
};

// The "print" category's status reply: {"ret_code":..,"ret_msg":..} in form encoding.
std::string PrintReply(const std::map<Text, Text>& fields);

}  // namespace service
