// The stored text of the data structures: a byte stream written as uppercase hex, two digits a
// byte. Each structure's text starts with a 32-bit header naming its kind and format (the current
// headers end in 02, the previous ones in 01), then the kind's counts and values. A value is a
// 32-bit kind code (the value kinds of twvm/Value.h) followed by its payload. Readers never fail:
// bytes missing at the end read as zeros, empty texts and undefined values.
#pragma once

#include <cstdint>
#include <string>

#include "base/Support_Stream.h"
#include "twvm/Value.h"

namespace tw {

enum class DsValueMode {
    kCurrent,  // every kind code the writer knows
    kLegacy,   // the 01 headers: numbers and strings only; any other code ends the values in step
};

// Appends the kind code and payload of one value. Objects, raw pointers and native references
// write their address; null, unset, big integers and symbols write their kind code alone (and log
// it at the detail level).
void WriteDsValue(SupportStream& stream, const twval& value);
// Reads one value. Addresses (kinds 3, 6 and 13) read as undefined, for they may name anything by
// the time the text comes back; booleans read as the number 0 or 1; null and unknown codes read as
// undefined with no payload.
twval ReadDsValue(SupportStream& stream, DsValueMode mode);

// Builds a structure's text: the header, then whatever the kind writes.
class DsTextWriter {
public:
    explicit DsTextWriter(int32_t header);
    ~DsTextWriter();
    DsTextWriter(const DsTextWriter&) = delete;
    DsTextWriter& operator=(const DsTextWriter&) = delete;

    void Int32(int32_t value) { stream_.WriteInt32(value); }
    void Value(const twval& value) { WriteDsValue(stream_, value); }
    std::string Hex() const;
    // The hex text as a new script string.
    twval Text() const;

private:
    SupportStream stream_{};
};

// Reads a structure's text: the bytes of its leading run of hex pairs (either case), from the
// start.
class DsTextReader {
public:
    explicit DsTextReader(const char* text);
    ~DsTextReader();
    DsTextReader(const DsTextReader&) = delete;
    DsTextReader& operator=(const DsTextReader&) = delete;

    int32_t Int32() { return stream_.ReadInt32(); }
    twval Value(DsValueMode mode) { return ReadDsValue(stream_, mode); }
    int64_t BytesLeft() const;
    // A count read from the text, cut to what may be read safely: negative counts read as 0, and
    // a count beyond what the rest of the bytes could hold (each value takes at least its 4-byte
    // kind code) is cut to that, though never below kMissingValuesKept, so that a text cut short
    // still gives undefined for the values it lost.
    int32_t Count(int32_t count) const;

    static constexpr int32_t kMissingValuesKept = 4096;

private:
    SupportStream stream_{};
};

// The mode of a header: current for `current`, legacy for `legacy`; false for any other header.
bool DsModeForHeader(int32_t header, int32_t current, int32_t legacy, DsValueMode& mode);

}  // namespace tw
