// The generator runtime, driven the way compiled generator bodies drive it: bytecode bodies that
// read the yield index and jump to their resume point, and native bodies that record what the
// runtime hands them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Assembler.h"
#include "Thrown.h"
#include "twvm/Accessor.h"
#include "twvm/Atoms.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/JS_Generator.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/PromiseOps.h"
#include "twvm/Property.h"
#include "twvm/Registration.h"
#include "twvm/Shape.h"
#include "twvm/ThreadContext.h"
#include "twvm/VMInstructions.h"

using namespace tw;
using tw::test::Assembler;
using tw::test::Raised;

namespace {

// Shorthands shared by the whole file. The global object is fetched from the current thread on
// each use, so nothing here is cached between tests.
VXObjectBase* Global() { return CurrentThread().globalObject; }
twval GlobalValue(const char* name) { return Global()->GetPropertyByName(name); }
twval Str(const char* s) { return BoxCString(s); }
// Gives null for a value that is not an object. Helpers such as Closure dereference the result at
// once, so they may be used just where the value is known to be an object.
VXObjectBase* Obj(const twval& v) { return ValueToObjectOrNull(v); }

// The function comes first here and the receiver second, the reverse of InvokeFunction. The
// arguments are taken by value, so the array behind argv belongs to this call and lives until it
// returns.
twval Call(const twval& f, const twval& self, std::vector<twval> args) {
    return InvokeFunction(self, f, static_cast<int32_t>(args.size()), args.data());
}
// Looks the intrinsic up on the global object by name, as any other global, and calls it with an
// undefined receiver. For the generator intrinsics the first argument is the closure object of the
// body.
twval Intrinsic(const char* name, std::vector<twval> args) { return Call(GlobalValue(name), kUndefined, args); }

// The kind of error the call raised: its prototype among the error prototypes, or -1.
int32_t RaisedKind(const std::function<void()>& f) {
    // An error made by the runtime is recognised by the identity of its direct prototype. A call
    // that raises nothing, a thrown value that is not an object and an object with some other
    // prototype all end in -1, so a test that expects a kind also proves that something was
    // raised.
    try {
        f();
    } catch (const ScriptException& e) {
        VXObjectBase* o = Obj(e.value);
        for (int32_t kind = 0; o && kind < kErrorKindCount; kind++)
            if (o->prototype == BoxObject(gIntrinsics.errorPrototypes[kind])) return kind;
    }
    return -1;
}

// What the interpreter's MakeClosure makes: a copy of the function whose closure object is `env`.
twval WithClosure(CScriptRef* f, VXObjectBase* env) {
    // The function is passed twice because DoMakeClosure takes two function operands before the
    // closure object. The original keeps its own state, which lets a test compare it with the
    // copy.
    return DoMakeClosure(BoxObject(f), BoxObject(f), BoxObject(env));
}

// Goes through the function stored on the generator, not the one the test called: the generator's
// copy has its own closure object, and that one carries the "%generator%" link the intrinsics
// follow.
twval Closure(const twval& g) { return Obj(Obj(g)->GetPropertyByName("%func%"))->GetPropertyByAtom(gAtomClosure); }
// Null when the property does not hold an object. StateValue dereferences it directly, so a test
// that has damaged the link must not use StateValue afterwards.
VXObjectBase* State(const twval& g) { return Obj(Obj(g)->GetPropertyByName("%generatorState%")); }
twval StateValue(const twval& g, const char* name) { return State(g)->GetPropertyByName(name); }

// Next, Throw and Return resume the generator directly and give the raw step, a value and a done
// flag. This leaves out the iterator result objects that the script-visible members build, so
// these tests do not depend on the iterator built-ins. Next hands on however many arguments the
// caller gives; the other two send exactly one.
GeneratorStep Next(const twval& g, std::vector<twval> args = {}) {
    return ResumeGenerator(g, GeneratorResume::kNext, static_cast<int32_t>(args.size()), args.data());
}
GeneratorStep Throw(const twval& g, twval v) { return ResumeGenerator(g, GeneratorResume::kThrow, 1, &v); }
GeneratorStep Return(const twval& g, twval v) { return ResumeGenerator(g, GeneratorResume::kReturn, 1, &v); }

// ---- a bytecode body in the shape compiled generators have ----
//
// The body reads the yield index and switches on it:
//   0 (the run when the generator is made): x = argument 0, then stop at 1;
//   1: yield x, resume at 2;
//   2: x = x + argument 0 (next's argument), yield x, resume at 3;
//   3: complete, return "end";
//   anything outside the table: return "lost".
// x lives in the closure object, as compiled code keeps its variables there.
CScriptRef* CounterBody() {
    // The switch table needs offsets that are known after the code behind it has been emitted, so
    // the body is assembled twice. The table is zero in the first pass and takes the same room in
    // both, hence the offsets recorded in the first pass are right in the second.
    uint16_t cases[4] = {};
    for (int pass = 0;; pass++) {  // the first pass finds where the cases start
        Assembler a(12);
        // The intrinsics are put in the constant table as function values, so the body calls them
        // without a lookup by name at run time.
        uint16_t getIndex = a.Const(GlobalValue("@@GeneratorGetYieldIndex@@"));
        uint16_t yield = a.Const(GlobalValue("@@GeneratorYield@@"));
        uint16_t complete = a.Const(GlobalValue("@@GeneratorComplete@@"));
        // Register 3 holds the closure object for the rest of the body. It is the first argument
        // of each intrinsic call and the object that x is read from and written to.
        a.Abc(kOpLoadClosure, 3);
        a.StageArgs({3}).CallConst(4, 0, getIndex);
        // Each case offset takes 16 bits, two to a word, with the lower case number in the low
        // half: cases 0 and 1 share the first word, 2 and 3 the second. An index outside 0 to 3
        // does not jump and runs on into the code that returns "lost".
        a.Aw(kOpSwitch, 4, 4).Word(cases[0] | uint32_t(cases[1]) << 16).Word(cases[2] | uint32_t(cases[3]) << 16);
        a.LoadConst(5, Str("lost")).Return(5);

        cases[0] = a.Here();
        // The argument of the creating call has to be stored now: a later resume brings its own
        // argument 0, and registers do not carry over from one run to the next.
        a.Aw(kOpLoadArg, 5, 0).Prop(kOpSetProp, 5, 3, "x");
        // The staged arguments are the closure, the value to yield and the next index. Yield
        // stores the index and gives the value back, and the body returns it, so a yield is an
        // ordinary return with the index changed beforehand.
        a.LoadConst(6, kUndefined).LoadConst(7, BoxInt32(1)).StageArgs({3, 6, 7}).CallConst(8, 0, yield).Return(8);

        cases[1] = a.Here();
        a.Prop(kOpGetProp, 6, 3, "x").LoadConst(7, BoxInt32(2));
        a.StageArgs({3, 6, 7}).CallConst(8, 0, yield).Return(8);

        cases[2] = a.Here();
        // Read x, add the argument sent by next, store the sum back. With x = 10 and next(5) the
        // closure then holds 15, and the same register is yielded.
        a.Prop(kOpGetProp, 6, 3, "x").Aw(kOpLoadArg, 5, 0).Abc(kOpAdd, 6, 6, 5).Prop(kOpSetProp, 6, 3, "x");
        a.LoadConst(7, BoxInt32(3)).StageArgs({3, 6, 7}).CallConst(8, 0, yield).Return(8);

        cases[3] = a.Here();
        // Complete sets the flag in the state record; the return value "end" then becomes the last
        // step's value. No new index is stored here, so the index stays 3.
        a.StageArgs({3}).CallConst(8, 0, complete).LoadConst(5, Str("end")).Return(5);
        // The code of the first pass is dropped, since its switch table still holds zeros. The
        // function is made without a closure object; a caller that wants to run it goes through
        // WithClosure.
        if (pass == 1) return NewScriptFunction("counter", nullptr, 1, a.Build("counter"), kFunctionGenerator, 0);
    }
}

// The counter generator function with a closure object of its own.
twval CounterFunction() { return WithClosure(CounterBody(), NewEmptyObject()); }

// ---- a native body that records each run ----

struct Run {
    twval self;
    int32_t argc;
    twval arg0;
    twval throwSet, throwValue, returnSet, returnValue;
};
// A global, because a native body receives just the receiver, the callee, the argument count and
// the arguments, and so has no other place to leave its notes. Whoever counts runs must clear it
// first.
std::vector<Run> gRuns;

// Yields index × 10 at indices 0 to 2 and completes at 3, recording what every run saw.
twval RecordingBody(twval self, twval callee, int32_t argc, twval* argv) {
    // A native body has no closure register, so it reaches its closure through the callee, which
    // is the generator's own copy of the function.
    twval k = Obj(callee)->GetPropertyByAtom(gAtomClosure);
    // Recorded before the index is read or changed, so the entry shows the state exactly as the
    // resume left it. A missing first argument is noted as kUnset, which keeps it apart from an
    // undefined that was really passed.
    gRuns.push_back(Run{self, argc, argc ? argv[0] : kUnset, Intrinsic("@@GeneratorIsThrowSet@@", {k}),
                        Intrinsic("@@GeneratorGetThrowValue@@", {k}), Intrinsic("@@GeneratorIsReturnSet@@", {k}),
                        Intrinsic("@@GeneratorGetReturnValue@@", {k})});
    int32_t index = ValueInt32(Intrinsic("@@GeneratorGetYieldIndex@@", {k}));
    // The index stays at 3 after completion, so a further run comes back through this branch and
    // returns "finished" again.
    if (index >= 3) {
        Intrinsic("@@GeneratorComplete@@", {k});
        return Str("finished");
    }
    // The creating run is at index 0, yields 0 and moves to 1. The first next therefore gives 10,
    // the second 20, and the third finds index 3 and completes. The body ignores the throw and
    // return flags and merely records them.
    return Intrinsic("@@GeneratorYield@@", {k, BoxInt32(index * 10), BoxInt32(index + 1)});
}

CScriptRef* NativeGeneratorBody(NativeFunction body, uint32_t flags = kFunctionGenerator) {
    // The native function is made first and then set up with the generator flag, which makes a
    // call to it produce a generator. Its name and its argument count of 0 are the same in both
    // steps.
    CScriptRef* f = NewNativeFunction(body, 0, false, "body");
    SetupScriptFunction(f, "body", nullptr, 0, flags, 0);
    return f;
}

// The generator comes back already past its creating run, at index 1 and with an empty log, so
// gRuns[0] is the first resume.
twval RecordingGenerator(twval self = kUndefined) {
    gRuns.clear();
    twval g = Call(WithClosure(NativeGeneratorBody(RecordingBody), NewEmptyObject()), self, {});
    gRuns.clear();  // the run at creation is checked on its own
    return g;
}

// Each test starts with no recorded runs, whatever an earlier one left.
class Generator : public ::testing::Test {
protected:
    void SetUp() override { gRuns.clear(); }
};

// ---- the objects the initialisers make ----

TEST(GeneratorInit, GeneratorObjectsAndFunctions) {
    // One row for plain generators and one for async ones. The prefix builds the global names, for
    // example "%AsyncGeneratorPrototype%", so both families are held to the same checks.
    struct Case {
        const char* prefix;  // "" or "Async"
        VXObjectBase* prototype;
        VXObjectBase* generator;
        VXObjectBase* iteratorPrototype;
        NativeFunction callEntry;
        VXObjectBase* constructorPrototype;
    };
    // The rows share the call entry of the constructor function, but differ in the prototype of
    // that function: Function for plain generators and Function.prototype for async ones.
    const Case cases[] = {
        {"", gIntrinsics.generatorPrototype, gIntrinsics.generatorFunctionPrototype, gIntrinsics.iteratorPrototype,
         GeneratorFunctionCall, Obj(GlobalValue("Function"))},
        {"Async", gIntrinsics.asyncGeneratorPrototype, gIntrinsics.asyncGeneratorFunctionPrototype,
         gIntrinsics.asyncIteratorPrototype, GeneratorFunctionCall, gIntrinsics.functionPrototype},
    };
    for (const Case& c : cases) {
        const std::string p = c.prefix;
        SCOPED_TRACE(p + "Generator");
        ASSERT_NE(c.prototype, nullptr);
        ASSERT_NE(c.generator, nullptr);
        EXPECT_EQ(GlobalValue(("%" + p + "GeneratorPrototype%").c_str()), BoxObject(c.prototype));
        EXPECT_EQ(GlobalValue(("%" + p + "Generator%").c_str()), BoxObject(c.generator));
        EXPECT_EQ(Global()->GetOwnPropertyRecord(InternAtom(("%" + p + "Generator%").c_str())).attributes, kAttrHidden);
        // Checked just when the thread has such a prototype; a null entry skips this link and
        // leaves the other checks in force.
        if (c.iteratorPrototype) {
            EXPECT_EQ(c.prototype->prototype, BoxObject(c.iteratorPrototype));
        }
        // The members must be own properties of the generator prototype, not inherited ones, and
        // stay hidden from enumeration.
        for (const char* member : {"next", "throw", "return"}) {
            PropertyDescriptor d = c.prototype->GetOwnPropertyRecord(InternAtom(member));
            EXPECT_EQ(d.attributes, kAttrHidden) << member;
            EXPECT_EQ(Obj(d.value)->GetPropertyByName("length"), BoxInt32(1)) << member;
        }
        PropertyDescriptor tag = c.prototype->GetOwnPropertyRecord(gSymbols.toStringTag);
        EXPECT_STREQ(ValueCString(tag.value), (p + "Generator").c_str());
        EXPECT_EQ(tag.attributes, kAttrConfigurableOnly);
        // The links run in a ring: the prototype's "constructor" is the %Generator% object, whose
        // "prototype" leads back to the generator prototype. The %Generator% object has a
        // "constructor" of its own, the GeneratorFunction, which the last part of the loop checks.
        EXPECT_EQ(c.prototype->GetPropertyByName("constructor"), BoxObject(c.generator));

        EXPECT_EQ(c.generator->prototype, BoxObject(gIntrinsics.functionPrototype));
        PropertyDescriptor proto = c.generator->GetOwnPropertyRecord(InternAtom("prototype"));
        EXPECT_EQ(proto.value, BoxObject(c.prototype));
        EXPECT_EQ(proto.attributes, 116);

        CScriptRef* function = ValueToFunction(c.generator->GetPropertyByName("constructor"));
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(GlobalValue(("%" + p + "GeneratorFunction%").c_str()), BoxObject(function));
        EXPECT_STREQ(ValueCString(function->GetPropertyByName("name")), (p + "GeneratorFunction").c_str());
        EXPECT_EQ(function->GetPropertyByName("length"), BoxInt32(1));
        EXPECT_EQ(function->GetOwnPropertyRecord(InternAtom("prototype")).attributes, kAttrLocked);
        EXPECT_EQ(function->callEntry, c.callEntry);
        EXPECT_EQ(function->prototype, BoxObject(c.constructorPrototype));
    }
    // The construct hooks are the point where the two functions part, so they are compared outside
    // the shared table.
    EXPECT_EQ(ValueToFunction(GlobalValue("%GeneratorFunction%"))->constructHook, GeneratorFunctionConstruct);
    EXPECT_EQ(ValueToFunction(GlobalValue("%AsyncGeneratorFunction%"))->constructHook, AsyncGeneratorFunctionConstruct);
}

// The flags given at creation pick both the call entry and the prototype. The async flag alone
// keeps the normal CallScriptFunction entry and changes just the prototype; with the generator
// flag too, both change.
TEST(GeneratorInit, ScriptFunctionsTakeTheEntriesAndPrototypes) {
    CScriptRef* plain = NewScriptFunction("g", nullptr, 0, nullptr, kFunctionGenerator, 0);
    EXPECT_EQ(plain->callEntry, GeneratorFunctionCall);
    EXPECT_EQ(plain->prototype, BoxObject(gIntrinsics.generatorFunctionPrototype));
    CScriptRef* async = NewScriptFunction("a", nullptr, 0, nullptr, kFunctionGenerator | kFunctionAsync, 0);
    EXPECT_EQ(async->callEntry, AsyncGeneratorFunctionCall);
    EXPECT_EQ(async->prototype, BoxObject(gIntrinsics.asyncGeneratorFunctionPrototype));
    CScriptRef* asyncFunction = NewScriptFunction("f", nullptr, 0, nullptr, kFunctionAsync, 0);
    EXPECT_EQ(asyncFunction->callEntry, CallScriptFunction);
    EXPECT_EQ(asyncFunction->prototype, BoxObject(gIntrinsics.asyncFunctionPrototype));
}

// Generator functions made later take %Generator% as their prototype, so it must outlive every
// script-visible link to it.
TEST(GeneratorInit, GeneratorObjectsOutliveTheirScriptVisibleLinks) {
    // The links are cut for this test only: what they held is kept aside (a root of its own, so
    // the collection cannot take it) and put back, for the tests that run after this one.
    struct Link {
        // One property to cut and restore. The record keeps the attributes as well as the value,
        // so the property comes back exactly as it was.
        VXObjectBase* holder;
        uint32_t atom;
        PropertyDescriptor record;
    };
    std::vector<Link> links;
    for (const char* name : {"%Generator%", "%AsyncGenerator%", "%GeneratorFunction%", "%AsyncGeneratorFunction%"})
        links.push_back({Global(), InternAtom(name), {}});
    links.push_back({gIntrinsics.generatorPrototype, InternAtom("constructor"), {}});
    links.push_back({gIntrinsics.asyncGeneratorPrototype, InternAtom("constructor"), {}});
    // The value is rooted before the property goes, so at no moment is it unreachable. The root
    // protects what the link held; it is the generator function prototypes, reached through the
    // constructors' links, that the test then uses.
    for (Link& link : links) {
        link.record = link.holder->GetOwnPropertyRecord(link.atom);
        GCAddRoot(Obj(link.record.value));
        link.holder->DeleteOwnPropertyByAtom(link.atom);
    }
    // A full collection with the six links gone, before any new generator function asks for its
    // prototype.
    GCCollectFull();
    CScriptRef* plain = NewScriptFunction("g", nullptr, 0, nullptr, kFunctionGenerator, 0);
    CScriptRef* async = NewScriptFunction("a", nullptr, 0, nullptr, kFunctionGenerator | kFunctionAsync, 0);
    // Reading a property of the new function's prototype would fail or give something else if that
    // object had been collected, so this checks more than the pointer.
    EXPECT_EQ(Obj(plain->prototype)->GetPropertyByName("prototype"), BoxObject(gIntrinsics.generatorPrototype));
    EXPECT_EQ(Obj(async->prototype)->GetPropertyByName("prototype"), BoxObject(gIntrinsics.asyncGeneratorPrototype));
    // The reverse order of the cut: the property is back in its holder before its root is
    // released.
    for (const Link& link : links) {
        link.holder->PutOwnProperty(link.atom, link.record.value, link.record.attributes);
        GCReleaseRoot(Obj(link.record.value));
    }
}

TEST(GeneratorInit, AsyncFunctionMakesEmptyObjects) {
    VXObjectBase* prototype = gIntrinsics.asyncFunctionPrototype;
    // The async function prototype is itself a function, with an empty name and length 0, as well
    // as the object async functions inherit from.
    ASSERT_NE(ValueToFunction(BoxObject(prototype)), nullptr);
    EXPECT_STREQ(ValueCString(prototype->GetPropertyByName("name")), "");
    EXPECT_EQ(prototype->GetPropertyByName("length"), BoxInt32(0));
    EXPECT_EQ(prototype->prototype, BoxObject(gIntrinsics.functionPrototype));
    EXPECT_STREQ(ValueCString(prototype->GetPropertyByAtom(gSymbols.toStringTag)), "AsyncFunction");
    // The constructor is not a global; scripts get to it through the "constructor" property of the
    // prototype, as the next lines do.
    EXPECT_FALSE(Global()->HasOwnPropertyByName("AsyncFunction"));

    CScriptRef* asyncFunction = ValueToFunction(prototype->GetPropertyByName("constructor"));
    ASSERT_NE(asyncFunction, nullptr);
    EXPECT_EQ(prototype->GetOwnPropertyRecord(InternAtom("constructor")).attributes, kAttrHidden);
    EXPECT_EQ(asyncFunction->GetOwnPropertyRecord(InternAtom("prototype")).attributes, kAttrLocked);
    EXPECT_EQ(asyncFunction->prototype, GlobalValue("Function"));
    // A plain call with an argument and a construct call without one are run through the same
    // checks: each must give an object with no own properties.
    for (twval made : {Call(BoxObject(asyncFunction), kUndefined, {Str("x")}),
                       asyncFunction->constructHook(BoxObject(asyncFunction), BoxObject(asyncFunction), 0, nullptr)}) {
        VXObjectBase* o = Obj(made);
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->OwnAtoms().empty());
    }
}

