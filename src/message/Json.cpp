/*
 * Holds the JSON value tree, writes it as compact text and turns text back into a tree.
 * ParseJsonObject lets JsonReader send its events to DocumentBuilder, which appends each value to
 * the innermost open container; CompactJsonText sends the same events to a CompactWriter and
 * builds no tree. Both ask HoldsSomething first, so blank text and a top-level array are settled
 * before the reader starts. The writer and the destructor keep their own lists of containers on
 * the heap, so a deeply nested document does not use up the call stack. The reader's error texts,
 * with line and column, are put together here as well.
 */
#include "message/Json.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "message/CompactWriter.h"
#include "message/JsonReader.h"
#include "message/TextBuffer.h"
#include "platform/BenchError.h"

namespace message {

namespace {

// Each char becomes one UTF-16 unit without decoding, which is right for ASCII such as the output
// of std::to_chars.
Text Widen(const char* begin, const char* end) { return Text(begin, end); }

void AppendAscii(Text& out, const char* begin, const char* end) { out.append(begin, end); }

}  // namespace

// These names end up in the cast error messages. The switch has no default, so a compiler can warn
// when a new kind is not listed.
TextView JsonKindName(JsonKind kind) {
    switch (kind) {
        case JsonKind::Null:
            return u"null";
        case JsonKind::String:
            return u"String";
        case JsonKind::Integer:
            return u"Integer";
        case JsonKind::Long:
            return u"Long";
        case JsonKind::ULong:
            return u"ULong";
        case JsonKind::Float:
            return u"Float";
        case JsonKind::Bool:
            return u"Bool";
        case JsonKind::Array:
            return u"Array";
        case JsonKind::Object:
            return u"Object";
    }
    // Reached just for a value outside the enumerators above.
    return u"null";
}

// ---- JsonValue ----------------------------------------------------------------------------

JsonValue::JsonValue(JsonValue&& other) noexcept
    : kind_(other.kind_),
      num_(other.num_),
      string_(std::move(other.string_)),
      object_(std::move(other.object_)),
      array_(std::move(other.array_)) {
    // Without this the source would still call itself an Object or Array while its pointer is
    // already gone, and AsObject would dereference null.
    other.kind_ = JsonKind::Null;
}

// The source must not be a value inside this one's own tree, which is torn down while the source
// is still being read.
JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
        // Nested content is taken apart first; replacing object_ or array_ alone would destroy it
        // recursively, one set of stack frames for each level.
        if (HasNestedContainers()) DestroyIteratively();
        kind_ = other.kind_;
        num_ = other.num_;
        string_ = std::move(other.string_);
        object_ = std::move(other.object_);
        array_ = std::move(other.array_);
        other.kind_ = JsonKind::Null;
    }
    return *this;
}

JsonValue::~JsonValue() {
    // Flat values skip the work list and leave the rest to the ordinary member destructors.
    if (HasNestedContainers()) DestroyIteratively();
}

// The object lives on the heap, so a reference from AsObject stays good when the JsonValue itself
// is moved, for instance as a member list grows.
JsonValue::JsonValue(JsonObject object)
    : kind_(JsonKind::Object), object_(std::make_unique<JsonObject>(std::move(object))) {}

JsonValue::JsonValue(JsonArray array)
    : kind_(JsonKind::Array), array_(std::make_unique<JsonArray>(std::move(array))) {}

JsonValue JsonValue::String(Text text) {
    JsonValue v;
    v.kind_ = JsonKind::String;
    v.string_ = std::move(text);
    return v;
}

JsonValue JsonValue::Int(std::int64_t value) {
    JsonValue v;
    // The kind follows the size of the value: 2147483647 is an Integer, 2147483648 a Long. Both
    // are kept in num_.i, so readers treat the two alike.
    v.kind_ = value >= INT32_MIN && value <= INT32_MAX ? JsonKind::Integer : JsonKind::Long;
    v.num_.i = value;
    return v;
}

JsonValue JsonValue::UInt(std::uint64_t value) {
    // Whatever fits a signed 64-bit number goes through Int, so a value made here is a ULong only
    // from 9223372036854775808 up, and 5 gives the same Integer from either function.
    if (value <= static_cast<std::uint64_t>(INT64_MAX))
        return Int(static_cast<std::int64_t>(value));
    JsonValue v;
    v.kind_ = JsonKind::ULong;
    v.num_.u = value;
    return v;
}

