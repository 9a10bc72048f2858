/*
 * Writes script values as JSON and reads JSON text back into them. On the way out WriteRoot puts
 * the value in a fresh holder, and KelJsonWriter walks it: Visit fetches a member, lets the filter
 * replace it, writes scalars and markers, and passes containers to WriteContainer, which comes
 * back to Visit for their members. JsonKeyLister supplies the keys of objects and caches them by
 * shape. On the way in ParseConverter builds objects and arrays, DecodeConverter maps and lists,
 * and both leave scalars to JsonScalarToValue. NaN, infinities and 64-bit integers travel as
 * marker strings.
 */
#include "data/Json.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/ArrayValues.h"
#include "data/DsGrid.h"
#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsPriority.h"
#include "data/DsQueue.h"
#include "data/DsStack.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Property.h"
#include "twvm/PropertyKeyIterator.h"
#include "twvm/QuickSort.h"
#include "twvm/Shape.h"

namespace tw {

namespace {

constexpr std::string_view kNanMarker = "@@nan$$";
constexpr std::string_view kInfinityMarker = "@@infinity$$";
constexpr std::string_view kNegativeInfinityMarker = "@@-infinity$$";
// WriteInt64Marker spells both marks out again in its format string, so the two places must change
// together. 255 is written as @i64@ff$i64$.
constexpr std::string_view kInt64Prefix = "@i64@";
constexpr std::string_view kInt64Suffix = "$i64$";

void WriteText(ExtendedPrettyWriter& writer, std::string_view text) { writer.String(text.data(), text.size()); }

void WriteInt64Marker(ExtendedPrettyWriter& writer, int64_t value) {
    // fmt writes a negative value as its magnitude after a minus sign: -255 as -ff.
    WriteText(writer, fmt::format("@i64@{:x}$i64$", value));
}

// Where a value sits in its holder: an index of an array or list, a property key, or for
// json_encode the key of a map entry.
struct MemberKey {
    // Zero or more selects an element; -1 means that mapKey or atom names the member.
    int64_t index = -1;
    uint32_t atom = 0;
    twval mapKey = kUnset;
    const JsonMember* member = nullptr;  // a listed key of an object, and the shape it was listed from
    const ObjectShape* listedShape = nullptr;

    // The key as a filter receives it: an index becomes decimal text, so element 3 arrives as the
    // string 3.
    twval Text() const {
        if (index >= 0) return BoxStdString(std::to_string(index));
        return BoxCString(AtomName(atom));
    }
};

// The walk behind json_encode and json_stringify. The containers open on the current path are
// held for the collector (a filter or getter may collect) and checked for cycles.
class KelJsonWriter {
public:
    KelJsonWriter(ExtendedPrettyWriter& writer, bool encode, twval filter)
        : writer_(writer), encode_(encode), filter_(handles_.Hold(filter)) {
        // Done in the body because open_ is constructed after handles_ and has to exist by now.
        handles_.HoldVector(open_);
    }

    // Writes holder[key]; false when nothing was written.
    bool Visit(twval holder, const MemberKey& key, bool inObject) {
        twval value = Fetch(holder, key);
        if (filter_ != kUndefined) {
            twval args[2] = {key.Text(), value};
            // What the filter returns replaces the value for the rest of the visit, so the checks
            // below judge the result and not the stored member.
            value = CallFromNative(holder, filter_, 2, args);
        }
        if (inObject) {
            const uint8_t kind = ValueKind(value);
            // Tested before the key is written, as a key in the output needs a value after it.
            // Undefined is not among these, so a member that holds it is written as null.
            if (value == kUnset || kind == kKindBigInt || kind == kKindSymbol || JS_IsCallable(value)) return false;
            if (key.member) {
                writer_.Key(key.member->name, key.member->nameLength);
            } else {
                const char* name = AtomName(key.atom);
                writer_.Key(name, std::strlen(name));
            }
        }
        if (JsonWriteScalar(writer_, value)) return true;
        // Arrays and plain objects, nearly every container of a document, are no data structures:
        // only the rest is asked for a marker.
        if (!IsArrayOrPlainObject(value)) {
            // json_encode asks for no marker on lists and maps, since it walks them as arrays and
            // objects.
            if (const char* marker = DsJsonMarker(value, !encode_)) {
                writer_.WriteCString(marker);
                return true;
            }
            if (!ValueIsObjectTag(value) && !ValueIsNativeLeaf(value)) return false;
        }
        WriteContainer(value);
        return true;
    }

private:
    static bool IsArrayOrPlainObject(twval value) {
        if (ValueToArray(value)) return true;
        const VXObjectBase* object = ValueToObjectOrNull(value);
        // A filled native slot may mean a wrapped data structure, so such an object does not count
        // as plain and is asked for a marker.
        return object && object->ops == &kOrdinaryObjectOps && !NativeSlotObject(object->nativeSlot);
    }