// ---- generator objects ----

TEST_F(Generator, ANewGeneratorHasItsStateItsContextAndItsOwnClosure) {
    // CreateGenerator is called directly, so the body is not run and the state record can be
    // checked with its starting values.
    CScriptRef* body = CounterBody();
    VXObjectBase* env = NewEmptyObject();
    env->SetPropertyByName("shared", BoxInt32(4));
    twval callee = WithClosure(body, env);
    VXObjectBase* self = NewEmptyObject();
    VXObjectBase* g = CreateGenerator(BoxObject(body), BoxObject(self), callee);

    EXPECT_EQ(g->prototype, BoxObject(gIntrinsics.generatorPrototype));
    EXPECT_TRUE(g->IsExtensible());
    // The order of the properties matters as well as their presence, because the runtime reads
    // them by slot while the generator keeps the shape it was made with.
    ASSERT_EQ(g->OwnAtoms().size(), 3u);
    EXPECT_STREQ(AtomName(g->OwnAtoms()[0]), "%generatorState%");
    EXPECT_STREQ(AtomName(g->OwnAtoms()[1]), "%generatorContext%");
    EXPECT_STREQ(AtomName(g->OwnAtoms()[2]), "%func%");
    EXPECT_EQ(g->GetPropertyByName("%generatorContext%"), BoxObject(self));

    VXObjectBase* s = Obj(g->GetPropertyByName("%generatorState%"));
    ASSERT_NE(s, nullptr);
    // Listed in the order of creation, and the loop below compares names by position. A field
    // added to the state record has to be added here at the same place.
    const std::vector<std::pair<const char*, twval>> expected = {
        {"%generatorIndex%", BoxInt32(0)}, {"%completed%", kFalse},       {"%activeIterator%", kUndefined},
        {"%returnSet%", kFalse},           {"%returnValue%", kUndefined}, {"%throwSet%", kFalse},
        {"%throwValue%", kUndefined},
    };
    ASSERT_EQ(s->OwnAtoms().size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_STREQ(AtomName(s->OwnAtoms()[i]), expected[i].first);
        EXPECT_EQ(s->GetPropertyByAtom(s->OwnAtoms()[i]), expected[i].second) << expected[i].first;
        EXPECT_EQ(s->GetOwnPropertyRecord(s->OwnAtoms()[i]).attributes, kAttrDefault);
    }

    CScriptRef* copy = ValueToFunction(g->GetPropertyByName("%func%"));
    ASSERT_NE(copy, nullptr);
    // The generator gets a copy of the function that shares the code but has its own closure
    // object. That object starts with the properties of the original closure and gains the
    // "%generator%" link, which the original must not receive, or generators made from one
    // function would overwrite each other's link.
    EXPECT_NE(copy, body);
    EXPECT_EQ(copy->code, body->code);
    VXObjectBase* k = Obj(copy->GetPropertyByAtom(gAtomClosure));
    ASSERT_NE(k, nullptr);
    EXPECT_NE(k, env);
    EXPECT_EQ(k->GetPropertyByName("shared"), BoxInt32(4));
    EXPECT_EQ(k->GetPropertyByName("%generator%"), BoxObject(g));
    EXPECT_FALSE(env->HasOwnPropertyByName("%generator%"));

    EXPECT_EQ(CreateAsyncGenerator(BoxObject(body), kUndefined, callee)->prototype,
              BoxObject(gIntrinsics.asyncGeneratorPrototype));
}

