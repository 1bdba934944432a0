#include "message/Reply.h"

#include <charconv>

#include "message/CompactWriter.h"
#include "message/EncryptUtil.h"
#include "message/Json.h"
#include "message/JsonReader.h"
#include "message/Reply_p.h"
#include "message/TextBuffer.h"
#include "platform/BenchError.h"
#include "platform/TextTrim.h"
#include "platform/Utf.h"

namespace message {

namespace {

[[noreturn]] void ThrowNothingToParse() { throw BenchError(kNoJsonContent); }

// A text that must hold an object but is blank has nothing to decode.
JsonObject ParseRequired(TextView text) {
    std::optional<JsonObject> object = ParseJsonObject(text);
    if (!object) ThrowNothingToParse();
    return std::move(*object);
}

void RequireSomething(TextView text) {
    if (!detail::HoldsSomething(text)) ThrowNothingToParse();
}

// The first top-level member of a name, kept as the document would hold it, for reading as text.
// A string stays a view into the text read unless it held escapes.
class CapturedMember {
  public:
    bool found = false;

    // The member read as text (JsonObject::ReadText); storage holds it when it is not a string.
    TextView Read(Text& storage) const {
        if (!found) return TextView();
        if (other_) {
            storage = other_->ToText();
            return storage;
        }
        return owns_ ? TextView(owned_) : view_;
    }

    void TakeString(TextView s, bool clean) {
        owns_ = !clean;  // an unclean string lives in the reader's scratch, reused by the next
        if (owns_) {
            owned_.assign(s);
        } else {
            view_ = s;
        }
    }
    void TakeOther(JsonValue v) { other_.emplace(std::move(v)); }

  private:
    TextView view_;
    Text owned_;
    bool owns_ = false;
    std::optional<JsonValue> other_;
};

// Reads a text for up to two of its top-level members and ignores everything else.
class MemberReader {
  public:
    MemberReader(TextView first, TextView second) : names_{first, second} {}

    CapturedMember members[2];

    void StartObject() {
        if (pending_) Take(JsonValue(JsonObject()));
        ++depth_;
    }
    void StartArray() {
        if (pending_) Take(JsonValue(JsonArray()));
        ++depth_;
    }
    void EndObject() { --depth_; }
    void EndArray() { --depth_; }
    void Key(TextView s, bool) {
        if (depth_ != 1) return;
        for (int i = 0; i < 2; ++i) {
            if (!members[i].found && !names_[i].empty() && s == names_[i]) {
                members[i].found = true;
                pending_ = &members[i];
                return;
            }
        }
    }
    void String(TextView s, bool clean) {
        if (!pending_) return;
        pending_->TakeString(s, clean);
        pending_ = nullptr;
    }
    void Int(std::int64_t v, TextView) {
        if (pending_) Take(JsonValue::Int(v));
    }
    void UInt(std::uint64_t v, TextView) {
        if (pending_) Take(JsonValue::UInt(v));
    }
    void CanonicalFloat(TextView written) {
        if (pending_) Take(JsonValue::Float(detail::ParseCanonicalFloat(written)));
    }
    void Float(double v) {
        if (pending_) Take(JsonValue::Float(v));
    }
    void Bool(bool v) {
        if (pending_) Take(JsonValue::Bool(v));
    }
    void Null() {
        if (pending_) Take(JsonValue());
    }

  private:
    void Take(JsonValue v) {
        pending_->TakeOther(std::move(v));
        pending_ = nullptr;
    }

    TextView names_[2];
    CapturedMember* pending_ = nullptr;
    int depth_ = 0;
};

void ReadMembers(TextView text, MemberReader& handler) {
    RequireSomething(text);
    detail::JsonReader<MemberReader> reader(text, handler);
    reader.ReadObject();
}

// Writes the compact form of an object, holding back the value of its first top-level member of
// the given name when that value is a string: what comes before it goes to head, the rest to
// tail, so the decoded value can be written between the two.
class HoldBackWriter {
  public:
    HoldBackWriter(TextView name, detail::TextBuffer& head, detail::TextBuffer& tail)
        : writer_(head), tail_(tail), name_(name) {}

    bool held = false;
    TextView Value() const { return owns_ ? TextView(owned_) : value_; }

    void StartObject() {
        pending_ = false;
        ++depth_;
        writer_.StartObject();
    }
    void StartArray() {
        pending_ = false;
        ++depth_;
        writer_.StartArray();
    }
    void EndObject() {
        --depth_;
        writer_.EndObject();
    }
    void EndArray() {
        --depth_;
        writer_.EndArray();
    }
    void Key(TextView s, bool clean) {
        writer_.Key(s, clean);
        if (depth_ == 1 && !seen_ && s == name_) seen_ = pending_ = true;
    }
    void String(TextView s, bool clean) {
        if (!pending_) {
            writer_.String(s, clean);
            return;
        }
        pending_ = false;
        held = true;
        owns_ = !clean;  // an unclean string lives in the reader's scratch, reused by the next
        if (owns_) {
            owned_.assign(s);
        } else {
            value_ = s;
        }
        writer_.ValueSkipped();
        writer_.SetOutput(tail_);
    }
    void Int(std::int64_t v, TextView written) {
        pending_ = false;
        writer_.Int(v, written);
    }
    void UInt(std::uint64_t v, TextView written) {
        pending_ = false;
        writer_.UInt(v, written);
    }
    void CanonicalFloat(TextView written) {
        pending_ = false;
        writer_.CanonicalFloat(written);
    }
    void Float(double v) {
        pending_ = false;
        writer_.Float(v);
    }
    void Bool(bool v) {
        pending_ = false;
        writer_.Bool(v);
    }
    void Null() {
        pending_ = false;
        writer_.Null();
    }

