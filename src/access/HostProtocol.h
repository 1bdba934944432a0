#pragma once

#include <cstdint>

// What the bench and its library host say to each other, inside the frames of HostFraming.h.
namespace component::host {

// Requests, the first byte of a frame the bench sends. Fields follow in the order named.
enum class Request : uint8_t {
    Industry = 1,     // path, request
    TryIndustry = 2,  // path field (untrimmed), request
    Internal = 3,     // path, request
    Named = 4,        // path, export name, data, config
    Load = 5,         // path: loaded and kept until Release, so the library keeps its state
    Release = 6,      // path
};

// Answers, the first byte of a frame the host sends.
enum class Answer : uint8_t {
    Hello = 0x70,   // sent once at start: kHelloText
    Reply = 0x71,   // reply text
    Error = 0x72,   // message, detail
    Notice = 0x73,  // TryIndustry: has reply flag, reply, notice, detail
};

// The host's first words; another program on the other end of the pipe will not say them.
inline constexpr char kHelloText[] = "vantrel-host 1";

}  // namespace component::host
