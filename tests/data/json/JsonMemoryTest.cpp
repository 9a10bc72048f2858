// Large texts written in a loop: each becomes a string around the writer's own block, and its
// bytes bring the next collection closer, so a loop of writes keeps a few texts alive at a time
// rather than every one it made.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ScriptCalls.h"
#include "data/DsMap.h"
#include "data/Json.h"
#include "data/JsonObject.h"
#include "twvm/Array.h"
#include "twvm/HandleScope.h"
#include "twvm/Heap.h"
#include "twvm/HeapLimit.h"
#include "twvm/Leaves.h"

using namespace tw;
using tw::test::CollectionsOn;

namespace {

constexpr int kCalls = 60;
constexpr int kElements = 20000;

TEST(JsonMemory, ALoopOfLargeWritesKeepsTheHeapBounded) {
    CollectionsOn collections;
    HandleScope scope;
    // An array of strings of 100 bytes, and a map holding it for json_encode.
    VXArray* array = VXArray::Create(kElements, kArrayFillUndefined);
    scope.Hold(BoxLeaf(array));
    std::string expected = "[";
    for (int i = 0; i < kElements; i++) {
        std::string element = std::to_string(i) + std::string(100, 'a' + i % 26);
        array->SetElement(static_cast<uint64_t>(i), BoxLeaf(VXString::FromView(element)));
        expected += (i ? ",\"" : "\"") + element + "\"";
    }
    expected += "]";
    CDS_Map* map = CDS_Map::CreateSized(1);
    scope.Hold(BoxLeaf(map));
    map->Add(BoxCString("k"), BoxLeaf(array), 0);

    const struct {
        const char* name;
        std::function<twval()> write;
        std::string text;
    } writers[] = {
        {"JSON.stringify", [&] { return JS_JSON_stringify(BoxLeaf(array), kUndefined, kUndefined); }, expected},
        {"json_stringify", [&] { return F_JsonStringify(BoxLeaf(array), false, kUndefined); }, expected},
        {"json_encode", [&] { return BoxLeaf(F_JsonEncode(map, false)); }, "{\"k\":" + expected + "}"},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        // Twice: a collection schedules the next from the objects it began with, garbage of the
        // tests before included.
        GCCollectFull();
        GCCollectFull();
        const size_t base = HeapBytesInUse();
        size_t highest = 0;
        for (int call = 0; call < kCalls; call++) {
            const VXString* text = ValueToStringLeaf(writer.write());
            ASSERT_NE(text, nullptr);
            // Every text whole, also one written in a block a dropped text left.
            ASSERT_EQ(text->Length(), writer.text.size()) << call;
            ASSERT_TRUE(text->View() == writer.text) << call;
            highest = std::max(highest, HeapBytesInUse() - std::min(base, HeapBytesInUse()));
            // What the interpreter does at its next safe point; the text is garbage by then.
            if (GCCollectionDue()) GCSafePoint(true);
        }
        // A collection comes due once the heap has grown by about half (by what it held when the
        // loop began, or by the least the schedule allows): a few texts at a time. Unbounded, the
        // loop would hold all kCalls texts.
        const size_t allowed = std::max(base / 2, size_t{GCHeap::kMinAllocationsPerSafePointCollection} *
                                                      GCHeap::kMaxPayloadBytesPerObject) +
                               3 * expected.size();
        EXPECT_LT(highest, allowed) << highest / expected.size() << " texts";
    }
}

}  // namespace
