// Variable references: a context value and a key that together name a variable (a member of a
// struct or instance, an element of an array). Debug-view gadgets read and write script state
// through them; a reference may itself be the context or the key of another one.
#pragma once

#include <cstdint>
#include <string>

#include "twvm/OwnedData.h"
#include "twvm/Value.h"

namespace tw {

// Scripts hold a reference as a leaf value; it keeps its context and key alive while it lives.
class TWValRef : public TaggedInherit<TWValRef, TWInstance> {
public:
    static constexpr const char* kTypeName = "TWValRef";

    TWValRef(twval contextValue, twval keyValue);
    void TraceChildren() override;

    twval context = kUndefined;
    twval key = kUndefined;
};

// A reference to the key of the context; with an array index, a reference to that element of the
// first one's variable.
TWValRef* CreateValRef(twval context, twval key, const int32_t* arrayIndex);

// The reference a value is (a reference leaf, or an object standing for one), or null.
TWValRef* ValueToValRef(const twval& value);

// The value a reference names, its context and key resolved first; any other value is itself. An
// array context gives its element at the key as an int64 (holes and indices outside it read as
// undefined); any other context is converted to an object (instance ids select the instance) and
// read with [[Get]]. Reference trees past kMaxValRefVisits references raise an Error.
twval ResolveValRef(twval value);

// Stores a boolean in the variable a reference names: an array element (the array grows) or a
// property set with [[Set]]. Any other value is not a variable: nothing happens.
void StoreThroughValRef(twval value, bool flag);

// Appends the label text of a value: for a reference its context's text and its key's, joined by
// "." or with the key in "[ ]" when the key is a reference; identifiers as they are, other strings in
// double quotes, objects and functions nothing, anything else its value text. False when nothing
// gave text (and then nothing was appended).
bool AppendValRefPath(std::string& out, twval value);

// How many references one resolution or label may pass through: trees of shared references grow
// exponentially with their depth.
constexpr int kMaxValRefVisits = 1024;

}  // namespace tw
