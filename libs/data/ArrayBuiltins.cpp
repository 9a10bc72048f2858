// The array module: the forty-one array_ built-ins. Arrays are passed as the array value or its
// Array object; the optional offset and length arguments select a range (data/ArrayValues.h).
// The built-ins that call script functions take the caller's permission to collect, so the
// collector may run inside their callbacks.
#include <cstdint>
#include <optional>
#include <span>

#include "data/ArrayCallbacks.h"
#include "data/ArrayEdits.h"
#include "data/ArrayOrder.h"
#include "data/ArraySets.h"
#include "data/ArrayValues.h"
#include "modules/ModuleInits.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

// An omitted offset or length becomes an empty RangeArgument, so the shared range code decides the
// default in one place rather than each built-in. A value that was passed goes through as it is, 0
// and negatives included.
RangeArgument Range(Optional<double> argument) {
    return argument.present ? RangeArgument(argument.value) : std::nullopt;
}

// Pairs the function with the calling object, which becomes the callback's self. It only bundles
// the two values: holding them for the collector is left to the code that makes the calls, such as
// CallbackWalk.
ArrayCallback CallbackOf(SelfArg self, ScriptFunctionArg f) { return ArrayCallback{BoxObject(self.object), f.value}; }

// ---- lengths ----

double Impl_array_length(twval value) {
    // A value that is not an array gives a null pointer here, so its length reads as 0 and no
    // error is raised.
    const VXArray* array = ValueToArray(value);
    return array ? static_cast<double>(array->Length()) : 0;
}

double Impl_array_length_2d(twval value, int32_t index) {
    VXArray* array = ValueToArray(value);
    // Both levels are tested: an outer value or an element that is not an array gives 0. The index
    // reaches Get as an unsigned 64-bit number, so -1 arrives as 18446744073709551615 and not as a
    // negative index.
    const VXArray* inner = array ? ValueToArray(array->Get(static_cast<uint64_t>(static_cast<int64_t>(index)))) : nullptr;
    return inner ? static_cast<double>(inner->Length()) : 0;
}

// ---- creation and single elements ----

VXArray* Impl_array_create(int32_t size, Optional<twval> value) {
    // A missing value is passed on as nullopt and not replaced here, so the default fill is chosen
    // by ArrayCreateFilled alone.
    return ArrayCreateFilled(size, value.present ? std::optional<twval>(value.value) : std::nullopt);
}

VXArray* Impl_array_create_ext(SelfArg self, int32_t size, ScriptFunctionArg f) {
    // The callback receives each index from 0 to size - 1 and its return value becomes that
    // element. It runs script code, which is why the registration goes through
    // DefineCallingBuiltin.
    return ArrayCreateWith(size, CallbackOf(self, f));
}

twval Impl_array_get(VXArray* array, int32_t index) {
    // As in array_length_2d, a negative index turns into a huge unsigned one, and the bounds are
    // left to Get.
    return array->Get(static_cast<uint64_t>(static_cast<int64_t>(index)));
}

// No cast or check is made here; the rules for indexes outside the array are those of Set.
void Impl_array_set(VXArray* array, int32_t index, twval value) { array->Set(index, value); }

// The array is argument 0 and the values start at 1: array_push(arr, 5, 6) has argc 3 and pushes
// argv[1], then argv[2]. With the array alone the loop does not run and the array stays as it was.
void Impl_array_push(const BuiltinCall& call) {
    VXArray* array = call.Convert<VXArray*>(0, "arr");
    for (int32_t i = 1; i < call.argc; i++) array->Push(call.argv[i]);
}

twval Impl_array_pop(VXArray* array) { return array->Pop(); }

twval Impl_array_shift(VXArray* array) { return ArrayShift(array); }

twval Impl_array_first(VXArray* array) { return ArrayFirst(array); }

twval Impl_array_last(VXArray* array) { return ArrayLast(array); }

// ---- changes in place ----

void Impl_array_insert(const BuiltinCall& call) {
    // Only the array and the index are converted; the values to insert stay in the caller's
    // argument block. For array_insert(arr, 1, 7, 8) argc is 4, so argv + 2 points at the 7 and
    // the count is 2. The count is 0 when no values follow, and it relies on argc being at least
    // 2.
    VXArray* array = call.Convert<VXArray*>(0, "arr");
    const double index = call.Convert<double>(1, "index");
    ArrayInsert(array, index, call.argv + 2, call.argc - 2);
}

