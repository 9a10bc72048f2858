/*
 * Exercises the "@@...@@" global functions that build classes: creating a constructor, linking a
 * superclass, running the instance initialiser, and adding static fields, methods, accessors and
 * private members. The fixture registers them on the current thread's global object; Call looks
 * one up there by name and invokes it with an undefined this. MakeClass supplies fresh classes
 * built from functions whose native code is Record, which leaves its this value in gLastThis, so a
 * test that reads gLastThis resets it before the call. Raised reduces a thrown error to its
 * message for comparison.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/JS_Class.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

using namespace tw;

namespace {

class ClassIntrinsics : public ::testing::Test {
protected:
    // Runs once for the suite. A registration is skipped when the name that serves as its marker
    // is already on the global object, so functions installed elsewhere are not replaced. The
    // static flag additionally keeps the first group from being registered again when the suite is
    // repeated in one process.
    static void SetUpTestSuite() {
        static bool registered = false;
        if (!registered && !CurrentThread().globalObject->HasOwnPropertyByName("@@ClassMethod@@"))
            RegisterClassIntrinsics(CurrentThread().globalObject);
        if (!CurrentThread().globalObject->HasOwnPropertyByName("@@PrivateName@@"))
            RegisterClassMemberIntrinsics(CurrentThread().globalObject);
        registered = true;
    }
};

twval Call(const char* name, std::initializer_list<twval> args) {
    // An initializer_list offers const elements, while native functions such as Record receive a
    // mutable twval pointer, so the arguments are copied into a vector that lives until the call
    // returns.
    std::vector<twval> v(args);
    twval f = CurrentThread().globalObject->GetPropertyByName(name);
    return InvokeFunction(kUndefined, f, static_cast<int32_t>(v.size()), v.data());
}

// The message of what the call raised: an error object's "message", or a thrown string.
std::string Raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const ScriptException& e) {
        twval v = e.value;
        // An error object is swapped for its message first, so the string test below serves both
        // an error object and a directly thrown string.
        if (VXObjectBase* o = ValueToObjectOrNull(v)) v = o->OpGetByName("message");
        return ValueIsString(v) ? ValueCString(v) : "<not a string>";
    }
    return "<no error>";
}

// The this value of the last call of Record.
twval gLastThis = kUndefined;
// Used as constructor code and as initialiser alike, so gLastThis shows on which object either of
// them ran.
twval Record(twval self, twval, int32_t, twval*) {
    gLastThis = self;
    return kUndefined;
}

// A constructible script-like function: a "prototype" object and the ordinary construct routine.
CScriptRef* NewConstructor(const char* name) {
    // NewNativeFunction alone gives a function that cannot be extended, as the "arrow" case
    // further down shows. The "prototype" object and the construct hook added here make it fit to
    // be the source of a class. The function and its prototype object refer to each other, as they
    // do for an ordinary script function.
    CScriptRef* f = NewNativeFunction(Record, 0, false, name);
    VXObjectBase* p = NewEmptyObject();
    f->PutObjectPropertyByAtom(InternAtom("prototype"), p, kAttrHidden);
    p->PutObjectPropertyByAtom(InternAtom("constructor"), f, kAttrHidden);
    f->constructHook = OrdinaryFunctionConstruct;
    return f;
}

twval Obj(VXObjectBase* o) { return BoxObject(o); }
VXObjectBase* AsObject(twval v) { return ValueToObjectOrNull(v); }

// Each call makes new source functions, so two classes share neither constructor nor prototype
// object, and a test may damage one without touching another.
twval MakeClass() {
    return Call("@@ClassConstructorCreate@@",
                {Obj(NewConstructor("C")), Obj(NewNativeFunction(Record, 0, false, "init"))});
}

// c must be an object, as its pointer is used unchecked. The result is null when "prototype" holds
// something other than an object.
VXObjectBase* PrototypeOf(twval c) { return AsObject(AsObject(c)->GetPropertyByName("prototype")); }

TEST_F(ClassIntrinsics, ConstructorCreateLinksPrototypeAndCopies) {
    CScriptRef* f = NewConstructor("C");
    CScriptRef* init = NewNativeFunction(Record, 0, false, "init");
    twval c = Call("@@ClassConstructorCreate@@", {Obj(f), Obj(init)});
    VXObjectBase* co = AsObject(c);
    ASSERT_NE(co, nullptr);
    // The class is a new function object and not f itself. It also gets a new prototype object,
    // whose "constructor" has to lead back to the class; a link left pointing at f would make
    // instances report the wrong constructor.
    EXPECT_NE(co, f);

    VXObjectBase* p = PrototypeOf(c);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, AsObject(f->GetPropertyByName("prototype")));
    EXPECT_EQ(p->GetPropertyByName("constructor"), c);

    twval j = co->GetPropertyByName("[[InitInstVars]]");
    ASSERT_TRUE(ValueIsFunction(j));
    // The initialiser is copied too, so the slot holds a different function object from the one
    // passed in.
    EXPECT_NE(AsObject(j), init);

    EXPECT_EQ(co->GetOwnPropertyRecord(InternAtom("prototype")).attributes, 118);
    EXPECT_EQ(p->GetOwnPropertyRecord(InternAtom("constructor")).attributes, 118);
    EXPECT_EQ(co->GetOwnPropertyRecord(InternAtom("[[InitInstVars]]")).attributes, 119);
}

TEST_F(ClassIntrinsics, ClassConstructorConstructsButCannotBeCalled) {
    twval c = MakeClass();
    // The first argument of @@new@@ is the class to construct; no constructor arguments follow it
    // here.
    twval args[] = {c};
    gLastThis = kUndefined;
    twval instance = InvokeFunction(kUndefined, CurrentThread().globalObject->GetPropertyByName("@@new@@"), 1, args);
    VXObjectBase* o = AsObject(instance);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(AsObject(o->prototype), PrototypeOf(c));
    EXPECT_EQ(gLastThis, instance);  // the constructor's code ran on the new instance

    // Record would accept a plain call, so the error has to come from the class constructor that
    // wraps it. Only the call route is barred; the construct route worked just above.
    EXPECT_EQ(Raised([&] { InvokeFunction(kUndefined, c, 0, nullptr); }),
              "class constructor cannot be invoked without 'new'");
}

TEST_F(ClassIntrinsics, ConstructorCreateNeedsFunctions) {
    twval f = Obj(NewConstructor("C"));
    EXPECT_EQ(Raised([&] { Call("@@ClassConstructorCreate@@", {BoxInt32(1), f}); }), "expected function");
    // With a single argument the initialiser is missing, and that is refused with the same message
    // as a first argument that is not a function.
    EXPECT_EQ(Raised([&] { Call("@@ClassConstructorCreate@@", {f}); }), "expected function");
}

TEST_F(ClassIntrinsics, ExtendsLinksBothChains) {
    twval c = MakeClass();
    twval s = MakeClass();
    // Two links are made. The constructor inherits from the super constructor, which makes static
    // members reachable, and the prototype object inherits from the super prototype, which makes
    // instance methods reachable.
    EXPECT_EQ(Call("@@ClassExtends@@", {c, s}), kUndefined);
    EXPECT_EQ(AsObject(c)->prototype, s);
    EXPECT_EQ(AsObject(PrototypeOf(c)->prototype), PrototypeOf(s));
}

TEST_F(ClassIntrinsics, ExtendsRefusesWhatCannotBeConstructed) {
    // The "arrow" entry is callable but was never given a construct hook, so being a function is
    // not enough to be extended. A null superclass is refused like the other values.
    const twval notConstructors[] = {
        Obj(NewEmptyObject()), Obj(NewNativeFunction(Record, 0, false, "arrow")), kNull, kUndefined, BoxInt32(3),
    };
    for (twval s : notConstructors)
        EXPECT_EQ(Raised([&] {
                      Call("@@ClassExtends@@", {MakeClass(), s});
                  }),
                  "cannot extend an object that is not constructable");
    // The class being extended is checked as well, and fails with a different message from an
    // unsuitable superclass.
    EXPECT_EQ(Raised([&] { Call("@@ClassExtends@@", {kNull, MakeClass()}); }), "expected object");
}

TEST_F(ClassIntrinsics, ExtendsNeedsBothPrototypeObjects) {
    // C is linked to S first, so a C without its own "prototype" would find S's: give it a non-object.
    twval c = MakeClass();
    AsObject(c)->PutOwnProperty(InternAtom("prototype"), kNull, kAttrHidden);
    EXPECT_EQ(Raised([&] { Call("@@ClassExtends@@", {c, MakeClass()}); }), "missing 'prototype' field on class");

    twval s = MakeClass();
    // The subclass in this call keeps a valid prototype, so the error can only concern the
    // superclass, and its message says so.
    AsObject(s)->PutOwnProperty(InternAtom("prototype"), BoxInt32(4), kAttrHidden);
    EXPECT_EQ(Raised([&] { Call("@@ClassExtends@@", {MakeClass(), s}); }), "missing 'prototype' field on super class");
}

TEST_F(ClassIntrinsics, InitVarsRunsTheInitialiserOnTheInstance) {
    twval c = MakeClass();
    VXObjectBase* instance = NewEmptyObject();
    // The instance is assembled by hand and not through @@new@@, so the constructor's code does
    // not run and gLastThis can be set only by the initialiser. The prototype link is what lets
    // the class be found from the instance, through the inherited "constructor".
    instance->SetPrototypeRaw(Obj(PrototypeOf(c)));
    gLastThis = kUndefined;
    EXPECT_EQ(Call("@@ClassInitVars@@", {Obj(instance)}), kUndefined);
    EXPECT_EQ(gLastThis, Obj(instance));
}

TEST_F(ClassIntrinsics, InitVarsErrors) {
    EXPECT_EQ(Raised([&] { Call("@@ClassInitVars@@", {BoxInt32(1)}); }), "expected object");
    // A bare object offers no "constructor", neither its own nor an inherited one, so the search
    // for the class already fails.
    EXPECT_EQ(Raised([&] { Call("@@ClassInitVars@@", {Obj(NewBareObject())}); }),
              "instance does not have a constructor");

    // Here a constructor is found but it has no initialiser, so the failure comes one step later,
    // when the missing function is to be called.
    VXObjectBase* withoutInit = NewBareObject();
    withoutInit->SetObjectPropertyByName("constructor", NewEmptyObject());
    EXPECT_EQ(Raised([&] { Call("@@ClassInitVars@@", {Obj(withoutInit)}); }), "Invalid call target");
}

TEST_F(ClassIntrinsics, StaticField) {
    twval c = MakeClass();
    EXPECT_EQ(Call("@@ClassStaticField@@", {c, BoxCString("count"), BoxInt32(1)}), kUndefined);
    // Defining the same field again replaces the value and raises nothing: "count" goes from 1 to
    // 2.
    EXPECT_EQ(Call("@@ClassStaticField@@", {c, BoxCString("count"), BoxInt32(2)}), kUndefined);
    PropertyDescriptor d = AsObject(c)->GetOwnPropertyRecord(InternAtom("count"));
    EXPECT_EQ(d.value, BoxInt32(2));
    EXPECT_EQ(d.attributes, 119);

    // A static field is stored on the constructor itself, where this name would collide with the
    // link to the class's prototype object.
    EXPECT_EQ(Raised([&] {
                  Call("@@ClassStaticField@@", {c, BoxCString("prototype"), BoxInt32(1)});
              }),
              "class cannot have a static property named 'prototype'");
    EXPECT_EQ(Raised([&] { Call("@@ClassStaticField@@", {kUndefined, BoxCString("x"), kTrue}); }), "expected object");
}

TEST_F(ClassIntrinsics, MethodsAreNamedUnconstructibleCopies) {
    struct Case {
        const char* intrinsic;
        bool isStatic;
        const char* expectedName;
    };
    const Case cases[] = {
        {"@@ClassMethod@@", false, "m"},           {"@@ClassMethod@@", true, "m"},
        {"@@ClassGetterMethod@@", false, "get m"}, {"@@ClassGetterMethod@@", true, "get m"},
        {"@@ClassSetterMethod@@", false, "set m"}, {"@@ClassSetterMethod@@", true, "set m"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.intrinsic) + (k.isStatic ? " static" : ""));
        twval c = MakeClass();
        CScriptRef* f = NewConstructor("original");
        EXPECT_EQ(Call(k.intrinsic, {c, BoxBool(k.isStatic), BoxCString("m"), Obj(f)}), kUndefined);

        // A static member belongs on the class and any other on its prototype object. Both are
        // examined, so a member that landed on the wrong one, or on both, is noticed.
        VXObjectBase* target = k.isStatic ? AsObject(c) : PrototypeOf(c);
        VXObjectBase* other = k.isStatic ? PrototypeOf(c) : AsObject(c);
        EXPECT_FALSE(other->HasOwnPropertyByName("m"));
        PropertyDescriptor d = target->GetOwnPropertyRecord(InternAtom("m"));
        CScriptRef* m = nullptr;
        // Getters and setters are stored as one VXAccessor value. A case defines just one half on
        // a fresh class, so whichever half is set is the function to examine.
        if (auto* accessor = ValueAs<VXAccessor>(d.value)) {
            EXPECT_FALSE(d.Enumerable());
            EXPECT_TRUE(d.Configurable());
            m = accessor->Getter() ? accessor->Getter() : accessor->Setter();
        } else {
            EXPECT_EQ(d.attributes, 118);
            m = ValueToFunction(d.value);
        }
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m, f);
        EXPECT_STREQ(ValueCString(m->GetPropertyByName("name")), k.expectedName);
        // NewConstructor gave f both a construct hook and a "prototype", so their absence here
        // shows that the method copy was stripped of them.
        EXPECT_EQ(m->constructHook, nullptr);
        EXPECT_FALSE(m->HasOwnPropertyByName("prototype"));
        EXPECT_STREQ(ValueCString(f->GetPropertyByName("name")), "original");  // the source is untouched
    }
}

TEST_F(ClassIntrinsics, GetterThenSetterMakeOneAccessor) {
    twval c = MakeClass();
    // Both calls use the same key on the same prototype object. The second has to add its half to
    // the accessor the first one made; a fresh accessor would lose the getter.
    Call("@@ClassGetterMethod@@", {c, kFalse, BoxCString("v"), Obj(NewConstructor("g"))});
    Call("@@ClassSetterMethod@@", {c, kFalse, BoxCString("v"), Obj(NewConstructor("s"))});
    auto* accessor = ValueAs<VXAccessor>(PrototypeOf(c)->GetOwnPropertyRecord(InternAtom("v")).value);
    ASSERT_NE(accessor, nullptr);
    ASSERT_NE(accessor->Getter(), nullptr);
    ASSERT_NE(accessor->Setter(), nullptr);
    EXPECT_STREQ(ValueCString(accessor->Getter()->GetPropertyByName("name")), "get v");
    EXPECT_STREQ(ValueCString(accessor->Setter()->GetPropertyByName("name")), "set v");
}

TEST_F(ClassIntrinsics, PrototypeKeyOnlyRefusedForStaticMembers) {
    for (const char* intrinsic : {"@@ClassMethod@@", "@@ClassGetterMethod@@", "@@ClassSetterMethod@@"}) {
        SCOPED_TRACE(intrinsic);
        twval c = MakeClass();
        twval f = Obj(NewConstructor("f"));
        EXPECT_EQ(Raised([&] {
                      Call(intrinsic, {c, kTrue, BoxCString("prototype"), f});
                  }),
                  "class cannot have a static property named 'prototype'");
        // A non-static member goes to the prototype object, where "prototype" is a key like any
        // other, so the same function and key that were just refused are accepted.
        EXPECT_EQ(Raised([&] { Call(intrinsic, {c, kFalse, BoxCString("prototype"), f}); }), "<no error>");
        EXPECT_TRUE(PrototypeOf(c)->HasOwnPropertyByName("prototype"));
    }
}

TEST_F(ClassIntrinsics, MemberErrors) {
    twval c = MakeClass();
    twval f = Obj(NewConstructor("f"));
    EXPECT_EQ(Raised([&] { Call("@@ClassMethod@@", {kNull, kFalse, BoxCString("m"), f}); }), "expected object");
    EXPECT_EQ(Raised([&] { Call("@@ClassMethod@@", {c, kFalse, BoxCString("m"), BoxInt32(1)}); }), "expected function");
    // Without its "prototype" the class has no object to receive instance methods. This check
    // stands last because c is of no use for the others afterwards.
    AsObject(c)->DeleteOwnPropertyByAtom(InternAtom("prototype"));
    EXPECT_EQ(Raised([&] { Call("@@ClassMethod@@", {c, kFalse, BoxCString("m"), f}); }), "expected object");
}

TEST_F(ClassIntrinsics, GeneratorMethodKeepsConstruction) {
    twval c = MakeClass();
    CScriptRef* g = NewConstructor("g");
    // The flag is set before the call because the intrinsic works from the function it is handed.
    // A generator method keeps the construct hook and "prototype" that an ordinary method loses,
    // though it is still a copy.
    g->flags |= kFunctionGenerator;
    Call("@@ClassMethod@@", {c, kFalse, BoxCString("gen"), Obj(g)});
    CScriptRef* m = ValueToFunction(PrototypeOf(c)->GetPropertyByName("gen"));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->constructHook, nullptr);
    EXPECT_TRUE(m->HasOwnPropertyByName("prototype"));
}

TEST_F(ClassIntrinsics, SymbolAndNumberKeysName) {
    struct Case {
        twval key;
        const char* intrinsic;
        const char* expectedName;
    };
    // A symbol's description appears in brackets, giving "[it]". A symbol without a description
    // contributes an empty string, so the setter's name is "set " with its trailing space. The
    // number 42 is used as its decimal text after the "get " prefix.
    const Case cases[] = {
        {BoxSymbol(NewSymbolAtom(), "it"), "@@ClassMethod@@", "[it]"},
        {BoxSymbol(NewSymbolAtom(), nullptr), "@@ClassSetterMethod@@", "set "},
        {BoxInt32(42), "@@ClassGetterMethod@@", "get 42"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expectedName);
        twval c = MakeClass();
        Call(k.intrinsic, {c, kTrue, k.key, Obj(NewConstructor("f"))});
        // The key is turned into an atom because a symbol cannot be looked up by its text.
        PropertyDescriptor d = AsObject(c)->GetOwnPropertyRecord(ValueToAtom(k.key));
        // This finds the function of the plain method case. For the getter and setter cases the
        // next statement takes it from the half of the accessor that is set.
        CScriptRef* m = ValueToFunction(d.value);
        if (auto* accessor = ValueAs<VXAccessor>(d.value)) m = accessor->Getter() ? accessor->Getter() : accessor->Setter();
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(ValueCString(m->GetPropertyByName("name")), k.expectedName);
    }
}

// An object whose internal methods count their calls, as a proxy's traps would see them.
int gTrapCalls = 0;
// Starts from the ordinary table and wraps five entries. Each wrapper raises the counter and then
// forwards to the ordinary routine, so the object behaves as usual and the count alone reveals the
// call. Entries not wrapped here, such as the one that lists keys, are not counted.
ObjectOps CountingOps() {
    ObjectOps ops = kOrdinaryObjectOps;
    ops.get = [](VXObjectBase* o, uint32_t atom, twval receiver, PropertySlotCache* cache) {
        gTrapCalls++;
        return kOrdinaryObjectOps.get(o, atom, receiver, cache);
    };
    ops.set = [](VXObjectBase* o, twval v, uint32_t atom, VXObjectBase* receiver, PropertySlotCache* cache) {
        gTrapCalls++;
        return kOrdinaryObjectOps.set(o, v, atom, receiver, cache);
    };
    ops.getOwnProperty = [](PropertyDescriptor* out, VXObjectBase* o, uint32_t atom, PropertySlotCache* cache) {
        gTrapCalls++;
        return kOrdinaryObjectOps.getOwnProperty(out, o, atom, cache);
    };
    ops.defineOwnProperty = [](VXObjectBase* o, uint32_t atom, const PropertyDescriptor& desc) {
        gTrapCalls++;
        return kOrdinaryObjectOps.defineOwnProperty(o, atom, desc);
    };
    ops.hasProperty = [](VXObjectBase* o, uint32_t atom) {
        gTrapCalls++;
        return kOrdinaryObjectOps.hasProperty(o, atom);
    };
    return ops;
}

TEST_F(ClassIntrinsics, PrivateMembersBypassInternalMethodsAndKeyWalks) {
    // The object is created from the table's address, so static storage keeps the table alive for
    // as long as the object may use it.
    static const ObjectOps kCounting = CountingOps();
    VXObjectBase* o = VXObjectBase::Create(&kCounting);
    // Private members can still be added after this, unlike ordinary properties, so the define
    // below has to succeed.
    o->OpPreventExtensions();
    twval name = Call("@@PrivateName@@", {BoxCString("x")});
    // Reset after the setup, so the count covers just the four private operations that follow.
    gTrapCalls = 0;
    Call("@@PrivateDefine@@", {Obj(o), name, BoxInt32(1)});
    Call("@@PrivateSet@@", {Obj(o), name, BoxInt32(2)});
    EXPECT_EQ(Call("@@PrivateGet@@", {Obj(o), name}), BoxInt32(2));
    EXPECT_EQ(Call("@@PrivateHas@@", {Obj(o), name}), kTrue);
    EXPECT_EQ(gTrapCalls, 0);
    std::vector<twval> keys;
    o->OpOwnPropertyKeys(keys);
    // The object has no ordinary properties, so any entry here would be the private member leaking
    // into the key list.
    EXPECT_TRUE(keys.empty());

    // Each name is its own: one made from the same text reaches nothing, nor does the text.
    twval again = Call("@@PrivateName@@", {BoxCString("x")});
    EXPECT_NE(again, name);
    EXPECT_EQ(Call("@@PrivateHas@@", {Obj(o), again}), kFalse);
    EXPECT_FALSE(o->HasOwnPropertyByName("[[#x]]"));
    EXPECT_FALSE(o->HasOwnPropertyByName("#x"));
}

TEST_F(ClassIntrinsics, PrivateMemberErrors) {
    twval name = Call("@@PrivateName@@", {BoxCString("p")});
    twval holder = Obj(NewEmptyObject());
    // From here on holder has the private member and stranger does not; the rows below depend on
    // that difference.
    Call("@@PrivateDefine@@", {holder, name, kTrue});
    twval stranger = Obj(NewEmptyObject());
    struct Case {
        const char* intrinsic;
        std::vector<twval> args;
        const char* message;
    };
    // Reading from the number 5 gives the same message as reading from an object without the
    // member, whereas the membership test has its own message for a non-object. The define row
    // fails because holder already received the member above.
    const Case cases[] = {
        {"@@PrivateGet@@", {stranger, name}, "Cannot read private member #p from an object whose class did not declare it"},
        {"@@PrivateSet@@", {stranger, name, kTrue}, "Cannot write private member #p to an object whose class did not declare it"},
        {"@@PrivateGet@@", {BoxInt32(5), name}, "Cannot read private member #p from an object whose class did not declare it"},
        {"@@PrivateDefine@@", {holder, name, kTrue}, "Cannot initialize #p twice on the same object"},
        {"@@PrivateHas@@", {kNull, name}, "Cannot use 'in' operator to search for a private member in a non-object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The arguments are copied because the case is const and the call needs a mutable pointer.
        // The function is invoked directly since Call accepts only an initializer_list.
        std::vector<twval> args = c.args;
        twval f = CurrentThread().globalObject->GetPropertyByName(c.intrinsic);
        EXPECT_EQ(Raised([&] { InvokeFunction(kUndefined, f, static_cast<int32_t>(args.size()), args.data()); }),
                  c.message);
    }
}

}  // namespace