JsonValue JsonValue::Float(double value) {
    JsonValue v;
    v.kind_ = JsonKind::Float;
    v.num_.d = value;
    return v;
}

JsonValue JsonValue::Bool(bool value) {
    JsonValue v;
    v.kind_ = JsonKind::Bool;
    v.num_.b = value;
    return v;
}

// Does not return, which is why several accessors end in a call to it with no return statement
// after it. A String asked for as an object gives "Cannot cast String into Object".
void JsonValue::CastError(JsonKind wanted) const {
    throw BenchError(Text(u"Cannot cast ") + Text(JsonKindName(kind_)) + u" into " +
                     Text(JsonKindName(wanted)));
}

// The lenient reading: scalars turn into text, null into empty text, and strings come back
// unquoted and unescaped. Containers throw.
Text JsonValue::ToText() const {
    // The longest integers, -9223372036854775808 and 18446744073709551615, take 20 characters
    // each.
    char buf[32];
    switch (kind_) {
        case JsonKind::Null:
            return Text();
        case JsonKind::String:
            return string_;
        case JsonKind::Integer:
        case JsonKind::Long: {
            auto r = std::to_chars(buf, buf + sizeof buf, num_.i);
            return Widen(buf, r.ptr);
        }
        case JsonKind::ULong: {
            auto r = std::to_chars(buf, buf + sizeof buf, num_.u);
            return Widen(buf, r.ptr);
        }
        case JsonKind::Float:
            return FormatJsonFloat(num_.d);
        case JsonKind::Bool:
            return num_.b ? Text(u"true") : Text(u"false");
        case JsonKind::Array:
        case JsonKind::Object:
            break;
    }
    CastError(JsonKind::String);
}

// Strict, unlike ToText: a number is not converted. The reference lives no longer than this
// value's string.
const Text& JsonValue::AsString() const {
    if (kind_ != JsonKind::String) CastError(JsonKind::String);
    return string_;
}

std::int64_t JsonValue::AsInt() const {
    // A ULong is refused as well, since its value would not fit the signed result.
    if (kind_ != JsonKind::Integer && kind_ != JsonKind::Long) CastError(JsonKind::Long);
    return num_.i;
}

std::uint64_t JsonValue::AsUInt() const {
    if (kind_ == JsonKind::ULong) return num_.u;
    // A signed value qualifies when it is not negative; -1 throws "Cannot cast Integer into
    // ULong".
    if ((kind_ == JsonKind::Integer || kind_ == JsonKind::Long) && num_.i >= 0) {
        return static_cast<std::uint64_t>(num_.i);
    }
    CastError(JsonKind::ULong);
}

// Integers are accepted too, but beyond 2^53 they may be rounded: 9007199254740993 comes back as
// 9007199254740992.
double JsonValue::AsFloat() const {
    switch (kind_) {
        case JsonKind::Float:
            return num_.d;
        case JsonKind::Integer:
        case JsonKind::Long:
            return static_cast<double>(num_.i);
        case JsonKind::ULong:
            return static_cast<double>(num_.u);
        default:
            CastError(JsonKind::Float);
    }
}

bool JsonValue::AsBool() const {
    if (kind_ != JsonKind::Bool) CastError(JsonKind::Bool);
    return num_.b;
}

JsonObject& JsonValue::AsObject() {
    // The kind check also guards the pointer: object_ is set together with the kind Object, and a
    // moved-from value is turned to Null.
    if (kind_ != JsonKind::Object) CastError(JsonKind::Object);
    return *object_;
}

const JsonObject& JsonValue::AsObject() const {
    if (kind_ != JsonKind::Object) CastError(JsonKind::Object);
    return *object_;
}

JsonArray& JsonValue::AsArray() {
    if (kind_ != JsonKind::Array) CastError(JsonKind::Array);
    return *array_;
}

const JsonArray& JsonValue::AsArray() const {
    if (kind_ != JsonKind::Array) CastError(JsonKind::Array);
    return *array_;
}

