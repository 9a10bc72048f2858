/*
 * Implements the script RegExp object on top of PCRE: construction, the prototype methods, the
 * symbol methods behind match, matchAll, replace, search and split, and the matchAll iterator.
 * JS_RegExpInitialize compiles a pattern into a VXRegexData attached to the object, and a Matcher
 * then runs searches with it over one subject. Match, search, test and the iterator go through
 * JS_RegExpExec, which honours a script-defined "exec", while replace and split drive a Matcher
 * directly. Offsets and lastIndex are byte positions in UTF-8 text. RegExpInit must run first,
 * because it fills the shared atoms, prototypes and constructor the rest reads.
 */
#include "twvm/JS_RegExp.h"

#include <pcre.h>

#include <climits>
#include <string>
#include <vector>

#include "base/Log.h"
#include "twvm/Array.h"
#include "twvm/Atoms.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Descriptor.h"
#include "twvm/Errors.h"
#include "twvm/EsErrors.h"
#include "twvm/EsLibrary.h"
#include "twvm/Function.h"
#include "twvm/Heap.h"
#include "twvm/Intrinsics.h"
#include "twvm/Iteration.h"
#include "twvm/JS_Array.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/Ordinary.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

// These texts are the messages raised when a receiver fails the object or pattern check.
constexpr const char* kExpectedObject = "expected object";
constexpr const char* kExpectedRegExp = "expected RegExp";
constexpr uint8_t kAttrWritableOnly = 0x74;

// A pattern that backtracks without end gives up after this much work and counts as no match.
// PCRE recurses on the machine stack, so its depth is bounded well inside a thread's stack.
constexpr unsigned long kMatchLimit = 10000000;
// A search that hits this bound fails like one that hits kMatchLimit: Matcher::Exec logs it and
// reports no match, so script sees null and not an exception.
constexpr unsigned long kMatchLimitRecursion = 4000;

// Interned property keys, filled once by InitAtoms. Keys spelled with double brackets hold
// internal state, yet they are stored as ordinary own properties on the pattern or iterator
// object. That is why the code reads them with the same property calls as public names.
struct RegExpAtoms {
    uint32_t lastIndex, originalSource, originalFlags, matcher;
    // Both six-entry arrays share one order with kFlagLetters, the set array in
    // JS_RegExpInitialize and the GetFlag template arguments. Reordering one of them alone would
    // make a flag answer for another.
    uint32_t flagSlots[6];  // global, ignoreCase, multiline, dotAll, unicode, sticky
    uint32_t flagNames[6];
    uint32_t source, flags, exec, index, input, groups, constructor, zero;
    // State of a matchAll iterator, written by JS_CreateRegExpStringIterator and read by
    // RegExpStringIteratorNext.
    uint32_t iteratingRegExp, iteratedString, iterGlobal, iterUnicode, done;
};
RegExpAtoms gAtoms;
// Plain pointers that stay null until RegExpInit sets them. The objects are registered there as
// permanent roots, since a C++ global by itself does not keep a collected object alive.
VXObjectBase* gRegExpPrototype = nullptr;
VXObjectBase* gRegExpStringIteratorPrototype = nullptr;
CScriptRef* gRegExpConstructor = nullptr;

constexpr char kFlagLetters[6] = {'g', 'i', 'm', 's', 'u', 'y'};
// Indexes into the six-entry flag arrays. Only the flags consulted at match time need a name here;
// the others act when the pattern is compiled.
constexpr int kGlobal = 0, kUnicode = 4, kSticky = 5;

void InitAtoms() {
    gAtoms.lastIndex = InternAtom("lastIndex");
    gAtoms.originalSource = InternAtom("[[OriginalSource]]");
    gAtoms.originalFlags = InternAtom("[[OriginalFlags]]");
    gAtoms.matcher = InternAtom("[[RegExpMatcher]]");
    // The entries of slots and names must stay in step with kFlagLetters: index 4 is
    // "[[UnicodeFlag]]", "unicode" and the letter u.
    const char* slots[6] = {"[[GlobalFlag]]", "[[IgnoreCaseFlag]]", "[[MultilineFlag]]",
                            "[[DotAllFlag]]", "[[UnicodeFlag]]",    "[[StickyFlag]]"};
    const char* names[6] = {"global", "ignoreCase", "multiline", "dotAll", "unicode", "sticky"};
    for (int i = 0; i < 6; i++) {
        gAtoms.flagSlots[i] = InternAtom(slots[i]);
        gAtoms.flagNames[i] = InternAtom(names[i]);
    }
    gAtoms.source = InternAtom("source");
    gAtoms.flags = InternAtom("flags");
    gAtoms.exec = InternAtom("exec");
    gAtoms.index = InternAtom("index");
    gAtoms.input = InternAtom("input");
    gAtoms.groups = InternAtom("groups");
    gAtoms.constructor = InternAtom("constructor");
    gAtoms.zero = InternAtom("0");
    gAtoms.iteratingRegExp = InternAtom("[[IteratingRegExp]]");
    gAtoms.iteratedString = InternAtom("[[IteratedString]]");
    gAtoms.iterGlobal = InternAtom("[[Global]]");
    gAtoms.iterUnicode = InternAtom("[[Unicode]]");
    gAtoms.done = InternAtom("[[Done]]");
}

// Turns the engine's unset marker into undefined, so that callers can compare or convert the
// result as a script value.
twval Get(VXObjectBase* o, uint32_t atom) { return UnsetToUndefined(o->OpGet(atom)); }

// A refused write, such as one to a read-only lastIndex, becomes a TypeError. The matching loops
// depend on this: if a failed lastIndex update were ignored, a global match could find the same
// text again without end.
void Set(VXObjectBase* o, uint32_t atom, twval value) {
    if (!o->OpSet(atom, value)) JS_ThrowTypeError("NoMessage");
}

// Keeps an index as an int32 while it fits and falls back to a double beyond that: 2147483647
// stays an integer, 2147483648 becomes a double.
twval IndexValue(int64_t index) {
    if (index >= INT32_MIN && index <= INT32_MAX) return BoxInt32(static_cast<int32_t>(index));
    return BoxDouble(static_cast<double>(index));
}

