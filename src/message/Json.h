#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace message {

// The kinds a JSON value reports, in the system's own names (used in "Cannot cast %s into %s").
// Integers that fit 32 bits are "Integer", other signed 64-bit ones "Long", the unsigned ones
// above the signed range "ULong".
enum class JsonKind : std::uint8_t {
    Null,
    String,
    Integer,
    Long,
    ULong,
    Float,
    Bool,
    Array,
    Object
};

TextView JsonKindName(JsonKind kind);

// Nesting deeper than this is refused by the reader: a text nested without bound must end in an
// error, not in memory exhaustion.
inline constexpr int kJsonMaxDepth = 1000;

class JsonObject;
class JsonArray;

// One JSON value. Move-only; destroying a deeply nested value does not recurse.
class JsonValue {
  public:
    JsonValue() noexcept = default;  // null
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(JsonValue&& other) noexcept;
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;
    ~JsonValue();

    explicit JsonValue(JsonObject object);
    explicit JsonValue(JsonArray array);

    static JsonValue String(Text text);
    static JsonValue Int(std::int64_t value);    // Integer or Long by range
    static JsonValue UInt(std::uint64_t value);  // ULong only above the signed range
    static JsonValue Float(double value);
    static JsonValue Bool(bool value);

    JsonKind kind() const noexcept { return kind_; }
    bool IsNull() const noexcept { return kind_ == JsonKind::Null; }
    // Null answers that it holds an object (without content).
    bool HoldsObject() const noexcept {
        return kind_ == JsonKind::Object || kind_ == JsonKind::Null;
    }

    // The value read as text: a string itself, numbers in decimal, "true"/"false", null as the
    // empty text; an object or an array throws "Cannot cast Object into String".
    Text ToText() const;

    // Typed access; a value of another kind throws "Cannot cast <kind> into <wanted>".
    const Text& AsString() const;
    std::int64_t AsInt() const;
    std::uint64_t AsUInt() const;
    double AsFloat() const;
    bool AsBool() const;
    JsonObject& AsObject();
    const JsonObject& AsObject() const;
    JsonArray& AsArray();
    const JsonArray& AsArray() const;

  private:
    [[noreturn]] void CastError(JsonKind wanted) const;
    bool HasNestedContainers() const noexcept;
    void DestroyIteratively() noexcept;

    JsonKind kind_ = JsonKind::Null;
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        bool b;
    } num_{};
    Text string_;
    std::unique_ptr<JsonObject> object_;
    std::unique_ptr<JsonArray> array_;
};

// Members in their order; duplicates are kept and lookups find the first.
class JsonObject {
  public:
    using Member = std::pair<Text, JsonValue>;

    JsonObject() = default;
    JsonObject(JsonObject&&) noexcept = default;
    JsonObject& operator=(JsonObject&&) noexcept = default;

    bool empty() const noexcept { return members_.empty(); }
    std::size_t size() const noexcept { return members_.size(); }
    auto begin() { return members_.begin(); }
    auto end() { return members_.end(); }
    auto begin() const { return members_.begin(); }
    auto end() const { return members_.end(); }
    Member& operator[](std::size_t i) { return members_[i]; }
    const Member& operator[](std::size_t i) const { return members_[i]; }

    JsonValue* Find(TextView name) noexcept;
    const JsonValue* Find(TextView name) const noexcept;
    // Replaces the first member of that name in place, or appends one.
    JsonValue& Set(TextView name, JsonValue value);
    // Appends even when the name is already there (the reader keeps duplicates).
    JsonValue& Append(Text name, JsonValue value);

    // The member read as text; a missing member gives the empty text.
    Text ReadText(TextView name) const;
    // True for an object or null member; false for a missing one.
    bool HoldsObject(TextView name) const noexcept;

  private:
    friend class JsonValue;
    std::vector<Member> members_;
};

class JsonArray {
  public:
    JsonArray() = default;
    JsonArray(JsonArray&&) noexcept = default;
    JsonArray& operator=(JsonArray&&) noexcept = default;

    bool empty() const noexcept { return items_.empty(); }
    std::size_t size() const noexcept { return items_.size(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    JsonValue& operator[](std::size_t i) { return items_[i]; }
    const JsonValue& operator[](std::size_t i) const { return items_[i]; }
    JsonValue& Append(JsonValue value);

  private:
    friend class JsonValue;
    std::vector<JsonValue> items_;
};

// Parses the text as one JSON object. Leading characters up to U+0020 are skipped; a blank text
// holds no object (nullopt); a text starting with "[" throws "Invalid class typecast"; syntax
// errors throw the reader's message ending in "(line, column)". Only characters up to U+0020 may
// follow the closing brace.
std::optional<JsonObject> ParseJsonObject(TextView text);
// The error of a step that needs an object where the text holds none.
inline constexpr char16_t kNoJsonContent[] = u"没有可解析的JSON内容";

// The compact form: no white space, members in order, only the double quote, the backslash and
// codes below U+0020 escaped, numbers in general format with at most 15 significant digits.
Text WriteCompactJson(const JsonObject& object);
Text WriteCompactJson(const JsonValue& value);
void AppendCompactJson(const JsonValue& value, Text& out);

// A text as a JSON string of the compact form, quotes included.
void AppendJsonString(TextView text, Text& out);
// A double in the compact form's general format ("1.5", "2", "1000", "1e+20").
Text FormatJsonFloat(double value);

// The compact text of the object the text holds, without building a document; the same reader
// and the same errors as ParseJsonObject.
std::optional<Text> CompactJsonText(TextView text);

}  // namespace message
