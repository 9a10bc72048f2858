/*
 * Writes JSON straight into a script string's block and reads JSON text into script values. In the
 * writer, each value passes through Prefix, which looks at the innermost entry of levels_ to put
 * the separator that is due, and then appends its own bytes; starting a container pushes a level
 * and ending it pops one. In the reader, nesting is measured before the library parses, and a
 * converter then builds the script value from the root. The two halves share only the nesting
 * limit and the output's string type.
 */
#include "data/JsonText.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <rapidjson/internal/dtoa.h>
#include <rapidjson/internal/itoa.h>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/QuickSort.h"

namespace tw {

// ---- writer ----

ExtendedPrettyWriter::ExtendedPrettyWriter(JsonOutput& output, unsigned indentCount,
                                           const char* indentString, size_t indentStringLength)
    : Base(output), indentCount_(indentCount), indentString_(indentString), indentStringLength_(indentStringLength) {
    levels_.reserve(32);
}

// Runs before each value, key or opening bracket and counts it in the enclosing level, so it must
// be called exactly once for each of them.
void ExtendedPrettyWriter::Prefix() {
    if (indentCount_ != 0) {
        PrettyPrefix();
        return;
    }
    if (levels_.empty()) {
        hasRoot_ = true;
        return;
    }
    Level& level = levels_.back();
    if (level.inArray) {
        if (level.valueCount > 0) os_->Put(',');
    } else if (level.valueCount > 0) {
        // Keys and values share one count, so an even count means a key comes next and an odd one
        // a value. Writing {"a":1,"b":2} meets counts 0, 1, 2 and 3, which put nothing, ':', ','
        // and ':'.
        os_->Put((level.valueCount % 2 == 0) ? ',' : ':');
    }
    level.valueCount++;
}

void ExtendedPrettyWriter::PrettyPrefix() {
    if (levels_.empty()) {
        hasRoot_ = true;
        return;
    }
    Level& level = levels_.back();
    if (level.inArray) {
        if (level.valueCount > 0) os_->Put(',');
        // The open container is already in levels_, so elements of a root array are indented by
        // one level.
        NewLineAndIndent(levels_.size());
    } else if (level.valueCount % 2 == 0) {
        if (level.valueCount > 0) os_->Put(',');
        NewLineAndIndent(levels_.size());
    } else {
        os_->Put(':');
        os_->Put(' ');
    }
    level.valueCount++;
}

void ExtendedPrettyWriter::NewLineAndIndent(size_t depth) {
    os_->Put('\n');
    // The indent string takes effect only with a nonzero indentCount_, since Prefix comes here for
    // no other. With spaces, depth 2 and a count of 4 give 8.
    if (indentString_ && indentStringLength_ > 0) {
        for (size_t d = 0; d < depth; d++) std::memcpy(os_->Push(indentStringLength_), indentString_, indentStringLength_);
    } else {
        const size_t count = depth * indentCount_;
        std::memset(os_->Push(count), ' ', count);
    }
}

bool ExtendedPrettyWriter::Null() {
    Prefix();
    return WriteNull();
}

bool ExtendedPrettyWriter::Bool(bool b) {
    Prefix();
    return WriteBool(b);
}

bool ExtendedPrettyWriter::Int(int32_t i) {
    Prefix();
    // Room for the longest int32, "-2147483648", which has 11 characters. i32toa returns the end
    // of what it wrote, and Pop gives back the rest: 42 uses 2 bytes and returns 9.
    char* at = os_->Push(11);
    os_->Pop(static_cast<size_t>(at + 11 - rapidjson::internal::i32toa(i, at)));
    return true;
}

bool ExtendedPrettyWriter::Int64(int64_t i) {
    Prefix();
    char* at = os_->Push(21);
    os_->Pop(static_cast<size_t>(at + 21 - rapidjson::internal::i64toa(i, at)));
    return true;
}

// The test below works because NaN is unequal to itself, and an infinity minus itself is NaN,
// which is unequal to 0.
bool ExtendedPrettyWriter::Double(double d) {
    // Checked first so that nothing, not even a separator, is written for these.
    if (d != d || d - d != 0) return false;
    Prefix();
    char* at = os_->Push(25);
    os_->Pop(static_cast<size_t>(at + 25 - rapidjson::internal::dtoa(d, at, maxDecimalPlaces_)));
    return true;
}

namespace {

// A long string is escaped this many bytes at a time, so that the room it asks for stays small.
constexpr size_t kStringPiece = 16384;

// The second character of a byte's escape, 0 for bytes written as they are.
constexpr auto kEscapes = [] {
    std::array<char, 256> table{};
    // This loop has to come before the lines below, which replace five of its entries with short
    // escapes. Bytes from 0x80 up stay 0, so UTF-8 sequences pass through unchanged.
    for (int c = 0; c < 0x20; c++) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}();

}  // namespace

bool ExtendedPrettyWriter::String(const char* text, size_t length) {
    Prefix();
    os_->Put('"');
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + length;
    while (p < end) {
        // A piece at a time, with room for every byte of it escaped as \u00XX; what is not used is
        // given back. Runs of bytes that need no escape are copied whole.
        const unsigned char* const pieceEnd = p + std::min<size_t>(static_cast<size_t>(end - p), kStringPiece);
        // Six bytes is the longest escape, so a full piece asks for 98304 bytes and the loop below
        // needs no further room checks.
        const size_t room = static_cast<size_t>(pieceEnd - p) * 6;
        char* const start = os_->Push(room);
        char* out = start;
        while (p < pieceEnd) {
            const unsigned char* run = p;
            while (p < pieceEnd && kEscapes[*p] == 0) p++;
            std::memcpy(out, run, static_cast<size_t>(p - run));
            out += p - run;
            // The run reached the end of the piece, so there is no byte at p to escape here.
            if (p == pieceEnd) break;
            const char escape = kEscapes[*p];
            *out++ = '\\';
            *out++ = escape;
            if (escape == 'u') {
                static constexpr char kHex[] = "0123456789ABCDEF";
                *out++ = '0';
                *out++ = '0';
                *out++ = kHex[*p >> 4];
                *out++ = kHex[*p & 15];
            }
            p++;
        }
        // For the three bytes a"b the room is 18, four bytes are written and 14 are given back.
        os_->Pop(room - static_cast<size_t>(out - start));
    }
    os_->Put('"');
    return true;
}

bool ExtendedPrettyWriter::WriteCString(const char* text) { return String(text, std::strlen(text)); }

// A key is written like any string; only its even place in the level's count makes it a key, so
// the caller must alternate keys and values.
bool ExtendedPrettyWriter::Key(const char* text, size_t length) { return String(text, length); }

bool ExtendedPrettyWriter::StartObject() {
    Prefix();
    // Prefix has to run before this push, because the container counts as a value of its parent
    // and takes the parent's separator.
    levels_.push_back(Level{0, false});
    return WriteStartObject();
}

bool ExtendedPrettyWriter::StartArray() {
    Prefix();
    levels_.push_back(Level{0, true});
    return WriteStartArray();
}

bool ExtendedPrettyWriter::End(char bracket) {
    // Copied, not referenced, because the pop ends the entry's life. A container must be open
    // here, and the bracket is not checked against its kind.
    const Level level = levels_.back();
    levels_.pop_back();
    // After the pop the depth is the container's own, so the bracket lines up with the line that
    // opened it. An empty container stays on one line, as [] or {}.
    if (level.valueCount != 0 && indentCount_ != 0) NewLineAndIndent(levels_.size());
    os_->Put(bracket);
    return true;
}

bool ExtendedPrettyWriter::EndObject() { return End('}'); }

bool ExtendedPrettyWriter::EndArray() { return End(']'); }

// ---- output ----

namespace {

// Below this a text grows from the first block quickly enough.
constexpr size_t kSizedFromBytes = size_t{64} << 10;
// Size of the last text finished on this thread, read by the next JsonOutput to choose its first
// block.
thread_local size_t tLastTextBytes = 0;

}  // namespace

JsonOutput::JsonOutput() {
    // A little over the last size, so that a text slightly longer is not moved at its end.
    if (tLastTextBytes >= kSizedFromBytes)
        Reserve(std::min(tLastTextBytes + tLastTextBytes / 16, VXString::kMaxLength));
}

// Every output leaves its size for the next, also one whose text was read without a string.
JsonOutput::~JsonOutput() {
    if (!taken_) tLastTextBytes = Size();
}

VXString* JsonOutput::TakeString() {
    // Recorded before the base hands the text over; the flag then keeps the destructor from
    // recording a size again.
    tLastTextBytes = Size();
    taken_ = true;
    return VXStringBuffer::TakeString();
}

// ---- reader ----

namespace {

// The deepest nesting of brackets outside strings, stopping once it passes the limit. The text
// is not checked here: the parser does that.
size_t NestingDepth(const char* p) {
    size_t depth = 0;
    size_t deepest = 0;
    for (;;) {
        const char c = *p++;
        switch (c) {
            case '\0': return deepest;
            case '[':
            case '{':
                // Only a new maximum is checked against the limit: [[1],[2]] reaches 2 twice but
                // sets deepest to 2 once.
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > kMaxJsonDepth) return deepest;
                }
                break;
            case ']':
            case '}':
                // A stray closing bracket must not wrap the unsigned depth below zero.
                if (depth > 0) depth--;
                break;
            case '"':
                // Brackets inside strings do not nest. A backslash skips the character after it,
                // so \" does not end the string, but never the final NUL.
                while (*p && *p != '"') {
                    if (*p == '\\' && p[1]) p++;
                    p++;
                }
                // An unterminated string leaves p on the NUL, which the outer loop then reads and
                // stops at.
                if (*p) p++;
                break;
            default: break;
        }
    }
}