// Start and end are byte offsets with 0 <= start <= end <= length. An unset PCRE group has -1
// offsets, so callers test for that first; end - start is cast to an unsigned size and a negative
// value would become huge.
twval Substring(VXString* s, int start, int end) {
    return BoxLeaf(VXString::FromBytes(s->Text() + start, static_cast<size_t>(end - start)));
}

void LogExecError(int rc) {
    switch (rc) {
        case PCRE_ERROR_NULL: log::Write(5, "PCRE_ERROR_NULL error\n"); break;
        case PCRE_ERROR_BADOPTION: log::Write(5, "PCRE_ERROR_BADOPTION error\n"); break;
        case PCRE_ERROR_BADMAGIC: log::Write(5, "PCRE_ERROR_BADMAGIC error\n"); break;
        case PCRE_ERROR_UNKNOWN_NODE: log::Write(5, "PCRE_ERROR_UNKNOWN_NODE error\n"); break;
        case PCRE_ERROR_NOMEMORY: log::Write(5, "PCRE_ERROR_NOMEMORY error\n"); break;
        // Failures without a case of their own land here, among them an exceeded work limit and
        // malformed UTF-8 in the subject.
        default: log::Write(5, "unkown error\n"); break;
    }
}

// One search session over one subject: the text's UTF-8 is checked by the first call only, and
// every start offset is moved off the middle of a character. A text PCRE refuses (malformed
// UTF-8), a search that exceeds the work limits, or any other PCRE failure ends the session with
// no match: trying later offsets could only repeat the failure.
class Matcher {
public:
    // Keeps raw pointers to the compiled data and to the subject's text, so both must stay alive
    // as long as the Matcher does. The symbol methods that call script while matching hold the
    // subject for that reason.
    Matcher(VXRegexData* data, VXString* subject)
        : data_(data), text_(subject->Text()), length_(subject->Length()),
          ovector_(3 * (static_cast<size_t>(data->captureCount) + 1)) {
        // The study block is copied so that the limits are set on this session's copy and not on
        // the block owned by the VXRegexData. The copy still points at the study results in that
        // block, which is another reason the data must outlive the Matcher.
        extra_ = data->study ? *data->study : pcre_extra{};
        extra_.flags |= PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        extra_.match_limit = kMatchLimit;
        extra_.match_limit_recursion = kMatchLimitRecursion;
        // PCRE takes lengths and offsets as int, so a longer subject is marked as failed up front
        // and the narrowing casts below are not reached through Exec.
        failed_ = length_ > static_cast<size_t>(INT_MAX);
        // The same string object may already have passed PCRE's UTF-8 check in an earlier session
        // with this pattern. Comparing pointers is enough because the data keeps that string
        // alive, so its address cannot be reused by another string.
        checked_ = data->checkedSubject == subject;
        subject_ = subject;
    }

    int Length() const { return static_cast<int>(length_); }

    // The first character start at or after `offset`.
    int Boundary(int64_t offset) const {
        // UTF-8 continuation bytes have the form 10xxxxxx, which the mask 0xc0 isolates. In a
        // subject whose first character takes two bytes, offset 1 moves to 2. An offset at or past
        // the end is returned unchanged, which lets callers step past the end to stop a loop.
        while (offset < static_cast<int64_t>(length_) && (static_cast<unsigned char>(text_[offset]) & 0xc0) == 0x80)
            offset++;
        return static_cast<int>(offset);
    }

    // The result count of a search from `offset` (at most the length), or -1 for no match.
    int Exec(int64_t offset, int options) {
        // After one failure the later calls answer at once, so a looping caller ends and the error
        // is logged once per session.
        if (failed_) return PCRE_ERROR_NOMATCH;
        const int start = Boundary(offset);
        // The whole subject is passed along with a start offset, not a shortened text, so that
        // lookbehind, word boundaries and ^ see what comes before the start.
        const int rc = pcre_exec(data_->code, &extra_, text_, static_cast<int>(length_), start,
                                 options | (checked_ ? PCRE_NO_UTF8_CHECK : 0), ovector_.data(),
                                 static_cast<int>(ovector_.size()));
        // A plain no-match also proves the subject well formed, because PCRE checks the UTF-8
        // before it searches. Either outcome therefore allows the check to be skipped next time.
        if (rc >= 0 || rc == PCRE_ERROR_NOMATCH) {
            if (!checked_) MarkChecked();
            return rc;
        }
        LogExecError(rc);
        failed_ = true;
        return PCRE_ERROR_NOMATCH;
    }

    // Offsets of entry i from the last successful Exec, where 0 is the whole match. They are
    // meaningful for i below that call's result count, and the next Exec overwrites them.
    int Start(int i) const { return ovector_[2 * i]; }
    int End(int i) const { return ovector_[2 * i + 1]; }

private:
    void MarkChecked() {
        checked_ = true;
        data_->checkedSubject = subject_;
        // The collector must be told that the data now refers to the subject; VXRegexData::Trace
        // marks it from then on.
        WriteBarrierValue(data_, BoxLeaf(subject_));
    }

    VXRegexData* data_;
    VXString* subject_;
    const char* text_;
    size_t length_;
    std::vector<int> ovector_;
    pcre_extra extra_;
    bool checked_ = false;
    bool failed_ = false;
};

// The text of group i after a match with result count rc: undefined when PCRE set nothing for
// it, "" for an unset group below the highest set one.
twval GroupText(const Matcher& m, VXString* s, int rc, int i) {
    // PCRE's count is the highest set group plus one. For (a)|(b) on "a" rc is 2, so group 2 is
    // undefined. On "b" rc is 3, and group 1 lies below it with start -1, so it gives the empty
    // string.
    if (i >= rc) return kUndefined;
    if (m.Start(i) < 0) return BoxLeaf(VXString::Empty());
    return Substring(s, m.Start(i), m.End(i));
}

// Tells a constructed pattern from other objects, since JS_RegExpInitialize stores the original
// flags as an own property.
bool HasOwnFlags(VXObjectBase* o) { return o->HasOwnPropertyByAtom(gAtoms.originalFlags); }

// ---- the constructor ----

