// Damaged object entries, written with the game-file writer: each is refused as a whole chunk.
// The world game (WorldTest.cpp) is loaded first, so script index 0 names a script.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../../wad/GameFileFixture.h"
#include "instances/Objects.h"
#include "twvm/Object.h"

namespace tw {
namespace {

struct EventRecord {
    int32_t type, subtype, script;
};

struct ObjectRecord {
    std::string name;
    int32_t parent = -1;
    std::vector<EventRecord> events;
    std::optional<uint32_t> eventCount;   // written instead of the events' count
    std::optional<int32_t> eventOffset;   // written instead of every event record's offset
    std::optional<int32_t> nameOffset;    // written instead of the name's string reference
    std::optional<int32_t> componentOffset;  // one component at this offset instead of none
};

ObjectRecord Rec(std::string name, int32_t parent = -1, std::vector<EventRecord> events = {}) {
    ObjectRecord r;
    r.name = std::move(name);
    r.parent = parent;
    r.events = std::move(events);
    return r;
}

ObjectRecord WithEventOffset(ObjectRecord r, int32_t offset) {
    r.eventOffset = offset;
    return r;
}

// Names at indices 10 and up, past the world game's objects: the first ten RREF records fill.
constexpr int32_t kFirstIndex = 10;

// Object i is named at index kFirstIndex + i; `reversed` writes the entries last first.
std::string LoadObjects(const std::vector<ObjectRecord>& objects, bool* ok, bool reversed = false) {
    const std::string path = test::WriteGame("objects", [&](WAD& wad) {
        wad.BeginChunk("RREF");
        WriteRecordList(wad, kFirstIndex + objects.size(), [&](size_t i) {
            wad.WriteStringRef(i < kFirstIndex ? "unused_" + std::to_string(i) : objects[i - kFirstIndex].name);
            wad.WriteByte(0);
            wad.WriteByte(0);
            wad.WriteUInt32(static_cast<uint32_t>(i));
        });
        wad.BeginChunk("OBJT");
        WriteRecordList(wad, objects.size(), [&](size_t i) {
            const ObjectRecord& o = objects[reversed ? objects.size() - 1 - i : i];
            if (o.nameOffset)
                wad.WriteUInt32(static_cast<uint32_t>(*o.nameOffset));
            else
                wad.WriteStringRef(o.name);
            wad.WriteUInt32(static_cast<uint32_t>(o.parent));
            wad.WriteUInt32(0);
            wad.WriteUInt32(1);
            wad.WriteUInt32(o.eventCount.value_or(static_cast<uint32_t>(o.events.size())));
            std::vector<uint64_t> slots;
            for (size_t k = 0; k < o.events.size(); ++k) {
                if (!o.eventOffset) slots.push_back(wad.Position());
                wad.WriteUInt32(static_cast<uint32_t>(o.eventOffset.value_or(0)));
            }
            for (size_t k = 0; k < o.events.size(); ++k) {
                if (!o.eventOffset) wad.PatchOffset(slots[k]);
                wad.WriteUInt32(static_cast<uint32_t>(o.events[k].subtype));
                wad.WriteUInt32(static_cast<uint32_t>(o.events[k].type));
                wad.WriteUInt32(static_cast<uint32_t>(o.events[k].script));
            }
            if (o.componentOffset) {
                wad.WriteUInt32(8);
                wad.WriteUInt32(1);
                wad.WriteUInt32(static_cast<uint32_t>(*o.componentOffset));
            } else {
                wad.WriteUInt32(4);  // an empty component list
                wad.WriteUInt32(0);
            }
        });
    });
    const test::LoadOutcome outcome = test::LoadGame(path);
    *ok = outcome.ok;
    return outcome.output;
}

TEST(ObjectChunkTest, DamagedEntriesAreRefused) {
    struct Case {
        const char* what;
        std::vector<ObjectRecord> objects;
    };
    ObjectRecord manyEvents = Rec("many_events");
    manyEvents.eventCount = 0x10000000u;
    ObjectRecord farName = Rec("far_name");
    farName.nameOffset = 0x7FFFFF00;
    ObjectRecord farComponent = Rec("far_component");
    farComponent.componentOffset = 0x7FFFFFF0;
    const std::vector<Case> cases = {
        {"a parent cycle", {Rec("loop_a", kFirstIndex + 1), Rec("loop_b", kFirstIndex)}},
        {"an object its own parent", {Rec("self_parent", kFirstIndex)}},
        {"event type 15", {Rec("bad_type", -1, {{15, 0, 0}})}},
        {"event type -1", {Rec("negative_type", -1, {{-1, 0, 0}})}},
        {"subtype 256", {Rec("bad_subtype", -1, {{kEventStep, 256, 0}})}},
        {"subtype -1", {Rec("negative_subtype", -1, {{kEventStep, -1, 0}})}},
        {"a parent index of 100000", {Rec("instance_parent", 100000)}},
        {"an event record outside the file", {WithEventOffset(Rec("far_event", -1, {{kEventStep, 0, 0}}), 0x7FFFFFF0)}},
        {"an event record offset of 0", {WithEventOffset(Rec("zero_event", -1, {{kEventStep, 0, 0}}), 0)}},
        {"more events than the file holds", {manyEvents}},
        {"a name outside the file", {farName}},
        {"a component outside the file", {farComponent}},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const std::string output = LoadObjects(c.objects, &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(output.find("Handler failed to parse chunk with ID: OBJT\n"), std::string::npos)
            << c.what << ": " << output;
    }
    // The refused cycle was cut: walks over those objects end.
    for (int32_t index : {kFirstIndex, kFirstIndex + 1}) {
        if (CObjectTW* o = FindObjectByIndex(index)) {
            EXPECT_FALSE(o->IsDescendantOf(index));
        }
    }
}

TEST(ObjectChunkTest, EventListsFollowTheObjectIndicesNotTheFileOrder) {
    bool ok = false;
    const std::string output = LoadObjects(
        {Rec("fine_a", -1, {{kEventStep, 5, 0}}), Rec("fine_b", kFirstIndex, {{kEventStep, 6, 0}})}, &ok, true);
    EXPECT_TRUE(ok) << output;
    CObjectTW* a = FindObjectByIndex(kFirstIndex);
    CObjectTW* b = FindObjectByIndex(kFirstIndex + 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name, "fine_b");
    // The child's entry came first, before its parent had a slot: the hierarchy is built after
    // the last entry.
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(ValueToObjectOrNull(b->GetWrapperUntraced()->prototype), a->GetWrapperUntraced());
    EXPECT_TRUE(b->HasEvent(kEventStep, 5, true));
    EXPECT_FALSE(b->HasEvent(kEventStep, 5, false));
    const ObjectEventList& cell = GetObjectEventList(kEventStep, 5);
    ASSERT_EQ(cell.count, 2);
    EXPECT_EQ(cell.objects[0], kFirstIndex);
    EXPECT_EQ(cell.objects[1], kFirstIndex + 1);
}

}  // namespace
}  // namespace tw
