#pragma once

#include <ostream>
#include <vector>

#include "access/ExchangeRecord.h"
#include "message/Json.h"
#include "platform/Text.h"

namespace cli {

// The text with the application key replaced by "***" wherever it stands whole (not inside a
// longer word, number or encoded text), escaped in JSON as well as plain, and also where it hides
// inside Base64 texts (the init configuration travels Base64 inside the Base64 payload). An empty
// key masks nothing.
Text MaskKey(TextView text, TextView key);
// A form body ("a=1&b=2") with the key masked in every value; the bytes are returned unchanged
// when no value held it, so an unmasked body stays byte for byte what was sent.
Bytes MaskFormBody(BytesView body, TextView key);

// The "name=value" lines of a form, as the pages show them (CR LF after each), as an object.
message::JsonObject FieldsObject(TextView lines, TextView key);

// One entry of the exchange record as a JSON object (the line --record appends).
message::JsonObject RecordLine(const component::ExchangeEntry& entry, TextView key);
// Appends the record's entries, oldest first, one JSON object a line.
void WriteRecord(const component::ExchangeLog& log, TextView key, std::ostream& out);

// The last HTTP exchange of the call step in the record; null when none was made.
const component::HttpExchange* LastCall(
    const std::vector<std::shared_ptr<const component::ExchangeEntry>>& entries);
const component::LibraryCall* LastLibraryCall(
    const std::vector<std::shared_ptr<const component::ExchangeEntry>>& entries);

// "2026-03-05T14:05:09.031"
Text IsoTime(const platform::LocalTime& time);

}  // namespace cli
