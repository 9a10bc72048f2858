#include "data/JsonText.h"

#include <cstring>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/QuickSort.h"

namespace tw {

// ---- writer ----

ExtendedPrettyWriter::ExtendedPrettyWriter(rapidjson::StringBuffer& output, unsigned indentCount,
                                           const char* indentString, size_t indentStringLength)
    : Base(output), indentCount_(indentCount), indentString_(indentString), indentStringLength_(indentStringLength) {
    levels_.reserve(32);
}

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
    return WriteInt(i);
}

bool ExtendedPrettyWriter::Int64(int64_t i) {
    Prefix();
    return WriteInt64(i);
}

bool ExtendedPrettyWriter::Double(double d) {
    // Checked first so that nothing, not even a separator, is written for these.
    if (d != d || d - d != 0) return false;
    Prefix();
    return WriteDouble(d);
}

bool ExtendedPrettyWriter::String(const char* text, size_t length) {
    Prefix();
    return WriteString(text, static_cast<rapidjson::SizeType>(length));
}

bool ExtendedPrettyWriter::WriteCString(const char* text) { return String(text, std::strlen(text)); }

bool ExtendedPrettyWriter::Key(const char* text, size_t length) { return String(text, length); }

bool ExtendedPrettyWriter::StartObject() {
    Prefix();
    levels_.push_back(Level{0, false});
    return WriteStartObject();
}

bool ExtendedPrettyWriter::StartArray() {
    Prefix();
    levels_.push_back(Level{0, true});
    return WriteStartArray();
}

bool ExtendedPrettyWriter::End(char bracket) {
    const Level level = levels_.back();
    levels_.pop_back();
    if (level.valueCount != 0 && indentCount_ != 0) NewLineAndIndent(levels_.size());
    os_->Put(bracket);
    return true;
}

bool ExtendedPrettyWriter::EndObject() { return End('}'); }

bool ExtendedPrettyWriter::EndArray() { return End(']'); }

// ---- output buffers ----

namespace {

// Spares beyond this capacity are freed rather than kept for the next write.
constexpr size_t kMaxSpareCapacity = size_t{32} << 20;
constexpr size_t kMaxSpares = 2;

struct SpareBuffers {
    ~SpareBuffers() {
        for (rapidjson::StringBuffer* b : buffers) delete b;
    }
    std::vector<rapidjson::StringBuffer*> buffers;
};
thread_local SpareBuffers tSpares;

}  // namespace

JsonOutputBuffer::JsonOutputBuffer() {
    if (tSpares.buffers.empty()) {
        buffer_ = new rapidjson::StringBuffer();
    } else {
        buffer_ = tSpares.buffers.back();
        tSpares.buffers.pop_back();
    }
}

JsonOutputBuffer::~JsonOutputBuffer() {
    buffer_->Clear();
    if (tSpares.buffers.size() < kMaxSpares && buffer_->stack_.GetCapacity() <= kMaxSpareCapacity)
        tSpares.buffers.push_back(buffer_);
    else
        delete buffer_;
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
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > kMaxJsonDepth) return deepest;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) depth--;
                break;
            case '"':
                while (*p && *p != '"') {
                    if (*p == '\\' && p[1]) p++;
                    p++;
                }
                if (*p) p++;
                break;
            default: break;
        }
    }
}

constexpr unsigned kReadFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag;

}  // namespace

bool ReadJsonDocument(const char* text, rapidjson::Document& document) {
    bool ok = NestingDepth(text) <= kMaxJsonDepth;
    if (ok) ok = !document.Parse<kReadFlags>(text).HasParseError();
    if (!ok) document.SetNull();
    return ok;
}

twval ParseJsonText(const char* text, JsonConverter& converter, bool* valid) {
    rapidjson::Document document;
    const bool ok = ReadJsonDocument(text, document);
    if (valid) *valid = ok;
    return converter.Convert(BoxLeaf(VXString::Empty()), document);
}

twval ParseJsonText(const VXString* text, JsonConverter& converter, bool* valid) {
    return ParseJsonText(text->Text(), converter, valid);
}

twval JsonNumberToValue(const JsonValue& value) {
    if (value.IsInt()) return BoxInt32(value.GetInt());
    if (value.IsInt64()) return BoxInt64(value.GetInt64());
    if (value.IsUint64()) return BoxDouble(static_cast<double>(value.GetUint64()));
    return BoxDouble(value.GetDouble());
}

twval PlainJsonConverter::Convert(twval key, const JsonValue& value) { return JsonValueToScriptValue(key, value); }

twval JsonValueToScriptValue(twval, const JsonValue& value) {
    switch (value.GetType()) {
        case rapidjson::kNullType: return kNull;
        case rapidjson::kFalseType: return kFalse;
        case rapidjson::kTrueType: return kTrue;
        case rapidjson::kStringType: return BoxLeaf(VXString::FromBytes(value.GetString(), value.GetStringLength()));
        case rapidjson::kNumberType: return JsonNumberToValue(value);
        case rapidjson::kObjectType: {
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
            VXArray* array = VXArray::Create(count, kArrayFillUndefined);
            for (rapidjson::SizeType i = 0; i < count; i++)
                array->SetElement(i, JsonValueToScriptValue(kUndefined, value[i]));
            return BoxLeaf(array);
        }
    }
    return kNull;
}

}  // namespace tw
