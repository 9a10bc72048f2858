/*
 * Implements parse and stringify with the error behaviour of the ECMAScript JSON object. Parsing
 * reads a rapidjson document and hands it to ParseJsonValue, the reader json_parse uses too.
 * Stringifying wraps the root in a holder object and lets one visitor walk it: Visit settles a
 * single value, WriteContainer opens an array or object and calls Visit again for each element or
 * member. Both share a stack of open containers, used for depth and cycle checks, and two layout
 * caches that save repeated toJSON and wrapper lookups. Script code can run between almost any two
 * steps, so lengths and shapes are checked again rather than remembered.
 */
#include "data/JsonObject.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "data/ArrayValues.h"
#include "data/Json.h"
#include "data/JsonText.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/QuickSort.h"
#include "twvm/Shape.h"

namespace tw {

namespace {

// Decides which values are asked for a toJSON; a plain number or string skips the lookup
// altogether.
bool IsObjectValue(twval value) { return ValueIsObjectTag(value) || ValueIsNativeLeaf(value); }

// The internal slots of the primitive wrapper objects.
struct WrapperSlots {
    // Interned once per visitor, so that testing a value costs only own-property lookups by atom.
    uint32_t number = InternAtom("[[NumberData]]");
    uint32_t string = InternAtom("[[StringData]]");
    uint32_t boolean = InternAtom("[[BooleanData]]");
    uint32_t bigInt = InternAtom("[[BigIntData]]");
};

// The primitive a Number, String, Boolean or BigInt object stands for; the value itself otherwise.
twval UnwrapPrimitiveObject(twval value, const WrapperSlots& slots) {
    VXObjectBase* object = ValueToObjectOrNull(value);
    if (!object) return value;
    // Number and String objects go through the full conversions, which may run script code;
    // Boolean and BigInt objects are read straight from their slot. A String object holding "ab"
    // is thus written as "ab", not as an object.
    if (object->HasOwnPropertyByAtom(slots.number)) return BoxDouble(ES_ToNumber(value));
    if (object->HasOwnPropertyByAtom(slots.string)) return BoxLeaf(ES_ToString(value));
    if (object->HasOwnPropertyByAtom(slots.boolean)) return object->GetPropertyByAtom(slots.boolean);
    if (object->HasOwnPropertyByAtom(slots.bigInt)) return object->GetPropertyByAtom(slots.bigInt);
    return value;
}

// Names a member in one of two ways: {.index = 2} for an array element, or an atom, with the
// listed member beside it when the key came from JsonKeyLister. The text is built only when a
// toJSON or replacer call needs it as an argument.
struct EsMemberKey {
    int64_t index = -1;  // an array index, else the atom names the key
    uint32_t atom = 0;
    const JsonMember* member = nullptr;  // a listed key of an object, and the shape it was listed from
    const ObjectShape* listedShape = nullptr;

    twval Text() const {
        if (index >= 0) return BoxStdString(std::to_string(index));
        return BoxCString(AtomName(atom));
    }
};

class EsJsonVisitor {
public:
    EsJsonVisitor(ExtendedPrettyWriter& writer, twval replacer, const std::unordered_set<uint32_t>* propertyList)
        : writer_(writer), replacer_(handles_.Hold(replacer)), propertyList_(propertyList) {
        // The vector itself is registered, so containers pushed later are held as well while
        // script code runs.
        handles_.HoldVector(open_);
        toJson_ = InternAtom("toJSON");
    }