twval Construct(const twval& newTargetGiven, CScriptRef* active, int32_t argc, twval* argv) {
    twval pattern = ArgOrUndefined(argc, argv, 0);
    twval flags = ArgOrUndefined(argc, argv, 1);
    const bool patternIsRegExp = JS_IsRegExp(pattern);
    const bool hasNewTarget = newTargetGiven != kUnset && newTargetGiven != kUndefined;
    twval newTarget = hasNewTarget ? newTargetGiven : BoxObject(active);
    VXObjectBase* patternObject = ValueToObjectOrNull(pattern);
    if (!hasNewTarget && patternIsRegExp && flags == kUndefined && patternObject) {
        // RegExp(re) without new and without flags hands back re itself when its constructor is
        // this same function; new RegExp(re) makes a copy.
        if (JS_SameValue(Get(patternObject, gAtoms.constructor), BoxObject(active), 0)) return pattern;
    }
    twval p = pattern, f = flags;
    // A real pattern object is read through its internal slots, so script overrides of "source" or
    // "flags" have no effect here. Another object that merely counts as a RegExp is read through
    // its public properties in the next branch. Explicit flags win in both cases.
    if (patternObject && patternObject->HasOwnPropertyByAtom(gAtoms.matcher)) {
        p = UnsetToUndefined(patternObject->GetPropertyByAtom(gAtoms.originalSource));
        if (flags == kUndefined) f = UnsetToUndefined(patternObject->GetPropertyByAtom(gAtoms.originalFlags));
    } else if (patternIsRegExp && patternObject) {
        p = Get(patternObject, gAtoms.source);
        if (flags == kUndefined) f = Get(patternObject, gAtoms.flags);
    }
    VXObjectBase* o = JS_RegExpAlloc(newTarget);
    return BoxObject(JS_RegExpInitialize(o, p, f));
}

twval RegExpCall(twval self, twval callee, int32_t argc, twval* argv) {
    ExpectObject(self, kExpectedObject);
    CScriptRef* active = ValueToFunction(callee);
    return Construct(kUnset, active ? active : gRegExpConstructor, argc, argv);
}

// ---- RegExp.prototype ----

VXObjectBase* ThisObject(const twval& self) { return ExpectObject(self, kExpectedObject); }

twval ProtoExec(twval self, twval, int32_t argc, twval* argv) {
    JS_RequireInternalSlot(self, gAtoms.matcher);
    return JS_RegExpBuiltinExec(self, JS_ToString(ArgOrUndefined(argc, argv, 0)));
}

// Goes through JS_RegExpExec, so an overridden "exec" decides the answer and lastIndex moves as it
// would for exec. The subject is held because that call may collect.
twval ProtoTest(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    ThisObject(self);
    VXString* s = JS_ToString(ArgOrUndefined(argc, argv, 0));
    call.Handles().Hold(BoxLeaf(s));
    return BoxBool(JS_RegExpExec(self, s, call.Collecting()) != kNull);
}

twval ProtoToString(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = ThisObject(self);
    // Built from the public source and flags properties, so overrides on the object or a subclass
    // show up in the text.
    std::string text = "/";
    VXString* source = JS_ToString(Get(o, gAtoms.source));
    text.append(source->Text(), source->Length());
    text += '/';
    VXString* flags = JS_ToString(Get(o, gAtoms.flags));
    text.append(flags->Text(), flags->Length());
    return BoxStdString(std::move(text));
}

twval GetSource(twval self, twval, int32_t, twval*) {
    return UnsetToUndefined(ThisObject(self)->OpGet(gAtoms.originalSource));
}

twval GetFlags(twval self, twval, int32_t, twval*) {
    VXObjectBase* o = ThisObject(self);
    // The letters come in the order g, i, m, s, u, y.
    std::string text;
    for (int i = 0; i < 6; i++)
        if (JS_ToBoolean(Get(o, gAtoms.flagNames[i]))) text += kFlagLetters[i];
    return BoxStdString(std::move(text));
}

twval FlagGetter(const twval& self, int flag) {
    VXObjectBase* o = ThisObject(self);
    if (!HasOwnFlags(o)) {
        // The prototype is not itself a pattern, and its flag getters answer undefined instead of
        // throwing. GetFlags relies on this when it is asked for the prototype's own flags.
        if (o == gRegExpPrototype) return kUndefined;
        JS_ThrowTypeError("NoMessage");
    }
    return Get(o, gAtoms.flagSlots[flag]);
}

// One instantiation per flag gives each accessor its own native function pointer, with the index
// fixed at compile time.
template <int Flag>
twval GetFlag(twval self, twval, int32_t, twval*) {
    return FlagGetter(self, Flag);
}

// ---- the well-known-symbol methods ----

// Match and search call the pattern's "exec", which may be script code that collects: the subject,
// the results so far and the lastIndex to restore are held across each call.
twval SymbolMatch(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* rx = ThisObject(self);
    VXString* s = JS_ToString(ArgOrUndefined(argc, argv, 0));
    call.Handles().Hold(BoxLeaf(s));
    // Without the global flag the result is that of a single exec, with its index, input and
    // groups properties. The loop below collects matched texts alone.
    if (!JS_ToBoolean(Get(rx, gAtoms.flagNames[kGlobal]))) return JS_RegExpExec(self, s, call.Collecting());
    const bool fullUnicode = JS_ToBoolean(Get(rx, gAtoms.flagNames[kUnicode]));
    // The loop's progress lives in lastIndex on the pattern: exec moves it past each match and
    // resets it to 0 on the final miss, which also ends the loop.
    Set(rx, gAtoms.lastIndex, BoxInt32(0));
    VXArray* array = VXArray::Create(0, kArrayFillUndefined);
    VXObjectBase* wrapper = array->GetWrapper();
    // The array and its wrapper object are both held, since the script code run by exec may
    // trigger a collection between two stores.
    call.Handles().HoldObject(wrapper);
    call.Handles().Hold(BoxLeaf(array));
    int64_t n = 0;
    for (;;) {
        twval result = JS_RegExpExec(self, s, call.Collecting());
        // No match at all gives null and not an empty array.
        if (result == kNull) return n == 0 ? kNull : BoxObject(wrapper);
        twval matchStr = Get(ExpectObjectOrArray(result), gAtoms.zero);
        if (!array->DefineOwnElement(n, matchStr, kAttrDefault)) JS_ThrowTypeError("NoMessage");
        n++;
        // An empty match leaves lastIndex where it was, so it is moved by hand; otherwise the next
        // exec would find the same empty match for ever.
        if (ValueIsString(matchStr) && ValueToStringLeaf(matchStr)->Length() == 0) {
            int64_t thisIndex = JS_ToInt32Trunc(Get(rx, gAtoms.lastIndex));
            Set(rx, gAtoms.lastIndex, IndexValue(JS_AdvanceStringIndex(s, thisIndex, fullUnicode)));
        }
    }
}