TEST_F(Generator, CallingAGeneratorFunctionRunsTheBodyOnceAtIndexZero) {
    // The creating call has run case 0 of the counter body: x = 10 is in the closure and the index
    // has moved from 0 to 1. The value of that run is not seen by the caller, who gets the
    // generator.
    twval g = Call(CounterFunction(), kUndefined, {BoxInt32(10)});
    ASSERT_NE(Obj(g), nullptr);
    EXPECT_EQ(StateValue(g, "%generatorIndex%"), BoxInt32(1));
    EXPECT_EQ(Obj(Closure(g))->GetPropertyByName("x"), BoxInt32(10));

    // The body runs with the call's this when it is an object, else with the generator.
    twval self = BoxObject(NewEmptyObject());
    Call(WithClosure(NativeGeneratorBody(RecordingBody), NewEmptyObject()), self, {Str("a"), Str("b")});
    ASSERT_EQ(gRuns.size(), 1u);
    EXPECT_EQ(gRuns[0].self, self);
    EXPECT_EQ(gRuns[0].argc, 2);
    EXPECT_STREQ(ValueCString(gRuns[0].arg0), "a");
    // Emptied so that the next call's run is again the first entry.
    gRuns.clear();
    twval plain = Call(WithClosure(NativeGeneratorBody(RecordingBody), NewEmptyObject()), kUndefined, {});
    ASSERT_EQ(gRuns.size(), 1u);
    EXPECT_EQ(gRuns[0].self, plain);
}

