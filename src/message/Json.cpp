#include "message/Json.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "message/JsonReader.h"
#include "platform/BenchError.h"

namespace message {

namespace {

Text Widen(const char* begin, const char* end) { return Text(begin, end); }

void AppendAscii(Text& out, const char* begin, const char* end) { out.append(begin, end); }

}  // namespace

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
    return u"null";
}

// ---- JsonValue ----------------------------------------------------------------------------

JsonValue::JsonValue(JsonValue&& other) noexcept
    : kind_(other.kind_),
      num_(other.num_),
      string_(std::move(other.string_)),
      object_(std::move(other.object_)),
      array_(std::move(other.array_)) {
    other.kind_ = JsonKind::Null;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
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
    if (HasNestedContainers()) DestroyIteratively();
}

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
    v.kind_ = value >= INT32_MIN && value <= INT32_MAX ? JsonKind::Integer : JsonKind::Long;
    v.num_.i = value;
    return v;
}

JsonValue JsonValue::UInt(std::uint64_t value) {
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

void JsonValue::CastError(JsonKind wanted) const {
    throw BenchError(Text(u"Cannot cast ") + Text(JsonKindName(kind_)) + u" into " +
                     Text(JsonKindName(wanted)));
}

Text JsonValue::ToText() const {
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

const Text& JsonValue::AsString() const {
    if (kind_ != JsonKind::String) CastError(JsonKind::String);
    return string_;
}

std::int64_t JsonValue::AsInt() const {
    if (kind_ != JsonKind::Integer && kind_ != JsonKind::Long) CastError(JsonKind::Long);
    return num_.i;
}

std::uint64_t JsonValue::AsUInt() const {
    if (kind_ == JsonKind::ULong) return num_.u;
    if ((kind_ == JsonKind::Integer || kind_ == JsonKind::Long) && num_.i >= 0) {
        return static_cast<std::uint64_t>(num_.i);
    }
    CastError(JsonKind::ULong);
}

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

bool IsFilledContainer(const JsonValue& v) {
    if (v.kind() == JsonKind::Object) return !v.AsObject().empty();
    if (v.kind() == JsonKind::Array) return !v.AsArray().empty();
    return false;
}

}  // namespace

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
    while (!pending.empty()) {
        JsonValue v = std::move(pending.back());
        pending.pop_back();
        drain(v);
    }
}

// ---- JsonObject / JsonArray ---------------------------------------------------------------

JsonValue* JsonObject::Find(TextView name) noexcept {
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
    if (JsonValue* existing = Find(name)) {
        *existing = std::move(value);
        return *existing;
    }
    return Append(Text(name), std::move(value));
}

JsonValue& JsonObject::Append(Text name, JsonValue value) {
    members_.emplace_back(std::move(name), std::move(value));
    return members_.back().second;
}

Text JsonObject::ReadText(TextView name) const {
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
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return Widen(buf, r.ptr);
}

void AppendJsonString(TextView text, Text& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back(u'"');
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    while (p != end) {
        const char16_t* run = p;
        while (p != end && *p >= 0x20 && *p != u'"' && *p != u'\\') ++p;
        out.append(run, p);
        if (p == end) break;
        char16_t c = *p++;
        switch (c) {
            case u'"':
                out.append(u"\\\"");
                break;
            case u'\\':
                out.append(u"\\\\");
                break;
            case u'\b':
                out.append(u"\\b");
                break;
            case u'\t':
                out.append(u"\\t");
                break;
            case u'\n':
                out.append(u"\\n");
                break;
            case u'\f':
                out.append(u"\\f");
                break;
            case u'\r':
                out.append(u"\\r");
                break;
            default: {
                char16_t esc[6] = {u'\\',
                                   u'u',
                                   u'0',
                                   u'0',
                                   static_cast<char16_t>(kHex[c >> 4]),
                                   static_cast<char16_t>(kHex[c & 15])};
                out.append(esc, 6);
            }
        }
    }
    out.push_back(u'"');
}

namespace {

void AppendInt(std::int64_t v, Text& out) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    AppendAscii(out, buf, r.ptr);
}