    twval Fetch(twval holder, const MemberKey& key) {
        if (key.index >= 0) {
            if (VXArray* array = ValueToArray(holder)) return array->Get(static_cast<uint64_t>(key.index));
            if (encode_)
                if (CDS_List* list = ValueToDSList(holder)) return list->Get(static_cast<int32_t>(key.index));
        }
        if (encode_ && key.mapKey != kUnset)
            if (CDS_Map* map = ValueToDSMap(holder)) {
                // The entry is looked up again by its key, as a getter run for an earlier member
                // may have removed it. A missing entry reads as undefined and is written as null.
                const CDS_Map::Entry* entry = map->FindEntry(key.mapKey);
                return entry ? entry->value : kUndefined;
            }
        VXObjectBase* object = ArgToObject(holder);
        twval value;
        // As long as the object keeps the shape it was listed with, the value comes straight from
        // its slot; otherwise the general read below finds it, running a getter where there is
        // one.
        if (key.member && JsonKeyLister::ReadSlot(object, key.listedShape, *key.member, value)) return value;
        return GetCollecting(object, key.atom, holder, CallFromNativeCollects());
    }

    void WriteContainer(twval value) {
        // Visit and WriteContainer call each other once per nesting level, so both the native
        // stack and the number of open containers are bounded here.
        CheckNativeStack();
        if (open_.size() >= kMaxJsonDepth) RaiseScriptError(kRangeError, "Maximum call stack size exceeded");
        // Lists and maps are looked for only when encoding; for json_stringify, Visit has already
        // written them as markers.
        CDS_List* list = encode_ ? ValueToDSList(value) : nullptr;
        CDS_Map* map = encode_ && !list ? ValueToDSMap(value) : nullptr;
        VXArray* array = list || map ? nullptr : ValueToArray(value);
        VXObjectBase* object = list || map || array ? nullptr : ArgToObject(value);
        // Compares the container itself and not the value that led to it, so two different values
        // for one container still match.
        const void* identity = list   ? static_cast<const void*>(list)
                               : map   ? static_cast<const void*>(map)
                               : array ? static_cast<const void*>(array)
                                       : static_cast<const void*>(object);
        // Only the containers on the path from the root are compared. An array that holds itself
        // gives [null], while one array held twice side by side is written twice.
        for (const void* open : identities_)
            if (open == identity) {
                // A cycle is cut here, not reported.
                writer_.Null();
                return;
            }
        const twval holder = object ? BoxObject(object) : value;
        open_.push_back(holder);
        identities_.push_back(identity);
        if (list)
            WriteList(holder, list);
        else if (map)
            WriteMap(holder, map);
        else if (array)
            WriteArray(holder, array);
        else
            WriteObject(holder, object);
        // Closing the container takes it off the path, so a later sibling may hold it again
        // without being cut.
        open_.pop_back();
        identities_.pop_back();
    }

    void WriteList(twval holder, CDS_List* list) {
        writer_.StartArray();
        for (int32_t i = 0; i < list->Size(); i++) Visit(holder, MemberKey{.index = i}, false);
        writer_.EndArray();
    }

    void WriteMap(twval holder, CDS_Map* map) {
        // The keys are copied out and held first, so a change to the map during the walk cannot
        // upset the First and Next iteration.
        HandleScope scope;
        std::vector<twval> keys;
        scope.HoldVector(keys);
        keys.reserve(static_cast<size_t>(map->Size()));
        for (int32_t n = map->First(); n >= 0; n = map->Next(n)) keys.push_back(map->At(n).key);
        writer_.StartObject();
        // mapKey finds the entry, while the atom made from it gives the name that is written.
        for (twval key : keys) Visit(holder, MemberKey{.atom = ValueToAtom(key), .mapKey = key}, true);
        writer_.EndObject();
    }

    // An element for which Visit writes nothing becomes null in json_stringify, so later elements
    // keep their index; json_encode leaves it out.
    void WriteArray(twval holder, VXArray* array) {
        writer_.StartArray();
        // The length is read again each step: a getter or filter may change the array.
        for (uint64_t i = 0; i < array->Length(); i++)
            if (!Visit(holder, MemberKey{.index = static_cast<int64_t>(i)}, false) && !encode_) writer_.Null();
        writer_.EndArray();
    }