    // Writes holder[key]; false when the value yields no text. Nothing here is held across the
    // calls it makes but the open containers: a value is either written before the next call or
    // passed to it as an argument, which the call holds.
    bool Visit(twval holder, const EsMemberKey& key, bool inObject) {
        twval value = Fetch(holder, key);
        if (IsObjectValue(value) && !IsKnownPlain(value)) {
            const twval toJson = FindToJson(value);
            if (JS_IsCallable(toJson)) {
                twval args[1] = {key.Text()};
                value = CallFromNative(value, toJson, 1, args);
            }
        }
        // The replacer runs after toJSON and sees its result, with the holder as this.
        if (replacer_ != kUndefined) {
            twval args[2] = {key.Text(), value};
            value = CallFromNative(holder, replacer_, 2, args);
        }
        // Tested afresh because toJSON or the replacer may have put another value in place. A
        // value that comes back from unwrapping unchanged has no primitive slot, which is half of
        // what RememberIfPlain needs to know.
        if (!IsKnownPlain(value)) {
            const twval unwrapped = UnwrapPrimitiveObject(value, slots_);
            if (unwrapped == value) RememberIfPlain(value);
            value = unwrapped;
        }
        const uint8_t kind = ValueKind(value);
        // This has to come before the key is written: a member without text must leave nothing
        // behind. {a: undefined, b: 1} gives only b, while in an array the caller writes null for
        // the false returned here.
        if (value == kUndefined || value == kUnset || kind == kKindSymbol || JS_IsCallable(value)) return false;
        if (inObject) {
            if (key.member) {
                writer_.Key(key.member->name, key.member->nameLength);
            } else {
                const char* name = AtomName(key.atom);
                writer_.Key(name, std::strlen(name));
            }
        }
        if (ValueIsDouble(value)) {
            // A double the writer declines becomes null, so the key already written still gets a
            // value.
            if (!writer_.Double(ValueDouble(value))) writer_.Null();
            return true;
        }
        switch (value.Tag()) {
            case kTagInt32: writer_.Int(ValueInt32(value)); return true;
            case kTagHandle: writer_.Int64(Int64KindValue(value)); return true;
            case kTagPtr: writer_.Null(); return true;
            case kTagSpecial:
                if (ValueIsBool(value))
                    writer_.Bool(value == kTrue);
                else
                    writer_.Null();
                return true;
            default: break;
        }
        if (const VXString* s = ValueToStringLeaf(value)) {
            writer_.String(s->Text(), s->Length());
            return true;
        }
        if (const VXInt64* i = ValueAs<VXInt64>(value)) {
            writer_.Int64(i->value);
            return true;
        }
        // BigInt objects end up here too, since they were unwrapped above.
        if (kind == kKindBigInt) JS_ThrowTypeError("BigInt value can't be serialized in JSON");
        WriteContainer(value);
        return true;
    }

private:
    // Objects of one layout come in runs (the records of a document): an ordinary object with the
    // last layout found to have no "toJSON" and no primitive slot, over the same prototype of the
    // same layout, needs neither looked up again.
    bool IsKnownPlain(twval value) const {
        // Until a layout has been remembered plainShape_ is null and matches no object, so the
        // first object takes the full route.
        const VXObjectBase* object = ValueToObjectOrNull(value);
        if (!object || object->shape != plainShape_ || object->ops != &kOrdinaryObjectOps) return false;
        const VXObjectBase* prototype = ValueToObjectOrNull(object->prototype);
        return prototype == plainPrototype_ && (!prototype || prototype->shape == plainPrototypeShape_);
    }

    void RememberIfPlain(twval value) {
        VXObjectBase* object = ValueToObjectOrNull(value);
        if (!object || object->ops != &kOrdinaryObjectOps || object->shape->Has(toJson_)) return;
        VXObjectBase* prototype = ValueToObjectOrNull(object->prototype);
        // FindToJson's last answer is reused here, so it must be about this very prototype in its
        // present layout; calls made since may have moved the cache on or changed the prototype.
        // An object without a prototype needs no such answer.
        if (prototype && (prototype != checkedPrototype_ || prototype->shape != checkedShape_ || checkedHasToJson_))
            return;
        plainShape_ = object->shape;
        plainPrototype_ = prototype;
        plainPrototypeShape_ = prototype ? prototype->shape : nullptr;
    }