TEST_F(Generator, NextResumesTheBodyWithItsArgumentsUntilItCompletes) {
    // Doubles are used throughout so that the sum made by the add instruction can be read back
    // with ValueDouble.
    twval g = Call(CounterFunction(), kUndefined, {BoxDouble(10)});
    GeneratorStep s = Next(g);
    EXPECT_EQ(ValueDouble(s.value), 10.0);
    EXPECT_FALSE(s.done);
    // The first next stopped at index 2 after yielding 10; this one runs case 2 and yields 10 + 5
    // = 15.
    s = Next(g, {BoxDouble(5)});
    EXPECT_EQ(ValueDouble(s.value), 15.0);
    EXPECT_FALSE(s.done);
    // Case 3 sets the completed flag and returns "end". The step that completes still carries the
    // body's return value; the undefined comes with the call after it.
    s = Next(g);
    EXPECT_STREQ(ValueCString(s.value), "end");
    EXPECT_TRUE(s.done);
    EXPECT_EQ(StateValue(g, "%completed%"), kTrue);
    s = Next(g, {BoxDouble(1)});
    EXPECT_EQ(s.value, kUndefined);
    EXPECT_TRUE(s.done);
}

TEST_F(Generator, EachGeneratorHasItsOwnCopyOfTheClosure) {
    // The outer closure starts with an x of its own, so a body that wrote to the shared object
    // instead of its copy would change "outer".
    VXObjectBase* env = NewEmptyObject();
    env->SetPropertyByName("x", Str("outer"));
    twval counter = WithClosure(CounterBody(), env);
    twval a = Call(counter, kUndefined, {BoxDouble(10)});
    twval b = Call(counter, kUndefined, {BoxDouble(100)});
    EXPECT_NE(Closure(a), Closure(b));
    // The two are stepped in turn: a goes 10, then 10 + 1 = 11, and b still starts at its own 100,
    // then 100 + 2 = 102.
    Next(a);
    EXPECT_EQ(ValueDouble(Next(a, {BoxDouble(1)}).value), 11.0);
    EXPECT_EQ(ValueDouble(Next(b).value), 100.0);
    EXPECT_EQ(ValueDouble(Next(b, {BoxDouble(2)}).value), 102.0);
    EXPECT_STREQ(ValueCString(env->GetPropertyByName("x")), "outer");
}

TEST_F(Generator, ACompletedGeneratorAnswersNextAndReturnWithoutItsBody) {
    twval g = RecordingGenerator();
    Next(g);
    Next(g);
    ASSERT_TRUE(Next(g).done);  // the run at index 3
    gRuns.clear();
    GeneratorStep s = Next(g);
    EXPECT_EQ(s.value, kUndefined);
    EXPECT_TRUE(s.done);
    // On a completed generator return hands its argument straight back as the value, whereas next
    // gives undefined.
    s = Return(g, BoxInt32(5));
    EXPECT_EQ(s.value, BoxInt32(5));
    EXPECT_TRUE(s.done);
    EXPECT_TRUE(gRuns.empty());
    // throw still runs it: the body decides what a late throw does.
    s = Throw(g, BoxInt32(9));
    EXPECT_EQ(gRuns.size(), 1u);
    EXPECT_STREQ(ValueCString(s.value), "finished");
}

TEST_F(Generator, ThrowAndReturnSetTheFlagsAndRunTheBodyWithoutArguments) {
    twval g = RecordingGenerator();
    // The creating run left the index at 1, so this run yields 1 × 10 and moves to 2.
    GeneratorStep s = Next(g, {Str("sent")});
    ASSERT_EQ(gRuns.size(), 1u);
    EXPECT_EQ(gRuns[0].argc, 1);
    EXPECT_STREQ(ValueCString(gRuns[0].arg0), "sent");
    EXPECT_EQ(s.value, BoxInt32(10));

    s = Throw(g, Str("boom"));
    // Run at index 2, hence 20: the body takes no notice of the throw flag and goes on as if next
    // had been called. The thrown value reaches it through the state record, and argc is 0 though
    // Throw passes one argument.
    EXPECT_EQ(s.value, BoxInt32(20));
    EXPECT_FALSE(s.done);
    ASSERT_EQ(gRuns.size(), 2u);
    EXPECT_EQ(gRuns[1].argc, 0);
    EXPECT_EQ(gRuns[1].throwSet, kTrue);
    EXPECT_STREQ(ValueCString(gRuns[1].throwValue), "boom");
    EXPECT_EQ(gRuns[1].returnSet, kFalse);

    // The runtime never clears the flags: the next run still sees the throw.
    twval none = kUndefined;
    // A return with no argument at all. The value recorded is undefined, and this third run finds
    // index 3 and completes.
    s = ResumeGenerator(g, GeneratorResume::kReturn, 0, &none);
    ASSERT_EQ(gRuns.size(), 3u);
    EXPECT_EQ(gRuns[2].argc, 0);
    EXPECT_EQ(gRuns[2].throwSet, kTrue);
    EXPECT_EQ(gRuns[2].returnSet, kTrue);
    EXPECT_EQ(gRuns[2].returnValue, kUndefined);
    EXPECT_TRUE(s.done);
    EXPECT_EQ(StateValue(g, "%returnSet%"), kTrue);
    EXPECT_EQ(StateValue(g, "%throwSet%"), kTrue);
}

twval ThrowingBody(twval, twval callee, int32_t, twval*) {
    twval k = Obj(callee)->GetPropertyByAtom(gAtomClosure);
    // The index is stored before the error is raised, so the test can tell whether a failing run
    // undoes its stores.
    Intrinsic("@@GeneratorYield@@", {k, kUndefined, BoxInt32(7)});
    RaiseError("body failed");
}