  private:
    detail::CompactWriter writer_;
    detail::TextBuffer& tail_;
    TextView name_;
    TextView value_;
    Text owned_;
    int depth_ = 0;
    bool seen_ = false;
    bool pending_ = false;
    bool owns_ = false;
};

// False when the member is missing or not a string.
bool WriteHoldingBack(TextView text, HoldBackWriter& writer) {
    RequireSomething(text);
    detail::JsonReader<HoldBackWriter> reader(text, writer);
    reader.ReadObject();
    return writer.held;
}

// For display only: the values go in raw, as they are.
Text JoinSummary(TextView result, TextView message) {
    Text out;
    out.reserve(result.size() + message.size() + 26);
    out.append(u"{\"result\":\"");
    out.append(result);
    out.append(u"\",\"message\":\"");
    out.append(message);
    out.append(u"\"}");
    return out;
}

}  // namespace

bool LooksLikeJsonObject(TextView text) {
    const TextView trimmed = platform::Trimmed(text);
    return trimmed.size() >= 2 && trimmed.front() == u'{' && trimmed.back() == u'}';
}

void SetNestedJsonMember(JsonObject& object, TextView name, TextView text) {
    if (LooksLikeJsonObject(text)) {
        // Starts with "{", so the parse gives an object or fails.
        object.Set(name, JsonValue(std::move(*ParseJsonObject(text))));
    } else {
        object.Set(name, JsonValue::String(Text(text)));
    }
}

namespace detail {

Text DecodeDataTextByDocument(TextView reply) {
    return DecodeBase64Text(ParseRequired(reply).ReadText(u"data"));
}

Text DecodeReplyDataByDocument(TextView reply) {
    JsonObject envelope = ParseRequired(reply);
    JsonObject data = ParseRequired(DecodeBase64Text(envelope.ReadText(u"data")));
    const Text message = DecodeBase64Text(data.ReadText(u"message"));
    SetNestedJsonMember(data, u"message", message);
    envelope.Set(u"data", JsonValue(std::move(data)));
    return WriteCompactJson(envelope);
}

Text DecodeReplySummaryByDocument(TextView dataText) {
    JsonObject data = ParseRequired(dataText);
    const Text result = data.ReadText(u"result");
    const Text message = DecodeBase64Text(data.ReadText(u"message"));
    return JoinSummary(result, message);
}

std::optional<Text> DecodeReplyDataStreamed(TextView reply) {
    // The envelope is written before the data is decoded and the data before the message, so a
    // reader error of an outer text comes first, as it does when each is parsed whole.
    TextBuffer envelopeHead(64), envelopeTail(64);
    HoldBackWriter envelope(u"data", envelopeHead, envelopeTail);
    if (!WriteHoldingBack(reply, envelope)) return std::nullopt;
    const Text data = DecodeBase64Text(envelope.Value());
    TextBuffer dataHead(64), dataTail(64);
    HoldBackWriter object(u"message", dataHead, dataTail);
    if (!WriteHoldingBack(data, object)) return std::nullopt;
    const Text message = DecodeBase64Text(object.Value());

    TextBuffer out(envelopeHead.size() + dataHead.size() + message.size() + dataTail.size() +
                   envelopeTail.size());
    out.Append(envelopeHead.View());
    out.Append(dataHead.View());
    if (LooksLikeJsonObject(message)) {
        CompactWriter writer(out);
        JsonReader<CompactWriter> reader(message, writer);
        reader.ReadObject();
    } else {
        AppendJsonString(message, out);
    }
    out.Append(dataTail.View());
    out.Append(envelopeTail.View());
    return out.Take();
}

Text DecodeDataTextStreamed(TextView reply) {
    MemberReader reader(u"data", TextView());
    ReadMembers(reply, reader);
    Text storage;
    return DecodeBase64Text(reader.members[0].Read(storage));
}

Text DecodeReplySummaryStreamed(TextView dataText) {
    MemberReader reader(u"result", u"message");
    ReadMembers(dataText, reader);
    Text result, storage;
    const TextView resultText = reader.members[0].Read(result);
    const Text message = DecodeBase64Text(reader.members[1].Read(storage));
    return JoinSummary(resultText, message);
}

}  // namespace detail

Text DecodeDataText(TextView reply) { return detail::DecodeDataTextStreamed(reply); }

Text DecodeReplyData(TextView reply) {
    if (std::optional<Text> streamed = detail::DecodeReplyDataStreamed(reply)) {
        return std::move(*streamed);
    }
    return detail::DecodeReplyDataByDocument(reply);
}

Text DecodeReplySummary(TextView dataText) { return detail::DecodeReplySummaryStreamed(dataText); }

Text DecodeRetReply(TextView text) {
    JsonObject reply = ParseRequired(UrlDecodeText(text));
    const Text code = reply.ReadText(u"ret_code");
    const Text message = reply.ReadText(u"ret_msg");
    SetNestedJsonMember(reply, u"ret_msg", message);
    const JsonValue* nested = reply.Find(u"ret_msg");
    Text out = code + u"--";
    if (nested->kind() == JsonKind::Object) {
        out.append(WriteCompactJson(nested->AsObject()));
    } else {
        out.append(message);
    }
    return out;
}

Text ExtractRetMsg(TextView text) {
    JsonObject reply = ParseRequired(text);
    if (reply.ReadText(u"ret_code") == u"0" && reply.HoldsObject(u"ret_msg")) {
        const JsonValue* message = reply.Find(u"ret_msg");
        // Null answers that it holds an object, but has none to write.
        if (message->IsNull()) return Text();
        return WriteCompactJson(message->AsObject());
    }
    return reply.ReadText(u"ret_msg");
}

}  // namespace message
