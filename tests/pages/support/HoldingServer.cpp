#include "support/HoldingServer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

bool HoldsWholeRequest(const std::string& bytes) {
    const size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    std::string lower = bytes.substr(0, headEnd);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t at = lower.find("\r\ncontent-length:");
    const size_t length =
        at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
    return bytes.size() >= headEnd + 4 + length;
}

std::string OkAnswer(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
