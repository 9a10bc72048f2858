/*
 * Turns a variable reference into a value, a write or a label. Reading resolves a reference's
 * context and key first, either of which may be a reference, and then fetches the variable they
 * name; storing resolves the same two parts but writes instead of reading. The label builder walks
 * the same tree without touching script state. Each public walk starts one counter and passes it
 * down all branches, so the limit covers the whole tree and not one path.
 */
#include "ui/DebugViewsValueRef.h"

#include <cstdint>

#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/StringBuilder.h"
#include "twvm/ValueText.h"

namespace tw {

namespace {

// Counts the references one walk passes through.
struct ValRefWalk {
    int visits = 0;
    bool exhausted = false;

    bool Enter() {
        // The 1024th reference still passes and the 1025th fails; exhausted then stays set, so
        // callers can test it after the walk.
        if (++visits > kMaxValRefVisits) exhausted = true;
        return !exhausted;
    }
};

twval ResolveValRefIn(twval value, ValRefWalk& walk);

// The array element or property that a resolved context and key name.
twval ReadValRefVariable(twval context, twval key) {
    if (VXArray* array = ScriptArrayOf(context)) {
        const int64_t index = ArgToInt64(key);
        // A negative index must be caught before the cast, which would turn -1 into a huge
        // unsigned index.
        return index < 0 ? kUndefined : UnsetToUndefined(array->Get(static_cast<uint64_t>(index)));
    }
    return UnsetToUndefined(ArgToObject(context)->OpGet(ValueToAtom(key)));
}

twval ResolveValRefIn(twval value, ValRefWalk& walk) {
    const TWValRef* ref = ValueToValRef(value);
    if (!ref) return value;
    if (!walk.Enter()) RaiseError("variable reference nested too deeply");
    const twval context = ResolveValRefIn(ref->context, walk);
    const twval key = ResolveValRefIn(ref->key, walk);
    // The value read is returned as it is: a variable that itself holds a reference yields that
    // reference.
    return ReadValRefVariable(context, key);
}

bool IsValRefIdentifier(const VXString* s) {
    const char* text = s->Text();
    const size_t length = s->Length();
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    // A digit may not come first: "a1" is an identifier, "1a" gets quotes.
    if (length == 0 || !letter(text[0])) return false;
    for (size_t i = 1; i < length; ++i)
        if (!letter(text[i]) && !(text[i] >= '0' && text[i] <= '9')) return false;
    return true;
}

void AppendValRefValueText(std::string& out, twval value) {
    StringBuilder sb;
    sb.Init(32);
    try {
        ValueToText(sb, value);
    } catch (...) {
        sb.Free();
        throw;
    }
    out.append(sb.CStr(), static_cast<size_t>(sb.length));
    sb.Free();
}

bool AppendValRefPathIn(std::string& out, twval value, ValRefWalk& walk) {
    if (const TWValRef* ref = ValueToValRef(value)) {
        if (!walk.Enter()) return false;
        const bool contextText = AppendValRefPathIn(out, ref->context, walk);
        // With i a reference, items and i give "items[i]"; a plain key b after a gives "a.b".
        if (ValueToValRef(ref->key)) {
            std::string keyText;
            if (!AppendValRefPathIn(keyText, ref->key, walk)) keyText = "...";
            out += '[';
            out += keyText;
            out += ']';
            return true;
        }
        if (contextText) out += '.';
        return AppendValRefPathIn(out, ref->key, walk) || contextText;
    }
    if (ValueIsObjectTag(value) || ValueIsFunction(value) || ScriptArrayOf(value)) return false;
    if (const VXString* s = ValueToStringLeaf(value)) {
        if (IsValRefIdentifier(s)) {
            out.append(s->Text(), s->Length());
        } else {
            out += '"';
            out.append(s->Text(), s->Length());
            out += '"';
        }
        return true;
    }
    AppendValRefValueText(out, value);
    return true;
}

}  // namespace

TWValRef::TWValRef(twval contextValue, twval keyValue) : context(contextValue), key(keyValue) {
    // Reports the two values stored at construction to the collector.
    WriteBarrierValue(this, context);
    WriteBarrierValue(this, key);
}

void TWValRef::TraceChildren() {
    GCMarkValue(context);
    GCMarkValue(key);
}

TWValRef* CreateValRef(twval context, twval key, const int32_t* arrayIndex) {
    TWValRef* ref = new TWValRef(context, key);
    if (!arrayIndex) return ref;
    // The inner reference names the variable, the outer one its element, so both levels count
    // towards the visit limit.
    return new TWValRef(BoxLeaf(ref), BoxInt32(*arrayIndex));
}

TWValRef* ValueToValRef(const twval& value) { return ValueAs<TWValRef>(value); }

twval ResolveValRef(twval value) {
    ValRefWalk walk;
    return ResolveValRefIn(value, walk);
}

void StoreThroughValRef(twval value, bool flag) {
    const TWValRef* ref = ValueToValRef(value);
    if (!ref) return;
    ValRefWalk walk;
    // Counts the outermost reference, which is not resolved itself: its current value is not
    // needed, only the place it names.
    walk.Enter();
    const twval context = ResolveValRefIn(ref->context, walk);
    const twval key = ResolveValRefIn(ref->key, walk);
    if (VXArray* array = ScriptArrayOf(context)) {
        array->Set(ArgToInt64(key), BoxBool(flag));
        return;
    }
    ArgToObject(context)->OpSet(ValueToAtom(key), BoxBool(flag));
}

bool AppendValRefPath(std::string& out, twval value) {
    ValRefWalk walk;
    // Built apart from out, so a walk that runs out of visits leaves no partial label behind.
    std::string text;
    const bool gaveText = AppendValRefPathIn(text, value, walk);
    if (!gaveText || walk.exhausted) return false;
    out += text;
    return true;
}

}  // namespace tw
