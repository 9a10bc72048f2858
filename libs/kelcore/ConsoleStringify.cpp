#include "kelcore/ConsoleStringify.h"

#include <fmt/format.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/Property.h"

namespace tw {

namespace {

struct ReferenceMarker {
    uint16_t typeId;
    std::string marker;
};
std::vector<ReferenceMarker> gReferenceMarkers;

const ReferenceMarker* FindReferenceMarker(twval value) {
    for (const ReferenceMarker& m : gReferenceMarkers)
        if (ValueToTypeOrNull(value, m.typeId)) return &m;
    return nullptr;
}

// What the printer makes of a value, decided before anything is written so that a value that
// prints nothing leaves no dangling key behind.
enum class Printed {
    kNothing,
    kNumber,
    kInt32,
    kInt64,
    kBool,
    kUndefined,
    kNull,
    kPointer,
    kString,
    kReference,
    kCallable,
    kArray,
    kStruct,
};

// The script object a struct-like value prints through: an object as itself, a native leaf as
// its wrapper. Null for leaves that have no script side.
VXObjectBase* StructObject(twval value) {
    if (VXObjectBase* o = ValueToObjectOrNull(value)) return o;
    if (auto* native = ValueAs<OwnedData>(value)) return native->GetWrapper();
    if (auto* resource = ValueAs<ResourceGC>(value)) return resource->GetWrapper();
    return nullptr;
}

Printed Classify(twval value) {
    if (ValueIsDouble(value)) return Printed::kNumber;
    switch (value.Tag()) {
        case kTagInt32: return Printed::kInt32;
        case kTagHandle: return Printed::kInt64;
        case kTagPtr: return value.Payload() == 0 ? Printed::kNull : Printed::kPointer;
        case kTagSpecial:
            if (value == kUndefined) return Printed::kUndefined;
            if (value == kNull) return Printed::kNull;
            if (ValueIsBool(value)) return Printed::kBool;
            return Printed::kNothing;
        case kTagObject:
        case kTagLeaf: break;
        default: return Printed::kNothing;
    }
    if (ValueIsString(value)) return Printed::kString;
    if (ValueAs<VXInt64>(value)) return Printed::kInt64;
    if (FindReferenceMarker(value)) return Printed::kReference;
    if (ValueIsFunction(value)) return Printed::kCallable;
    if (ValueAs<VXArray>(value)) return Printed::kArray;
    if (ValueToObjectOrNull(value) || ValueAs<OwnedData>(value) || ValueAs<ResourceGC>(value)) return Printed::kStruct;
    return Printed::kNothing;
}

const char* FunctionName(CScriptRef* f) {
    if (f->name) return f->name;
    // Copies made for methods keep their name only as the "name" property.
    return ValueCString(f->GetPropertyByName("name"));
}

class ConsoleWriter {
public:
    ConsoleWriter() : writer_(buffer_) {}

    std::string Text() const { return std::string(buffer_.GetString(), buffer_.GetSize()); }

    // A value, written as "key":value when it is a member of a struct (a key is given).
    void WriteMember(const char* key, twval value) {
        Printed kind = Classify(value);
        if (kind == Printed::kNothing) return;
        if (key) writer_.Key(key, static_cast<rapidjson::SizeType>(std::strlen(key)));
        WriteValue(kind, value);
    }

private:
    void WriteValue(Printed kind, twval value) {
        switch (kind) {
            case Printed::kNothing: break;
            case Printed::kNumber: WriteNumber(ValueDouble(value)); break;
            case Printed::kInt32: writer_.Int(ValueInt32(value)); break;
            case Printed::kInt64:
                // A tagged-id handle prints its payload, as in the value's other text forms.
                writer_.Int64(ValueIsHandle(value) ? static_cast<int64_t>(value.Payload()) : UnboxInt64(value));
                break;
            case Printed::kBool: writer_.Bool(value == kTrue); break;
            case Printed::kUndefined: Raw("undefined"); break;
            case Printed::kNull: writer_.Null(); break;
            case Printed::kPointer: Raw(fmt::format("{:016X}", value.Payload())); break;
            case Printed::kString: {
                const VXString* s = ValueToStringLeaf(value);
                writer_.String(s->Text(), static_cast<rapidjson::SizeType>(s->Length()));
                break;
            }
            case Printed::kReference: Raw(FindReferenceMarker(value)->marker); break;
            case Printed::kCallable: Raw(FunctionName(ValueToFunction(value))); break;
            case Printed::kArray: WriteArray(ValueAs<VXArray>(value)); break;
            case Printed::kStruct: WriteStruct(StructObject(value)); break;
        }
    }

