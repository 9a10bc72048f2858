// String.prototype's members that take a pattern: match, matchAll, replace, search and split.
// Each offers the work to the pattern's well-known-symbol method first; without one, match,
// matchAll and search build a RegExp, while replace and split search for the text itself.
// Positions are byte offsets into the UTF-8 text.
#include <cstdint>
#include <string>
#include <string_view>

#include "twvm/Array.h"
#include "twvm/Calls.h"
#include "twvm/Conversions.h"
#include "twvm/Function.h"
#include "twvm/HandleScope.h"
#include "twvm/HeldValues.h"
#include "twvm/Intrinsics.h"
#include "twvm/JS_RegExp.h"
#include "twvm/JS_String.h"
#include "twvm/Leaves.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

std::string_view View(const VXString* s) { return {s->Text(), s->Length()}; }

bool IsNullish(const twval& v) { return v == kUndefined || v == kNull; }

// The pattern's method for the symbol, called with the receiver as it came; unset when the
// pattern has none, so the caller works on the text.
// With `collecting`, the method may collect (the caller holds the arguments).
twval OfferToPattern(const twval& pattern, uint32_t symbol, int32_t argc, twval* argv, bool collecting = false) {
    if (IsNullish(pattern)) return kUnset;
    const twval method = JS_GetMethod(pattern, symbol);
    if (method == kUndefined) return kUnset;
    return InvokeFunctionCollecting(pattern, method, argc, argv, collecting);
}

// match, search and matchAll: a pattern without the symbol's method becomes a RegExp with the flags.
// The method called may collect when `collecting` (the caller holds this and the arguments).
twval MatchThroughRegExp(twval self, int32_t argc, twval* argv, uint32_t symbol, const char* flags, bool collecting) {
    const twval pattern = ArgOrUndefined(argc, argv, 0);
    twval receiver = self;
    const twval offered = OfferToPattern(pattern, symbol, 1, &receiver, collecting);
    if (offered != kUnset) return offered;
    HandleScope handles;
    twval& text = handles.Hold(BoxLeaf(JS_ToString(self)));
    twval& rx = handles.Hold(JS_RegExpCreate(pattern, flags ? BoxCString(flags) : kUndefined));
    const twval method = F_JS_ToObject(rx)->OpGet(symbol);
    twval argument = text;
    return InvokeFunctionCollecting(rx, method, 1, &argument, collecting);
}

// The first byte offset where t occurs in s at the start of a character, or npos. An empty t is
// found at the start of a non-empty s; an empty s contains nothing. Bytes are compared over the
// whole text, so a zero byte inside either is ordinary text.
size_t FindText(std::string_view s, std::string_view t) {
    if (s.empty()) return std::string_view::npos;
    if (t.empty()) return 0;
    for (size_t at = s.find(t); at != std::string_view::npos; at = s.find(t, at + 1))
        if ((static_cast<unsigned char>(s[at]) & 0xc0) != 0x80) return at;
    return std::string_view::npos;
}

// A replacement template for a text search: there are no groups, so "$" and a digit stay as
// they are.
void AppendTextExpansion(std::string& out, std::string_view tmpl, std::string_view s, std::string_view match,
                         size_t pos) {
    const size_t n = tmpl.size();
    for (size_t i = 0; i < n; i++) {
        const char ch = tmpl[i];
        if (ch != '$' || i + 1 == n) {
            out += ch;
            continue;
        }
        const char next = tmpl[++i];
        if (next == '$') {
            out += '$';
        } else if (next == '&') {
            out.append(match);
        } else if (next == '`') {
            out.append(s.substr(0, pos));
        } else if (next == '\'') {
            out.append(s.substr(pos + match.size()));
        } else {
            out += '$';
            out += next;
        }
    }
}

}  // namespace

twval StringMatch(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    return MatchThroughRegExp(self, argc, argv, gSymbols.match, nullptr, call.Collecting());
}