    // The value's "toJSON", read only when its object or a prototype has one: plain objects and
    // arrays whose chain lacks the name are answered from their shapes (the last prototype's
    // answer is kept), and an array without a wrapper from Array.prototype.
    twval FindToJson(twval value) {
        VXArray* array = ValueToArray(value);
        VXObjectBase* object = array ? array->wrapper : ES_ToObject(value);
        VXObjectBase* prototype = object ? ValueToObjectOrNull(object->prototype) : gArrayWrapperClass.prototype;
        // An object that has the name itself, or whose properties cannot be judged from its shape,
        // gets a real lookup at once; only the others go on to the prototype check.
        if (object && !(HasShapeOnly(object) && !object->shape->Has(toJson_))) return GetToJson(object, value);
        if (!prototype) return kUndefined;
        if (prototype != checkedPrototype_ || prototype->shape != checkedShape_) {
            checkedPrototype_ = prototype;
            checkedShape_ = prototype->shape;
            checkedHasToJson_ = false;
            // The whole chain is walked, and a prototype that keeps properties outside its shape
            // counts as having the name, which costs a lookup but never misses a toJSON.
            for (VXObjectBase* p = prototype; p; p = ValueToObjectOrNull(p->prototype))
                if (!HasShapeOnly(p) || p->shape->Has(toJson_)) {
                    checkedHasToJson_ = true;
                    break;
                }
        }
        if (!checkedHasToJson_) return kUndefined;
        // An array without a wrapper goes through ES_ToObject only now, when the chain may really
        // have a toJSON.
        return GetToJson(object ? object : ES_ToObject(value), value);
    }

    twval GetToJson(VXObjectBase* object, twval value) {
        return GetCollecting(object, toJson_, value, CallFromNativeCollects());
    }

    // Objects whose named properties all live in their shape (ordinary objects and arrays).
    static bool HasShapeOnly(const VXObjectBase* object) {
        return object->ops == &kOrdinaryObjectOps || object->ops == gArrayWrapperClass.ops;
    }

    twval Fetch(twval holder, const EsMemberKey& key) {
        // Elements are read directly, without a property lookup; an unset one comes back as it is,
        // and Visit treats it like undefined.
        if (key.index >= 0)
            if (VXArray* array = ValueToArray(holder)) return array->Get(static_cast<uint64_t>(key.index));
        VXObjectBase* object = ES_ToObject(holder);
        twval value;
        // ReadSlot declines once the object has left the shape it was listed with, for instance
        // after an earlier member's getter added a property; the value is then looked up by its
        // atom.
        if (key.member && JsonKeyLister::ReadSlot(object, key.listedShape, *key.member, value))
            return UnsetToUndefined(value);
        return UnsetToUndefined(GetCollecting(object, key.atom, holder, CallFromNativeCollects()));
    }

    void WriteContainer(twval value) {
        CheckNativeStack();
        if (open_.size() >= kMaxJsonDepth) JS_ThrowRangeError("Maximum call stack size exceeded");
        VXArray* array = ValueToArray(value);
        VXObjectBase* object = array ? nullptr : ES_ToObject(value);
        const void* identity = array ? static_cast<const void*>(array) : static_cast<const void*>(object);
        // Only containers still open are compared, so an object used twice side by side is written
        // twice, and only one met inside itself throws.
        if (std::find(identities_.begin(), identities_.end(), identity) != identities_.end())
            JS_ThrowTypeError("JSON.stringify error - structure is cyclical");
        const twval holder = object ? BoxObject(object) : value;
        // The two stacks move together: open_ keeps the containers alive, identities_ holds the
        // pointers to compare. A throw skips the pops, but the visitor serves a single stringify
        // call and ends with it.
        open_.push_back(holder);
        identities_.push_back(identity);
        if (array) {
            writer_.StartArray();
            // The length is read on each pass because Visit can run script code that grows or
            // shrinks the array.
            for (uint64_t i = 0; i < array->Length(); i++)
                if (!Visit(holder, EsMemberKey{.index = static_cast<int64_t>(i)}, false)) writer_.Null();
            writer_.EndArray();
        } else {
            // Local to each level, since members may point into it while nested objects list their
            // own keys.
            std::vector<JsonMember> scratch;
            const JsonKeyLister::Members members = keys_.List(object, scratch);
            writer_.StartObject();
            // The property list filters object keys only; array elements and the root do not pass
            // through here. Visit's result can be ignored because false means that not even the
            // key was written.
            for (const JsonMember& member : *members.list)
                if (!propertyList_ || propertyList_->contains(member.atom))
                    Visit(holder, EsMemberKey{.atom = member.atom, .member = &member, .listedShape = members.shape},
                          true);
            writer_.EndObject();
        }
        open_.pop_back();
        identities_.pop_back();
    }