TEST_F(Generator, WhatTheBodyThrowsLeavesNextAndTheStateKeepsItsStores) {
    // A call runs the body at once, so the error leaves the call itself and no generator is
    // returned.
    EXPECT_EQ(Raised([] { Call(WithClosure(NativeGeneratorBody(ThrowingBody), NewEmptyObject()), kUndefined, {}); }),
              "body failed");
    // Made directly to avoid that first run; the failing body then runs for the first time inside
    // next.
    VXObjectBase* g = CreateGenerator(BoxObject(NativeGeneratorBody(ThrowingBody)), kUndefined,
                                      WithClosure(NativeGeneratorBody(ThrowingBody), NewEmptyObject()));
    EXPECT_EQ(Raised([&] { Next(BoxObject(g)); }), "body failed");
    // The store of 7 made before the error is kept, and the error does not mark the generator as
    // completed.
    EXPECT_EQ(StateValue(BoxObject(g), "%generatorIndex%"), BoxInt32(7));
    EXPECT_EQ(StateValue(BoxObject(g), "%completed%"), kFalse);
}

TEST_F(Generator, MembersRefuseWhatIsNotAGenerator) {
    // The async members are held to the same answers: a receiver that is not a generator raises at
    // the call instead of giving a promise.
    for (VXObjectBase* prototype : {gIntrinsics.generatorPrototype, gIntrinsics.asyncGeneratorPrototype}) {
        for (const char* member : {"next", "throw", "return"}) {
            SCOPED_TRACE(member);
            twval f = prototype->GetPropertyByName(member);
            twval plain = BoxObject(NewEmptyObject());
            // Two kinds of refusal: an object without a state record gives a TypeError, while a
            // receiver that is no object at all gives a plain Error with another message.
            EXPECT_EQ(Raised([&] { Call(f, plain, {}); }), "ES2020 - Generators");
            EXPECT_EQ(RaisedKind([&] { Call(f, plain, {}); }), kTypeError);
            EXPECT_EQ(Raised([&] { Call(f, BoxInt32(3), {}); }), "expected object");
            EXPECT_EQ(RaisedKind([&] { Call(f, BoxInt32(3), {}); }), kError);
            // A state record that is not an object is no generator either.
            Obj(plain)->SetPropertyByName("%generatorState%", BoxInt32(1));
            EXPECT_EQ(Raised([&] { Call(f, plain, {}); }), "ES2020 - Generators");
        }
    }
}

// ---- the intrinsics ----

TEST(GeneratorIntrinsics, StateReadsAndWrites) {
    // The body is never run here; the generator just supplies a closure linked to a state record,
    // and the intrinsics are called the way a body would call them.
    VXObjectBase* g = CreateGenerator(BoxObject(CounterBody()), kUndefined, CounterFunction());
    twval k = Closure(BoxObject(g));
    EXPECT_EQ(Intrinsic("@@GeneratorGetState@@", {k}), g->GetPropertyByName("%generatorState%"));

    // Yield returns its second argument unchanged and stores the third as the index, whatever the
    // index was before.
    EXPECT_STREQ(ValueCString(Intrinsic("@@GeneratorYield@@", {k, Str("v"), BoxInt32(3)})), "v");
    EXPECT_EQ(Intrinsic("@@GeneratorGetYieldIndex@@", {k}), BoxInt32(3));
    // An index left out is not ignored: undefined is stored over the 3.
    EXPECT_STREQ(ValueCString(Intrinsic("@@GeneratorYield@@", {k, Str("w")})), "w");
    EXPECT_EQ(Intrinsic("@@GeneratorGetYieldIndex@@", {k}), kUndefined);
    EXPECT_EQ(Intrinsic("@@GeneratorYield@@", {k}), kUndefined);

    EXPECT_EQ(Intrinsic("@@GeneratorComplete@@", {k}), kUndefined);
    EXPECT_EQ(StateValue(BoxObject(g), "%completed%"), kTrue);

    EXPECT_EQ(Intrinsic("@@GeneratorYieldStarActive@@", {k}), kFalse);
    twval inner = BoxObject(NewEmptyObject());
    EXPECT_EQ(Intrinsic("@@GeneratorYieldStarActivate@@", {k, inner}), kUndefined);
    EXPECT_EQ(Intrinsic("@@GeneratorYieldStarActive@@", {k}), kTrue);
    EXPECT_EQ(StateValue(BoxObject(g), "%activeIterator%"), inner);

    // No intrinsic sets these four, as ResumeGenerator does it in normal use, so the test writes
    // the record itself and checks that each getter reads its own field. The different values 8
    // and 9 would show a mix-up.
    State(BoxObject(g))->SetPropertyByName("%returnSet%", kTrue);
    State(BoxObject(g))->SetPropertyByName("%returnValue%", BoxInt32(8));
    State(BoxObject(g))->SetPropertyByName("%throwSet%", kTrue);
    State(BoxObject(g))->SetPropertyByName("%throwValue%", BoxInt32(9));
    EXPECT_EQ(Intrinsic("@@GeneratorIsReturnSet@@", {k}), kTrue);
    EXPECT_EQ(Intrinsic("@@GeneratorGetReturnValue@@", {k}), BoxInt32(8));
    EXPECT_EQ(Intrinsic("@@GeneratorIsThrowSet@@", {k}), kTrue);
    EXPECT_EQ(Intrinsic("@@GeneratorGetThrowValue@@", {k}), BoxInt32(9));
}

TEST(GeneratorIntrinsics, TheClosureMustLeadToAGeneratorWithAState) {
    // Two ways for the chain to break: stray has no "%generator%" link, and broken has one that
    // leads to an object without a state record.
    VXObjectBase* stray = NewEmptyObject();
    VXObjectBase* broken = NewEmptyObject();
    broken->SetPropertyByName("%generator%", BoxObject(NewEmptyObject()));
    const char* names[] = {
        "@@GeneratorGetState@@",          "@@GeneratorYield@@",        "@@GeneratorComplete@@",
        "@@GeneratorGetYieldIndex@@",     "@@GeneratorYieldStar@@",    "@@GeneratorYieldStarActive@@",
        "@@GeneratorYieldStarActivate@@", "@@GeneratorIsReturnSet@@",  "@@GeneratorGetReturnValue@@",
        "@@GeneratorIsThrowSet@@",        "@@GeneratorGetThrowValue@@"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Each intrinsic must follow the whole chain before doing its work, so all of them give
        // the same plain Error for a closure that is a number, undefined, unlinked or linked to no
        // state.
        for (twval k : {BoxInt32(3), kUndefined, BoxObject(stray), BoxObject(broken)}) {
            EXPECT_EQ(Raised([&] { Intrinsic(name, {k, kUndefined, kUndefined}); }), "expected object");
            EXPECT_EQ(RaisedKind([&] { Intrinsic(name, {k, kUndefined, kUndefined}); }), kError);
        }
    }
}

// An inner iterator whose next counts its calls in "i": it yields 100 and 200, and its third result
// has "done" 1 and "value" 300.
twval InnerNext(twval self, twval, int32_t argc, twval*) {
    VXObjectBase* it = Obj(self);
    // The count is kept on the iterator object, so each iterator starts afresh from 0: calls 1, 2
    // and 3 give 100, 200 and 300.
    int32_t i = ValueInt32(it->GetPropertyByName("i")) + 1;
    it->SetPropertyByName("i", BoxInt32(i));
    it->SetPropertyByName("argc", BoxInt32(argc));
    VXObjectBase* r = NewEmptyObject();
    r->SetPropertyByName("value", BoxInt32(100 * i));
    // The end is reported with the number 1, not true, to check that "done" is tested for truth
    // and not compared with a boolean.
    r->SetPropertyByName("done", i >= 3 ? BoxInt32(1) : kFalse);
    return BoxObject(r);
}

VXObjectBase* InnerIterator(NativeFunction next) {
    VXObjectBase* it = NewEmptyObject();
    it->SetPropertyByName("i", BoxInt32(0));
    DefineNativeFunction(it, InternAtom("next"), next, 0, "next", kAttrDefault);
    return it;
}