void AppendUInt(std::uint64_t v, Text& out) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    AppendAscii(out, buf, r.ptr);
}

void AppendFloat(double v, Text& out) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    AppendAscii(out, buf, r.ptr);
}

void AppendScalar(const JsonValue& v, Text& out) {
    switch (v.kind()) {
        case JsonKind::Null:
            out.append(u"null");
            break;
        case JsonKind::String:
            AppendJsonString(v.AsString(), out);
            break;
        case JsonKind::Integer:
        case JsonKind::Long:
            AppendInt(v.AsInt(), out);
            break;
        case JsonKind::ULong:
            AppendUInt(v.AsUInt(), out);
            break;
        case JsonKind::Float:
            AppendFloat(v.AsFloat(), out);
            break;
        case JsonKind::Bool:
            out.append(v.AsBool() ? u"true" : u"false");
            break;
        case JsonKind::Array:
        case JsonKind::Object:
            break;
    }
}

}  // namespace

// Iterative: a document of any depth is written with a heap stack of open containers.
void AppendCompactJson(const JsonValue& value, Text& out) {
    if (value.kind() != JsonKind::Object && value.kind() != JsonKind::Array) {
        AppendScalar(value, out);
        return;
    }
    struct Frame {
        const JsonValue* container;
        std::size_t next;
    };
    std::vector<Frame> stack;
    auto open = [&](const JsonValue& v) {
        out.push_back(v.kind() == JsonKind::Object ? u'{' : u'[');
        stack.push_back({&v, 0});
    };
    open(value);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const JsonValue* child;
        if (top.container->kind() == JsonKind::Object) {
            const JsonObject& object = top.container->AsObject();
            if (top.next == object.size()) {
                out.push_back(u'}');
                stack.pop_back();
                continue;
            }
            if (top.next > 0) out.push_back(u',');
            const auto& member = object[top.next++];
            AppendJsonString(member.first, out);
            out.push_back(u':');
            child = &member.second;
        } else {
            const JsonArray& array = top.container->AsArray();
            if (top.next == array.size()) {
                out.push_back(u']');
                stack.pop_back();
                continue;
            }
            if (top.next > 0) out.push_back(u',');
            child = &array[top.next++];
        }
        if (child->kind() == JsonKind::Object || child->kind() == JsonKind::Array) {
            open(*child);
        } else {
            AppendScalar(*child, out);
        }
    }
}

Text WriteCompactJson(const JsonValue& value) {
    Text out;
    AppendCompactJson(value, out);
    return out;
}

Text WriteCompactJson(const JsonObject& object) {
    // The writer walks values; lend it the object without copying it.
    Text out;
    out.push_back(u'{');
    bool first = true;
    for (const auto& member : object) {
        if (!first) out.push_back(u',');
        first = false;
        AppendJsonString(member.first, out);
        out.push_back(u':');
        AppendCompactJson(member.second, out);
    }
    out.push_back(u'}');
    return out;
}

// ---- reader entry points ------------------------------------------------------------------

namespace detail {

namespace {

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

Text DescribeFound(char16_t c) {
    if (c < 0x20) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        Text out(u"control character U+00");
        out.push_back(static_cast<char16_t>(kHex[c >> 4]));
        out.push_back(static_cast<char16_t>(kHex[c & 15]));
        return out;
    }
    return Text(u"\"") + c + u"\"";
}

Text DescribeSpan(const char16_t* begin, const char16_t* end) {
    constexpr std::size_t kShown = 24;
    if (static_cast<std::size_t>(end - begin) <= kShown)
        return Text(u"\"") + Text(begin, end) + u"\"";
    return Text(u"\"") + Text(begin, begin + kShown) + u"...\"";
}

void ThrowReaderError(TextView text, const char16_t* at, TextView expected, TextView found) {
    throw BenchError(Text(u"Expected ") + Text(expected) + u" but found " + Text(found) +
                     LineColumn(text, at));
}

void ThrowReaderEof(TextView text, TextView expected) {
    throw BenchError(Text(u"Unexpected end of file where ") + Text(expected) + u" was expected" +
                     LineColumn(text, text.data() + text.size()));
}

void ThrowDepthError(TextView text, const char16_t* at) {
    char buf[16];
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
        if (stack_.empty()) {
            stack_.push_back({&root, nullptr});
            return;
        }
        JsonValue& v = Add(JsonValue(JsonObject()));
        stack_.push_back({&v.AsObject(), nullptr});
    }
    void StartArray() {
        JsonValue& v = Add(JsonValue(JsonArray()));
        stack_.push_back({nullptr, &v.AsArray()});
    }
    void EndObject() { stack_.pop_back(); }
    void EndArray() { stack_.pop_back(); }
    void Key(TextView s, bool) { key_.assign(s); }
    void String(TextView s, bool) { Add(JsonValue::String(Text(s))); }
    void Int(std::int64_t v) { Add(JsonValue::Int(v)); }
    void UInt(std::uint64_t v) { Add(JsonValue::UInt(v)); }
    void Float(double v) { Add(JsonValue::Float(v)); }
    void Bool(bool v) { Add(JsonValue::Bool(v)); }
    void Null() { Add(JsonValue()); }

