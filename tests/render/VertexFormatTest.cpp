/*
 * Pins down how a vertex format is described and looked up. AddElement appends an element after
 * the previous one and updates the offsets, stride, masks and counts, which FindElement and Equals
 * then read. The id functions link a format to a shared table that holds the caller's pointer, so
 * a format has to be registered before a lookup and unregistered before it goes away.
 */
#include <gtest/gtest.h>

#include "render/VertexFormat.h"

namespace tw {
namespace {

TEST(VertexFormat, TypeSizesWordsAndAlignment) {
    struct Case {
        int32_t type, bytes, words, align;
    } cases[] = {{1, 4, 1, 4}, {2, 8, 2, 4}, {3, 12, 3, 4}, {4, 16, 4, 4}, {5, 4, 1, 4},
                 {6, 4, 1, 4}, {0, 0, 0, 0}, {7, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(VertexTypeSize(c.type), c.bytes) << c.type;
        EXPECT_EQ(VertexTypeWords(c.type), c.words) << c.type;
        EXPECT_EQ(VertexTypeAlignment(c.type), c.align) << c.type;
    }
}

// Each offset is the sum of the sizes before it: 12, then 12 + 8 = 20, then 24, then 32, and the
// last 4 bytes give the stride of 36. The usage index counts earlier elements of the same usage,
// so only the second texcoord gets 1.
TEST(VertexFormat, ElementsLieBackToBackWithUsageIndices) {
    VertexFormat f;
    f.AddElement(kVertexTypeFloat3, kVertexUsagePosition, 1);
    f.AddElement(kVertexTypeFloat2, kVertexUsageTexcoord, 2);
    f.AddElement(kVertexTypeColour, kVertexUsageColour, 4);
    f.AddElement(kVertexTypeFloat2, kVertexUsageTexcoord, 8);
    f.AddElement(kVertexTypeFloat1, kVertexUsageFog, 16);
    ASSERT_EQ(f.elementCount, 5);
    int32_t offsets[] = {0, 12, 20, 24, 32};
    int32_t usageIndex[] = {0, 0, 0, 1, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f.elements[i].offset, offsets[i]) << i;
        EXPECT_EQ(f.elements[i].usageIndex, usageIndex[i]) << i;
    }
    EXPECT_EQ(f.stride, 36);
    EXPECT_EQ(f.elementMask, 31u);
    // Five elements give four bits, because both texcoords share the bit of their usage.
    EXPECT_EQ(f.usageMask, (1u << 1) | (1u << 4) | (1u << 2) | (1u << 12));
    EXPECT_EQ(f.texcoordCount, 2);
    EXPECT_EQ(f.positionCount, 1);
    EXPECT_EQ(f.FindElement(kVertexUsageTexcoord, 1), &f.elements[3]);
    EXPECT_EQ(f.FindElement(kVertexUsageNormal, 0), nullptr);
}

TEST(VertexFormat, EqualsComparesOffsetTypeUsageAndBitOnly) {
    auto make = [](VertexFormat& f, uint32_t secondBit, int32_t secondType) {
        f.AddElement(kVertexTypeFloat3, kVertexUsagePosition, 1);
        f.AddElement(secondType, kVertexUsageColour, secondBit);
    };
    VertexFormat a, same, otherBit, otherType, shorter, empty1, empty2;
    make(a, 2, kVertexTypeColour);
    make(same, 2, kVertexTypeColour);
    same.id = 99;  // ids and usage indices are not compared
    make(otherBit, 4, kVertexTypeColour);
    make(otherType, 2, kVertexTypeUByte4);
    shorter.AddElement(kVertexTypeFloat3, kVertexUsagePosition, 1);
    EXPECT_TRUE(a.Equals(same));
    EXPECT_FALSE(a.Equals(otherBit));
    EXPECT_FALSE(a.Equals(otherType));
    EXPECT_FALSE(a.Equals(shorter));
    EXPECT_TRUE(empty1.Equals(empty2));
}

TEST(VertexFormat, TableFindsFormatsById) {
    VertexFormat f;
    f.id = NextVertexFormatId();
    // This call uses up an id of its own, one past the id that f keeps.
    EXPECT_EQ(NextVertexFormatId(), f.id + 1);
    RegisterVertexFormat(&f);
    EXPECT_EQ(FindVertexFormat(f.id), &f);
    // f lives on the stack, so its pointer must leave the table before the test returns.
    UnregisterVertexFormat(f.id);
    EXPECT_EQ(FindVertexFormat(f.id), nullptr);
}

}  // namespace
}  // namespace tw