twval StringMatchAll(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    return MatchThroughRegExp(self, argc, argv, gSymbols.matchAll, "g", call.Collecting());
}

twval StringSearch(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    return MatchThroughRegExp(self, argc, argv, gSymbols.search, nullptr, call.Collecting());
}

twval StringReplace(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    twval held[3] = {BoxLeaf(RequireStringThis(self)), kUndefined, kUndefined};
    HeldValues hold(held, 3);
    const twval searchValue = ArgOrUndefined(argc, argv, 0);
    const twval replaceValue = ArgOrUndefined(argc, argv, 1);
    twval args[2] = {self, replaceValue};
    const twval offered = OfferToPattern(searchValue, gSymbols.replace, 2, args, call.Collecting());
    if (offered != kUnset) return offered;

    held[1] = BoxLeaf(JS_ToString(searchValue));
    const VXString* s = ValueToStringLeaf(held[0]);
    const VXString* t = ValueToStringLeaf(held[1]);
    const size_t pos = FindText(View(s), View(t));
    if (pos == std::string_view::npos) return BoxLeaf(VXString::FromBytes(s->Text(), s->Length()));

    std::string out(View(s).substr(0, pos));
    if (JS_IsCallable(replaceValue)) {
        twval callArgs[3] = {held[1], BoxDouble(static_cast<double>(pos)), held[0]};
        held[2] = BoxLeaf(JS_ToString(
            InvokeFunctionCollecting(BoxObject(CurrentThread().globalObject), replaceValue, 3, callArgs,
                                     call.Collecting())));
        out.append(View(ValueToStringLeaf(held[2])));
    } else {
        held[2] = BoxLeaf(JS_ToString(replaceValue));
        AppendTextExpansion(out, View(ValueToStringLeaf(held[2])), View(s), View(t), pos);
    }
    out.append(View(s).substr(pos + t->Length()));
    return BoxStdString(std::move(out));
}

twval StringSplit(twval self, twval callee, int32_t argc, twval* argv) {
    NativeCallScope call(self, callee, argc, argv);
    const twval separator = ArgOrUndefined(argc, argv, 0);
    const twval limit = ArgOrUndefined(argc, argv, 1);
    twval args[2] = {self, limit};
    const twval offered = OfferToPattern(separator, gSymbols.split, 2, args, call.Collecting());
    if (offered != kUnset) return offered;

    twval held[3] = {BoxLeaf(RequireStringThis(self)), kUndefined, kUndefined};
    HeldValues hold(held, 3);
    VXArray* a = VXArray::Create(0, kArrayFillUndefined);
    held[1] = BoxLeaf(a);
    const uint32_t lim = limit == kUndefined ? UINT32_MAX : JS_ToUint32(limit);
    VXString* sText = ValueToStringLeaf(held[0]);
    if (separator == kUndefined) {
        a->Push(held[0]);
        return held[1];
    }
    held[2] = BoxLeaf(JS_ToString(separator));
    if (lim == 0) return held[1];
    const std::string_view s = View(sText);
    const std::string_view r = View(ValueToStringLeaf(held[2]));
    if (s.empty()) {
        if (!r.empty()) a->Push(held[0]);
        return held[1];
    }
    auto piece = [&](size_t from, size_t to) { return BoxLeaf(VXString::FromBytes(s.data() + from, to - from)); };
    // p starts the current piece; q is where the separator is looked for. An empty separator
    // matches at every byte but never at a piece's start, so it cuts after each byte.
    size_t p = 0;
    for (size_t q = r.empty() ? 1 : s.find(r); q < s.size(); q = r.empty() ? q + 1 : s.find(r, q)) {
        a->Push(piece(p, q));
        if (a->Length() == lim) return held[1];
        p = q + r.size();
        q = p;
    }
    a->Push(piece(p, s.size()));
    return held[1];
}

}  // namespace tw