namespace {

// Empty containers do not count: with nothing below them they can be destroyed in place.
bool IsFilledContainer(const JsonValue& v) {
    if (v.kind() == JsonKind::Object) return !v.AsObject().empty();
    if (v.kind() == JsonKind::Array) return !v.AsArray().empty();
    return false;
}

}  // namespace

// Looks one level down and no further: {"a":{"b":1}} answers true, {"a":{}} and {"a":1} answer
// false. When it is false, the ordinary destructors have only shallow work left. It goes by the
// pointers, not the kind, so a moved-from value, whose pointers are null, answers false.
bool JsonValue::HasNestedContainers() const noexcept {
    if (object_) {
        for (const auto& m : object_->members_) {
            if (IsFilledContainer(m.second)) return true;
        }
    } else if (array_) {
        for (const auto& v : array_->items_) {
            if (IsFilledContainer(v)) return true;
        }
    }
    return false;
}

// Nested containers are moved out onto a work list and emptied there one by one, so every value
// is finally destroyed with no filled container below it: depth costs heap, not stack.
void JsonValue::DestroyIteratively() noexcept {
    std::vector<JsonValue> pending;
    // Moving a child out leaves Null in its slot, so the container it came from no longer has
    // anything deep to destroy.
    auto drain = [&pending](JsonValue& v) {
        if (v.object_) {
            for (auto& m : v.object_->members_) {
                if (IsFilledContainer(m.second)) pending.push_back(std::move(m.second));
            }
        } else if (v.array_) {
            for (auto& item : v.array_->items_) {
                if (IsFilledContainer(item)) pending.push_back(std::move(item));
            }
        }
    };
    drain(*this);
    // With {"a":[[1]]} the first drain lists [[1]]; taking that off lists [1]; taking that off
    // lists nothing, and the loop ends.
    while (!pending.empty()) {
        // Moved out before the pop, because drain appends to pending and could invalidate a
        // reference into it.
        JsonValue v = std::move(pending.back());
        pending.pop_back();
        // After this v has no filled child, so its own destructor finds no nested containers and
        // does not start another round.
        drain(v);
    }
}

// ---- JsonObject / JsonArray ---------------------------------------------------------------

JsonValue* JsonObject::Find(TextView name) noexcept {
    // A linear scan in which the first match wins. Append does not check names, so {"a":1,"a":2}
    // keeps both members and Find gives the 1.
    for (auto& m : members_) {
        if (m.first == name) return &m.second;
    }
    return nullptr;
}

const JsonValue* JsonObject::Find(TextView name) const noexcept {
    for (const auto& m : members_) {
        if (m.first == name) return &m.second;
    }
    return nullptr;
}

JsonValue& JsonObject::Set(TextView name, JsonValue value) {
    // An existing member keeps its place in the output order; of several with the same name only
    // the first is changed.
    if (JsonValue* existing = Find(name)) {
        *existing = std::move(value);
        return *existing;
    }
    return Append(Text(name), std::move(value));
}

// Adds without looking for the name; use Set where it may already exist. Use the returned
// reference before the next Append, which may move the members.
JsonValue& JsonObject::Append(Text name, JsonValue value) {
    members_.emplace_back(std::move(name), std::move(value));
    return members_.back().second;
}

Text JsonObject::ReadText(TextView name) const {
    // An absent member and a null one both read as empty text; call Find to tell them apart.
    const JsonValue* v = Find(name);
    return v ? v->ToText() : Text();
}

bool JsonObject::HoldsObject(TextView name) const noexcept {
    const JsonValue* v = Find(name);
    return v && v->HoldsObject();
}

JsonValue& JsonArray::Append(JsonValue value) {
    items_.push_back(std::move(value));
    return items_.back();
}

// ---- compact writer -----------------------------------------------------------------------

Text FormatJsonFloat(double value) {
    char buf[64];
    // At most 15 significant digits, without trailing zeros: 0.30000000000000004 gives "0.3" and
    // 1e20 gives "1e+20". A whole number such as 2.0 gives "2", so text read back may yield an
    // Integer in place of a Float.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return Widen(buf, r.ptr);
}

