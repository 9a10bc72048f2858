/*
 * Checks how EntityStore gives out ids and finds component pointers by type and entity, and how
 * the BlockPool classes place, reuse and number fixed-size blocks. The store tests attach the
 * addresses of plain ints, so a lookup is checked by comparing pointers. TypeA and TypeB are made
 * once per process and report destroyed components to gDestroyed, a global list that the fixture
 * empties before its tests. The pool tests use no fixture and compare exact block addresses, so
 * the order of their calls matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QuickExit.h"
#include "entities/BlockPool.h"
#include "entities/EntityStore.h"

namespace tw {
namespace {

// Each test gets a store of its own; the component types are the process's.
std::vector<void*> gDestroyed;
void RecordDestroy(void* component) { gDestroyed.push_back(component); }

// The static initializer runs once, so the type keeps one id for the whole process although the
// stores come and go.
ComponentType& TypeA() {
    static ComponentType type = [] {
        ComponentType t{0, RecordDestroy};
        NewComponentTypeId(&t);
        return t;
    }();
    return type;
}
ComponentType& TypeB() {
    static ComponentType type = [] {
        ComponentType t{0, RecordDestroy};
        NewComponentTypeId(&t);
        return t;
    }();
    return type;
}

class EntityStoreTest : public ::testing::Test {
protected:
    // Both types must have their ids before GrowPageTable sizes the table, or their rows would be
    // missing until an archetype first uses them. The list is cleared because it outlives the
    // single test.
    void SetUp() override {
        gDestroyed.clear();
        TypeA();
        TypeB();
        store.GrowPageTable();
    }
    EntityStore store;
    int a = 1, b = 2, c = 3;
};

TEST_F(EntityStoreTest, IdsStartAtOneAndFreedIdsComeBackWithTheNextGeneration) {
    EXPECT_EQ(store.CreateEntity(), 1u);
    EXPECT_EQ(store.CreateEntity(), 2u);
    EXPECT_EQ(store.CreateEntity(), 3u);
    EXPECT_EQ(store.CreateEntity(), 4u);
    EXPECT_EQ(store.Generation(3), 0);
    store.DestroyEntity(3);
    EXPECT_FALSE(store.IsAlive(3));
    // The freed 3 is handed out before the unused 5. Its generation has gone from 0 to 1, which
    // tells the new entity from the old one, and it starts again in the root archetype.
    EXPECT_EQ(store.CreateEntity(), 3u);
    EXPECT_EQ(store.Generation(3), 1);
    EXPECT_EQ(store.ArchetypeOf(3), store.Root());
    EXPECT_EQ(store.CreateEntity(), 5u);
}

TEST_F(EntityStoreTest, ComponentsAreFoundByTypeAndEntityAndDestroyedOnce) {
    const uint32_t e = store.CreateEntity();
    const uint32_t f = store.CreateEntity();
    store.AttachComponent(&TypeA(), e, &a);
    store.AttachComponent(&TypeB(), e, &b);
    store.AttachComponent(&TypeA(), f, &c);
    EXPECT_EQ(store.GetComponent(TypeA(), e), &a);
    EXPECT_EQ(store.GetComponent(TypeB(), e), &b);
    EXPECT_EQ(store.GetComponent(TypeA(), f), &c);
    EXPECT_EQ(store.GetComponent(TypeB(), f), nullptr);
    // The id is 32767, far above the two in use, so the lookup has to give null instead of
    // following a missing page.
    EXPECT_EQ(store.GetComponent(TypeA(), 4095 + 4096 * 7), nullptr);  // a page never made

    store.DestroyEntity(e);
    // The entity is already dead here, so its components must not be destroyed again: the list
    // holds a and b once each, in the order they were attached.
    store.DestroyEntity(e);
    EXPECT_EQ(gDestroyed, (std::vector<void*>{&a, &b}));
    EXPECT_EQ(store.GetComponent(TypeA(), e), nullptr);
    EXPECT_EQ(store.GetComponent(TypeA(), f), &c);
}

TEST_F(EntityStoreTest, ReplacingAComponentDestroysTheOldOneAndKeepsTheArchetype) {
    const uint32_t e = store.CreateEntity();
    store.AttachComponent(&TypeA(), e, &a);
    Archetype* withA = store.ArchetypeOf(e);
    // The entity already has TypeA, so only the pointer changes. The old component is destroyed,
    // and no move to another archetype takes place.
    store.AttachComponent(&TypeA(), e, &b);
    EXPECT_EQ(gDestroyed, std::vector<void*>{&a});
    EXPECT_EQ(store.ArchetypeOf(e), withA);
    EXPECT_EQ(store.GetComponent(TypeA(), e), &b);
}

// An archetype is reached by a path of additions from the root: A then B ends in types {A, B}, B
// then A in {B, A}. These are two archetypes although the set of types is the same. The pointers
// attached here are irrelevant and may repeat.
TEST_F(EntityStoreTest, TheOrderOfAdditionsChoosesTheArchetype) {
    const uint32_t first = store.CreateEntity();
    const uint32_t second = store.CreateEntity();
    const uint32_t third = store.CreateEntity();
    store.AttachComponent(&TypeA(), first, &a);
    store.AttachComponent(&TypeB(), first, &a);
    store.AttachComponent(&TypeB(), second, &b);
    store.AttachComponent(&TypeA(), second, &b);
    store.AttachComponent(&TypeA(), third, &c);
    store.AttachComponent(&TypeB(), third, &c);
    EXPECT_NE(store.ArchetypeOf(first), store.ArchetypeOf(second));
    EXPECT_EQ(store.ArchetypeOf(first)->types, (std::vector<ComponentType*>{&TypeA(), &TypeB()}));
    EXPECT_EQ(store.ArchetypeOf(second)->types, (std::vector<ComponentType*>{&TypeB(), &TypeA()}));
    // The same path again is the cached transition.
    EXPECT_EQ(store.ArchetypeOf(third), store.ArchetypeOf(first));
    // Removing the last type added follows the recorded way back.
    Archetype* withA = store.ArchetypeWith(store.Root(), &TypeA());
    store.RemoveComponent(&TypeB(), first);
    EXPECT_EQ(store.ArchetypeOf(first), withA);
    EXPECT_EQ(store.GetComponent(TypeB(), first), nullptr);
}

TEST_F(EntityStoreTest, ATypeMadeAfterThePageTableWasSizedGetsRowsWithItsFirstArchetype) {
    EntityStore fresh;
    fresh.GrowPageTable();
    const size_t before = fresh.pageTable.size();
    // Pages made before the table grows are carried over (in two pages of TypeA's row).
    std::vector<uint32_t> early;
    // Ids start at 1, so the first is 1 in page 0 and the last is kEntityPageSize + 1, the second
    // slot of page 1. Attaching to both gives TypeA two pages that the growth must keep.
    for (uint32_t i = 0; i < kEntityPageSize + 1; ++i) early.push_back(fresh.CreateEntity());
    fresh.AttachComponent(&TypeA(), early.front(), &a);
    fresh.AttachComponent(&TypeA(), early.back(), &b);
    static ComponentType later{0, nullptr};
    NewComponentTypeId(&later);
    EXPECT_EQ(fresh.GetComponent(later, 1), nullptr);  // no rows yet: nothing, no read past the table
    const uint32_t e = fresh.CreateEntity();
    // This attach makes the first archetype that holds the new type, and that is what enlarges the
    // table.
    fresh.AttachComponent(&later, e, &a);
    EXPECT_GT(fresh.pageTable.size(), before);
    EXPECT_EQ(fresh.GetComponent(later, e), &a);
    EXPECT_EQ(fresh.GetComponent(TypeA(), early.front()), &a);
    EXPECT_EQ(fresh.GetComponent(TypeA(), early.back()), &b);
    EXPECT_EQ(fresh.GetComponent(TypeA(), early[1]), nullptr);
}

TEST(EntityStoreDeathTest, RunningOutOfIdsEndsTheProcessWithAMessage) {
    // The statement runs in a child process, so the exit ends the child and not the test run.
    EXPECT_EXIT(
        {
            test::QuickExitInChild();
            EntityStore store;
            // Every id below 2^24 in use: the next one would reach into the next type's row.
            store.records.resize(kMaxEntities, EntityRecord{0, store.Root()});
            store.CreateEntity();
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(EntityStoreLimit, TheLastIdBelowTwoToTheTwentyFourFitsItsTypesRow) {
    ComponentType& type = TypeB();
    EntityStore store;
    store.GrowPageTable();
    // A new id is the current size of records when none is free to reuse. With kMaxEntities - 1
    // records the next id is therefore the last one allowed.
    store.records.resize(kMaxEntities - 1, EntityRecord{0, store.Root()});
    const uint32_t last = store.CreateEntity();
    EXPECT_EQ(last, kMaxEntities - 1);
    int value = 7;
    store.AttachComponent(&type, last, &value);
    EXPECT_EQ(store.GetComponent(type, last), &value);
    // The table is flat, with kPagesPerComponentType pages in a row for each type id. The last id
    // sits in the final slot of the final page of its row; one id more would fall into the row
    // after it.
    EXPECT_EQ(store.pageTable[size_t{type.id} * kPagesPerComponentType + kPagesPerComponentType - 1][kEntityPageSize - 1],
              &value);
}

// ---- block pools ----

TEST(BlockPoolTest, BlocksComeInAddressOrderAndTheLowestFreedAtOrAfterTheHintIsReused) {
    BlockPool32 pool;
    std::vector<uint8_t*> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(static_cast<uint8_t*>(pool.Allocate()));
    for (int i = 1; i < 5; ++i) EXPECT_EQ(blocks[i] - blocks[i - 1], 32);
    EXPECT_EQ(pool.InUse(), 5u);
    // Block 3 is freed before block 1, yet 1 comes back first: the address decides, not the order
    // of freeing. With both reused, the third call takes the fresh block after number 4.
    pool.Free(blocks[3]);
    pool.Free(blocks[1]);
    EXPECT_EQ(pool.InUse(), 3u);
    EXPECT_EQ(pool.Allocate(), blocks[1]);
    EXPECT_EQ(pool.Allocate(), blocks[3]);
    EXPECT_EQ(pool.Allocate(), blocks[4] + 32);
    pool.Free(blocks[0]);
    pool.Free(blocks[0]);  // a second free of one block changes nothing
    // Six blocks were in use before the two frees of block 0, and only the first of those counts.
    EXPECT_EQ(pool.InUse(), 5u);
}

TEST(BlockPoolTest, EveryMemberKeepsItsSlotNumberAfterTheUserBytes) {
    // blockSize includes the four bytes of the slot number, so an 8-byte block leaves 4 bytes to
    // the user.
    struct Case {
        BlockPool* pool;
        uint32_t blockSize, blocksPerPage;
    };
    BlockPool8 p8;
    BlockPool12 p12;
    BlockPool32 p32;
    BlockPool52 p52;
    BlockPool128 p128;
    for (const Case& c : {Case{&p8, 8, 512}, Case{&p12, 12, 384}, Case{&p32, 32, 128}, Case{&p52, 52, 128},
                          Case{&p128, 128, 64}}) {
        SCOPED_TRACE(c.blockSize);
        // Two pages and one block: the slot numbers run on across pages.
        std::vector<void*> blocks;
        for (uint32_t i = 0; i <= 2 * c.blocksPerPage; ++i) blocks.push_back(c.pool->Allocate());
        EXPECT_EQ(c.pool->PageCount(), 3u);
        // Half a page per step visits the start and middle of each full page and then the lone
        // block of the third. For 128 blocks a page these are slots 0, 64, 128, 192 and 256.
        for (uint32_t i = 0; i < blocks.size(); i += c.blocksPerPage / 2) {
            int32_t slot;
            std::memcpy(&slot, static_cast<uint8_t*>(blocks[i]) + c.blockSize - 4, 4);
            EXPECT_EQ(slot, static_cast<int32_t>(i));
        }
        // Freed and reallocated, a block's user bytes come back zeroed and its slot number intact.
        auto* block = static_cast<uint8_t*>(blocks.back());
        // The fill stops before the last four bytes, which belong to the pool and must survive the
        // free.
        std::memset(block, 0xAB, c.blockSize - 4);
        c.pool->Free(block);
        EXPECT_EQ(c.pool->Allocate(), block);
        EXPECT_EQ(block[0], 0);
        int32_t slot;
        std::memcpy(&slot, block + c.blockSize - 4, 4);
        EXPECT_EQ(slot, static_cast<int32_t>(2 * c.blocksPerPage));
        EXPECT_EQ(c.pool->InUse(), 2 * c.blocksPerPage + 1);
    }
}

TEST(BlockPoolTest, AFullPoolSearchesFromTheStartWhenAThirdIsFreeAndGrowsOtherwise) {
    // 64 blocks a page, one bitmap word each; two full pages leave the hint on word 1.
    BlockPool128 growing;
    std::vector<void*> blocks;
    for (int i = 0; i < 128; ++i) blocks.push_back(growing.Allocate());
    growing.Free(blocks[0]);  // one free block of 128, behind the hint: a new page
    EXPECT_NE(growing.Allocate(), blocks[0]);
    EXPECT_EQ(growing.PageCount(), 3u);

    BlockPool128 searching;
    blocks.clear();
    for (int i = 0; i < 128; ++i) blocks.push_back(searching.Allocate());
    // Blocks 10 to 59 make 50 free of 128, above the third of about 42.7, so the search goes back
    // to the start and no third page is made.
    for (size_t i = 10; i < 60; ++i) searching.Free(blocks[i]);  // over a third free: from word 0
    EXPECT_EQ(searching.Allocate(), blocks[10]);
    EXPECT_EQ(searching.Allocate(), blocks[11]);
    EXPECT_EQ(searching.PageCount(), 2u);
}

}  // namespace
}  // namespace tw