void Impl_array_delete(VXArray* array, double index, double count) { ArrayDeleteRange(array, index, count); }

void Impl_array_resize(VXArray* array, int32_t newLength) { ArrayResize(array, newLength); }

// The destination comes before the source. Only destIndex is narrowed to an integer by the
// argument conversion; srcIndex and length arrive as reals, so ArrayCopy sees their fractions and
// signs.
void Impl_array_copy(VXArray* dest, int32_t destIndex, VXArray* src, double srcIndex, double length) {
    ArrayCopy(dest, destIndex, src, srcIndex, length);
}

bool Impl_array_equals(VXArray* a, VXArray* b) { return ArrayEquals(a, b); }

// The order stays an unconverted value, so ArraySort decides what kind of order it was given. It
// can run script code with the calling object as self, hence the calling registration.
void Impl_array_sort(SelfArg self, VXArray* array, twval order) { ArraySort(array, BoxObject(self.object), order); }

// ---- searches and set operations ----

int32_t Impl_array_get_index(SelfArg, VXArray* array, twval value, Optional<double> offset, Optional<double> length) {
    return ArrayIndexOfValue(array, value, Range(offset), Range(length));
}

bool Impl_array_contains(SelfArg, VXArray* array, twval value, Optional<double> offset, Optional<double> length) {
    // Compared with -1 because 0 is a valid match, at the first element.
    return ArrayIndexOfValue(array, value, Range(offset), Range(length)) != -1;
}

bool Impl_array_contains_ext(SelfArg, VXArray* array, VXArray* values, bool matchAll, Optional<double> offset,
                             Optional<double> length) {
    return ArrayContainsValues(array, values, matchAll, Range(offset), Range(length));
}

VXArray* Impl_array_unique(VXArray* array, Optional<double> offset, Optional<double> length) {
    return ArrayUnique(array, Range(offset), Range(length));
}

double Impl_array_unique_ext(VXArray* array, Optional<double> offset, Optional<double> length) {
    // The distinct values are handled in the array itself, so the script gets a number back,
    // widened to a real, where array_unique gives an array.
    return ArrayUniqueInPlace(array, Range(offset), Range(length));
}

// The span views the caller's arguments without copying them, so it is good only for the length of
// this call. The arguments are not converted first, which leaves checking their types to
// ArrayConcat; the union and intersection built-ins work the same way.
VXArray* Impl_array_concat(const BuiltinCall& call) { return ArrayConcat(std::span(call.argv, call.argc)); }

VXArray* Impl_array_union(const BuiltinCall& call) { return ArrayUnion(std::span(call.argv, call.argc)); }

VXArray* Impl_array_intersection(const BuiltinCall& call) {
    return ArrayIntersection(std::span(call.argv, call.argc));
}

VXArray* Impl_array_reverse(VXArray* array, Optional<double> offset, Optional<double> length) {
    return ArrayReversed(array, Range(offset), Range(length));
}

double Impl_array_reverse_ext(VXArray* array, Optional<double> offset, Optional<double> length) {
    return ArrayReverseInPlace(array, Range(offset), Range(length));
}

VXArray* Impl_array_shuffle(VXArray* array, Optional<double> offset, Optional<double> length) {
    return ArrayShuffled(array, Range(offset), Range(length));
}

VXArray* Impl_array_shuffle_ext(VXArray* array, Optional<double> offset, Optional<double> length) {
    // Gives back the very array that was passed, unlike the other in-place built-ins with an _ext
    // name, such as array_reverse_ext, which return a number.
    ArrayShuffleInPlace(array, Range(offset), Range(length));
    return array;
}

// ---- callbacks ----

int32_t Impl_array_find_index(SelfArg self, VXArray* array, ScriptFunctionArg f, Optional<double> offset,
                              Optional<double> length) {
    // The result is a position in the whole array, not one relative to the offset: with offset 2,
    // a match on the element at index 3 returns 3.
    return ArrayFindIndex(array, CallbackOf(self, f), Range(offset), Range(length));
}

bool Impl_array_any(SelfArg self, VXArray* array, ScriptFunctionArg f, Optional<double> offset,
                    Optional<double> length) {
    return ArrayAny(array, CallbackOf(self, f), Range(offset), Range(length));
}

bool Impl_array_all(SelfArg self, VXArray* array, ScriptFunctionArg f, Optional<double> offset,
                    Optional<double> length) {
    return ArrayAll(array, CallbackOf(self, f), Range(offset), Range(length));
}