namespace detail {

void AppendJsonString(TextView text, TextBuffer& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.Push(u'"');
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    while (p != end) {
        // Stretches that need no escape are copied in one go; SkipPlainRun stops at the next
        // character to be looked at, or at the end.
        const char16_t* run = p;
        p = SkipPlainRun(p, end);
        out.Append(run, static_cast<std::size_t>(p - run));
        if (p == end) break;
        const char16_t c = *p++;
        switch (c) {
            case u'"':
                out.Push2(u'\\', u'"');
                break;
            case u'\\':
                out.Push2(u'\\', u'\\');
                break;
            case u'\b':
                out.Push2(u'\\', u'b');
                break;
            case u'\t':
                out.Push2(u'\\', u't');
                break;
            case u'\n':
                out.Push2(u'\\', u'n');
                break;
            case u'\f':
                out.Push2(u'\\', u'f');
                break;
            case u'\r':
                out.Push2(u'\\', u'r');
                break;
            default: {
                const char16_t esc[6] = {u'\\',
                                         u'u',
                                         u'0',
                                         u'0',
                                         static_cast<char16_t>(kHex[c >> 4]),
                                         static_cast<char16_t>(kHex[c & 15])};
                out.Append(esc, 6);
            }
        }
    }
    out.Push(u'"');
}

}  // namespace detail

void AppendJsonString(TextView text, Text& out) {
    // Two more than the text for the quotes; escapes make the result longer than that.
    detail::TextBuffer buffer(text.size() + 2);
    detail::AppendJsonString(text, buffer);
    out.append(buffer.Take());
}