TEST(GeneratorIntrinsics, YieldStarStepsTheInnerIteratorUntilItIsDone) {
    VXObjectBase* g = CreateGenerator(BoxObject(CounterBody()), kUndefined, CounterFunction());
    twval k = Closure(BoxObject(g));
    VXObjectBase* inner = InnerIterator(InnerNext);
    // The index is set to 4 so that it differs from the 6 passed to each step. While the inner
    // iterator yields, it must stay 4, so the body comes back to the same point; when the iterator
    // is done it becomes 6, the place to go on.
    Intrinsic("@@GeneratorYield@@", {k, kUndefined, BoxInt32(4)});
    Intrinsic("@@GeneratorYieldStarActivate@@", {k, BoxObject(inner)});
    EXPECT_EQ(Intrinsic("@@GeneratorYieldStar@@", {k, BoxInt32(6)}), BoxInt32(100));
    EXPECT_EQ(Intrinsic("@@GeneratorYieldStar@@", {k, BoxInt32(6)}), BoxInt32(200));
    EXPECT_EQ(Intrinsic("@@GeneratorYieldStarActive@@", {k}), kTrue);
    EXPECT_EQ(Intrinsic("@@GeneratorGetYieldIndex@@", {k}), BoxInt32(4));
    EXPECT_EQ(inner->GetPropertyByName("argc"), BoxInt32(0));  // the sent value is not passed on
    // "done" 1 is done.
    EXPECT_EQ(Intrinsic("@@GeneratorYieldStar@@", {k, BoxInt32(6)}), BoxInt32(300));
    EXPECT_EQ(Intrinsic("@@GeneratorYieldStarActive@@", {k}), kFalse);
    EXPECT_EQ(Intrinsic("@@GeneratorGetYieldIndex@@", {k}), BoxInt32(6));
}

// A result without "done", which is a ReferenceError rather than being read as false.
twval NoDoneNext(twval, twval, int32_t, twval*) {
    VXObjectBase* r = NewEmptyObject();
    r->SetPropertyByName("value", BoxInt32(1));
    return BoxObject(r);
}
twval NumberNext(twval, twval, int32_t, twval*) { return BoxInt32(4); }
// Declared ahead because the test below uses it before its definition.
twval GetterNext(twval, twval, int32_t, twval*);

TEST(GeneratorIntrinsics, YieldStarErrors) {
    VXObjectBase* g = CreateGenerator(BoxObject(CounterBody()), kUndefined, CounterFunction());
    twval k = Closure(BoxObject(g));
    // Each step activates its own iterator first, which replaces whatever the previous, failed
    // step left active, so one generator serves for all the cases.
    auto step = [&](twval iterator) {
        Intrinsic("@@GeneratorYieldStarActivate@@", {k, iterator});
        return Intrinsic("@@GeneratorYieldStar@@", {k, BoxInt32(1)});
    };
    EXPECT_EQ(RaisedKind([&] { step(BoxObject(InnerIterator(NoDoneNext))); }), kReferenceError);
    EXPECT_EQ(Raised([&] { step(BoxObject(InnerIterator(NumberNext))); }), "expected object");
    EXPECT_EQ(RaisedKind([&] { step(BoxObject(NewEmptyObject())); }), kTypeError);  // no next
    EXPECT_EQ(RaisedKind([&] { step(kUndefined); }), kTypeError);                   // no inner iterator
    // A "value" defined as an accessor comes back as undefined, never as the accessor record.
    EXPECT_EQ(step(BoxObject(InnerIterator(GetterNext))), kUndefined);
}

// The getter would answer 7 if it were called. The test expects undefined, so its result is not
// used either.
twval Seven(twval, twval, int32_t, twval*) { return BoxInt32(7); }
twval GetterNext(twval, twval, int32_t, twval*) {
    VXObjectBase* r = NewEmptyObject();
    r->PutOwnProperty(InternAtom("value"), NewAccessorValue(Seven, nullptr, "value", false), kAttrDefault);
    r->SetPropertyByName("done", kFalse);
    return BoxObject(r);
}

// ---- what scripts can do to a generator ----

// A missing closure used to be written through: now it is an error.
TEST_F(Generator, AGeneratorFunctionWithoutAClosureIsRefused) {
    // Used without WithClosure, so the function has no closure object to copy.
    CScriptRef* bare = CounterBody();
    EXPECT_EQ(Raised([&] { Call(BoxObject(bare), kUndefined, {}); }), "generator function has no closure object");
    EXPECT_EQ(RaisedKind([&] { Call(BoxObject(bare), kUndefined, {}); }), kTypeError);
    EXPECT_EQ(RaisedKind([&] { CreateGenerator(BoxObject(bare), kUndefined, kUndefined); }), kTypeError);
    EXPECT_EQ(RaisedKind([&] { CreateGenerator(BoxObject(bare), kUndefined, BoxInt32(2)); }), kTypeError);

    // GeneratorFunction itself has no closure, and as a function it finds no "%func%".
    twval generatorFunction = GlobalValue("%GeneratorFunction%");
    CScriptRef* gf = ValueToFunction(generatorFunction);
    EXPECT_EQ(Raised([&] { Call(generatorFunction, kUndefined, {}); }), "expected function");
    EXPECT_EQ(RaisedKind([&] { Call(generatorFunction, kUndefined, {}); }), kTypeError);
    EXPECT_EQ(Raised([&] { gf->constructHook(generatorFunction, generatorFunction, 0, nullptr); }),
              "expected function");
    twval body = BoxObject(bare);
    // Supplying the body is not enough while the new target is GeneratorFunction itself: there is
    // still no closure object, so this is a TypeError as well.
    EXPECT_EQ(RaisedKind([&] { gf->constructHook(generatorFunction, generatorFunction, 1, &body); }), kTypeError);

    // With a generator function as the new target, the construct hook makes a generator that has
    // not run yet, with GeneratorFunction as its context.
    twval target = CounterFunction();
    // The hook takes the function, the new target, then the arguments. The closure object comes
    // from the target, the body from the argument.
    VXObjectBase* g = Obj(gf->constructHook(generatorFunction, target, 1, &body));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetPropertyByName("%generatorContext%"), generatorFunction);
    EXPECT_EQ(StateValue(BoxObject(g), "%generatorIndex%"), BoxInt32(0));
    CScriptRef* agf = ValueToFunction(GlobalValue("%AsyncGeneratorFunction%"));
    EXPECT_EQ(Obj(agf->constructHook(BoxObject(agf), target, 1, &body))->prototype,
              BoxObject(gIntrinsics.asyncGeneratorPrototype));
}

twval Answer(twval, twval, int32_t, twval*) { return BoxInt32(42); }