  private:
    struct Open {
        JsonObject* object;
        JsonArray* array;
    };

    JsonValue& Add(JsonValue v) {
        Open& top = stack_.back();
        if (top.object) return top.object->Append(std::move(key_), std::move(v));
        return top.array->Append(std::move(v));
    }

    std::vector<Open> stack_;
    Text key_;
};

// Writes the compact form straight from the reader's events.
class CompactWriter {
  public:
    explicit CompactWriter(Text& out) : out_(out) {}

    void StartObject() {
        Separate();
        out_.push_back(u'{');
        comma_ = false;
    }
    void StartArray() {
        Separate();
        out_.push_back(u'[');
        comma_ = false;
    }
    void EndObject() {
        out_.push_back(u'}');
        comma_ = true;
    }
    void EndArray() {
        out_.push_back(u']');
        comma_ = true;
    }
    void Key(TextView s, bool clean) {
        Separate();
        Quoted(s, clean);
        out_.push_back(u':');
        comma_ = false;
    }
    void String(TextView s, bool clean) {
        Separate();
        Quoted(s, clean);
        comma_ = true;
    }
    void Int(std::int64_t v) {
        Separate();
        AppendInt(v, out_);
        comma_ = true;
    }
    void UInt(std::uint64_t v) {
        Separate();
        AppendUInt(v, out_);
        comma_ = true;
    }
    void Float(double v) {
        Separate();
        AppendFloat(v, out_);
        comma_ = true;
    }
    void Bool(bool v) {
        Separate();
        out_.append(v ? u"true" : u"false");
        comma_ = true;
    }
    void Null() {
        Separate();
        out_.append(u"null");
        comma_ = true;
    }

  private:
    void Separate() {
        if (comma_) out_.push_back(u',');
    }
    void Quoted(TextView s, bool clean) {
        if (clean) {
            // Read without escapes and without control characters: nothing to escape.
            out_.push_back(u'"');
            out_.append(s);
            out_.push_back(u'"');
        } else {
            AppendJsonString(s, out_);
        }
    }

    Text& out_;
    bool comma_ = false;
};

// Nullopt for a blank text; "Invalid class typecast" for an array.
bool HoldsSomething(TextView text) {
    std::size_t i = 0;
    while (i < text.size() && detail::IsBlank(text[i])) ++i;
    if (i == text.size()) return false;
    if (text[i] == u'[') throw BenchError(u"Invalid class typecast");
    return true;
}

}  // namespace

std::optional<JsonObject> ParseJsonObject(TextView text) {
    if (!HoldsSomething(text)) return std::nullopt;
    DocumentBuilder builder;
    detail::JsonReader<DocumentBuilder> reader(text, builder);
    reader.ReadObject();
    return std::move(builder.root);
}

std::optional<Text> CompactJsonText(TextView text) {
    if (!HoldsSomething(text)) return std::nullopt;
    Text out;
    out.reserve(text.size());
    CompactWriter writer(out);
    detail::JsonReader<CompactWriter> reader(text, writer);
    reader.ReadObject();
    return out;
}

}  // namespace message
