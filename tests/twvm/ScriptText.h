// Script strings from test text, and the text of any script value, for tests of the string members.
#pragma once

#include <string>

#include "twvm/Conversions.h"
#include "twvm/Leaves.h"

namespace tw::test::strings {

// A script string holding exactly these bytes (zero bytes and broken UTF-8 included).
inline twval Str(const std::string& s) { return BoxLeaf(VXString::FromBytes(s.data(), s.size())); }

// ToString of the value; undefined and null read "<undefined>" and "<null>", so a missing result
// cannot pass for the word.
inline std::string Text(const twval& v) {
    if (v == kUndefined) return "<undefined>";
    if (v == kNull) return "<null>";
    VXString* s = JS_ToString(v);
    return std::string(s->Text(), s->Length());
}

}  // namespace tw::test::strings
