#pragma once

// The compact writer that works straight from the reader's events, without a document. Internal
// to the message layer: include Json.h instead.

#include <charconv>
#include <cstdint>
#include <cstring>

#include "message/TextBuffer.h"
#include "platform/Text.h"

namespace message::detail {

// Nullopt-worthy (false) for a blank text; throws "Invalid class typecast" for an array; true
// when the text is to be read as an object.
bool HoldsSomething(TextView text);

// Writes the compact form of the events it is given. The output may be switched between events,
// so that one text can be written in pieces around a value that is held back.
class CompactWriter {
  public:
    explicit CompactWriter(TextBuffer& out) : out_(&out) {}

    void SetOutput(TextBuffer& out) { out_ = &out; }
    // After a value that was held back rather than written: the next one needs its comma.
    void ValueSkipped() { comma_ = true; }

    void StartObject() { Open(u'{'); }
    void StartArray() { Open(u'['); }
    void EndObject() { Close(u'}'); }
    void EndArray() { Close(u']'); }
    void Key(TextView s, bool clean) {
        Quoted(s, clean);
        out_->Push(u':');
        comma_ = false;
    }
    void String(TextView s, bool clean) {
        Quoted(s, clean);
        comma_ = true;
    }
    // A string whose escapes are already in the form Quoted would give them.
    void WrittenKey(TextView s) {
        QuotedAsWritten(s);
        out_->Push(u':');
        comma_ = false;
    }
    void WrittenString(TextView s) {
        QuotedAsWritten(s);
        comma_ = true;
    }
    void Int(std::int64_t v, TextView written) {
        // JSON integers are written without leading zeros or "+": only "-0" reads differently.
        Separate();
        if (v == 0) {
            out_->Push(u'0');
        } else {
            out_->Append(written);
        }
        comma_ = true;
    }
    void UInt(std::uint64_t, TextView written) {
        Separate();
        out_->Append(written);
        comma_ = true;
    }
    void CanonicalFloat(TextView written) {
        Separate();
        out_->Append(written);
        comma_ = true;
    }
    void Float(double v) {
        Separate();
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
        out_->AppendAscii(buf, r.ptr);
        comma_ = true;
    }
    void Bool(bool v) {
        Separate();
        out_->Append(v ? TextView(u"true") : TextView(u"false"));
        comma_ = true;
    }
    void Null() {
        Separate();
        out_->Append(u"null");
        comma_ = true;
    }

  private:
    void Separate() {
        if (comma_) out_->Push(u',');
    }
    void Open(char16_t c) {
        Separate();
        out_->Push(c);
        comma_ = false;
    }
    void Close(char16_t c) {
        out_->Push(c);
        comma_ = true;
    }
    void Quoted(TextView s, bool clean) {
        if (clean) {
            // Read without escapes and without control characters: nothing to escape.
            QuotedAsWritten(s);
        } else {
            Separate();
            AppendJsonString(s, *out_);
        }
    }
    void QuotedAsWritten(TextView s) {
        Separate();
        out_->Ensure(s.size() + 2);
        char16_t* d = out_->Cursor();
        d[0] = u'"';
        std::memcpy(d + 1, s.data(), s.size() * sizeof(char16_t));
        d[s.size() + 1] = u'"';
        out_->Advance(s.size() + 2);
    }

    TextBuffer* out_;
    bool comma_ = false;
};

}  // namespace message::detail