void Impl_array_foreach(SelfArg self, VXArray* array, ScriptFunctionArg f, Optional<double> offset,
                        Optional<double> length) {
    ArrayForEach(array, CallbackOf(self, f), Range(offset), Range(length));
}

twval Impl_array_reduce(SelfArg self, VXArray* array, ScriptFunctionArg f, Optional<twval> initial,
                        Optional<double> offset, Optional<double> length) {
    // Whether an initial value is present matters as much as the value: without one, ArrayReduce
    // takes the first element of the range as its start and calls the function one time less.
    const std::optional<twval> start = initial.present ? std::optional<twval>(initial.value) : std::nullopt;
    return ArrayReduce(array, CallbackOf(self, f), start, Range(offset), Range(length));
}

VXArray* Impl_array_filter(SelfArg self, VXArray* array, ScriptFunctionArg f, Optional<double> offset,
                           Optional<double> length) {
    return ArrayFilter(array, CallbackOf(self, f), Range(offset), Range(length));
}

double Impl_array_filter_ext(SelfArg self, VXArray* array, ScriptFunctionArg f, Optional<double> offset,
                             Optional<double> length) {
    // Returns how many elements were kept. The array keeps its old length, so a script that wants
    // only the kept elements has to cut it down with that number.
    return ArrayFilterInPlace(array, CallbackOf(self, f), Range(offset), Range(length));
}

VXArray* Impl_array_map(SelfArg self, VXArray* array, ScriptFunctionArg f, Optional<double> offset,
                        Optional<double> length) {
    return ArrayMap(array, CallbackOf(self, f), Range(offset), Range(length));
}

double Impl_array_map_ext(SelfArg self, VXArray* array, ScriptFunctionArg f, Optional<double> offset,
                          Optional<double> length) {
    // Returns the number of callbacks made, which is also the number of elements replaced.
    return ArrayMapInPlace(array, CallbackOf(self, f), Range(offset), Range(length));
}

VXArray* Impl_array_copy_while(SelfArg self, VXArray* array, ScriptFunctionArg f, Optional<double> offset,
                               Optional<double> length) {
    return ArrayCopyWhile(array, CallbackOf(self, f), Range(offset), Range(length));
}

// ---- registration ----

constexpr BuiltinOptions Count(int32_t length) { return BuiltinOptions{.attributes = 0, .length = length}; }

// A built-in that calls script code: it takes its caller's permission to collect (holding its
// this, callee and arguments) before the generated wrapper converts the arguments.
template <NativeFunction Inner>
twval CollectingCall(twval self, twval callee, int32_t argc, twval* argv) {
    // The scope needs its name: an unnamed temporary would end before Inner starts. As a local it
    // lasts until Inner has returned, covering the argument conversion and every callback.
    NativeCallScope call(self, callee, argc, argv);
    return Inner(self, callee, argc, argv);
}

// Builds the converting wrapper, puts CollectingCall around it and registers the outcome as a
// plain function pointer, since both are fixed at compile time. A built-in that runs script
// functions must be registered here; through DefineBuiltin it would lack the NativeCallScope.
template <auto Impl, NameLiteral Name, NameLiteral... ArgumentNames>
void DefineCallingBuiltin(int32_t length) {
    DefineNativeFunction(nullptr, InternAtom(Name.text), &CollectingCall<Builtin<Impl, Name, ArgumentNames...>>,
                         static_cast<uint32_t>(length), Name.text, 0);
}

}  // namespace