// Scripts reach the state record through "@@GeneratorGetState@@" and the generator's own
// properties; whatever they put there, the runtime goes on with a value or a script error.
TEST_F(Generator, RewritingTheStateRecordCannotUpsetTheRuntime) {
    // Each row damages the state record in one way; the name goes into the trace so that a failure
    // tells which row caused it.
    struct Rewrite {
        const char* name;
        std::function<void(VXObjectBase* state)> apply;
    };
    // Shared by the two rows that plant an accessor, which is why their lambdas capture by
    // reference.
    const twval accessor = NewAccessorValue(Answer, nullptr, "index", false);
    const Rewrite rewrites[] = {
        {"a huge double", [](VXObjectBase* s) { s->SetPropertyByName("%generatorIndex%", BoxDouble(1e300)); }},
        {"NaN", [](VXObjectBase* s) { s->SetPropertyByName("%generatorIndex%", BoxDouble(NAN)); }},
        {"a negative index", [](VXObjectBase* s) { s->SetPropertyByName("%generatorIndex%", BoxInt32(-1)); }},
        {"an index past the table", [](VXObjectBase* s) { s->SetPropertyByName("%generatorIndex%", BoxInt32(9)); }},
        {"an int64", [](VXObjectBase* s) { s->SetPropertyByName("%generatorIndex%", BoxInt64(int64_t{1} << 40)); }},
        {"a string", [](VXObjectBase* s) { s->SetPropertyByName("%generatorIndex%", Str("2")); }},
        {"an object", [](VXObjectBase* s) { s->SetPropertyByName("%generatorIndex%", BoxObject(s)); }},
        {"unset", [](VXObjectBase* s) { s->SetPropertyByName("%generatorIndex%", kUnset); }},
        {"deleted", [](VXObjectBase* s) { s->DeleteOwnPropertyByAtom(InternAtom("%generatorIndex%")); }},
        {"an accessor", [&](VXObjectBase* s) { s->PutOwnProperty(InternAtom("%generatorIndex%"), accessor, 119); }},
        {"everything deleted, then frozen",
         [](VXObjectBase* s) {
             // The list of atoms is taken before the loop, since the deletions change the object's
             // own properties. Making the record not extensible afterwards keeps the runtime from
             // adding the fields again.
             std::vector<uint32_t> atoms = s->OwnAtoms();
             for (uint32_t atom : atoms) s->DeleteOwnPropertyByAtom(atom);
             s->extensible = 0;
         }},
        {"completed as a number", [](VXObjectBase* s) { s->SetPropertyByName("%completed%", BoxInt32(1)); }},
        {"an accessor for completed",
         [&](VXObjectBase* s) { s->PutOwnProperty(InternAtom("%completed%"), accessor, 119); }},
    };
    for (const Rewrite& r : rewrites) {
        SCOPED_TRACE(r.name);
        // A fresh generator for each row, already at index 1, so that one rewrite cannot hide
        // behind another.
        twval g = Call(CounterFunction(), kUndefined, {BoxDouble(1)});
        r.apply(Obj(Intrinsic("@@GeneratorGetState@@", {Closure(g)})));
        // An undamaged counter completes on its third next, so four steps also cover a resume
        // after the end.
        for (int i = 0; i < 4; i++) {
            // Either outcome is accepted, a value or a script exception, because the rows differ
            // in what they lead to. What must not happen is that an accessor record or the
            // internal kUnset comes out as a value.
            try {
                GeneratorStep s = Next(g, {BoxDouble(1)});
                EXPECT_FALSE(HoldsAccessorRecord(s.value));
                EXPECT_NE(s.value, kUnset);
            } catch (const ScriptException&) {
            }
            // The index is read outside the try block: for a state record that is still linked,
            // this intrinsic must not raise, even when the field is gone or holds an accessor.
            twval index = Intrinsic("@@GeneratorGetYieldIndex@@", {Closure(g)});
            EXPECT_FALSE(HoldsAccessorRecord(index));
            EXPECT_NE(index, kUnset);
        }
    }

    // The generator's own properties: a state that is gone, a body that is not a function.
    twval g = Call(CounterFunction(), kUndefined, {BoxDouble(1)});
    Obj(g)->SetPropertyByName("%func%", BoxInt32(1));
    EXPECT_EQ(RaisedKind([&] { Next(g); }), kTypeError);
    // "%func%" is still a number at this point, yet the message is the one for a missing state, so
    // the state is checked before the body.
    Obj(g)->DeleteOwnPropertyByAtom(InternAtom("%generatorState%"));
    EXPECT_EQ(Raised([&] { Next(g); }), "ES2020 - Generators");
}

// The runtime reads generators and state records by slot while they keep the shape they were
// made with; one a script reshaped is read and written by name, and a store into a record that is
// no longer extensible is refused as every store would be.
TEST_F(Generator, ReshapedGeneratorsAndStateRecordsWorkByName) {
    // Unlike the rewrites above, these rows keep the meaning of the data and change just its
    // layout, so the generator must behave as if nothing had happened.
    struct Reshape {
        const char* name;
        std::function<void(VXObjectBase* g, VXObjectBase* state)> apply;
    };
    const Reshape reshapes[] = {
        {"the index moved to the end",
         [](VXObjectBase*, VXObjectBase* s) {
             // Deleting the property and adding it again puts it behind the others; the value is
             // saved first because the deletion loses it.
             twval index = s->GetPropertyByName("%generatorIndex%");
             s->DeleteOwnPropertyByAtom(InternAtom("%generatorIndex%"));
             s->SetPropertyByName("%generatorIndex%", index);
         }},
        {"the completed flag made hidden",
         [](VXObjectBase*, VXObjectBase* s) { s->PutOwnProperty(InternAtom("%completed%"), kFalse, kAttrHidden); }},
        {"a state record with a property more",
         [](VXObjectBase*, VXObjectBase* s) { s->SetPropertyByName("extra", kTrue); }},
        {"a generator with a property more",
         [](VXObjectBase* g, VXObjectBase*) { g->SetPropertyByName("extra", kTrue); }},
        {"the state moved to the end of the generator",
         [](VXObjectBase* g, VXObjectBase* s) {
             g->DeleteOwnPropertyByAtom(InternAtom("%generatorState%"));
             g->SetPropertyByName("%generatorState%", BoxObject(s));
         }},
    };
    // Each row must give the plain counter's sequence, 10, then 10 + 5 = 15, then "end", with the
    // index at 2 after the first next. The last run stores no index, so it ends at 3.
    for (const Reshape& r : reshapes) {
        SCOPED_TRACE(r.name);
        twval g = Call(CounterFunction(), kUndefined, {BoxDouble(10)});
        r.apply(Obj(g), State(g));
        GeneratorStep s = Next(g);
        EXPECT_EQ(ValueDouble(s.value), 10.0);
        EXPECT_FALSE(s.done);
        EXPECT_EQ(Intrinsic("@@GeneratorGetYieldIndex@@", {Closure(g)}), BoxInt32(2));
        EXPECT_EQ(Intrinsic("@@GeneratorIsThrowSet@@", {Closure(g)}), kFalse);
        s = Next(g, {BoxDouble(5)});
        EXPECT_EQ(ValueDouble(s.value), 15.0);
        s = Next(g);
        EXPECT_STREQ(ValueCString(s.value), "end");
        EXPECT_TRUE(s.done);
        EXPECT_EQ(StateValue(g, "%completed%"), kTrue);
        EXPECT_EQ(StateValue(g, "%generatorIndex%"), BoxInt32(3));
    }

    // Frozen with its shape unchanged: the body's stores are refused, so it stays where it was.
    twval g = Call(CounterFunction(), kUndefined, {BoxDouble(10)});
    // No property is removed here, so the slots are where the runtime expects them and the
    // extensible flag alone has to stop the stores.
    State(g)->extensible = 0;
    for (int i = 0; i < 2; i++) {
        // Yield cannot move the index from 1 to 2, so both rounds run case 1 and give x = 10. The
        // 5 that is sent is never added, because that happens in case 2.
        GeneratorStep s = Next(g, {BoxDouble(5)});
        EXPECT_EQ(ValueDouble(s.value), 10.0);
        EXPECT_FALSE(s.done);
    }
    twval none = kUndefined;
    // The runtime's own stores are refused like those of the body: the return flag stays false.
    ResumeGenerator(g, GeneratorResume::kReturn, 1, &none);
    EXPECT_EQ(StateValue(g, "%generatorIndex%"), BoxInt32(1));
    EXPECT_EQ(StateValue(g, "%returnSet%"), kFalse);
}