twval SymbolSearch(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* rx = ThisObject(self);
    VXString* s = JS_ToString(ArgOrUndefined(argc, argv, 0));
    call.Handles().Hold(BoxLeaf(s));
    // The caller's lastIndex is saved, set to 0 so the search covers the whole subject, and put
    // back afterwards. The SameValue tests avoid needless writes, which could throw when lastIndex
    // is read-only.
    const twval& previous = call.Handles().Hold(Get(rx, gAtoms.lastIndex));
    if (!JS_SameValue(previous, BoxInt32(0), 0)) Set(rx, gAtoms.lastIndex, BoxInt32(0));
    const twval& result = call.Handles().Hold(JS_RegExpExec(self, s, call.Collecting()));
    twval current = Get(rx, gAtoms.lastIndex);
    if (!JS_SameValue(current, previous, 0)) Set(rx, gAtoms.lastIndex, previous);
    if (result == kNull) return BoxInt32(-1);
    // The index comes from the result object, so a script "exec" can supply its own value.
    return Get(ExpectObjectOrArray(result), gAtoms.index);
}

twval SymbolMatchAll(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* r = ThisObject(self);
    VXString* s = JS_ToString(ArgOrUndefined(argc, argv, 0));
    call.Handles().Hold(BoxLeaf(s));
    // The species constructor may be a script class: it may collect, so what it is given is held.
    twval& c = call.Handles().Hold(JS_SpeciesConstructor(r, BoxObject(gRegExpConstructor)));
    twval args[2] = {self, BoxLeaf(JS_ToString(Get(r, gAtoms.flags)))};
    call.Handles().HoldSpan(args, 2);
    // Iteration runs on a new pattern object, so stepping through the matches moves its lastIndex
    // and not that of the receiver.
    twval matcher = ConstructCollecting(ExpectFunction(c, "Invalid call target"), c, c, 2, args, call.Collecting());
    const uint32_t lastIndex = JS_ToInt32Trunc(Get(r, gAtoms.lastIndex));
    // The copy starts with lastIndex 0, so the receiver's position is carried over and iteration
    // begins where the receiver stood.
    Set(ExpectObject(matcher, kExpectedObject), gAtoms.lastIndex, IndexValue(lastIndex));
    const bool global = JS_ToBoolean(UnsetToUndefined(r->GetPropertyByAtom(gAtoms.flagSlots[kGlobal])));
    const bool unicode = JS_ToBoolean(UnsetToUndefined(r->GetPropertyByAtom(gAtoms.flagSlots[kUnicode])));
    return BoxObject(JS_CreateRegExpStringIterator(matcher, s, global, unicode));
}

// One match of a replace: the start and end of each entry (the whole match, then the groups up
// to the highest one set; -1 for an unset one), viewed in the list of all matches' offsets.
struct MatchRecord {
    // Points into a vector owned by the caller, so a record is valid only while that vector
    // neither grows nor goes away.
    const int* offsets;
    int count;
    int Count() const { return count; }
    int Start(int i) const { return offsets[2 * i]; }
    int End(int i) const { return offsets[2 * i + 1]; }
    twval Text(VXString* s, int i) const {
        // An unset group has offsets of -1 and is passed to a replacement function as the empty
        // string.
        if (Start(i) < 0) return BoxLeaf(VXString::Empty());
        return Substring(s, Start(i), End(i));
    }
};

// An unanchored search from `start`, whose entries are appended to `offsets`; the entry count, or
// 0 for no match. No match sets lastIndex to 0; a match moves it to its end when `moveLastIndex`
// (a global replace leaves it to the search that ends the loop, which sets it to 0).
int RegExpSearchFrom(VXObjectBase* rx, Matcher& m, int start, std::vector<int>& offsets, bool moveLastIndex) {
    // A start past the end is how the global loop stops after an empty match at the end of the
    // subject: with length 2, start 3 counts as a miss.
    const int rc = start <= m.Length() ? m.Exec(start, 0) : PCRE_ERROR_NOMATCH;
    if (rc <= 0) {
        Set(rx, gAtoms.lastIndex, BoxInt32(0));
        return 0;
    }
    for (int i = 0; i < rc; i++) {
        offsets.push_back(m.Start(i));
        offsets.push_back(m.End(i));
    }
    if (moveLastIndex) Set(rx, gAtoms.lastIndex, BoxInt32(m.End(0)));
    return rc;
}

void AppendValueText(std::string& out, const twval& v) {
    VXString* text = JS_ToString(v);
    out.append(text->Text(), text->Length());
}

// Expands a replacement template for one match: $$ is a dollar sign, $& the match, $` the text
// before it, $' the text after it, and $ with one or two digits an entry. A dollar sign at the end
// of the template, or before another character, stays as it is.
void AppendExpansion(std::string& out, const MatchRecord& record, VXString* s, const std::string& tmpl) {
    const char* text = s->Text();
    const size_t n = tmpl.size();
    auto appendEntry = [&](int entry) {
        // An entry that is out of range or unset adds nothing, so $5 in a pattern with two groups
        // vanishes from the output.
        if (entry < record.Count() && record.Start(entry) >= 0)
            out.append(text + record.Start(entry), static_cast<size_t>(record.End(entry) - record.Start(entry)));
    };
    for (size_t i = 0; i < n; i++) {
        const char ch = tmpl[i];
        if (ch != '$' || i + 1 == n) {
            out += ch;
            continue;
        }
        const char next = tmpl[i + 1];
        if (next == '$') {
            out += '$';
            i++;
        } else if (next == '&') {
            appendEntry(0);
            i++;
        } else if (next == '`') {
            out.append(text, static_cast<size_t>(record.Start(0)));
            i++;
        } else if (next == '\'') {
            out.append(text + record.End(0), s->Length() - static_cast<size_t>(record.End(0)));
            i++;
        } else if (next >= '0' && next <= '9') {
            int entry = next - '0';
            i++;
            // Two digits name one entry only when that entry exists: with nine groups, "$10" is
            // group 1 followed by the text 0.
            if (record.Count() >= 10 && i + 1 < n && tmpl[i + 1] >= '0' && tmpl[i + 1] <= '9' &&
                entry * 10 + (tmpl[i + 1] - '0') < record.Count()) {
                entry = entry * 10 + (tmpl[i + 1] - '0');
                i++;
            }
            appendEntry(entry);
        } else {
            // Only the dollar sign is written and i is not moved, so the next pass handles the
            // following character normally.
            out += '$';
        }
    }
}

