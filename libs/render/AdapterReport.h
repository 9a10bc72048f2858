// The adapter report of --dump-adapter-info: the adapter's properties, features and limits as
// plain text on standard output.
#pragma once

#include <cstdint>
#include <string>

#include "webgpu/webgpu.h"

namespace tw {

// "Adapter", "=======", the properties block, the feature list and the limits table.
void PrintAdapterInfo(WGPUAdapter adapter);
void PrintAdapterProperties(WGPUAdapter adapter);
void PrintAdapterFeatures(WGPUAdapter adapter);
// Prints nothing at all when the limits cannot be read.
void PrintAdapterLimits(WGPUAdapter adapter);

// The eight property lines, each ending in a line feed.
std::string FormatAdapterProperties(const WGPUAdapterProperties& properties);
// The 28 reported limits, one line each: indent, name, ": ", the value in thousands.
std::string FormatLimits(const WGPULimits& limits, const std::string& indent);
// The limits part of a report for a query's status: empty unless the status is success.
std::string FormatLimitsSection(WGPUStatus status, const WGPULimits& limits);

// "0x" and at least four upper-case hexadecimal digits.
std::string FormatHex4(uint32_t value);
// Decimal digits in groups of three separated by ",".
std::string FormatThousands(uint64_t value);
// Word wrap at 75 characters, each line after the indent; the last line has no line feed.
std::string WrapText(const std::string& text, const std::string& indent);

const char* AdapterTypeName(uint32_t type);
const char* BackendTypeName(uint32_t backend);
const char* PowerPreferenceName(uint32_t power);

}  // namespace tw
