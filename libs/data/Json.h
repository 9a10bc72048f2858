// JSON for Kel scripts: json_stringify and json_parse over script values, json_encode and
// json_decode over ds_map and ds_list structures. Values JSON cannot express travel as marker
// strings that the readers turn back into values:
//
//     NaN "@@nan$$"   infinities "@@infinity$$" "@@-infinity$$"   int64 -255 "@i64@-ff$i64$"
//     a pointer as 16 uppercase hex digits   a data structure "@ref ds_grid" (stays a string)
//
// json_encode writes every ds_list or ds_map value as a nested array or object (whatever its
// mark); json_stringify writes them as "@ref ds_list" and "@ref ds_map". A container met again
// inside itself is written as null. json_decode gives a new map, with the marks of the nested
// structures it made; a root that is no object is stored under "default".
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "data/JsonText.h"
#include "twvm/Value.h"

namespace tw {

class CDS_Map;
class ObjectShape;
class VXObjectBase;
class VXString;

VXString* F_JsonEncode(CDS_Map* map, bool pretty);
// Undefined when nothing was written for the value (a function filtered to nothing, say).
twval F_JsonStringify(twval value, bool pretty, twval filter);
// Null for invalid text (the reviver still runs once, on the null root).
twval F_JsonParse(VXObjectBase* self, VXString* text, twval reviver, bool inhibitStringConvert);
// Null for a value that is not a string.
twval F_JsonDecode(twval text);

// Writes a value that is no container; false when it wrote nothing.
bool JsonWriteScalar(ExtendedPrettyWriter& writer, twval value);
// A document value that is no container; markers are decoded unless inhibited.
twval JsonScalarToValue(const JsonValue& value, bool inhibitStringConvert);

// The marker of a data structure: the grid, priority, queue and stack kinds, and with
// `listsAndMaps` lists and maps too; null for any other value.
const char* DsJsonMarker(twval value, bool listsAndMaps);

// The reader of json_parse over a document already read: `self` is the reviver's this, and
// `fillMode` the new arrays' (Kel or ES).
twval ParseJsonValue(const JsonValue& root, twval self, twval reviver, bool decodeMarkers, int32_t fillMode);

// A key a JSON writer lists for an object: its atom, its text, and for an own data property of a
// plain object its slot (-1 when the value is read through [[Get]]).
struct JsonMember {
    uint32_t atom;
    int32_t slot;
    const char* name;
    size_t nameLength;
};

// The keys a JSON writer lists for an object: enumerable string keys, own before inherited,
// shadowed names once, internal names left out. Plain objects whose prototypes list nothing
// (the usual case: Object.prototype alone) are read straight from their shape; the answer for the
// last prototype seen, and the keys of every tree shape listed, are kept for the lister's one
// write (a document's records share a few layouts).
class JsonKeyLister {
public:
    struct Members {
        const std::vector<JsonMember>* list;
        const ObjectShape* shape;  // the shape the slots were listed from; null when every slot is -1
    };
    // The object's keys: for a plain object of a tree shape the shape's list, kept as long as the
    // lister; for any other object `scratch`, filled.
    Members List(VXObjectBase* object, std::vector<JsonMember>& scratch);

    // The member's value straight from its slot while the object still has the shape it was
    // listed with (a getter, toJSON or replacer met since may have changed it); false when it has
    // to be read through [[Get]].
    static bool ReadSlot(const VXObjectBase* object, const ObjectShape* listedShape, const JsonMember& member,
                         twval& value);

private:
    bool ChainListsNothing(VXObjectBase* prototype);

    const VXObjectBase* checkedPrototype_ = nullptr;
    const void* checkedShape_ = nullptr;
    bool checkedListsNothing_ = false;
    // Tree shapes never change and live as long as the process, so their lists stay right.
    std::unordered_map<const ObjectShape*, std::vector<JsonMember>> listed_;
    const ObjectShape* lastShape_ = nullptr;
    const std::vector<JsonMember>* lastList_ = nullptr;
};

}  // namespace tw