// Works in two phases: first it finds the matches and stores their offsets, then it builds the
// output. Replacement functions therefore run after the searching is over and cannot change which
// matches are found. It needs a real compiled pattern and does not call "exec".
twval SymbolReplace(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* rx = ThisObject(self);
    VXRegexData* data = ExpectRegexData(self, kExpectedRegExp);
    twval s0 = ArgOrUndefined(argc, argv, 0);
    VXString* s = JS_ToString(s0);
    call.Handles().Hold(BoxLeaf(s));  // its text is read after every replacement call
    const bool global = JS_ToBoolean(Get(rx, gAtoms.flagNames[kGlobal]));
    twval replaceValue = ArgOrUndefined(argc, argv, 1);
    const bool functional = JS_IsCallable(replaceValue);
    std::string tmpl;
    if (!functional) {
        VXString* t = JS_ToString(replaceValue);
        // The template is copied into a std::string, so it no longer depends on the converted
        // script string staying alive.
        tmpl.assign(t->Text(), t->Length());
    }

    Matcher m(data, s);
    std::vector<int> offsets;
    std::vector<int> counts;
    if (global) {
        Set(rx, gAtoms.lastIndex, BoxInt32(0));
        int start = 0;
        for (;;) {
            const size_t first = offsets.size();
            const int count = RegExpSearchFrom(rx, m, start, offsets, false);
            if (count == 0) break;
            counts.push_back(count);
            // These are read by index after the append, because growing the vector may have moved
            // its storage.
            const int matchStart = offsets[first], e = offsets[first + 1];
            // An empty match must step on by one character or the loop would not end. Replacing x*
            // in "ab" finds empty matches at 0, 1 and 2, then start 3 ends the search; with "-" as
            // replacement the result is "-a-b-".
            start = e == matchStart ? m.Boundary(static_cast<int64_t>(e) + 1) : e;
        }
    } else if (const int count = RegExpSearchFrom(rx, m, 0, offsets, true)) {
        counts.push_back(count);
    }
    if (counts.empty()) return BoxLeaf(s);
    std::vector<MatchRecord> records;
    records.reserve(counts.size());
    for (size_t k = 0, first = 0; k < counts.size(); first += 2 * static_cast<size_t>(counts[k]), k++)
        records.push_back(MatchRecord{offsets.data() + first, counts[k]});

    const char* text = s->Text();
    std::string out;
    // What follows interleaves replacements with the text between matches. For "a-b" with "-"
    // replaced by "+", this copies "a", the loop adds "+", and then the tail from 2 to 3 adds "b".
    out.append(text, static_cast<size_t>(records[0].Start(0)));
    for (size_t k = 0; k < records.size(); k++) {
        const MatchRecord& r = records[k];
        if (functional) {
            // The function receives the match, the groups up to the highest one set, the byte
            // offset of the match and the subject argument as it was passed, before conversion to
            // a string.
            std::vector<twval> args;
            args.reserve(static_cast<size_t>(r.Count()) + 2);
            for (int i = 0; i < r.Count(); i++) args.push_back(r.Text(s, i));
            args.push_back(BoxInt32(r.Start(0)));
            args.push_back(s0);
            twval result = InvokeFunctionCollecting(BoxObject(CurrentThread().globalObject), replaceValue,
                                                    static_cast<int32_t>(args.size()), args.data(), call.Collecting());
            AppendValueText(out, result);
        } else {
            AppendExpansion(out, r, s, tmpl);
        }
        const size_t nextStart = k + 1 < records.size() ? static_cast<size_t>(records[k + 1].Start(0)) : s->Length();
        const size_t end = static_cast<size_t>(r.End(0));
        // The test also protects the unsigned subtraction; touching matches have nothing between
        // them to copy.
        if (nextStart > end) out.append(text + end, nextStart - end);
    }
    return BoxStdString(std::move(out));
}

twval SymbolSplit(twval self, twval, int32_t argc, twval* argv) {
    if (!ValueToObjectOrNull(self)) JS_ThrowTypeError(kExpectedRegExp);
    VXRegexData* data = ExpectRegexData(self, kExpectedRegExp);
    VXString* s = JS_ToString(ArgOrUndefined(argc, argv, 0));
    const int64_t size = static_cast<int64_t>(s->Length());
    // An absent or undefined limit means none.
    twval limitValue = ArgOrUndefined(argc, argv, 1);
    const uint32_t lim = limitValue == kUndefined ? UINT32_MAX : JS_ToInt32Trunc(limitValue);
    VXArray* a = VXArray::Create(0, kArrayFillUndefined);
    // A limit of 0 gives an empty array without any search.
    if (lim == 0) return BoxLeaf(a);

    Matcher m(data, s);
    if (size == 0) {
        // An empty subject gives an empty array when the pattern matches the empty string, and
        // otherwise an array holding the empty subject.
        if (m.Exec(0, 0) < 0) a->Push(BoxLeaf(s));
        return BoxLeaf(a);
    }
    // p is where the current piece starts and q is where the next separator is looked for. They
    // differ only after an empty match at p has been skipped.
    int64_t p = 0, q = 0;
    for (;;) {
        if (q >= size) break;
        const int rc = m.Exec(q, 0);
        // Separators are looked for at offsets before the end only.
        if (rc <= 0 || m.Start(0) >= size) break;
        const int e = m.End(0);
        // A separator ending where the piece starts would cut off an empty piece and make no
        // progress. Splitting "ab" on an empty pattern skips the match at 0, cuts "a" at 1, skips
        // the match at 1, and leaves "b" as the last piece.
        if (e == p) {
            q = m.Boundary(q + 1);
            continue;
        }
        a->Push(Substring(s, static_cast<int>(p), m.Start(0)));
        if (a->Length() == lim) return BoxLeaf(a);
        // Captured groups go between the pieces: "a,b" split on (,) gives "a", "," and "b". The
        // limit is tested after each push, so it can also cut the list in the middle of the
        // groups.
        for (int i = 1; i < rc; i++) {
            a->Push(GroupText(m, s, rc, i));
            if (a->Length() == lim) return BoxLeaf(a);
        }
        p = e;
        q = p;
    }
    // The rest after the last separator is added even when empty, so "a," split on a comma gives
    // "a" and "".
    a->Push(Substring(s, static_cast<int>(p), static_cast<int>(size)));
    return BoxLeaf(a);
}