namespace {

// Strings are written quoted and escaped here, where ToText gives them raw.
void AppendScalar(const JsonValue& v, detail::TextBuffer& out) {
    char buf[64];
    switch (v.kind()) {
        case JsonKind::Null:
            out.Append(u"null");
            break;
        case JsonKind::String:
            detail::AppendJsonString(v.AsString(), out);
            break;
        case JsonKind::Integer:
        case JsonKind::Long: {
            auto r = std::to_chars(buf, buf + sizeof buf, v.AsInt());
            out.AppendAscii(buf, r.ptr);
            break;
        }
        case JsonKind::ULong: {
            auto r = std::to_chars(buf, buf + sizeof buf, v.AsUInt());
            out.AppendAscii(buf, r.ptr);
            break;
        }
        // The same format and precision as FormatJsonFloat; change them together, or ToText and
        // the written document will disagree on a number.
        case JsonKind::Float: {
            auto r =
                std::to_chars(buf, buf + sizeof buf, v.AsFloat(), std::chars_format::general, 15);
            out.AppendAscii(buf, r.ptr);
            break;
        }
        case JsonKind::Bool:
            out.Append(v.AsBool() ? TextView(u"true") : TextView(u"false"));
            break;
        // Containers write nothing here; WriteValue opens them on its stack and passes just
        // scalars to this function.
        case JsonKind::Array:
        case JsonKind::Object:
            break;
    }
}

bool IsContainer(const JsonValue& v) {
    return v.kind() == JsonKind::Object || v.kind() == JsonKind::Array;
}

// Iterative: a document of any depth is written with a heap stack of open containers.
void WriteValue(const JsonValue& value, detail::TextBuffer& out) {
    if (!IsContainer(value)) {
        AppendScalar(value, out);
        return;
    }
    // An open container and the index of its next child. The tree must stay unchanged while it is
    // written, since the frames point into it.
    struct Frame {
        const JsonValue* container;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto open = [&](const JsonValue& v) {
        out.Push(v.kind() == JsonKind::Object ? u'{' : u'[');
        stack.push_back({&v, 0});
    };
    open(value);
    // For {"a":[1,2]}: the object frame writes "a": and opens the array, the array frame writes 1
    // and then ,2 and closes at index 2, and the object frame, now at index 1 of 1, writes the
    // closing brace.
    while (!stack.empty()) {
        // This reference is good until open pushes a frame, which may move the stack; the child is
        // therefore fetched, and next advanced, before open is called.
        Frame& top = stack.back();
        const JsonValue* child;
        if (top.container->kind() == JsonKind::Object) {
            const JsonObject& object = top.container->AsObject();
            if (top.next == object.size()) {
                out.Push(u'}');
                stack.pop_back();
                continue;
            }
            // The comma goes before every child but the first, so none trails the last one.
            if (top.next > 0) out.Push(u',');
            const auto& member = object[top.next++];
            detail::AppendJsonString(member.first, out);
            out.Push(u':');
            child = &member.second;
        } else {
            const JsonArray& array = top.container->AsArray();
            if (top.next == array.size()) {
                out.Push(u']');
                stack.pop_back();
                continue;
            }
            if (top.next > 0) out.Push(u',');
            child = &array[top.next++];
        }
        if (IsContainer(*child)) {
            open(*child);
        } else {
            AppendScalar(*child, out);
        }
    }
}

}  // namespace

void AppendCompactJson(const JsonValue& value, Text& out) {
    // The text is finished in a buffer of its own first, so out is left as it was if writing
    // throws.
    detail::TextBuffer buffer(256);
    WriteValue(value, buffer);
    out.append(buffer.Take());
}

Text WriteCompactJson(const JsonValue& value) {
    detail::TextBuffer buffer(256);
    WriteValue(value, buffer);
    return buffer.Take();
}

Text WriteCompactJson(const JsonObject& object) {
    detail::TextBuffer out(256);
    // The outer braces are written here because the object is not wrapped in a JsonValue, which
    // WriteValue needs; the members then go through it. An empty object gives {}.
    out.Push(u'{');
    bool first = true;
    for (const auto& member : object) {
        if (!first) out.Push(u',');
        first = false;
        detail::AppendJsonString(member.first, out);
        out.Push(u':');
        WriteValue(member.second, out);
    }
    out.Push(u'}');
    return out.Take();
}

// ---- reader entry points ------------------------------------------------------------------

namespace detail {

namespace {

// Line and column count from 1, the column in UTF-16 units, and only LF starts a new line. In "{\n
// x" the x is at position 4 and its line starts at 2, so the result is " (2, 3)". The pointer must
// lie within the text or at its end.
Text LineColumn(TextView text, const char16_t* at) {
    std::size_t pos = static_cast<std::size_t>(at - text.data());
    std::size_t line = 1, lineStart = 0;
    for (std::size_t i = 0; i < pos; ++i) {
        if (text[i] == u'\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, line);
    Text out(u" (");
    AppendAscii(out, buf, r.ptr);
    out.append(u", ");
    r = std::to_chars(buf, buf + sizeof buf, pos - lineStart + 1);
    AppendAscii(out, buf, r.ptr);
    out.push_back(u')');
    return out;
}

}  // namespace

// Reads the character at once, so there must be one left; the end of the text is reported by
// ThrowReaderEof.
Text DescribeFound(const char16_t* at, const char16_t* end) {
    const char16_t c = *at;
    // Control characters would not show in a message, so they are named by code: a tab becomes
    // "control character U+0009".
    if (c < 0x20) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        Text out(u"control character U+00");
        out.push_back(static_cast<char16_t>(kHex[c >> 4]));
        out.push_back(static_cast<char16_t>(kHex[c & 15]));
        return out;
    }
    // A surrogate pair is quoted whole, as half of one is not a character. The length test comes
    // before at[1] so that nothing past the end is read.
    const bool pair =
        c >= 0xD800 && c <= 0xDBFF && end - at >= 2 && at[1] >= 0xDC00 && at[1] <= 0xDFFF;
    return Text(u"\"") + Text(at, at + (pair ? 2 : 1)) + u"\"";
}

Text DescribeSpan(const char16_t* begin, const char16_t* end) {
    // Keeps messages short: 24 units are shown in full, while 25 are cut to the first 24 followed
    // by "...".
    constexpr std::size_t kShown = 24;
    if (static_cast<std::size_t>(end - begin) <= kShown)
        return Text(u"\"") + Text(begin, end) + u"\"";
    return Text(u"\"") + Text(begin, begin + kShown) + u"...\"";
}

void ThrowReaderError(TextView text, const char16_t* at, TextView expected, TextView found) {
    // Both descriptions are inserted as given, so the caller supplies any quotes, as DescribeFound
    // and DescribeSpan do for what was found.
    throw BenchError(Text(u"Expected ") + Text(expected) + u" but found " + Text(found) +
                     LineColumn(text, at));
}

void ThrowReaderEof(TextView text, TextView expected) {
    throw BenchError(Text(u"Unexpected end of file where ") + Text(expected) + u" was expected" +
                     LineColumn(text, text.data() + text.size()));
}

void ThrowDepthError(TextView text, const char16_t* at) {
    char buf[16];
    // The number is taken from the limit itself, so the message follows when the limit changes.
    auto r = std::to_chars(buf, buf + sizeof buf, kJsonMaxDepth);
    Text message(u"Nesting deeper than ");
    AppendAscii(message, buf, r.ptr);
    message.append(u" levels");
    throw BenchError(message + LineColumn(text, at));
}

}  // namespace detail

namespace {

// Builds the document from the reader's events.
class DocumentBuilder {
  public:
    JsonObject root;