    // Must stay the first member: replacer_ is initialised from it, and members are initialised in
    // the order of declaration.
    HandleScope handles_;
    ExtendedPrettyWriter& writer_;
    twval& replacer_;
    const std::unordered_set<uint32_t>* propertyList_;
    uint32_t toJson_;
    WrapperSlots slots_;
    // The checked fields keep FindToJson's answer for one prototype chain; the plain fields below
    // keep the object layout that needs no lookup at all.
    const VXObjectBase* checkedPrototype_ = nullptr;
    const void* checkedShape_ = nullptr;
    bool checkedHasToJson_ = true;
    const void* plainShape_ = nullptr;
    const VXObjectBase* plainPrototype_ = nullptr;
    const void* plainPrototypeShape_ = nullptr;
    std::vector<twval> open_;
    std::vector<const void*> identities_;
    JsonKeyLister keys_;
};

// The gap between levels: up to ten spaces, or the first ten bytes of a string.
std::string Gap(twval space) {
    space = UnwrapPrimitiveObject(space, WrapperSlots());
    if (ValueIsDouble(space) || ValueIsInt32(space) || ValueKind(space) == kKindInt64) {
        // Capped before the string is made: 25 gives ten spaces, 4 gives four, and 0 or -3 gives
        // no gap.
        const int64_t n = std::min<int64_t>(10, ES_ToInteger(space));
        return n >= 1 ? std::string(static_cast<size_t>(n), ' ') : std::string();
    }
    if (const VXString* s = ValueToStringLeaf(space)) return std::string(s->Text(), std::min<size_t>(10, s->Length()));
    return {};
}

}  // namespace

twval JS_JSON_parse(twval self, VXString* text, twval reviver) {
    // The reviver is checked before the text is read, so a bad reviver is reported even when the
    // text is invalid too.
    if (reviver != kUndefined && !JS_IsCallable(reviver)) JS_ThrowTypeError("type error");
    rapidjson::Document document;
    if (!ReadJsonDocument(text->Text(), document)) JS_ThrowSyntaxError("JSON.parse error - invalid JSON text");
    // Markers are not decoded here, so "@@nan$$" stays a string.
    return ParseJsonValue(document, self, reviver, false, kArrayFillUndefined);
}

twval JS_JSON_stringify(twval value, twval replacer, twval space) {
    HandleScope scope;
    twval replacerFunction = kUndefined;
    std::unordered_set<uint32_t> propertyList;
    bool hasPropertyList = false;
    if (JS_IsCallable(replacer)) {
        replacerFunction = replacer;
    } else if (VXArray* list = ValueToArray(replacer)) {
        // Kept apart from the set because an empty list still filters: it drops every key, whereas
        // no list keeps them all.
        hasPropertyList = true;
        for (uint64_t i = list->Length(); i-- > 0;) propertyList.insert(ValueToAtom(list->Get(i)));
    } else if (replacer != kUndefined) {
        JS_ThrowTypeError("type error");
    }
    const std::string gap = Gap(space);
    JsonOutput output;
    ExtendedPrettyWriter writer(output, gap.empty() ? 0 : 4, gap.empty() ? nullptr : gap.c_str(), gap.size());
    // With the root stored under the empty key, it takes the same path as any member, and a
    // replacer is first called with this holder and "".
    VXObjectBase* holder = NewEmptyObject();
    scope.HoldObject(holder);
    holder->SetPropertyByName("", value);
    EsJsonVisitor visitor(writer, replacerFunction, hasPropertyList ? &propertyList : nullptr);
    // Undefined, not an empty string, is the answer when the root has no text, as for a function.
    if (!visitor.Visit(BoxObject(holder), EsMemberKey{.atom = InternAtom("")}, false)) return kUndefined;
    return BoxLeaf(output.TakeString());
}

}  // namespace tw