// ---- the RegExp String Iterator ----

// The iterator (this) holds the pattern and the subject while "exec" runs and collects.
twval RegExpStringIteratorNext(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    VXObjectBase* o = ValueToObjectOrNull(self);
    if (!o || !o->HasOwnPropertyByAtom(gAtoms.iteratingRegExp)) JS_ThrowTypeError("NoMessage");
    // Once done is set the iterator stays finished and does not run "exec" again, even if the
    // pattern's lastIndex has changed since.
    if (JS_ToBoolean(UnsetToUndefined(o->GetPropertyByAtom(gAtoms.done)))) return CreateIterResultObject(kUndefined, true);
    twval r = UnsetToUndefined(o->GetPropertyByAtom(gAtoms.iteratingRegExp));
    VXString* s = JS_ToString(UnsetToUndefined(o->GetPropertyByAtom(gAtoms.iteratedString)));
    call.Handles().Hold(r);
    call.Handles().Hold(BoxLeaf(s));
    const bool global = JS_ToBoolean(UnsetToUndefined(o->GetPropertyByAtom(gAtoms.iterGlobal)));
    const bool unicode = JS_ToBoolean(UnsetToUndefined(o->GetPropertyByAtom(gAtoms.iterUnicode)));
    const twval& match = call.Handles().Hold(JS_RegExpExec(r, s, call.Collecting()));
    if (match == kNull) {
        o->SetPropertyByAtom(gAtoms.done, kTrue);
        return CreateIterResultObject(kUndefined, true);
    }
    if (!global) {
        // A pattern without the global flag would find the same match again, so the iterator
        // yields it once and is then finished.
        o->SetPropertyByAtom(gAtoms.done, kTrue);
        return CreateIterResultObject(match, false);
    }
    VXString* matchStr = JS_ToString(Get(ExpectObjectOrArray(match), gAtoms.zero));
    // As in SymbolMatch, an empty match has not moved lastIndex, so it is advanced here to let the
    // next call make progress.
    if (matchStr->Length() == 0) {
        VXObjectBase* rx = ExpectObject(r, kExpectedObject);
        const int64_t thisIndex = JS_ClampToLength(JS_ToInteger(Get(rx, gAtoms.lastIndex)));
        Set(rx, gAtoms.lastIndex, IndexValue(JS_AdvanceStringIndex(s, thisIndex, unicode)));
    }
    return CreateIterResultObject(match, false);
}

twval ReturnThis(twval self, twval, int32_t, twval*) { return self; }

}  // namespace

// ---- VXRegexData ----

VXRegexData::VXRegexData(real_pcre* code_, pcre_extra* study_)
    : TaggedInherit(kTracedOther), code(code_), study(study_) {
    // The group count sizes the offset vector in Matcher and the result array in
    // JS_RegExpBuiltinExec, so it is read once here. It includes named groups.
    int count = 0;
    pcre_fullinfo(code, study, PCRE_INFO_CAPTURECOUNT, &count);
    captureCount = count;
    int names = 0;
    pcre_fullinfo(code, study, PCRE_INFO_NAMECOUNT, &names);
    hasNamedGroups = names > 0;
}

void VXRegexData::Trace() {
    // The last checked subject is the one collected object referred to here. Marking it also keeps
    // the pointer comparison in Matcher meaningful.
    if (checkedSubject) GCMarkObject(checkedSubject);
}

VXRegexData::~VXRegexData() {
    if (study) pcre_free_study(study);
    pcre_free(code);
}

// ---- the abstract operations ----

VXRegexData* ExpectRegexData(const twval& value, const char* message) {
    VXRegexData* data = ValueAs<VXRegexData>(value);
    if (!data) RaiseScriptError(kTypeError, message);
    return data;
}

// First half of construction: the object gets its prototype through newTarget, with
// gRegExpPrototype as the default, and an own lastIndex. It has no compiled pattern until
// JS_RegExpInitialize has run, so matching on it before that raises an error.
VXObjectBase* JS_RegExpAlloc(const twval& newTarget) {
    VXObjectBase* o = OrdinaryCreateFromConstructor(newTarget, gRegExpPrototype, {});
    o->OpDefineOwnProperty(gAtoms.lastIndex, kUndefined, kAttrWritableOnly);
    return o;
}

