/*
 * Checks that EffectSettings::Copy makes a deep copy which shares no memory with its source. The
 * sources are built by hand from separately allocated names, value blocks and parameter arrays.
 * The tests then compare contents for equality and pointers for difference, and one clears the
 * source before reading the copy again. The last test copies twice into the same destination, with
 * counts that do not match the data.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/MemoryManager.h"
#include "base/VXStd.h"
#include "effects/EffectSettings.h"

namespace tw {
namespace {

// A parameter filled as a layer's loader would: owned name and values.
void FillParameter(EffectParameter& p, const char* name, int32_t type, int32_t count, const void* values,
                   size_t bytes) {
    p.name = VXStd_StrDup(name);
    p.type = type;
    p.count = count;
    // With null values only the name, type and count are set, and p.values stays as the caller
    // made it.
    if (values) {
        // The size is passed apart from the count because the element size depends on the type:
        // two floats take 8 bytes, three bytes take 3.
        p.values = TW_ALLOC(bytes, false);
        std::memcpy(p.values, values, bytes);
    }
}

TEST(EffectSettingsCopy, NoParametersCopiesNameAndFlag) {
    EffectSettings source;
    source.typeName = VXStd_StrDup("_filter_vignette");
    source.flag = 1;
    EffectSettings copy;
    ASSERT_EQ(EffectSettings::Copy(&copy, &source), &copy);
    ASSERT_NE(copy.typeName, nullptr);
    EXPECT_NE(copy.typeName, source.typeName);
    EXPECT_STREQ(copy.typeName, "_filter_vignette");
    EXPECT_EQ(copy.flag, 1);
    EXPECT_EQ(copy.parameterCount, 0);
    EXPECT_NE(copy.parameters, nullptr);  // an empty array, not none
}

TEST(EffectSettingsCopy, EveryValueTypeIsCopiedDeeply) {
    const float floats[2] = {0.5f, -2.0f};
    const int32_t ints[1] = {-7};
    const uint8_t bytes[3] = {1, 2, 255};
    EffectSettings source;
    source.typeName = VXStd_StrDup("_filter_colourise");
    source.parameterCount = 5;
    source.parameters = new EffectParameter[5]();
    FillParameter(source.parameters[0], "g_Strength", kEffectParamFloat, 2, floats, sizeof floats);
    FillParameter(source.parameters[1], "g_Steps", kEffectParamInt, 1, ints, sizeof ints);
    FillParameter(source.parameters[2], "g_Table", kEffectParamBytes, 3, bytes, sizeof bytes);
    source.parameters[3].name = VXStd_StrDup("g_Names");
    source.parameters[3].type = kEffectParamTexts;
    source.parameters[3].count = 2;
    // Filled by hand because the block holds pointers, and each string needs its own allocation as
    // well.
    auto** texts = static_cast<char**>(TW_ALLOC(2 * sizeof(char*), true));
    texts[0] = VXStd_StrDup("spr_noise");
    // An empty text must come back as an empty string of its own, not as null.
    texts[1] = VXStd_StrDup("");
    source.parameters[3].values = texts;
    // An unknown type keeps its name, type and count; its values are not copied.
    FillParameter(source.parameters[4], "g_Other", 7, 4, ints, sizeof ints);

    EffectSettings copy;
    EffectSettings::Copy(&copy, &source);
    ASSERT_EQ(copy.parameterCount, 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const EffectParameter& a = source.parameters[i];
        const EffectParameter& b = copy.parameters[i];
        EXPECT_NE(a.name, b.name);
        EXPECT_STREQ(a.name, b.name);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.count, b.count);
        // The parameter of unknown type is left out here; its copied values must be null, as
        // checked further down.
        if (i < 4) {
            EXPECT_NE(a.values, b.values);
        }
    }
    EXPECT_EQ(std::memcmp(copy.parameters[0].values, floats, sizeof floats), 0);
    EXPECT_EQ(std::memcmp(copy.parameters[1].values, ints, sizeof ints), 0);
    EXPECT_EQ(std::memcmp(copy.parameters[2].values, bytes, sizeof bytes), 0);
    auto** copied = static_cast<char**>(copy.parameters[3].values);
    for (int k = 0; k < 2; ++k) {
        // A new outer array is not enough: with the inner pointers shared, clearing the source
        // would leave the copy's texts dangling.
        EXPECT_NE(copied[k], texts[k]);
        EXPECT_STREQ(copied[k], texts[k]);
    }
    EXPECT_EQ(copy.parameters[4].values, nullptr);

    // The copy outlives its source: nothing is shared (ASan reports a use after free otherwise).
    source.Clear();
    // From here on only the copy may be read, as texts and the source's other pointers are no
    // longer valid.
    EXPECT_STREQ(copied[0], "spr_noise");
    EXPECT_EQ(static_cast<const float*>(copy.parameters[0].values)[1], -2.0f);
}

TEST(EffectSettingsCopy, ReplacesWhatTheDestinationHeldAndSurvivesBadCounts) {
    EffectSettings source;
    source.parameterCount = 3;  // no array: copied as none rather than read
    EffectSettings copy;
    // Gives the destination a name and a parameter of its own, which Copy has to replace and not
    // add to.
    copy.typeName = VXStd_StrDup("old");
    copy.parameterCount = 1;
    copy.parameters = new EffectParameter[1]();
    FillParameter(copy.parameters[0], "stale", kEffectParamBytes, 1, "x", 1);
    EffectSettings::Copy(&copy, &source);
    EXPECT_EQ(copy.typeName, nullptr);  // a null name stays null
    // The count of 3 drops to 0 along with the missing array, so a loop over the copy's parameters
    // reads nothing.
    EXPECT_EQ(copy.parameterCount, 0);

    source.parameterCount = 1;
    source.parameters = new EffectParameter[1]();
    // A negative count must not reach an allocation: turned into a 64-bit size, -5 would be 2^64 -
    // 5. The copy keeps the number but gets no values.
    FillParameter(source.parameters[0], "g_Bad", kEffectParamTexts, -5, nullptr, 0);
    EffectSettings::Copy(&copy, &source);
    // Stops the test before parameters[0] is read if nothing was copied.
    ASSERT_EQ(copy.parameterCount, 1);
    EXPECT_EQ(copy.parameters[0].count, -5);
    EXPECT_EQ(copy.parameters[0].values, nullptr);
}

}  // namespace
}  // namespace tw