    void WriteNumber(double d) {
        // The JSON writer has no text for these.
        if (std::isnan(d))
            Raw("NaN");
        else if (std::isinf(d))
            Raw(d > 0 ? "inf" : "-inf");
        else
            writer_.Double(d);
    }

    void WriteArray(VXArray* array) {
        if (IsOpen(array)) {
            Raw("Warning: recursive array found");
            return;
        }
        if (TooDeep()) return;
        Push(array);
        writer_.StartArray();
        // The length is read again each step: a getter element may change the array.
        for (uint64_t i = 0; i < array->Length(); i++) WriteMember(nullptr, array->Get(i));
        writer_.EndArray();
        Pop();
    }

    void WriteStruct(VXObjectBase* object) {
        if (IsOpen(object)) {
            Raw("Warning: recursive struct found");
            return;
        }
        if (TooDeep()) return;
        Push(object);
        writer_.StartObject();
        // Keys become atoms before any getter runs: script code may collect the key strings.
        std::vector<twval> keys;
        object->OpOwnPropertyKeys(keys);
        std::vector<uint32_t> atoms;
        atoms.reserve(keys.size());
        for (twval key : keys) atoms.push_back(ValueToAtom(key));
        for (uint32_t atom : atoms) {
            const char* name = AtomName(atom);
            if (AtomIsSymbol(atom) || std::strncmp(name, "[[", 2) == 0) continue;
            PropertyDescriptor own = object->OpGetOwnProperty(atom);
            if (own.absent || !own.Enumerable()) continue;
            WriteMember(name, object->OpGet(atom));
        }
        writer_.EndObject();
        Pop();
    }

    // Text written as it is at the value's place: markers, names and the words JSON lacks.
    // (Never script text, which may hold zero bytes that the raw writer refuses.)
    void Raw(std::string_view text) { writer_.RawValue(text.data(), text.size(), rapidjson::kStringType); }

    // The printer recurses once per level: a value nested deeper than any sane data prints a
    // marker there instead of overflowing the native stack.
    bool TooDeep() {
        if (containers_.size() < kMaxDepth) return false;
        Raw("Warning: nesting too deep");
        return true;
    }

    bool IsOpen(const void* container) const {
        for (const void* open : containers_)
            if (open == container) return true;
        return false;
    }
    void Push(const void* container) { containers_.push_back(container); }
    void Pop() {
        if (containers_.empty()) throw std::runtime_error("Cannot pop from an empty stack");
        containers_.pop_back();
    }

    static constexpr size_t kMaxDepth = 256;

    rapidjson::StringBuffer buffer_;
    rapidjson::Writer<rapidjson::StringBuffer> writer_;
    // The arrays (by their storage) and structs open on the current path.
    std::vector<const void*> containers_;
};

}  // namespace

std::string ConsoleText(twval value) {
    // A string on its own is its text: no quotes, no escapes.
    if (const VXString* s = ValueToStringLeaf(value)) return s->Copy();
    ConsoleWriter writer;
    writer.WriteMember(nullptr, value);
    return writer.Text();
}

VXString* Kel_Console_stringify(twval value) { return VXString::FromStdString(ConsoleText(value)); }

void RegisterConsoleReferenceMarker(uint16_t typeId, const char* marker) {
    gReferenceMarkers.push_back({typeId, marker});
}

}  // namespace tw
