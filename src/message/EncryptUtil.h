#pragma once

#include "platform/Text.h"

namespace message {

// Base64 (RFC 4648, standard alphabet, one unbroken line) of the text's UTF-8 bytes.
Text EncodeBase64Text(TextView text);
// Skips every byte outside the alphabet and "=", decodes groups of four (also past padding),
// reads the bytes as strict UTF-8 (empty text when they are not), then removes CR LF pairs.
Text DecodeBase64Text(TextView text);
// HTML-form decoding over the ANSI code page bytes; throws BenchError on a broken "%" escape.
Text UrlDecodeText(TextView text);
// 32 upper-case hex digits of the MD5 of the text's UTF-8 bytes.
Text Md5Hex(TextView text);

// Byte-level Base64, shared by the text forms above and by the benchmarks.
Bytes EncodeBase64(BytesView bytes);
Bytes DecodeBase64(BytesView text);

// The fixed key=value string a request envelope's sign is made of.
Text SignString(TextView region, TextView deptcode, TextView appid, TextView data, TextView noise,
                TextView appkey, TextView version);
// The sign of a request envelope: Md5Hex of SignString.
Text MakeSign(TextView region, TextView deptcode, TextView appid, TextView data, TextView noise,
              TextView appkey, TextView version);
// Day number of the local date (0001-01-01 is day 1) followed by the milliseconds since midnight.
Text NewNoise();
// 32 upper-case hex digits of a fresh GUID.
Text NewRequestId();

}  // namespace message
