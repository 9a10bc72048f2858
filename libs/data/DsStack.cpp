/*
 * Keeps script values in one growing vector whose back is the top, so pushing and popping touch
 * the end alone. Values pass the write barrier before they are stored, and TraceChildren marks
 * them for the collector. Write and Read turn the entries into hex text and back, bottom first, so
 * pushing them again in that order rebuilds the stack. ArgumentConverter turns away destroyed
 * stacks before a built-in gets one; the methods themselves do not look at the flag.
 */
#include "data/DsStack.h"

#include <string>

#include "data/DsText.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"

namespace tw {

namespace {

constexpr int32_t kStackHeader = 102;
constexpr int32_t kStackLegacyHeader = 101;

}  // namespace

CDS_Stack* CDS_Stack::Create() { return new CDS_Stack(); }

void CDS_Stack::TraceChildren() {
    for (const Entry& entry : entries_) GCMarkValue(entry.value);
}

void CDS_Stack::Push(const twval& value) {
    WriteBarrierValue(this, value);
    entries_.push_back(Entry{value, 0});
}

twval CDS_Stack::Pop() {
    if (entries_.empty()) return kUndefined;
    const twval value = entries_.back().value;
    entries_.pop_back();
    return value;
}

twval CDS_Stack::Top() const { return entries_.empty() ? kUndefined : entries_.back().value; }

void CDS_Stack::CopyFrom(const CDS_Stack& source) {
    // Without this return the clear below would empty the source as well.
    if (&source == this) return;
    entries_.clear();
    for (const Entry& entry : source.entries_) WriteBarrierValue(this, entry.value);
    entries_.insert(entries_.end(), source.entries_.begin(), source.entries_.end());
}

void CDS_Stack::Destroy() {
    entries_.clear();
    entries_.shrink_to_fit();
    destroyed = true;
}

std::string CDS_Stack::Write() const {
    DsTextWriter writer(kStackHeader);
    writer.Int32(Size());
    for (const Entry& entry : entries_) writer.Value(entry.value);
    return writer.Hex();
}

bool CDS_Stack::Read(const char* text) {
    DsTextReader reader(text);
    DsValueMode mode;
    if (!DsModeForHeader(reader.Int32(), kStackHeader, kStackLegacyHeader, mode)) return false;
    entries_.clear();
    // A claimed count of 1000000 with 40 bytes left is cut to 4096, which bounds the loop.
    const int32_t count = reader.Count(reader.Int32());
    for (int32_t i = 0; i < count; ++i) Push(reader.Value(mode));
    return true;
}

CDS_Stack* ValueToDSStack(const twval& value) {
    TaggedBase* native = nullptr;
    // A wrapper object keeps the native stack in its slot; a bare reference is the leaf itself.
    if (const VXObjectBase* object = ValueToObjectOrNull(value))
        native = NativeSlotObject(object->nativeSlot);
    else if (ValueIsLeafTag(value))
        native = ValueToLeafOrNull(value);
    return native && TypeIdIsA(native->typeId, CDS_Stack::StaticTypeId()) ? static_cast<CDS_Stack*>(native) : nullptr;
}

CDS_Stack* ArgumentConverter<CDS_Stack*>::Convert(const twval& v) {
    CDS_Stack* stack = ValueToDSStack(v);
    if (!stack) RaiseScriptError(kTypeError, "type error");
    if (stack->destroyed) RaiseError((std::string("Invalid reference to ") + TypeName(stack->typeId)).c_str());
    return stack;
}

}  // namespace tw