// The argument names follow the parameter order of each function, with SelfArg taking no name. The
// count leaves out optional arguments: array_get_index names four but counts 2, and array_create
// names two but counts 1.
void ArrayModuleInit() {
    DefineBuiltin<Impl_array_length, "array_length", "val">(Count(1));
    DefineBuiltin<Impl_array_length, "array_length_1d", "arr">(Count(1));
    // Counts the outer array, so [[1, 2], [3]] gives 2, while array_length_2d with index 1 gives
    // 1.
    DefineBuiltin<Impl_array_length, "array_height_2d", "arr">(Count(1));
    DefineBuiltin<Impl_array_length_2d, "array_length_2d", "arr", "index">(Count(2));
    DefineBuiltin<Impl_array_create, "array_create", "length", "value">(Count(1));
    DefineCallingBuiltin<Impl_array_create_ext, "array_create_ext", "size", "f">(2);
    DefineBuiltin<Impl_array_get, "array_get", "arr", "index">(Count(2));
    DefineBuiltin<Impl_array_set, "array_set", "arr", "index", "value">(Count(3));
    DefineVariadicBuiltin<Impl_array_push, "array_push", 1>(Count(1));
    DefineBuiltin<Impl_array_pop, "array_pop", "arr">(Count(1));
    DefineBuiltin<Impl_array_shift, "array_shift", "arr">(Count(1));
    // The 2 matches the array and index that the function reads before its values; array_push has
    // 1 for its array.
    DefineVariadicBuiltin<Impl_array_insert, "array_insert", 2>(Count(2));
    DefineBuiltin<Impl_array_delete, "array_delete", "arr", "index", "count">(Count(3));
    DefineBuiltin<Impl_array_resize, "array_resize", "arr", "new_length">(Count(2));
    DefineBuiltin<Impl_array_copy, "array_copy", "dest", "dest_index", "src", "src_index", "length">(Count(5));
    DefineBuiltin<Impl_array_equals, "array_equals", "arr1", "arr2">(Count(2));
    // Registered as a calling built-in, unlike its neighbours, because sorting may run a script
    // function.
    DefineCallingBuiltin<Impl_array_sort, "array_sort", "arr", "order">(2);
    DefineBuiltin<Impl_array_first, "array_first", "arr">(Count(1));
    DefineBuiltin<Impl_array_last, "array_last", "arr">(Count(1));

    DefineBuiltin<Impl_array_get_index, "array_get_index", "arr", "value", "offset", "length">(Count(2));
    DefineBuiltin<Impl_array_contains, "array_contains", "arr", "value", "offset", "length">(Count(2));
    DefineBuiltin<Impl_array_contains_ext, "array_contains_ext", "arr", "values", "matchAll", "offset", "length">(
        Count(3));
    DefineBuiltin<Impl_array_unique, "array_unique", "arr", "offset", "length">(Count(1));
    DefineBuiltin<Impl_array_unique_ext, "array_unique_ext", "arr", "offset", "length">(Count(1));
    // These three accept no arguments at all, in which case the span they pass on is empty.
    DefineVariadicBuiltin<Impl_array_concat, "array_concat", 0>(Count(0));
    DefineVariadicBuiltin<Impl_array_union, "array_union", 0>(Count(0));
    DefineVariadicBuiltin<Impl_array_intersection, "array_intersection", 0>(Count(0));
    DefineBuiltin<Impl_array_reverse, "array_reverse", "arr", "offset", "length">(Count(1));
    DefineBuiltin<Impl_array_reverse_ext, "array_reverse_ext", "arr", "offset", "length">(Count(1));
    DefineBuiltin<Impl_array_shuffle, "array_shuffle", "arr", "offset", "length">(Count(1));
    DefineBuiltin<Impl_array_shuffle_ext, "array_shuffle_ext", "arr", "offset", "length">(Count(1));

    // Each built-in from here on takes a script function. The length of 2 stands for the array and
    // the function; the rest is optional.
    DefineCallingBuiltin<Impl_array_find_index, "array_find_index", "arr", "f", "offset", "length">(2);
    DefineCallingBuiltin<Impl_array_any, "array_any", "arr", "f", "offset", "length">(2);
    DefineCallingBuiltin<Impl_array_all, "array_all", "arr", "f", "offset", "length">(2);
    DefineCallingBuiltin<Impl_array_foreach, "array_foreach", "arr", "f", "offset", "length">(2);
    // The initial value comes before the range, so a script that gives an offset has to fill the
    // init position too.
    DefineCallingBuiltin<Impl_array_reduce, "array_reduce", "arr", "f", "init", "offset", "length">(2);
    DefineCallingBuiltin<Impl_array_filter, "array_filter", "arr", "f", "offset", "length">(2);
    DefineCallingBuiltin<Impl_array_filter_ext, "array_filter_ext", "arr", "f", "offset", "length">(2);
    DefineCallingBuiltin<Impl_array_map, "array_map", "arr", "f", "offset", "length">(2);
    DefineCallingBuiltin<Impl_array_map_ext, "array_map_ext", "arr", "f", "offset", "length">(2);
    DefineCallingBuiltin<Impl_array_copy_while, "array_copy_while", "arr", "f", "offset", "length">(2);
}

}  // namespace tw