    void WriteObject(twval holder, VXObjectBase* object) {
        // Must outlive the loop: the returned list may be this vector, and the member keys point
        // into it.
        std::vector<JsonMember> scratch;
        const JsonKeyLister::Members members = keys_.List(object, scratch);
        writer_.StartObject();
        for (const JsonMember& member : *members.list)
            Visit(holder, MemberKey{.atom = member.atom, .member = &member, .listedShape = members.shape}, true);
        writer_.EndObject();
    }

    // Declared first because filter_ is bound to what handles_.Hold returns, and members are
    // initialised in order of declaration.
    HandleScope handles_;
    ExtendedPrettyWriter& writer_;
    bool encode_;
    twval& filter_;
    // Kept in step with identities_: this one holds the values for the collector, the other the
    // pointers for the cycle check.
    std::vector<twval> open_;
    std::vector<const void*> identities_;
    JsonKeyLister keys_;
};

// The reader behind json_parse (and, without markers, JSON.parse): objects, arrays and scalars,
// each passed through the reviver when there is one, children before their container.
class ParseConverter final : public JsonConverter {
public:
    ParseConverter(twval self, twval reviver, bool decodeMarkers, int32_t fillMode)
        : self_(handles_.Hold(self)),
          reviver_(handles_.Hold(reviver)),
          decodeMarkers_(decodeMarkers),
          fillMode_(fillMode) {
        handles_.HoldVector(held_);
    }

    // Converts children by calling itself, then passes the finished value to the reviver. For
    // {"a":[1]} the reviver sees the key 0, then a, then the key given for the root.
    twval Convert(twval key, const JsonValue& value) override {
        const bool revive = reviver_ != kUndefined;
        // The height of held_ on entry. Cutting back to it at the end releases the key and
        // container of this level and keeps those of the outer levels.
        const size_t mark = held_.size();
        if (revive) held_.push_back(key);
        twval result;
        switch (value.GetType()) {
            case rapidjson::kObjectType: {
                CheckNativeStack();
                VXObjectBase* object = NewEmptyObject();
                // Held before the members are converted, since a reviver may collect while nothing
                // else refers to the object yet.
                held_.push_back(BoxObject(object));
                for (const auto& member : value.GetObject()) {
                    // Key strings are made only when a reviver will see them.
                    const twval memberKey =
                        revive ? BoxLeaf(VXString::FromBytes(member.name.GetString(), member.name.GetStringLength()))
                               : kUndefined;
                    // The result of the reviver is stored whatever it is: returning undefined does
                    // not make the member be skipped.
                    const twval child = Convert(memberKey, member.value);
                    // A later duplicate overwrites the value in the first one's place.
                    object->SetPropertyByAtom(InternAtom(member.name.GetString()), child);
                }
                result = BoxObject(object);
                break;
            }
            case rapidjson::kArrayType: {
                CheckNativeStack();
                const rapidjson::SizeType count = value.Size();
                VXArray* array = VXArray::Create(count, fillMode_);
                held_.push_back(BoxLeaf(array));
                for (rapidjson::SizeType i = 0; i < count; i++) {
                    // The reviver gets the index as decimal text, the same form in which the
                    // writer gives it to a filter.
                    const twval index = revive ? BoxStdString(std::to_string(i)) : kUndefined;
                    array->SetElement(i, Convert(index, value[i]));
                }
                result = BoxLeaf(array);
                break;
            }
            default: result = JsonScalarToValue(value, !decodeMarkers_); break;
        }
        if (revive) {
            twval args[2] = {key, result};
            // Runs after the children are in place, so a reviver called for a container sees its
            // members already revived.
            result = CallFromNative(self_, reviver_, 2, args);
        }
        held_.resize(mark);
        return result;
    }

private:
    HandleScope handles_;
    twval& self_;
    twval& reviver_;
    bool decodeMarkers_;
    int32_t fillMode_;
    std::vector<twval> held_;
};

// json_decode's reader: objects become maps and arrays lists, marked by what they hold.
class DecodeConverter final : public JsonConverter {
public:
    // The key goes unused, as there is no reviver to receive it; nested containers are converted
    // by recursion.
    twval Convert(twval, const JsonValue& value) override {
        switch (value.GetType()) {
            case rapidjson::kObjectType: {
                CheckNativeStack();
                CDS_Map* map = CDS_Map::CreateSized(static_cast<int32_t>(value.MemberCount()));
                // For {"a":1,"a":2} the map ends up with 1, where ParseConverter would give 2.
                for (const auto& member : value.GetObject()) {
                    const twval child = Convert(kUndefined, member.value);
                    const twval key = BoxLeaf(VXString::FromBytes(member.name.GetString(), member.name.GetStringLength()));
                    // Add keeps the first of duplicate keys.
                    map->Add(key, child, MarkOf(child));
                }
                return BoxLeaf(map);
            }
            case rapidjson::kArrayType: {
                CheckNativeStack();
                CDS_List* list = CDS_List::Create();
                for (const auto& element : value.GetArray()) {
                    const twval child = Convert(kUndefined, element);
                    list->Add(child, MarkOf(child));
                }
                return BoxLeaf(list);
            }
            // Passing false turns marker strings back into numbers, so @@nan$$ is read as NaN.
            default: return JsonScalarToValue(value, false);
        }
    }

