/*
 * Turns script values into the hex text of the data structures and back. A writer gathers a
 * header, counts and values in its byte stream and gives the hex at the end; a reader decodes the
 * hex in its constructor and hands the parts out in the order they were written. WriteDsValue and
 * ReadDsValue must agree on the payload of a kind, since the kind code alone tells the reader what
 * to take next.
 */
#include "data/DsText.h"

#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "base/MemoryManager.h"
#include "twvm/Leaves.h"

namespace tw {

namespace {

double BoolAsReal(const twval& value) { return value == kTrue ? 1.0 : 0.0; }

}  // namespace

void WriteDsValue(SupportStream& stream, const twval& value) {
    const uint8_t kind = ValueKind(value);
    stream.WriteInt32(kind);
    switch (kind) {
        case kKindNumber: stream.WriteDouble(ValueDouble(value)); break;
        case kKindString: stream.WriteString(ValueCString(value)); break;
        case kKindInt32: stream.WriteInt32(ValueInt32(value)); break;
        case kKindInt64: stream.WriteInt64(Int64KindValue(value)); break;
        case kKindBool: stream.WriteDouble(BoolAsReal(value)); break;
        case kKindObject:
        case kKindPtr:
        case kKindNativeClass: stream.WriteInt64(static_cast<int64_t>(value.Payload())); break;
        case kKindUndefined: break;
        default: log::Write(log::kDetail, "Attempting to WriteValue for unsupported type {}\n", kind); break;
    }
}

twval ReadDsValue(SupportStream& stream, DsValueMode mode) {
    const int32_t kind = stream.ReadInt32();
    if (kind == kKindNumber) {
        const double d = stream.ReadDouble();
        // Whatever NaN bits the text holds, the one NaN that std::nan gives is boxed.
        return BoxDouble(std::isnan(d) ? std::nan("") : d);
    }
    if (kind == kKindString) {
        char* text = stream.ReadString();
        const twval string = BoxLeaf(VXString::FromCString(text ? text : ""));
        TW_FREE(text);
        return string;
    }
    if (mode == DsValueMode::kLegacy) return kUndefined;
    switch (kind) {
        case kKindInt32: return BoxInt32(stream.ReadInt32());
        case kKindInt64: return BoxInt64(stream.ReadInt64());
        case kKindBool: return BoxDouble(stream.ReadDouble() != 0.0 ? 1.0 : 0.0);
        case kKindObject:
        case kKindPtr:
        case kKindNativeClass:
            // The eight bytes must still be consumed, or the next value would start in the middle
            // of them.
            stream.ReadInt64();  // an address from another time, never a reference
            return kUndefined;
        case kKindUndefined: return kUndefined;
        default:
            log::Write(log::kDetail, "Attempting to ReadValue for unsupported type {}\n", kind);
            return kUndefined;
    }
}

DsTextWriter::DsTextWriter(int32_t header) {
    stream_.Init(64);
    stream_.WriteInt32(header);
}

DsTextWriter::~DsTextWriter() { stream_.Free(); }

std::string DsTextWriter::Hex() const {
    char* text = stream_.ToHexString();
    std::string hex = text ? text : "";
    TW_FREE(text);
    return hex;
}

twval DsTextWriter::Text() const {
    char* text = stream_.ToHexString();
    const twval string = BoxLeaf(VXString::FromCString(text ? text : ""));
    TW_FREE(text);
    return string;
}

DsTextReader::DsTextReader(const char* text) {
    stream_.Init(0);
    stream_.FromHexString(text);
}

DsTextReader::~DsTextReader() { stream_.Free(); }

int64_t DsTextReader::BytesLeft() const {
    // A position at or past the end gives 0, not a negative count.
    return stream_.position < stream_.capacity ? stream_.capacity - stream_.position : 0;
}

int32_t DsTextReader::Count(int32_t count) const {
    if (count <= 0) return 0;
    // Rounded up, so a kind code cut short still counts as a value: 10 bytes left give (10 + 3) /
    // 4 = 3.
    const int64_t fits = (BytesLeft() + 3) / 4;
    const int64_t limit = fits > kMissingValuesKept ? fits : kMissingValuesKept;
    // The cast cannot overflow, as limit is below an int32 count here.
    return count > limit ? static_cast<int32_t>(limit) : count;
}

bool DsModeForHeader(int32_t header, int32_t current, int32_t legacy, DsValueMode& mode) {
    if (header == current) {
        mode = DsValueMode::kCurrent;
        return true;
    }
    if (header == legacy) {
        mode = DsValueMode::kLegacy;
        return true;
    }
    // mode stays unset on this path, so callers must test the result before they use it.
    return false;
}

}  // namespace tw
