// What the array built-ins share: how a script value denotes an array, the index range that the
// optional offset and length arguments select, the value equality and hashing of the searches and
// set operations, and the bound on the arrays that built-ins fill element by element.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/IndexRange.h"
#include "twvm/Array.h"
#include "twvm/Registration.h"
#include "twvm/Value.h"

namespace tw {

// The array a value denotes: the array value itself or an Array object over it; null otherwise.
VXArray* ValueToArray(const twval& value);

template <>
struct ArgumentConverter<VXArray*> {
    // TypeError "type error" for a value that denotes no array.
    static VXArray* Convert(const twval& v);
};

// Arrays the built-ins make: numbers 0 fill dense growth.
inline VXArray* NewKelArray(int64_t length = 0) { return VXArray::Create(length, kArrayFillZero); }

// The most elements a built-in fills or grows an array to one by one (array_create, array_resize,
// array_insert, array_copy, array_create_ext): 2^25, half a gigabyte of elements. A longer array
// raises an Error naming the built-in instead of exhausting memory.
constexpr int64_t kMaxFilledArrayLength = int64_t{1} << 25;
void CheckFilledLength(const char* builtin, int64_t length);

// The length as the index arithmetic sees it: arrays longer than 2^31 - 1 elements are addressed
// up to that index only.
int32_t RangeLength(const VXArray* array);
// The range the optional offset and length select from the array's current length.
IndexRange ArrayRange(const VXArray* array, std::optional<double> offset, std::optional<double> length);

// The equality of the searches and set operations: CompareValues within a fixed 0.00001 (the
// comparison epsilon of scripts does not change it). NaN equals nothing; arrays and other
// objects equal only themselves.
constexpr double kArrayValueTolerance = 0.00001;
bool ArrayValuesEqual(const twval& a, const twval& b);

// A hash table of script values under that equality, hashed by HashValue: a value is found when a
// member hashes alike and is equal, so equal values that hash differently (a number and a string
// that begins with it, 0 and -0) are separate members. Each member carries a counter.
// Hashing a value HashValue refuses (null, a BigInt, a symbol) raises its error. The members are
// not traced: the table lives only while the values are held elsewhere (in the arrays read).
class ValueSeenMap {
public:
    // The member's counter, the value entered with counter 0 when it is new.
    int32_t& operator[](const twval& value);
    // Enters the value unless an equal one is there; true when it was new.
    bool Insert(const twval& value);
    size_t Size() const { return size_; }

private:
    struct Slot {
        twval value;
        uint32_t hash;
        int32_t counter;
        bool used;
    };
    // The slot of an equal member, or the empty slot where it would go.
    Slot& Find(const twval& value, uint32_t hash);
    void Grow();

    std::vector<Slot> slots_;
    size_t size_ = 0;
};

// The set form: only membership counts.
using ValueSet = ValueSeenMap;

}  // namespace tw
