// The runtime's one JSON writer and one JSON reading entry.
//
// ExtendedPrettyWriter writes compact text (indent count 0) or an indented layout, one element or
// member per line, indented by count spaces per level or by a given indent string:
//
//     {"a":[1,2],"b":"x"}          {
//                                    "a": [
//                                      1,
//                                      2
//                                    ],
//                                    "b": "x"
//                                  }
//
// It keeps the library's string escapes (bytes below 0x20 as \u00XX, others unchanged) and its
// shortest round-trip doubles, integral ones keeping ".0" (1 as 1.0, -0 as -0.0, 1e21 as 1e21).
//
// ParseJsonText reads strict JSON (one root, no comments, no trailing commas) and hands the root to
// a converter that builds script values. Invalid text reaches the converter as a null root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include "twvm/Leaves.h"
#include "twvm/Value.h"

namespace tw {

// Containers nested deeper than this are refused: a text as invalid, a value as a RangeError.
// The converters and writers recurse once per level, so this bounds their native stack.
constexpr size_t kMaxJsonDepth = 2000;

// The writer's output: the text is written straight into the block of the script string it ends
// as (TakeString), so a document of many megabytes is not copied once written. Holds the stream
// members the library's writer calls.
class JsonOutput : public VXStringBuffer {
public:
    using Ch = char;
    // Texts come in runs of like sizes (a loop of writes, a game saving the same state): a large
    // text starts in a block as large as the thread's last one, rather than growing (and being
    // moved) from a kilobyte up.
    JsonOutput();
    ~JsonOutput();
    JsonOutput(const JsonOutput&) = delete;
    JsonOutput& operator=(const JsonOutput&) = delete;
    VXString* TakeString();
    void Flush() {}
    size_t GetSize() const { return Size(); }
    // The text so far, NUL-terminated.
    const char* GetString() {
        *Reserve(1) = '\0';
        return Data();
    }

private:
    bool taken_ = false;
};

// The library's writer reserves room before runs of bytes and then puts them unchecked.
inline void PutReserve(JsonOutput& output, size_t count) { output.Reserve(count); }
inline void PutUnsafe(JsonOutput& output, char c) { output.PutUnsafe(c); }

class ExtendedPrettyWriter : public rapidjson::Writer<JsonOutput> {
public:
    using Base = rapidjson::Writer<JsonOutput>;

    // indentCount 0 writes compact text. A non-empty indent string is written once per level
    // instead of indentCount spaces.
    ExtendedPrettyWriter(JsonOutput& output, unsigned indentCount, const char* indentString = nullptr,
                         size_t indentStringLength = 0);

    bool Null();
    bool Bool(bool b);
    bool Int(int32_t i);
    bool Int64(int64_t i);
    // Finite values only: a NaN or an infinity writes nothing and returns false.
    bool Double(double d);
    bool String(const char* text, size_t length);
    bool WriteCString(const char* text);
    bool Key(const char* text, size_t length);
    bool StartObject();
    bool EndObject();
    bool StartArray();
    bool EndArray();

    // Open arrays and objects.
    size_t Depth() const { return levels_.size(); }
    // The root value has been written in full.
    bool IsComplete() const { return hasRoot_ && levels_.empty(); }

private:
    struct Level {
        uint64_t valueCount;  // in an object keys and values both count
        bool inArray;
    };

    void Prefix();
    void PrettyPrefix();
    void NewLineAndIndent(size_t depth);
    bool End(char bracket);

    std::vector<Level> levels_;
    unsigned indentCount_;
    const char* indentString_;
    size_t indentStringLength_;
};

using JsonValue = rapidjson::Value;

// Builds the script value of one document value; `key` is the member's key or the element's
// index as a string (the empty string at the root).
class JsonConverter {
public:
    virtual twval Convert(twval key, const JsonValue& value) = 0;

protected:
    ~JsonConverter() = default;
};

// Reads the text (up to its first NUL byte) into the document; false, leaving a null root, when
// it is not valid JSON or nests deeper than kMaxJsonDepth.
bool ReadJsonDocument(const char* text, rapidjson::Document& document);

// Reads the text (up to its first NUL byte) and returns the converter's value for the root, which
// is null when the text is not valid JSON; *valid (when given) tells which.
twval ParseJsonText(const VXString* text, JsonConverter& converter, bool* valid = nullptr);
// The same over native bytes, NUL-terminated.
twval ParseJsonText(const char* text, JsonConverter& converter, bool* valid = nullptr);

class PlainJsonConverter final : public JsonConverter {
public:
    twval Convert(twval key, const JsonValue& value) override;
};

// The plain converter: objects, arrays, strings, numbers (int32, int64, doubles), true, false and
// null as such, with no marker texts decoded.
twval JsonValueToScriptValue(twval key, const JsonValue& value);

// A number of the document as a script value: int32 when it fits, else a boxed int64, else a
// double (unsigned integers past the int64 range included).
twval JsonNumberToValue(const JsonValue& value);

}  // namespace tw
