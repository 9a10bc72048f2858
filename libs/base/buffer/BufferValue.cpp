// Typed values of buffers and the half-float conversions.
#include <cstring>

#include "base/buffer/IBuffer.h"

namespace tw {

double BufferValue::FailureCode() const {
    double code = 0;
    std::memcpy(&code, &payload, sizeof code);
    return code;
}

int32_t BufferDataTypeSize(uint32_t) { return 0; }
BufferValue BufferValueOfNumber(uint32_t dataType, double) { return {dataType, 0, {}}; }
BufferValue BufferValueOfInt64(uint32_t dataType, int64_t) { return {dataType, 0, {}}; }
BufferValue BufferValueOfText(uint32_t dataType, std::string text) { return {dataType, 0, std::move(text)}; }
BufferValue BufferReadFailure(double code) {
    BufferValue v{kBufferReadFailed, 0, {}};
    std::memcpy(&v.payload, &code, sizeof code);
    return v;
}
int64_t BufferValueInteger(const BufferValue&) { return 0; }
double BufferValueReal(const BufferValue&) { return 0; }
uint16_t FloatToHalf(uint32_t) { return 0; }
float HalfToFloat(uint16_t) { return 0; }

}  // namespace tw
