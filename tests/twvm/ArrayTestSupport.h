// What the Array built-in's tests share: arrays written as lists, their elements as text, calls of
// Array.prototype's members, native functions from lambdas, and roots that last for one test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Thrown.h"
#include "twvm/Array.h"
#include "twvm/ArrayElements.h"
#include "twvm/Atoms.h"
#include "twvm/Conversions.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

namespace tw::test {

// Marks a hole in the lists that make arrays.
inline const twval kHole = kUnset;

inline twval N(double d) { return BoxDouble(d); }
inline twval S(const char* s) { return BoxCString(s); }

// A bare script array of fill mode 2 holding the values; kHole leaves a hole.
inline twval MakeArray(std::initializer_list<twval> values) {
    VXArray* a = VXArray::Create(static_cast<int64_t>(values.size()), kArrayFillUndefined);
    uint64_t i = 0;
    for (const twval& v : values) {
        if (v == kHole)
            a->DeleteElement(i);
        else
            a->SetElement(i, v);
        i++;
    }
    return BoxLeaf(a);
}

inline std::string List(const twval& array);

// The text of one element as the lists show it: nested arrays in brackets.
inline std::string ElementText(const twval& v) {
    if (v == kUndefined) return "undefined";
    if (ScriptArrayOf(v)) return "[" + List(v) + "]";
    if (ValueIsObjectTag(v)) return "[object]";
    if (ValueIsPtr(v)) return "ptr";
    return JS_ToString(v)->Text();
}

// The elements of a script array (bare or its object) separated by commas; "_" for a hole.
inline std::string List(const twval& array) {
    VXArray* a = ScriptArrayOf(array);
    if (!a) return "<not an array>";
    std::string out;
    for (uint64_t i = 0; i < a->Length(); i++) {
        if (i > 0) out += ',';
        out += a->GetOwnElement(i).absent ? "_" : ElementText(a->Get(i));
    }
    return out;
}

inline VXObjectBase* ArrayPrototype() { return gIntrinsics.arrayPrototype; }
inline VXObjectBase* ArrayConstructor() {
    return ValueToObjectOrNull(CurrentThread().globalObject->GetPropertyByName("Array"));
}

// Calls the named member of the holder with the this value and arguments, as a script call does.
inline twval CallMember(VXObjectBase* holder, const char* name, twval self, std::vector<twval> args = {}) {
    const twval f = holder->GetPropertyByName(name);
    return InvokeFunction(self, f, static_cast<int32_t>(args.size()), args.data());
}
inline twval Method(const char* name, twval self, std::vector<twval> args = {}) {
    return CallMember(ArrayPrototype(), name, self, std::move(args));
}
inline twval Static(const char* name, twval self, std::vector<twval> args = {}) {
    return CallMember(ArrayConstructor(), name, self, std::move(args));
}

// The error's constructor name and message ("TypeError: expected function"), the text of a thrown
// string, or "<no error>".
inline std::string RaisedError(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        if (VXObjectBase* o = ValueToObjectOrNull(e.value)) {
            const twval name = o->OpGetByName("name");
            return std::string(ValueIsString(name) ? ValueCString(name) : "?") + ": " + ThrownText(e.value);
        }
        return ThrownText(e.value);
    }
    return "<no error>";
}

// Native functions from lambdas: (this, argument count, arguments) -> result.
using NativeBody = std::function<twval(twval self, int32_t argc, twval* argv)>;

inline std::deque<NativeBody>& NativeBodies() {
    static std::deque<NativeBody> bodies;
    return bodies;
}

inline twval RunNativeBody(twval self, twval callee, int32_t argc, twval* argv) {
    return NativeBodies()[static_cast<size_t>(ValueToFunction(callee)->functionTag)](self, argc, argv);
}

// A fixture whose values stay rooted until the test ends, so collections inside a test keep them.
class ArrayBuiltinTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (twval& holder : roots_) ReleaseRootedValue(&holder);
        roots_.clear();
    }

    twval Keep(twval v) {
        roots_.emplace_back();
        return *RootValue(&roots_.back(), v);
    }
    twval KeptArray(std::initializer_list<twval> values) { return Keep(MakeArray(values)); }
    VXObjectBase* KeptObject(std::initializer_list<std::pair<const char*, twval>> properties = {}) {
        VXObjectBase* o = NewEmptyObject();
        for (const auto& [name, value] : properties) o->OpSet(InternAtom(name), value);
        Keep(BoxObject(o));
        return o;
    }
    twval Fn(NativeBody body, bool kel = false) {
        NativeBodies().push_back(std::move(body));
        CScriptRef* f = NewNativeFunction(RunNativeBody, 0, false, "callback");
        f->functionTag = static_cast<int32_t>(NativeBodies().size() - 1);
        if (kel) f->flags |= kFunctionKel;  // a Kel function sees its this as passed
        return Keep(BoxObject(f));
    }

private:
    std::deque<twval> roots_;
};

}  // namespace tw::test
