#pragma once

#include <optional>
#include <vector>

#include "platform/Text.h"

namespace message {

// The compact text of the JSON object the text holds; nullopt when it holds nothing but blanks.
// Throws BenchError with the reader's message, or "Invalid class typecast" for an array.
std::optional<Text> CompactJson(TextView text);

// Field values are written as JSON strings (escaped as the compact writer escapes them), so the
// envelope carries exactly the field's text and the sign covers exactly that.
Text BuildInitConfig(TextView url, TextView appkey, TextView type, TextView printPreview);
Text BuildRequest(TextView method, bool withRegion, TextView region, TextView deptcode,
                  TextView appid, TextView data, TextView noise, TextView version, TextView sign);

// EncodeBase64Text of the compact form; nullopt when the text holds no object.
std::optional<Text> EncodePayload(TextView text);

// "id=", "func=", "payload=" and, when given, "dllName=" lines, in that order.
std::vector<Text> BuildExtendFields(TextView id, TextView func, TextView payload,
                                    std::optional<Text> dllName);

// nullopt when the text holds no object; throws BenchError on reader and type errors.
std::optional<Text> ResignRequest(TextView request, TextView appkey);
// nullopt when the text is blank; throws BenchError on reader and type errors.
std::optional<Text> WrapWithConfig(TextView text);

// The whole "InitParams" request build of the exchange page, every intermediate text returned.
struct InitRequestInput {
    Text url, appkey, type;
    bool printPreview = false;
    bool withRegion = false;
    Text region, deptcode, appid, noise, version;
    Text fieldId;  // the extend field id (a fresh NewNoise value, taken by the page)
};
struct InitRequestTexts {
    Text config;                     // compact init configuration
    Text data;                       // EncodeBase64Text of config
    Text sign;                       // MakeSign over the fields and data
    Text request;                    // the envelope as built
    Text payload;                    // EncodePayload of request
    std::vector<Text> extendFields;  // id, func, payload, dllName lines
};
InitRequestTexts BuildInitRequest(const InitRequestInput& in);

// A method request build (exchange and industry library pages); the page has already put a fresh
// noise into its field and checked that the data text is not empty.
struct MethodRequestInput {
    Text method;
    bool withRegion = false;
    Text region, deptcode, appid, dataText, noise, appkey, version;
};
struct MethodRequestTexts {
    Text data;  // EncodeBase64Text of the data text without its CR LF pairs
    Text sign;
    Text request;  // compact envelope
};
MethodRequestTexts BuildMethodRequest(const MethodRequestInput& in);

// Lines joined as the pages show them: each line followed by CR LF.
Text JoinFieldLines(const std::vector<Text>& lines);

}  // namespace message