// Converts the pattern and flags, validates and compiles them, and only then writes to the object,
// so a syntax error leaves the object without half of its state.
VXObjectBase* JS_RegExpInitialize(VXObjectBase* o, const twval& pattern, const twval& flags) {
    VXString* p = pattern == kUndefined ? VXString::Empty() : JS_ToString(pattern);
    VXString* f = flags == kUndefined ? VXString::Empty() : JS_ToString(flags);
    bool set[6] = {};
    for (size_t i = 0; i < f->Length(); i++) {
        int which = -1;
        for (int k = 0; k < 6; k++)
            if (f->Text()[i] == kFlagLetters[k]) which = k;
        // Rejects an unknown letter as well as a repeated one: "gg" fails on its second g because
        // set[0] is already true.
        if (which < 0 || set[which]) JS_ThrowSyntaxError("malformed flags in RegExp");
        set[which] = true;
    }
    // The flags g and y add no compile option; they decide how JS_RegExpBuiltinExec uses
    // lastIndex.
    int options = PCRE_UTF8 | PCRE_JAVASCRIPT_COMPAT;
    if (set[1]) options |= PCRE_CASELESS;
    if (set[2]) options |= PCRE_MULTILINE;
    if (set[3]) options |= PCRE_DOTALL;
    if (set[4]) options |= PCRE_BSR_UNICODE;

    // PCRE reads the pattern up to its first zero byte: a zero byte in the pattern is written as
    // an escape so that the whole pattern is compiled.
    std::string text(p->Text(), p->Length());
    for (size_t i = text.find('\0'); i != std::string::npos; i = text.find('\0', i + 4)) text.replace(i, 1, "\\x00");

    const char* error = nullptr;
    int errorOffset = 0;
    pcre* code = pcre_compile(text.c_str(), options, &error, &errorOffset, nullptr);
    if (!code) JS_ThrowSyntaxError(error ? error : "");
    const char* studyError = nullptr;
    pcre_extra* study = pcre_study(code, 0, &studyError);
    // From here the VXRegexData owns code and study, and ExpectRegexData finds it through the
    // object.
    o->SetNativeLeaf(new VXRegexData(code, study));

    o->PutOwnProperty(gAtoms.originalSource, BoxLeaf(p), kAttrDefault);
    o->PutOwnProperty(gAtoms.originalFlags, BoxLeaf(f), kAttrDefault);
    // The presence of this property marks the object as a pattern. Its value is not used, since
    // the compiled code sits in the native leaf.
    o->PutOwnProperty(gAtoms.matcher, kUndefined, kAttrDefault);
    for (int k = 0; k < 6; k++) o->PutOwnProperty(gAtoms.flagSlots[k], BoxBool(set[k]), kAttrDefault);
    o->PutOwnProperty(gAtoms.lastIndex, BoxInt32(0), kAttrWritableOnly);
    return o;
}

twval RegExpConstruct(twval self, twval newTarget, int32_t argc, twval* argv) {
    CScriptRef* active = ValueToFunction(self);
    return Construct(newTarget, active ? active : gRegExpConstructor, argc, argv);
}

twval JS_RegExpCreate(const twval& pattern, const twval& flags) {
    twval args[2] = {pattern, flags};
    // Passing the constructor as new target means a new object is made even when the pattern
    // argument is already a RegExp.
    return Construct(BoxObject(gRegExpConstructor), gRegExpConstructor, 2, args);
}

// The hook that lets script replace matching: a callable "exec" is used, and the prototype's own
// one leads back to JS_RegExpBuiltinExec. The built-in match is run directly when "exec" is not
// callable, and then the receiver must be a real pattern.
twval JS_RegExpExec(const twval& r, VXString* s, bool collecting) {
    VXObjectBase* o = ExpectObject(r, kExpectedObject);
    twval exec = Get(o, gAtoms.exec);
    if (JS_IsCallable(exec)) {
        twval argument = BoxLeaf(s);
        twval result = InvokeFunctionCollecting(r, exec, 1, &argument, collecting);
        // A replaced "exec" must return an object or null; callers go on to read "0" or "index"
        // from the result without a further check.
        if (result != kNull && !ObjectOrArrayWrapper(result)) JS_ThrowTypeError("NoMessage");
        return result;
    }
    JS_RequireInternalSlot(r, gAtoms.matcher);
    return JS_RegExpBuiltinExec(r, s);
}

twval JS_RegExpBuiltinExec(const twval& r, VXString* s) {
    VXRegexData* data = ExpectRegexData(r, kExpectedRegExp);
    VXObjectBase* rx = ExpectObject(r, kExpectedRegExp);
    const int64_t length = static_cast<int64_t>(s->Length());
    int64_t lastIndex = JS_ClampToLength(JS_ToInteger(Get(rx, gAtoms.lastIndex)));
    const bool global = JS_ToBoolean(Get(rx, gAtoms.flagSlots[kGlobal]));
    const bool sticky = JS_ToBoolean(Get(rx, gAtoms.flagSlots[kSticky]));
    Get(rx, gAtoms.flagSlots[kUnicode]);
    // Without g or y the search starts at 0 and lastIndex is left untouched, whether it hits or
    // misses.
    if (!global && !sticky) lastIndex = 0;

    // A sticky search tries lastIndex alone; otherwise PCRE scans the start offsets itself, which
    // finds the same first match as trying each offset anchored.
    Matcher m(data, s);
    // A sticky search that would start inside a character finds nothing there.
    if (sticky && lastIndex < length && m.Boundary(lastIndex) != lastIndex) lastIndex = length + 1;
    const int rc = lastIndex <= length ? m.Exec(lastIndex, sticky ? PCRE_ANCHORED : 0) : PCRE_ERROR_NOMATCH;
    if (rc < 0) {
        // Resetting to 0 on a miss is what ends a global match loop and lets the pattern be used
        // again from the start.
        if (global || sticky) Set(rx, gAtoms.lastIndex, BoxInt32(0));
        return kNull;
    }
    if (global || sticky) Set(rx, gAtoms.lastIndex, BoxInt32(m.End(0)));

    const int n = data->captureCount;
    // Sized by the pattern's group count and not by rc, so the result has the same length for
    // every match of one pattern; GroupText fills in for groups beyond rc.
    VXArray* array = VXArray::Create(static_cast<int64_t>(n) + 1, kArrayFillUndefined);
    VXObjectBase* a = array->GetWrapper();
    twval groups = kUndefined;
    if (data->hasNamedGroups) {
        VXObjectBase* g = OrdinaryObjectCreate();
        g->SetPrototypeRaw(kUnset);
        groups = BoxObject(g);
    }
    if (!JS_DefineOwnProperty(a, gAtoms.index, PropertyDescriptor::Data(BoxInt32(m.Start(0)), kAttrDefault)) ||
        !JS_DefineOwnProperty(a, gAtoms.input, PropertyDescriptor::Data(BoxLeaf(s), kAttrDefault)) ||
        !JS_DefineOwnProperty(a, gAtoms.groups, PropertyDescriptor::Data(groups, kAttrDefault)))
        JS_ThrowTypeError("NoMessage");
    for (int i = 0; i <= n; i++)
        if (!array->DefineOwnElement(i, GroupText(m, s, rc, i), kAttrDefault)) JS_ThrowTypeError("NoMessage");
    return BoxObject(a);
}