    // The mark is stored beside the value and records which kind of structure it holds: 2 for a
    // list, 1 for a map, 0 for anything else.
    static uint16_t MarkOf(twval value) {
        if (ValueAs<CDS_List>(value)) return 2;
        if (ValueAs<CDS_Map>(value)) return 1;
        return 0;
    }
};

}  // namespace

namespace {

// An ordinary object without element storage, so that its shape alone holds its keys.
bool IsPlainObject(const VXObjectBase* object) {
    return object->ops == &kOrdinaryObjectOps && !ValueAs<VXArray>(object->nativeSlot);
}

// The keys the enumeration lists of a plain object's own, in property order.
template <class F>
void ForEachListedOwnKey(VXObjectBase* object, F&& visit) {
    for (uint32_t atom : object->OwnAtoms()) {
        const ObjectShape::Lookup found = object->shape->Find(atom);
        // A key passes with attributes of at least 16, bit 0x08 clear and bit 0x01 set: 17 passes,
        // while 16 and 25 do not.
        if (!found.found || found.attributes < 16 || (found.attributes & 0x08) || !(found.attributes & 1)) continue;
        if (AtomIsSymbol(atom)) continue;
        const char* name = AtomName(atom);
        // Names that start with two opening brackets are left out, unless the brackets are the
        // whole name.
        if (name[0] == '[' && name[1] == '[' && name[2] != '\0') continue;
        visit(atom);
    }
}

}  // namespace

// Tells whether the prototypes add no key to an enumeration, so that the object's own shape is
// enough. The last answer is kept with its prototype and shape, which spares a run of objects with
// one prototype the walk.
bool JsonKeyLister::ChainListsNothing(VXObjectBase* prototype) {
    if (!prototype) return true;
    if (prototype == checkedPrototype_ && prototype->shape == checkedShape_) return checkedListsNothing_;
    bool nothing = true;
    for (VXObjectBase* p = prototype; p && nothing; p = ValueToObjectOrNull(p->prototype)) {
        // The shape of such an object need not show its keys, so the answer is no and List takes
        // the general way.
        if (!IsPlainObject(p)) {
            nothing = false;
            break;
        }
        ForEachListedOwnKey(p, [&](uint32_t) { nothing = false; });
    }
    checkedPrototype_ = prototype;
    checkedShape_ = prototype->shape;
    checkedListsNothing_ = nothing;
    return nothing;
}

// A plain object with a cacheable shape and a chain that lists nothing gets the cached list with
// slot numbers. In the other cases scratch is filled with slot -1 and the shape is null, which
// makes ReadSlot refuse and sends Fetch to the general read.
JsonKeyLister::Members JsonKeyLister::List(VXObjectBase* object, std::vector<JsonMember>& scratch) {
    // The keys become atoms before any getter runs.
    if (IsPlainObject(object) && ChainListsNothing(ValueToObjectOrNull(object->prototype))) {
        ObjectShape* shape = object->shape;
        if (!shape->IsCacheable()) {
            // A dictionary shape changes in place: listed each time, without slots.
            ForEachListedOwnKey(object, [&](uint32_t atom) {
                const char* name = AtomName(atom);
                scratch.push_back(JsonMember{atom, -1, name, std::strlen(name)});
            });
            return {&scratch, nullptr};
        }
        // Objects of one shape in a row, as in an array of records, skip even the map lookup.
        if (shape != lastShape_) {
            // Keys are gathered only when the shape is new. A shape that lists none keeps its
            // empty list and is not searched again.
            auto [entry, added] = listed_.try_emplace(shape);
            if (added)
                ForEachListedOwnKey(object, [&](uint32_t atom) {
                    const char* name = AtomName(atom);
                    entry->second.push_back(JsonMember{atom, shape->Find(atom).slot, name, std::strlen(name)});
                });
            lastShape_ = shape;
            lastList_ = &entry->second;
        }
        return {lastList_, shape};
    }
    PropertyKeyIterator keys;
    keys.Init(object, kListEnumerableKeys, kStringKeys);
    // Inherited keys belong to the enumeration too; the shortcut above applies only where there
    // are none.
    keys.walkPrototypes = 1;
    twval key;
    while (keys.Next(&key)) {
        const uint32_t atom = ValueToAtom(key);
        const char* name = AtomName(atom);
        scratch.push_back(JsonMember{atom, -1, name, std::strlen(name)});
    }
    return {&scratch, nullptr};
}

// False leaves value untouched. The shape is compared on each read because a filter or getter run
// for an earlier member may have changed the object, and the slot number holds for the listed
// shape alone.
bool JsonKeyLister::ReadSlot(const VXObjectBase* object, const ObjectShape* listedShape, const JsonMember& member,
                             twval& value) {
    if (member.slot < 0 || object->shape != listedShape) return false;
    const twval v = object->slots[member.slot];
    if (ValueIsLeafTag(v)) {
        // Accessors and built-ins not made yet live in slots too: those take the long way.
        const auto* leaf = static_cast<const TracedGCBase*>(ValuePointer(v));
        if (!leaf || leaf->typeId == gLazyNativeTypeId.load(std::memory_order_relaxed) || DescriptorAccessor(v))
            return false;
    }
    value = v;
    return true;
}

// Null means that the caller should go on and treat the value as an ordinary container.
const char* DsJsonMarker(twval value, bool listsAndMaps) {
    if (!ValueIsNativeLeaf(value) && !ValueIsObjectTag(value)) return nullptr;
    if (ValueAs<CDS_Grid>(value)) return "@ref ds_grid";
    if (listsAndMaps) {
        if (ValueAs<CDS_List>(value)) return "@ref ds_list";
        if (ValueAs<CDS_Map>(value)) return "@ref ds_map";
    }
    if (ValueAs<CDS_Priority>(value)) return "@ref ds_priority";
    if (ValueAs<CDS_Queue>(value)) return "@ref ds_queue";
    if (ValueAs<CDS_Stack>(value)) return "@ref ds_stack";
    return nullptr;
}

// False means that nothing was written, so the caller can still try the value as a container.
bool JsonWriteScalar(ExtendedPrettyWriter& writer, twval value) {
    if (ValueIsDouble(value)) {
        const double d = ValueDouble(value);
        // JSON has no number for NaN or the infinities, so they become marker strings.
        if (std::isnan(d))
            WriteText(writer, kNanMarker);
        else if (std::isinf(d))
            WriteText(writer, d > 0 ? kInfinityMarker : kNegativeInfinityMarker);
        else
            writer.Double(d);
        return true;
    }
    switch (value.Tag()) {
        case kTagInt32: writer.Int(ValueInt32(value)); return true;
        // The VXInt64 leaf below takes the same marker, which keeps all 64 bits; a reader cannot
        // tell which of the two forms was written.
        case kTagHandle: WriteInt64Marker(writer, Int64KindValue(value)); return true;
        // A null pointer becomes null, another one a string of 16 hex digits: 0x1A2B gives
        // 0000000000001A2B. JsonScalarToValue has no case for that form, so it comes back as plain
        // text.
        case kTagPtr:
            if (value.Payload() == 0)
                writer.Null();
            else
                WriteText(writer, fmt::format("{:016X}", value.Payload()));
            return true;
        case kTagSpecial:
            if (value == kUndefined || value == kNull) {
                writer.Null();
                return true;
            }
            if (ValueIsBool(value)) {
                writer.Bool(value == kTrue);
                return true;
            }
            return false;
        case kTagLeaf:
            if (const VXString* s = ValueToStringLeaf(value)) {
                writer.String(s->Text(), s->Length());
                return true;
            }
            if (const VXInt64* i = ValueAs<VXInt64>(value)) {
                WriteInt64Marker(writer, i->value);
                return true;
            }
            return false;
        default: return false;
    }
}

twval JsonScalarToValue(const JsonValue& value, bool inhibitStringConvert) {
    switch (value.GetType()) {
        case rapidjson::kNullType: return kNull;
        case rapidjson::kFalseType: return kFalse;
        case rapidjson::kTrueType: return kTrue;
        case rapidjson::kNumberType: return JsonNumberToValue(value);
        case rapidjson::kStringType: break;
        // Objects and arrays would end here as null; both converters above handle them before they
        // call.
        default: return kNull;
    }
    const std::string_view text(value.GetString(), value.GetStringLength());
    if (!inhibitStringConvert) {
        if (text == kNanMarker) return BoxDouble(std::nan(""));
        if (text == kInfinityMarker) return BoxDouble(HUGE_VAL);
        if (text == kNegativeInfinityMarker) return BoxDouble(-HUGE_VAL);
        // The two marks take 10 characters, so a length of 11 leaves at least one between them and
        // keeps them from overlapping.
        if (text.size() >= 11 && text.starts_with(kInt64Prefix) && text.ends_with(kInt64Suffix)) {
            // As "%llx" reads: blanks, a sign and "0x" skipped, up to the first non-digit.
            const char* digits = value.GetString() + kInt64Prefix.size();
            char* end = nullptr;
            errno = 0;
            // Reading stops at the $ of the suffix. For @i64@-ff$i64$ strtoull negates 255 in
            // unsigned arithmetic, and the cast gives -255, the value the writer started from.
            const unsigned long long bits = std::strtoull(digits, &end, 16);
            // Without a digit, as in @i64@zz$i64$, end stays at digits and the text is kept as an
            // ordinary string.
            if (end != digits) return BoxInt64(static_cast<int64_t>(bits));
        }
    }
    return BoxLeaf(VXString::FromBytes(text.data(), text.size()));
}

namespace {

// Writes `value` as the member with the empty name of a fresh holder, the walk's root; false when
// nothing was written. The holder lives in `scope`.
bool WriteRoot(HandleScope& scope, ExtendedPrettyWriter& writer, twval value, bool encode, twval filter) {
    VXObjectBase* holder = NewBareObject();
    scope.HoldObject(holder);
    holder->SetPropertyByName("", value);
    // inObject is false, so the empty name reaches a filter but is not written to the output.
    return KelJsonWriter(writer, encode, filter).Visit(BoxObject(holder), MemberKey{.atom = InternAtom("")}, false);
}

}  // namespace

VXString* F_JsonEncode(CDS_Map* map, bool pretty) {
    JsonOutput output;
    ExtendedPrettyWriter writer(output, pretty ? 2 : 0);
    HandleScope scope;
    WriteRoot(scope, writer, BoxLeaf(map), true, kUndefined);
    return output.TakeString();
}

twval F_JsonStringify(twval value, bool pretty, twval filter) {
    JsonOutput output;
    ExtendedPrettyWriter writer(output, pretty ? 2 : 0);
    HandleScope scope;
    // When the walk writes nothing the result is undefined, not an empty string.
    if (!WriteRoot(scope, writer, value, false, filter)) return kUndefined;
    return BoxLeaf(output.TakeString());
}

twval F_JsonParse(VXObjectBase* self, VXString* text, twval reviver, bool inhibitStringConvert) {
    // A null self reaches the reviver call as undefined. The flag is turned round, as the
    // converter asks whether to decode markers and not whether to leave them.
    ParseConverter converter(self ? BoxObject(self) : kUndefined, reviver, !inhibitStringConvert, kArrayFillZero);
    return ParseJsonText(text, converter);
}

// Converts a tree that is already parsed. The root has no holder to name it, so its key is the
// empty string.
twval ParseJsonValue(const JsonValue& root, twval self, twval reviver, bool decodeMarkers, int32_t fillMode) {
    ParseConverter converter(self, reviver, decodeMarkers, fillMode);
    return converter.Convert(BoxLeaf(VXString::Empty()), root);
}

// A value that is no string gives null. A root map is returned as it is, and any other root goes
// into a new map under default: [1,2] gives a list there with mark 2, and 5 gives the number with
// mark 0.
twval F_JsonDecode(twval text) {
    const VXString* s = ValueToStringLeaf(text);
    if (!s) return kNull;
    DecodeConverter converter;
    const twval root = ParseJsonText(s, converter);
    if (ValueAs<CDS_Map>(root)) return root;
    CDS_Map* map = CDS_Map::CreateSized(1);
    map->Add(BoxCString("default"), root, ValueAs<CDS_List>(root) ? 2 : 0);
    return BoxLeaf(map);
}

}  // namespace tw
