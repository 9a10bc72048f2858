// Strings made around a text written in place (VXStringBuffer): the same bytes, length, hash and
// equality as a copied string, kept and freed by the collector like any other, and their bytes
// counted toward its schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "twvm/Array.h"
#include "twvm/CellPool.h"
#include "twvm/Conversions.h"
#include "twvm/Converters.h"
#include "twvm/HandleScope.h"
#include "twvm/Heap.h"
#include "twvm/Leaves.h"

using namespace tw;

namespace {

// Printable bytes with a zero byte and a two-byte UTF-8 letter now and then.
std::string Pattern(size_t length, unsigned seed) {
    std::string text;
    text.reserve(length);
    for (size_t i = 0; text.size() < length; i++) {
        const size_t k = i * 7 + seed;
        if (k % 97 == 0)
            text += '\0';
        else if (k % 89 == 0 && text.size() + 2 <= length)
            text += "\xc3\xa9";
        else
            text += static_cast<char>('!' + k % 90);
    }
    return text;
}

// The text through every way of writing: single bytes, a pushed run given back in part, appends.
void Write(VXStringBuffer& buffer, const std::string& text) {
    size_t at = 0;
    for (; at < text.size() && at < 5; at++) buffer.Put(text[at]);
    if (at < text.size()) {
        const size_t run = std::min<size_t>(text.size() - at, 700);
        char* to = buffer.Push(run + 40);
        std::copy_n(text.data() + at, run, to);
        buffer.Pop(40);
        at += run;
    }
    while (at < text.size()) {
        const size_t chunk = std::min<size_t>(text.size() - at, 4093);
        buffer.Append(text.data() + at, chunk);
        at += chunk;
    }
}

TEST(StringBuffer, AdoptedTextIsAStringLikeACopiedOne) {
    // Short texts go to a cell of their own; longer ones keep the buffer's block.
    for (size_t length : {size_t{0}, size_t{1}, size_t{300}, kLargestCell, size_t{2000}, size_t{100000},
                          size_t{3} << 20}) {
        SCOPED_TRACE(length);
        HandleScope scope;
        const std::string text = Pattern(length, static_cast<unsigned>(length));
        VXStringBuffer buffer;
        Write(buffer, text);
        ASSERT_EQ(buffer.Size(), length);
        VXString* adopted = buffer.TakeString();
        scope.Hold(BoxLeaf(adopted));
        VXString* copied = VXString::FromBytes(text.data(), text.size());
        scope.Hold(BoxLeaf(copied));

        EXPECT_EQ(adopted->Length(), length);
        EXPECT_EQ(adopted->View(), text);
        EXPECT_EQ(adopted->Text()[length], '\0');
        EXPECT_EQ(adopted->IsPlainAscii(), copied->IsPlainAscii());
        EXPECT_EQ(HashValue(BoxLeaf(adopted)), HashValue(BoxLeaf(copied)));
        EXPECT_TRUE(JS_IsStrictlyEqual(BoxLeaf(adopted), BoxLeaf(copied)));
        EXPECT_EQ(CompareValues(BoxLeaf(adopted), BoxLeaf(copied), 0, false), 0);

        // The buffer is empty afterwards and writes the next text from scratch.
        EXPECT_EQ(buffer.Size(), 0u);
        buffer.Append("next", 4);
        EXPECT_EQ(buffer.TakeString()->View(), "next");
    }
}

TEST(StringBuffer, AdoptedBytesCountTowardTheScheduleAndAreFreed) {
    constexpr size_t kLength = size_t{9} << 20;
    GCCollectFull();
    const size_t before = CellBytesInUse();
    {
        HandleScope scope;
        VXStringBuffer buffer;
        const std::string text = Pattern(kLength, 3);
        Write(buffer, text);
        const int64_t debt = gGCHeap->PayloadDebt();
        VXString* s = buffer.TakeString();
        scope.Hold(BoxLeaf(s));
        EXPECT_GE(gGCHeap->PayloadDebt() - debt, static_cast<int64_t>(kLength / GCHeap::kMaxPayloadBytesPerObject));
        EXPECT_GE(CellBytesInUse(), before + kLength);
        // The block was cut to the text when it was adopted.
        EXPECT_LT(CellBytesInUse(), before + kLength + kLength / 8);
        GCCollectFull();
        EXPECT_EQ(gGCHeap->PayloadDebt(), 0);
        EXPECT_EQ(s->View(), text);
    }
    GCCollectFull();
    EXPECT_LT(CellBytesInUse(), before + (size_t{1} << 20));
}

TEST(StringBuffer, AdoptedStringsLiveAndDieThroughCollections) {
    HandleScope scope;
    VXArray* kept = VXArray::Create(30, kArrayFillUndefined);
    scope.Hold(BoxLeaf(kept));
    std::vector<std::string> expected;
    for (unsigned i = 0; i < 90; i++) {
        VXStringBuffer buffer;
        const std::string text = Pattern(600 + i * 1499, i);
        Write(buffer, text);
        const twval s = BoxLeaf(buffer.TakeString());
        if (i % 3 == 0) {
            kept->SetElement(i / 3, s);
            expected.push_back(text);
        }
        // Young and full collections between the strings, the others left as garbage.
        if (i % 10 == 9)
            GCCollectFull();
        else
            GCPolicyStep(0);
    }
    GCCollectFull();
    ASSERT_EQ(kept->Length(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(ValueToStringLeaf(kept->Get(i))->View(), expected[i]) << i;
}

}  // namespace
