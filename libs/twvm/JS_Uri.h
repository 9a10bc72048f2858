// The global URI functions: percent-encoding and decoding of a string's UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>

namespace tw {

class VXObjectBase;

// The decoded bytes of the text. An escape whose byte (or overlong two- or three-byte sequence)
// decodes to a character of `keep` stays as written. Raises a URIError on a malformed escape.
std::string URIDecodeText(std::string_view text, const char* keep);

// Defines decodeURI, decodeURIComponent, encodeURI and encodeURIComponent on the object (the
// global object), each of length 1 with attribute byte 118.
void RegisterUriFunctions(VXObjectBase* global);

}  // namespace tw
