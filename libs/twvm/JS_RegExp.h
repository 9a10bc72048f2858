// The RegExp built-in over PCRE: the constructor, RegExp.prototype with its well-known-symbol
// methods, the RegExp String Iterator, and the abstract operations String's pattern members share.
// Every position (lastIndex, a match's "index") is a byte offset into the subject's UTF-8 text.
#pragma once

#include <cstdint>

#include "twvm/Tagged.h"
#include "twvm/Value.h"

struct real_pcre;
struct pcre_extra;

namespace tw {

class VXObjectBase;
class VXString;

// The compiled pattern and its study data, held in a RegExp object's native slot; freed with it.
class VXRegexData : public TaggedInherit<VXRegexData, GCLeaf> {
public:
    static constexpr const char* kTypeName = "RegexData";

    VXRegexData(real_pcre* code, pcre_extra* study);
    ~VXRegexData() override;
    void Trace() override;

    real_pcre* code;
    pcre_extra* study;     // may be null
    int32_t captureCount;  // groups, not counting the whole match
    bool hasNamedGroups;
    // The last subject whose UTF-8 PCRE accepted: a global exec loop over one text checks it once.
    VXString* checkedSubject = nullptr;
};

// The construct hook of RegExp (new.target in `newTarget`, unset or undefined without one).
twval RegExpConstruct(twval self, twval newTarget, int32_t argc, twval* argv);
// A new RegExp from the pattern and flags, as `new RegExp(pattern, flags)` makes it.
twval JS_RegExpCreate(const twval& pattern, const twval& flags);
// A new RegExp object from new.target's "prototype", with "lastIndex" undefined.
VXObjectBase* JS_RegExpAlloc(const twval& newTarget);
// Compiles the pattern into O with the flags; raises SyntaxError on bad flags or a bad pattern.
VXObjectBase* JS_RegExpInitialize(VXObjectBase* o, const twval& pattern, const twval& flags);
// The regex data of the value's object; a TypeError with the message when there is none.
VXRegexData* ExpectRegexData(const twval& value, const char* message);
// R's "exec" when callable (its result must be an object or null), else the built-in exec.
// A script "exec" may collect when `collecting`: the caller holds r and s.
twval JS_RegExpExec(const twval& r, VXString* s, bool collecting = false);
// The built-in exec: a match array object, or null.
twval JS_RegExpBuiltinExec(const twval& r, VXString* s);
int64_t JS_AdvanceStringIndex(VXString* s, int64_t index, bool unicode);
// A RegExp String Iterator over S's matches of R.
VXObjectBase* JS_CreateRegExpStringIterator(const twval& r, VXString* s, bool global, bool unicode);

// Makes RegExp.prototype, the RegExp String Iterator prototype and the constructor, and defines
// "RegExp" on the global object.
void RegExpInit();

}  // namespace tw