// Closures of generator functions differ in shape, so "%generator%" sits at different slots; many
// generators stepped in turn each find their own.
TEST_F(Generator, ClosuresOfManyShapesEachLeadToTheirOwnGenerator) {
    std::vector<twval> generators;
    // Closure i has i variables before the link is added, so no two of the twelve closures keep
    // "%generator%" in the same position.
    for (int i = 0; i < 12; i++) {
        VXObjectBase* env = NewEmptyObject();
        for (int p = 0; p < i; p++) env->SetPropertyByName(("v" + std::to_string(p)).c_str(), BoxInt32(p));
        generators.push_back(Call(WithClosure(CounterBody(), env), kUndefined, {BoxDouble(100.0 * i)}));
    }
    // All twelve are stepped once before any is stepped again, so a slot remembered for one shape
    // is at once met by another. Generator 3, for example, gives 300 in the first round and 300 +
    // 1 = 301 in the second, which is what adding the round number expresses.
    for (int round = 0; round < 2; round++) {
        for (size_t i = 0; i < generators.size(); i++) {
            SCOPED_TRACE(i);
            twval g = generators[i];
            EXPECT_EQ(Intrinsic("@@GeneratorGetState@@", {Closure(g)}), BoxObject(State(g)));
            GeneratorStep s = round == 0 ? Next(g) : Next(g, {BoxDouble(1)});
            EXPECT_EQ(ValueDouble(s.value), 100.0 * static_cast<double>(i) + round);
        }
    }

    // A closure too big for a shared shape changes its shape in place: a property deleted before
    // the link moves the link down a slot.
    VXObjectBase* env = NewEmptyObject();
    for (int p = 0; p < 40; p++) env->SetPropertyByName(("w" + std::to_string(p)).c_str(), BoxInt32(p));
    twval big = Call(WithClosure(CounterBody(), env), kUndefined, {BoxDouble(7)});
    VXObjectBase* k = Obj(Closure(big));
    // The rest of the test means nothing unless the closure really has a dictionary shape, so this
    // is checked first; lower the 40 and it may fail.
    ASSERT_TRUE(k->shape->IsDictionary());
    EXPECT_EQ(ValueDouble(Next(big).value), 7.0);
    k->DeleteOwnPropertyByAtom(InternAtom("w0"));
    // The lookup has already succeeded once on this closure through the next above, so a slot
    // remembered from that time would now be wrong.
    EXPECT_EQ(Intrinsic("@@GeneratorGetState@@", {BoxObject(k)}), BoxObject(State(big)));
    EXPECT_EQ(ValueDouble(Next(big, {BoxDouble(1)}).value), 8.0);
}

// The way from the closure to the state has two links, one on the closure and one on the
// generator. An accessor planted on either must not be called or followed; it counts as something
// that is not an object, for reading and for storing alike.
TEST(GeneratorIntrinsics, AccessorsOnTheWayToTheStateAreRefused) {
    const twval accessor = NewAccessorValue(Answer, nullptr, "link", false);
    for (const char* where : {"%generator%", "%generatorState%"}) {
        SCOPED_TRACE(where);
        twval g = Call(CounterFunction(), kUndefined, {BoxDouble(1)});
        VXObjectBase* k = Obj(Closure(g));
        VXObjectBase* holder = std::string(where) == "%generator%" ? k : Obj(g);
        holder->PutOwnProperty(InternAtom(where), accessor, kAttrDefault);
        EXPECT_EQ(Raised([&] { Intrinsic("@@GeneratorGetYieldIndex@@", {BoxObject(k)}); }), "expected object");
        EXPECT_EQ(Raised([&] {
                      Intrinsic("@@GeneratorYield@@", {BoxObject(k), kUndefined, BoxInt32(1)});
                  }),
                  "expected object");
    }
}

// this.next() from inside the body recurses until the call depth runs out.
TEST_F(Generator, ABodyThatCallsItsOwnNextEndsInTheCallDepthError) {
    // Assembled twice for the same reason as the counter body: the jump target is known after the
    // first pass.
    uint16_t notFirst = 0;
    for (int pass = 0;; pass++) {
        Assembler a(10);
        uint16_t getIndex = a.Const(GlobalValue("@@GeneratorGetYieldIndex@@"));
        uint16_t yield = a.Const(GlobalValue("@@GeneratorYield@@"));
        a.Abc(kOpLoadClosure, 3).StageArgs({3}).CallConst(4, 0, getIndex);
        a.LoadConst(5, BoxInt32(0)).Abc(kOpCmpEq, 4, 5);
        a.Jump(kOpJumpIfFalse, notFirst);
        // Register 5 holds the 0 used in the comparison and is reused as the yielded value. The
        // index becomes 1, so the creating run ends here and later runs take the jump.
        a.LoadConst(6, BoxInt32(1)).StageArgs({3, 5, 6}).CallConst(7, 0, yield).Return(7);
        notFirst = a.Here();
        // Register 0 is the receiver. The creating call passes undefined, so the receiver is the
        // generator and "next" is found on its prototype. This branch leaves the index at 1, so
        // each nested run comes back here.
        a.Prop(kOpGetProp, 8, 0, "next").StageArgs({}).Abc(kOpCall, 9, 8, 0).Return(9);
        if (pass == 1) {
            CScriptRef* body = NewScriptFunction("recurse", nullptr, 0, a.Build("recurse"), kFunctionGenerator, 0);
            twval g = Call(WithClosure(body, NewEmptyObject()), kUndefined, {});
            EXPECT_EQ(Raised([&] { Next(g); }), "Maximum call stack size exceeded");
            // Repeating the call works because the failed one has unwound completely and the index
            // is still 1. The last check takes the same path through the script-visible member.
            EXPECT_EQ(RaisedKind([&] { Next(g); }), kRangeError);
            EXPECT_EQ(RaisedKind([&] { Call(gIntrinsics.generatorPrototype->GetPropertyByName("next"), g, {}); }),
                      kRangeError);
            return;
        }
    }
}

TEST_F(Generator, AGeneratorKeepsItsStateAndClosureThroughCollections) {
    VXObjectBase* holder = NewEmptyObject();
    // The generator is reachable through this rooted object alone, so its function copy, closure
    // and state record survive just by being marked through the generator.
    GCAddRoot(holder);
    holder->SetPropertyByName("g", Call(CounterFunction(), kUndefined, {BoxDouble(3)}));
    GCCollectFull();
    GCCollectFull();
    twval g = holder->GetPropertyByName("g");
    EXPECT_EQ(ValueDouble(Next(g).value), 3.0);
    GCCollectFull();
    // x = 3 was stored in the closure before the collections and the index 2 in the state between
    // them; both are needed to get 3 + 4 = 7.
    EXPECT_EQ(ValueDouble(Next(g, {BoxDouble(4)}).value), 7.0);
    GCReleaseRoot(holder);
}

// ---- next, throw and return as scripts call them: iterator results (and promises) ----

// The iteration protocol comes with the iterator built-ins; until then these tests have nothing to check.
bool IterResultsBuilt() {
    // A script exception is the sign that the object cannot be made yet. Other kinds of exception
    // are not caught and fail the test that asked.
    try {
        CreateIterResultObject(kUndefined, true);
        return true;
    } catch (const ScriptException&) {
        return false;
    }
}

void ExpectIterResult(const twval& result, const twval& value, bool done) {
    VXObjectBase* r = Obj(result);
    // A fatal check leaves this helper, not the test that called it, so the caller goes on with
    // its next step.
    ASSERT_NE(r, nullptr);
    // SameValue compares strings by content, so a string the body returned matches one boxed
    // separately by the test, such as "finished".
    EXPECT_TRUE(JS_SameValue(r->OpGetByName("value"), value, 0));
    EXPECT_EQ(r->OpGetByName("done"), BoxBool(done));
}

twval Member(VXObjectBase* prototype, const char* name, const twval& g, std::vector<twval> args = {}) {
    return Call(prototype->GetPropertyByName(name), g, std::move(args));
}

// The same walk as the direct resumes, through the members: 10 at index 1, 20 at index 2 even
// though it is a throw, then "finished" with done. After that next gives undefined, and return
// gives its argument, or undefined when there is none.
TEST(GeneratorMembers, NextThrowAndReturnGiveIteratorResults) {
    if (!IterResultsBuilt()) GTEST_SKIP() << "iterator results are not built yet";
    VXObjectBase* p = gIntrinsics.generatorPrototype;
    twval g = RecordingGenerator();
    ExpectIterResult(Member(p, "next", g), BoxInt32(10), false);
    ExpectIterResult(Member(p, "throw", g, {Str("x")}), BoxInt32(20), false);
    ExpectIterResult(Member(p, "next", g), Str("finished"), true);
    ExpectIterResult(Member(p, "next", g), kUndefined, true);
    ExpectIterResult(Member(p, "return", g, {BoxInt32(5)}), BoxInt32(5), true);
    ExpectIterResult(Member(p, "return", g), kUndefined, true);
}

}  // namespace