    void StartObject() {
        // An empty stack means the outermost object, which fills root itself. The first event has
        // to be this one: the others look at the top of the stack.
        if (stack_.empty()) {
            stack_.push_back({&root, nullptr});
            return;
        }
        JsonValue& v = Add(JsonValue(JsonObject()));
        // The pointer stays good while the container is open, because its parent receives nothing
        // more until the matching end event pops it.
        stack_.push_back({&v.AsObject(), nullptr});
    }
    void StartArray() {
        JsonValue& v = Add(JsonValue(JsonArray()));
        stack_.push_back({nullptr, &v.AsArray()});
    }
    void EndObject() { stack_.pop_back(); }
    void EndArray() { stack_.pop_back(); }
    // Keeps a copy until the value arrives. A nested object uses the key up in StartObject, before
    // its own first key overwrites it.
    void Key(TextView s, bool) { key_.assign(s); }
    void String(TextView s, bool) { Add(JsonValue::String(Text(s))); }
    // The written form is ignored; the kind is chosen from the value alone.
    void Int(std::int64_t v, TextView) { Add(JsonValue::Int(v)); }
    void UInt(std::uint64_t v, TextView) { Add(JsonValue::UInt(v)); }
    void CanonicalFloat(TextView written) {
        Add(JsonValue::Float(detail::ParseCanonicalFloat(written)));
    }
    void Float(double v) { Add(JsonValue::Float(v)); }
    void Bool(bool v) { Add(JsonValue::Bool(v)); }
    void Null() { Add(JsonValue()); }

  private:
    // Exactly one of the two pointers is set, and it tells what kind of container is open.
    struct Open {
        JsonObject* object;
        JsonArray* array;
    };

    JsonValue& Add(JsonValue v) {
        Open& top = stack_.back();
        // Moving key_ is fine, as the next Key event assigns it afresh before it is needed again.
        // Array elements leave it alone.
        if (top.object) return top.object->Append(std::move(key_), std::move(v));
        return top.array->Append(std::move(v));
    }

    std::vector<Open> stack_;
    Text key_;
};

}  // namespace

// Answers false for blank text and true for everything else that does not start with "[", even if
// it is not JSON: "  x" passes here and is left for the reader to report.
bool detail::HoldsSomething(TextView text) {
    std::size_t i = 0;
    while (i < text.size() && detail::IsBlank(text[i])) ++i;
    // Has to come before the look at text[i], which is past the end when the text is blank or
    // empty.
    if (i == text.size()) return false;
    if (text[i] == u'[') throw BenchError(u"Invalid class typecast");
    return true;
}

std::optional<JsonObject> ParseJsonObject(TextView text) {
    if (!detail::HoldsSomething(text)) return std::nullopt;
    DocumentBuilder builder;
    detail::JsonReader<DocumentBuilder> reader(text, builder);
    reader.ReadObject();
    // root is a member of a local, not a local itself, so the return would not move it without the
    // explicit std::move.
    return std::move(builder.root);
}

std::optional<Text> CompactJsonText(TextView text) {
    if (!detail::HoldsSomething(text)) return std::nullopt;
    // The size of the input serves as the starting size, since dropping blanks makes the text
    // shorter.
    detail::TextBuffer out(text.size());
    detail::CompactWriter writer(out);
    detail::JsonReader<detail::CompactWriter> reader(text, writer);
    // Errors leave as exceptions from here, so half-written output does not reach the caller.
    reader.ReadObject();
    return out.Take();
}

}  // namespace message
