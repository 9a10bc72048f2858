/*
 * Runs a script function over a range of an array to search, fold, filter or map it. The offset
 * and length are resolved to indexes once, before the first callback; a walk then reads one
 * element, calls the function on it and repeats until the range ends or the answer is known. The
 * array, function, current element and partial result stay held throughout, because a callback may
 * run the collector. Creating an array by callback has no range, so it has its own loop with the
 * same kind of holds.
 */
#include "data/ArrayCallbacks.h"

#include "base/IndexRange.h"
#include "data/ArrayValues.h"
#include "twvm/Converters.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"

namespace tw {

namespace {

// One walk over a range: the array, the callback, the element being visited and the walk's
// result are held for the collector until the walk ends.
class CallbackWalk {
public:
    CallbackWalk(VXArray* array, const ArrayCallback& f, IndexRange range)
        : array_(array),
          range_(range),
          self_(handles_.Hold(f.self)),
          function_(handles_.Hold(f.function)),
          element(handles_.Hold(kUndefined)),
          result(handles_.Hold(kUndefined)) {
        handles_.Hold(BoxLeaf(array));
    }

    int32_t Count() const { return range_.count; }
    int32_t Start() const { return range_.start; }
    int32_t Step() const { return range_.step; }

    // Visits the next index, reading its element; false when the range is done.
    bool Next() {
        if (range_.count <= 0) return false;
        index = range_.Next();
        // Overwrites the one held slot, so the walk needs no new handle per element. Each element
        // is read only when reached, so changes a callback makes further on are seen.
        element = array_->Get(static_cast<uint64_t>(index));
        return true;
    }
    // f(element, index).
    twval Call() {
        twval args[2] = {element, BoxInt32(index)};
        return CallFromNative(self_, function_, 2, args);
    }
    // f(accumulated, element, index).
    twval Call(twval accumulated) {
        twval args[3] = {accumulated, element, BoxInt32(index)};
        return CallFromNative(self_, function_, 3, args);
    }
    bool Test() { return ArgToBool(Call()); }

    // The walk's new array, held as `result`.
    VXArray* NewResult(int64_t length) {
        // The new array is put in the held slot before any callback runs. A second call would
        // replace the first array there.
        VXArray* a = NewKelArray(length);
        result = BoxLeaf(a);
        return a;
    }

private:
    // Declared first so that it is built before the references below, which point into its slots.
    HandleScope handles_;
    VXArray* array_;
    IndexRange range_;
    twval& self_;
    twval& function_;

public:
    twval& element;
    twval& result;
    int32_t index = 0;
};

}  // namespace

ScriptFunctionArg ArgumentConverter<ScriptFunctionArg>::Convert(const twval& v) {
    ExpectFunction(v, "expected function");
    return ScriptFunctionArg{v};
}

VXArray* ArrayCreateWith(int32_t size, const ArrayCallback& f) {
    // Checked before anything is allocated or called.
    CheckFilledLength("array_create_ext", size);
    HandleScope handles;
    const twval self = handles.Hold(f.self);
    const twval function = handles.Hold(f.function);
    VXArray* array = NewKelArray(size);
    // Held while still partly filled, since the callbacks below may collect.
    handles.Hold(BoxLeaf(array));
    for (int32_t i = 0; i < size; i++) {
        twval args[1] = {BoxInt32(i)};
        const twval v = CallFromNative(self, function, 1, args);
        array->Set(i, v);
    }
    return array;
}

int32_t ArrayFindIndex(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length) {
    CallbackWalk walk(array, f, ArrayRange(array, offset, length));
    while (walk.Next())
        if (walk.Test()) return walk.index;
    return -1;
}

bool ArrayAny(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length) {
    CallbackWalk walk(array, f, ArrayRange(array, offset, length));
    while (walk.Next())
        if (walk.Test()) return true;
    return false;
}

bool ArrayAll(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length) {
    CallbackWalk walk(array, f, ArrayRange(array, offset, length));
    while (walk.Next())
        if (!walk.Test()) return false;
    return true;
}

void ArrayForEach(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length) {
    CallbackWalk walk(array, f, ArrayRange(array, offset, length));
    while (walk.Next()) walk.Call();
}

twval ArrayReduce(VXArray* array, const ArrayCallback& f, std::optional<twval> initial, RangeArgument offset,
                  RangeArgument length) {
    CallbackWalk walk(array, f, ArrayRange(array, offset, length));
    // An alias of the held slot, so every intermediate value is protected during the next call.
    // Summing [1, 2, 3] without an initial value starts at 1, then calls f(1, 2, 1) and f(3, 3, 2)
    // for 6.
    twval& accumulated = walk.result;
    if (initial) {
        accumulated = *initial;
    } else {
        // An empty range without an initial value gives undefined; a single element is returned
        // without a call.
        if (!walk.Next()) return kUndefined;
        accumulated = walk.element;
    }
    while (walk.Next()) accumulated = walk.Call(accumulated);
    return accumulated;
}

VXArray* ArrayFilter(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length) {
    CallbackWalk walk(array, f, ArrayRange(array, offset, length));
    VXArray* kept = walk.NewResult(0);
    while (walk.Next())
        if (walk.Test()) kept->Push(walk.element);
    return kept;
}

int32_t ArrayFilterInPlace(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length) {
    CallbackWalk walk(array, f, ArrayRange(array, offset, length));
    // The write position moves only when an element is kept, so it never passes the one being
    // read. Keeping the even values of [5, 8, 6] leaves [8, 6, 6] and returns 2.
    int64_t at = walk.Start();
    int32_t kept = 0;
    while (walk.Next()) {
        if (!walk.Test()) continue;
        array->Set(at, walk.element);
        at += walk.Step();
        kept++;
    }
    return kept;
}

VXArray* ArrayMap(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length) {
    CallbackWalk walk(array, f, ArrayRange(array, offset, length));
    // Count() is read before the first Next(), while the range is still whole.
    VXArray* mapped = walk.NewResult(walk.Count());
    for (int64_t k = 0; walk.Next(); k++) {
        const twval v = walk.Call();
        // Results are packed from 0: with offset 2, the first callback gets index 2 but fills
        // mapped[0].
        mapped->Set(k, v);
    }
    return mapped;
}

int32_t ArrayMapInPlace(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length) {
    CallbackWalk walk(array, f, ArrayRange(array, offset, length));
    int32_t calls = 0;
    while (walk.Next()) {
        const twval v = walk.Call();
        array->Set(walk.index, v);
        calls++;
    }
    return calls;
}

VXArray* ArrayCopyWhile(VXArray* array, const ArrayCallback& f, RangeArgument offset, RangeArgument length) {
    CallbackWalk walk(array, f, ArrayRange(array, offset, length));
    VXArray* copied = walk.NewResult(0);
    while (walk.Next() && walk.Test()) copied->Push(walk.element);
    return copied;
}

}  // namespace tw