// Steps by one byte whatever the arguments. For a search that is not sticky, Matcher::Exec then
// moves a start that falls inside a character on to the next one.
int64_t JS_AdvanceStringIndex(VXString*, int64_t index, bool) { return index + 1; }

// Stores the pattern, the subject and the two flags on the iterator itself, which is what keeps
// them alive between calls of "next". The flags are fixed at this point, so later changes to the
// pattern's flag properties do not affect the iteration.
VXObjectBase* JS_CreateRegExpStringIterator(const twval& r, VXString* s, bool global, bool unicode) {
    VXObjectBase* o = OrdinaryObjectCreate();
    o->SetPrototypeRaw(gRegExpStringIteratorPrototype ? BoxObject(gRegExpStringIteratorPrototype) : kUnset);
    o->PutOwnProperty(gAtoms.iteratingRegExp, r, kAttrDefault);
    o->PutOwnProperty(gAtoms.iteratedString, BoxLeaf(s), kAttrDefault);
    o->PutOwnProperty(gAtoms.iterGlobal, BoxBool(global), kAttrDefault);
    o->PutOwnProperty(gAtoms.iterUnicode, BoxBool(unicode), kAttrDefault);
    o->PutOwnProperty(gAtoms.done, kFalse, kAttrDefault);
    o->extensible = 1;
    return o;
}

void RegExpInit() {
    // The atoms come first because the property definitions below use them as keys.
    InitAtoms();

    VXObjectBase* proto = OrdinaryObjectCreate();
    // Rooted before the further allocations below, which might otherwise collect an object that
    // nothing refers to yet.
    GCAddPermanentRoot(proto);
    proto->extensible = 1;
    gRegExpPrototype = proto;
    DefineNativeFunction(proto, InternAtom("toString"), ProtoToString, 0, "toString", kAttrHidden);
    DefineNativeFunction(proto, gAtoms.exec, ProtoExec, 1, "exec", kAttrHidden);
    DefineNativeFunction(proto, InternAtom("test"), ProtoTest, 1, "test", kAttrHidden);
    DefineAccessorProperty(proto, gAtoms.source, GetSource, nullptr, "source", kAttrConfigurableOnly);
    DefineAccessorProperty(proto, gAtoms.flags, GetFlags, nullptr, "flags", kAttrConfigurableOnly);
    DefineAccessorProperty(proto, gAtoms.flagNames[0], GetFlag<0>, nullptr, "global", kAttrConfigurableOnly);
    DefineAccessorProperty(proto, gAtoms.flagNames[1], GetFlag<1>, nullptr, "ignoreCase", kAttrConfigurableOnly);
    DefineAccessorProperty(proto, gAtoms.flagNames[2], GetFlag<2>, nullptr, "multiline", kAttrConfigurableOnly);
    DefineAccessorProperty(proto, gAtoms.flagNames[3], GetFlag<3>, nullptr, "dotAll", kAttrConfigurableOnly);
    DefineAccessorProperty(proto, gAtoms.flagNames[5], GetFlag<5>, nullptr, "sticky", kAttrConfigurableOnly);
    DefineAccessorProperty(proto, gAtoms.flagNames[4], GetFlag<4>, nullptr, "unicode", kAttrConfigurableOnly);
    proto->PutOwnProperty(gAtoms.lastIndex, BoxInt32(0), kAttrWritableOnly);
    DefineNativeFunction(proto, gSymbols.match, SymbolMatch, 1, "[Symbol.match]", kAttrConfigurableOnly);
    DefineNativeFunction(proto, gSymbols.matchAll, SymbolMatchAll, 0, "[Symbol.matchAll]", kAttrConfigurableOnly);
    DefineNativeFunction(proto, gSymbols.replace, SymbolReplace, 1, "[Symbol.replace]", kAttrConfigurableOnly);
    DefineNativeFunction(proto, gSymbols.search, SymbolSearch, 1, "[Symbol.search]", kAttrConfigurableOnly);
    DefineNativeFunction(proto, gSymbols.split, SymbolSplit, 1, "[Symbol.split]", kAttrConfigurableOnly);

    // %RegExpStringIteratorPrototype%, so that matchAll's iterators have "next".
    VXObjectBase* iterProto = OrdinaryObjectCreate();
    GCAddPermanentRoot(iterProto);
    iterProto->SetPrototypeRaw(gIntrinsics.iteratorPrototype ? BoxObject(gIntrinsics.iteratorPrototype) : kUnset);
    iterProto->extensible = 1;
    DefineNativeFunction(iterProto, InternAtom("next"), RegExpStringIteratorNext, 0, "next", kAttrHidden);
    iterProto->PutOwnProperty(gSymbols.toStringTag, BoxCString("RegExp String Iterator"), kAttrConfigurableOnly);
    gRegExpStringIteratorPrototype = iterProto;

    CScriptRef* ctor = NewNativeFunction(RegExpCall, 2, true, "");
    // Without new, RegExpCall runs; with new, this hook runs and receives the new target, so that
    // subclasses get their own prototype.
    ctor->constructHook = RegExpConstruct;
    if (gIntrinsics.functionPrototype) ctor->SetPrototypeRaw(BoxObject(gIntrinsics.functionPrototype));
    GCAddPermanentRoot(ctor);
    gRegExpConstructor = ctor;
    ctor->PutObjectPropertyByName("prototype", proto, kAttrLocked);
    // The species getter returns its receiver, so a subclass that does not override it is used by
    // matchAll to build its copy.
    DefineAccessorProperty(ctor, gSymbols.species, ReturnThis, nullptr, "[Symbol.species]", kAttrHidden);
    proto->PutObjectPropertyByName("constructor", ctor, kAttrHidden);

    // Script sees the constructor as a global only when the current thread already has a global
    // object; the prototypes and the constructor are set up either way.
    if (VXObjectBase* global = CurrentThread().globalObject) global->PutObjectPropertyByName("RegExp", ctor, kAttrDefault);
}

}  // namespace tw
