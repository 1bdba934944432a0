#pragma once

#include <string>
#include <string_view>

// The system's texts are UTF-16; counts of "characters" anywhere in the bench are code units.
using Text = std::u16string;
using TextView = std::u16string_view;
// Raw bytes: UTF-8, ANSI code page bytes, digests, file contents.
using Bytes = std::string;
using BytesView = std::string_view;
