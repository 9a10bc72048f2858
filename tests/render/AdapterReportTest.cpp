/*
 * Checks the text helpers that turn WebGPU adapter properties and limits into a readable report.
 * Each test passes plain numbers or structs filled by hand and compares the result with exact
 * text, so no device is needed and the tests share no state. A change to a label, an indent or a
 * blank line in the report therefore shows up here as a failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "render/AdapterReport.h"

namespace tw {
namespace {

TEST(AdapterReport, ThousandsGroupFromTheRight) {
    const struct {
        uint64_t value;
        const char* text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1,000"},
                 {65535, "65,535"},
                 {4294967295u, "4,294,967,295"},
                 {UINT64_MAX, "18,446,744,073,709,551,615"}};
    for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
}

// Four digits is a minimum, not a fixed width: 0xabc gains a leading zero, while 65536 takes five
// digits and is not cut to its low 16 bits.
TEST(AdapterReport, HexHasAtLeastFourUpperCaseDigits) {
    const struct {
        uint32_t value;
        const char* text;
    } cases[] = {{0x10de, "0x10DE"}, {0xabc, "0x0ABC"}, {0, "0x0000"}, {65536, "0x10000"}, {UINT32_MAX, "0xFFFFFFFF"}};
    for (const auto& c : cases) EXPECT_EQ(FormatHex4(c.value), c.text) << c.value;
}

// Raw numbers probe the codes on both sides of the named range. The fallback text differs by
// function: plain "unknown" for adapter and backend types, "<unknown>" in angle brackets for power
// preferences.
TEST(AdapterReport, UnknownCodesHaveTheirOwnNames) {
    EXPECT_STREQ(AdapterTypeName(3), "CPU");
    EXPECT_STREQ(AdapterTypeName(4), "unknown");
    EXPECT_STREQ(AdapterTypeName(0), "unknown");
    EXPECT_STREQ(BackendTypeName(0), "Undefined");
    EXPECT_STREQ(BackendTypeName(8), "OpenGLES");
    EXPECT_STREQ(BackendTypeName(9), "unknown");
    EXPECT_STREQ(PowerPreferenceName(2), "high performance");
    EXPECT_STREQ(PowerPreferenceName(3), "<unknown>");
    EXPECT_STREQ(PowerPreferenceName(0x7FFFFFFF), "<unknown>");
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The indent is not counted in the width: 75 characters after a six-blank indent still make one
// line, 81 characters long in all.
TEST(AdapterReport, WrapBreaksAtTheLastBlankWithinTheWidth) {
    const std::string six = "      ";
    const struct {
        std::string text;
        std::string wrapped;
    } cases[] = {
        // Up to 75 characters stay on one line.
        {Repeat('a', 75), six + Repeat('a', 75)},
        {"", six},
        // The blank at position 75 still ends the first line and is written on neither.
        {Repeat('a', 75) + " bb", six + Repeat('a', 75) + "\n" + six + "bb"},
        // An ordinary break: the last blank among the first 76 characters.
        {Repeat('a', 40) + " " + Repeat('b', 40) + " cc",
         six + Repeat('a', 40) + "\n" + six + Repeat('b', 40) + " cc"},
        // A line feed inside a line is kept as it is and what follows is not indented.
        {"ab\ncd", six + "ab\ncd"},
        // A run without any break keeps every character.
        {Repeat('x', 160), six + Repeat('x', 75) + "\n" + six + Repeat('x', 75) + "\n" + six + Repeat('x', 10)},
    };
    for (const auto& c : cases) EXPECT_EQ(WrapText(c.text, six), c.wrapped) << c.text;
}

TEST(AdapterReport, LimitsTableHasTwentyEightLinesAndIsLeftOutWhenTheQueryFails) {
    WGPULimits limits{};
    limits.maxTextureDimension1D = 8192;
    limits.maxUniformBufferBindingSize = UINT64_MAX;
    limits.maxComputeWorkgroupsPerDimension = 65535;
    const std::string table = FormatLimits(limits, "    ");
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
    // table opens with this line.
    EXPECT_EQ(table.rfind("    maxTextureDimension1D: 8,192\n", 0), 0u);
    EXPECT_NE(table.find("    maxUniformBufferBindingSize: 18,446,744,073,709,551,615\n"), std::string::npos);
    EXPECT_EQ(table.find("maxBufferSize"), std::string::npos);
    size_t lines = 0;
    // Adds one per line feed. Fields left at zero by the initialiser above still get their line,
    // which is why the count is 28 with only three limits set.
    for (char c : table) lines += c == '\n';
    EXPECT_EQ(lines, 28u);
    EXPECT_TRUE(table.ends_with("    maxComputeWorkgroupsPerDimension: 65,535\n"));

    EXPECT_EQ(FormatLimitsSection(WGPUStatus_Success, limits),
              "\n  Adapter Limits\n  ==============\n" + table + "\n");
    // The limits are still filled in here, so the empty result depends on the status alone.
    EXPECT_EQ(FormatLimitsSection(WGPUStatus_Error, limits), "");
}

// Architecture and driver description stay null from the initialiser and must print as a label
// with nothing after it.
TEST(AdapterReport, PropertiesBlockNamesEveryField) {
    WGPUAdapterProperties p{};
    p.vendorID = 0x10de;
    p.vendorName = "V";
    p.deviceID = 0x2204;
    p.name = "N";
    p.adapterType = WGPUAdapterType_DiscreteGPU;
    p.backendType = WGPUBackendType_Vulkan;
    EXPECT_EQ(FormatAdapterProperties(p),
              "VendorID: 0x10DE\nVendor: V\nArchitecture: \nDeviceID: 0x2204\nName: N\nDriver description: \n"
              "Adapter Type: discrete GPU\nBackend Type: Vulkan\n");
}

}  // namespace
}  // namespace tw