// The iterative parser keeps its own stack instead of recursing, and full precision rounds
// decimals to the nearest double.
constexpr unsigned kReadFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;

}  // namespace

bool ReadJsonDocument(const char* text, rapidjson::Document& document) {
    // Too deep a text is refused before the parser sees it.
    bool ok = NestingDepth(text) <= kMaxJsonDepth;
    if (ok) ok = !document.Parse<kReadFlags>(text).HasParseError();
    // The caller's document may hold an earlier value, which must not pass for the result.
    if (!ok) document.SetNull();
    return ok;
}

twval ParseJsonText(const char* text, JsonConverter& converter, bool* valid) {
    // The document lives only for this call, so a converter must not keep references to the values
    // it is given.
    rapidjson::Document document;
    const bool ok = ReadJsonDocument(text, document);
    if (valid) *valid = ok;
    // Runs for invalid text too. The valid text null gives the same root, so only *valid tells
    // them apart.
    return converter.Convert(BoxLeaf(VXString::Empty()), document);
}

twval ParseJsonText(const VXString* text, JsonConverter& converter, bool* valid) {
    return ParseJsonText(text->Text(), converter, valid);
}

// Tested from narrowest to widest, as an int32 also answers to IsInt64: 5 becomes an int32,
// 3000000000 an int64 and 9223372036854775808 a double. A number written 2.0 is parsed as a double
// and stays one.
twval JsonNumberToValue(const JsonValue& value) {
    if (value.IsInt()) return BoxInt32(value.GetInt());
    if (value.IsInt64()) return BoxInt64(value.GetInt64());
    if (value.IsUint64()) return BoxDouble(static_cast<double>(value.GetUint64()));
    return BoxDouble(value.GetDouble());
}

