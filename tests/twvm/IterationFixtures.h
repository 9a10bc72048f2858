// Iterables built in C++ for the iteration tests: an iterator whose "next" hands out a given list of
// results in turn (then { done: true }), and helpers to read what the intrinsics give back.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Function.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw::test {

inline twval GlobalValue(const char* name) { return CurrentThread().globalObject->GetPropertyByName(name); }

inline twval CallGlobal(const char* name, std::initializer_list<twval> args) {
    std::vector<twval> v(args);
    return InvokeFunction(kUndefined, GlobalValue(name), static_cast<int32_t>(v.size()), v.data());
}

inline twval Str(const char* s) { return BoxCString(s); }

inline std::string Text(const twval& v) { return ValueIsString(v) ? ValueCString(v) : "<not a string>"; }

// { done: false, value }
inline twval Yield(twval value) { return CreateIterResultObject(value, false); }

// The iterator of a ScriptedIterable: "next" returns results[position++] (or { done: true, value:
// undefined } after the last) and records the number of arguments it got in "argc"; "calls" counts
// the calls of "return" when one is installed.
struct ScriptedIterable {
    VXObjectBase* iterable;
    VXObjectBase* iterator;

    int32_t Position() const { return ValueInt32(iterator->GetPropertyByName("position")); }
    int32_t LastArgumentCount() const { return ValueInt32(iterator->GetPropertyByName("argc")); }
    int32_t ReturnCalls() const {
        twval calls = iterator->GetPropertyByName("calls");
        return ValueIsInt32(calls) ? ValueInt32(calls) : 0;
    }
    // Installs a "return" that counts its calls and then returns `result`, or throws it when `throws`.
    void SetReturn(twval result, bool throws = false) {
        iterator->SetPropertyByName("returnResult", result);
        iterator->SetPropertyByName("returnThrows", BoxBool(throws));
        iterator->SetObjectPropertyByName("return", NewNativeFunction(Return, 0, false, "return"));
    }

    static twval Next(twval self, twval, int32_t argc, twval*) {
        VXObjectBase* it = ValueToObjectOrNull(self);
        VXArray* results = ValueAs<VXArray>(it->GetPropertyByName("results"));
        int32_t position = ValueInt32(it->GetPropertyByName("position"));
        it->SetPropertyByName("position", BoxInt32(position + 1));
        it->SetPropertyByName("argc", BoxInt32(argc));
        if (static_cast<uint64_t>(position) < results->Length()) return results->Get(static_cast<uint64_t>(position));
        return CreateIterResultObject(kUndefined, true);
    }
    static twval Return(twval self, twval, int32_t, twval*) {
        VXObjectBase* it = ValueToObjectOrNull(self);
        twval calls = it->GetPropertyByName("calls");
        it->SetPropertyByName("calls", BoxInt32((ValueIsInt32(calls) ? ValueInt32(calls) : 0) + 1));
        twval result = it->GetPropertyByName("returnResult");
        if (it->GetPropertyByName("returnThrows") == kTrue) ThrowScriptValue(result);
        return result;
    }
    static twval GetIterator(twval self, twval, int32_t, twval*) {
        return ValueToObjectOrNull(self)->GetPropertyByName("iterator");
    }
};

inline ScriptedIterable MakeIterable(std::vector<twval> results) {
    VXObjectBase* iterator = OrdinaryObjectCreate();
    iterator->SetPropertyByName("results", BoxLeaf(NewArrayFromValues(results, kArrayFillUndefined)));
    iterator->SetPropertyByName("position", BoxInt32(0));
    iterator->SetPropertyByName("argc", BoxInt32(-1));
    iterator->SetObjectPropertyByName("next", NewNativeFunction(ScriptedIterable::Next, 0, false, "next"));
    VXObjectBase* iterable = OrdinaryObjectCreate();
    iterable->SetObjectPropertyByName("iterator", iterator);
    iterable->SetObjectPropertyByAtom(gSymbols.iterator,
                                      NewNativeFunction(ScriptedIterable::GetIterator, 0, false, ""));
    return ScriptedIterable{iterable, iterator};
}

// An iterable of the values themselves.
inline ScriptedIterable MakeValues(std::initializer_list<twval> values) {
    std::vector<twval> results;
    for (twval v : values) results.push_back(Yield(v));
    return MakeIterable(std::move(results));
}

}  // namespace tw::test
