#pragma once

#include <chrono>
#include <span>
#include <vector>

#include "platform/Text.h"

// Which field feeds which key of config.ini, and when: one table for start-up, the tools page,
// and close.
namespace pages {

inline constexpr char16_t kInitSection[] = u"InitParams";
// The bench's own settings, beside the exchange fields.
inline constexpr char16_t kBenchSection[] = u"Bench";

struct SettingEntry {
    const char16_t* key;
    bool protectedValue;                  // the application key: stored protected for the user
    const char* writtenAtClose;           // the field written at close; null: never written
    std::vector<const char*> filledAtStart;  // fields filled at start when the value is not empty
    const char* assignedAtStart;          // a field set at start even to an empty value
    const char* filledOnToolsPage;        // refilled on switching to the tools page
};

std::span<const SettingEntry> InitSettings();

// Reads a key of section InitParams, unprotected where the entry says so.
Text ReadSetting(const SettingEntry& entry);

struct BenchSetting {
    const char16_t* key;
    int defaultValue;
};
inline constexpr BenchSetting kConnectTimeoutSeconds{u"ConnectTimeoutSeconds", 0};
inline constexpr BenchSetting kReadTimeoutSeconds{u"ReadTimeoutSeconds", 0};
// 1: one line per exchange in the day's log file.
inline constexpr BenchSetting kLogExchanges{u"LogExchanges", 1};
// 1: every library runs in a library host of its own, so a crash or a hang ends only the host.
inline constexpr BenchSetting kIsolateLibraries{u"IsolateLibraries", 0};

// A whole number of section Bench; its default when missing or not a number, 0 when negative.
int ReadBenchSetting(const BenchSetting& setting);

}  // namespace pages
