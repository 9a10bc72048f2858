/*
 * Queries an adapter and writes a plain-text report of its properties, features and limits to
 * standard output. The Format functions, the name lookups and WrapText only turn values into text,
 * while the Print functions make the queries and write the results. PrintAdapterInfo sets the
 * order of the sections and flushes once at the end. No state is kept between calls.
 */
#include "render/AdapterReport.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "dawn/DawnNative.h"

namespace tw {

namespace {

constexpr size_t kWrapWidth = 75;

// Every line of the report goes out through here: the text and a line feed.
void PrintLine(const std::string& text) {
    // Text that already ends in a line feed gets a blank line after it, which is how the property
    // block is set apart from the power line.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// Appending a null pointer to a std::string is undefined, so a text the query left unset becomes
// an empty one.
const char* TextOrEmpty(const char* text) { return text ? text : ""; }

bool IsBreak(char c) { return c == ' ' || c == '\n'; }

// Gives the property texts back however the block is left.
struct PropertiesHolder {
    WGPUAdapterProperties properties{};
    ~PropertiesHolder() { wgpuAdapterPropertiesFreeMembers(properties); }
};

}  // namespace

std::string FormatHex4(uint32_t value) {
    char text[16];
    // Four is a minimum width: 0xAB gives 0x00AB, while larger values keep all their digits. At
    // most eight digits, the prefix and the terminator make 11 bytes, so nothing is cut.
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string FormatThousands(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A comma goes in wherever a multiple of three digits is still to come, but never in front
        // of the first: 1234567 has commas before i = 1 (six left) and i = 4 (three left), giving
        // 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string WrapText(const std::string& text, const std::string& indent) {
    std::string out;
    size_t start = 0;
    // The last break at or after the line start; none yet while it is below the start.
    size_t lastBreak = 0;
    // Tells a real break at index 0 from the initial value of lastBreak; without it a long first
    // word would lose its first character.
    bool haveBreak = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsBreak(text[i])) {
            lastBreak = i;
            haveBreak = true;
        }
        // Equality is enough, since each wrap moves start to at least lastBreak + 1 or i. The
        // character at i was tested for a break first, so a word ending exactly at the width stays
        // on its line.
        if (i != start + kWrapWidth) continue;
        out += indent;
        if (haveBreak && lastBreak >= start) {
            out.append(text, start, lastBreak - start);
            // The break itself is dropped: with start 0 and the last break at 70, the line holds
            // characters 0 to 69 and the next begins at 71.
            start = lastBreak + 1;
        } else {
            // A run without a break is cut at the width, so that no character is lost.
            out.append(text, start, i - start);
            start = i;
        }
        out += '\n';
        // After either branch the last break lies before the new start, so the next line must find
        // its own.
        haveBreak = haveBreak && lastBreak >= start;
    }
    out += indent;
    // start can equal the text's size when the last character was the break; append accepts that
    // and adds nothing.
    out.append(text, start, std::string::npos);
    return out;
}

const char* AdapterTypeName(uint32_t type) {
    // The cases are bare numbers, so a renumbered enum in the WebGPU header would change the
    // labels without a compile error.
    switch (type) {
        case 1: return "discrete GPU";
        case 2: return "integrated GPU";
        case 3: return "CPU";
        default: return "unknown";
    }
}

const char* BackendTypeName(uint32_t backend) {
    static const char* const kNames[] = {"Undefined", "Null",   "WebGPU", "D3D11",   "D3D12",
                                         "Metal",     "Vulkan", "OpenGL", "OpenGLES"};
    // The number is the table index, so the order of the names matters: 6 gives Vulkan, and 9 or
    // more gives unknown.
    return backend < sizeof kNames / sizeof kNames[0] ? kNames[backend] : "unknown";
}

const char* PowerPreferenceName(uint32_t power) {
    switch (power) {
        // Also the result when the query leaves the zeroed power structure untouched.
        case 0: return "<undefined>";
        case 1: return "low power";
        case 2: return "high performance";
        default: return "<unknown>";
    }
}

std::string FormatAdapterProperties(const WGPUAdapterProperties& p) {
    std::string out;
    out += "VendorID: " + FormatHex4(p.vendorID) + "\n";
    out += std::string("Vendor: ") + TextOrEmpty(p.vendorName) + "\n";
    out += std::string("Architecture: ") + TextOrEmpty(p.architecture) + "\n";
    out += "DeviceID: " + FormatHex4(p.deviceID) + "\n";
    out += std::string("Name: ") + TextOrEmpty(p.name) + "\n";
    out += std::string("Driver description: ") + TextOrEmpty(p.driverDescription) + "\n";
    out += std::string("Adapter Type: ") + AdapterTypeName(static_cast<uint32_t>(p.adapterType)) + "\n";
    out += std::string("Backend Type: ") + BackendTypeName(static_cast<uint32_t>(p.backendType)) + "\n";
    return out;
}

void PrintAdapterProperties(WGPUAdapter adapter) {
    // Declared before the holder so that it is destroyed after it: the holder's destructor passes
    // on properties whose chain still points here.
    WGPUAdapterPropertiesPowerPreference power{};
    power.chain.sType = WGPUSType_AdapterPropertiesPowerPreference;
    PropertiesHolder holder;
    holder.properties.nextInChain = &power.chain;
    wgpuAdapterGetProperties(adapter, &holder.properties);
    PrintLine(FormatAdapterProperties(holder.properties));
    PrintLine(std::string("Power: ") + PowerPreferenceName(static_cast<uint32_t>(power.powerPreference)));
    PrintLine("");
}

void PrintAdapterFeatures(WGPUAdapter adapter) {
    std::vector<WGPUFeatureName> features(wgpuAdapterEnumerateFeatures(adapter, nullptr));
    // The first call, with a null array, only counts; this one fills the array and trims it to the
    // number returned.
    if (!features.empty()) features.resize(wgpuAdapterEnumerateFeatures(adapter, features.data()));
    PrintLine("  Features");
    PrintLine("  ========");
    for (WGPUFeatureName feature : features) {
        const dawn::FeatureInfo info = dawn::GetFeatureInfo(feature);
        PrintLine(std::string("   * ") + info.name);
        // WrapText leaves its last line open, and PrintLine closes it.
        PrintLine(WrapText(info.description, "      "));
        PrintLine(std::string("      ") + info.url);
    }
}

std::string FormatLimits(const WGPULimits& l, const std::string& indent) {
    struct Row {
        const char* name;
        // Wide enough for both the 32-bit and the 64-bit limits, so one formatter serves every
        // row.
        uint64_t value;
    };
    // Rows print in this order, and a limit without a row is not reported.
    const Row rows[] = {
        {"maxTextureDimension1D", l.maxTextureDimension1D},
        {"maxTextureDimension2D", l.maxTextureDimension2D},
        {"maxTextureDimension3D", l.maxTextureDimension3D},
        {"maxTextureArrayLayers", l.maxTextureArrayLayers},
        {"maxBindGroups", l.maxBindGroups},
        {"maxDynamicUniformBuffersPerPipelineLayout", l.maxDynamicUniformBuffersPerPipelineLayout},
        {"maxDynamicStorageBuffersPerPipelineLayout", l.maxDynamicStorageBuffersPerPipelineLayout},
        {"maxSampledTexturesPerShaderStage", l.maxSampledTexturesPerShaderStage},
        {"maxSamplersPerShaderStage", l.maxSamplersPerShaderStage},
        {"maxStorageBuffersPerShaderStage", l.maxStorageBuffersPerShaderStage},
        {"maxStorageTexturesPerShaderStage", l.maxStorageTexturesPerShaderStage},
        {"maxUniformBuffersPerShaderStage", l.maxUniformBuffersPerShaderStage},
        {"maxUniformBufferBindingSize", l.maxUniformBufferBindingSize},
        {"maxStorageBufferBindingSize", l.maxStorageBufferBindingSize},
        {"minUniformBufferOffsetAlignment", l.minUniformBufferOffsetAlignment},
        {"minStorageBufferOffsetAlignment", l.minStorageBufferOffsetAlignment},
        {"maxVertexBuffers", l.maxVertexBuffers},
        {"maxVertexAttributes", l.maxVertexAttributes},
        {"maxVertexBufferArrayStride", l.maxVertexBufferArrayStride},
        {"maxInterStageShaderComponents", l.maxInterStageShaderComponents},
        {"maxInterStageShaderVariables", l.maxInterStageShaderVariables},
        {"maxColorAttachments", l.maxColorAttachments},
        {"maxComputeWorkgroupStorageSize", l.maxComputeWorkgroupStorageSize},
        {"maxComputeInvocationsPerWorkgroup", l.maxComputeInvocationsPerWorkgroup},
        {"maxComputeWorkgroupSizeX", l.maxComputeWorkgroupSizeX},
        {"maxComputeWorkgroupSizeY", l.maxComputeWorkgroupSizeY},
        {"maxComputeWorkgroupSizeZ", l.maxComputeWorkgroupSizeZ},
        {"maxComputeWorkgroupsPerDimension", l.maxComputeWorkgroupsPerDimension},
    };
    std::string out;
    for (const Row& row : rows) out += indent + row.name + ": " + FormatThousands(row.value) + "\n";
    return out;
}

std::string FormatLimitsSection(WGPUStatus status, const WGPULimits& limits) {
    // The empty string is the caller's signal to print nothing, not even the heading.
    if (status != WGPUStatus_Success) return {};
    return "\n  Adapter Limits\n  ==============\n" + FormatLimits(limits, "    ") + "\n";
}

void PrintAdapterLimits(WGPUAdapter adapter) {
    WGPUSupportedLimits supported;
    supported.nextInChain = nullptr;
    // Fields the query leaves alone read as all ones.
    std::memset(&supported.limits, 0xFF, sizeof supported.limits);
    const WGPUStatus status = wgpuAdapterGetLimits(adapter, &supported);
    // A 32-bit limit the query did not fill in shows as 4,294,967,295.
    const std::string section = FormatLimitsSection(status, supported.limits);
    if (section.empty()) return;
    // Written directly because the section carries its own line feeds; PrintLine would add
    // another.
    std::fwrite(section.data(), 1, section.size(), stdout);
}

void PrintAdapterInfo(WGPUAdapter adapter) {
    PrintLine("Adapter");
    PrintLine("=======");
    PrintAdapterProperties(adapter);
    PrintAdapterFeatures(adapter);
    PrintAdapterLimits(adapter);
    std::fflush(stdout);
}

}  // namespace tw