// Called for the root alone; the function below recurses into itself for nested values, not
// through the converter.
twval PlainJsonConverter::Convert(twval key, const JsonValue& value) { return JsonValueToScriptValue(key, value); }

twval JsonValueToScriptValue(twval, const JsonValue& value) {
    switch (value.GetType()) {
        case rapidjson::kNullType: return kNull;
        case rapidjson::kFalseType: return kFalse;
        case rapidjson::kTrueType: return kTrue;
        case rapidjson::kStringType: return BoxLeaf(VXString::FromBytes(value.GetString(), value.GetStringLength()));
        case rapidjson::kNumberType: return JsonNumberToValue(value);
        case rapidjson::kObjectType: {
            // Each nested container is another native call, so the stack is checked before going
            // deeper.
            CheckNativeStack();
            VXObjectBase* object = NewEmptyObject();
            for (const auto& member : value.GetObject()) {
                const uint32_t atom = InternAtom(member.name.GetString());
                // A later duplicate overwrites the value in the first one's place.
                object->SetPropertyByAtom(atom, JsonValueToScriptValue(kUndefined, member.value));
            }
            return BoxObject(object);
        }
        case rapidjson::kArrayType: {
            CheckNativeStack();
            const rapidjson::SizeType count = value.Size();
            // Created at full length and filled with undefined, so each slot holds a value while
            // nested elements are still being converted.
            VXArray* array = VXArray::Create(count, kArrayFillUndefined);
            for (rapidjson::SizeType i = 0; i < count; i++)
                array->SetElement(i, JsonValueToScriptValue(kUndefined, value[i]));
            return BoxLeaf(array);
        }
    }
    return kNull;
}

}  // namespace tw
