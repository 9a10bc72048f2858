#include <gtest/gtest.h>

#include "twvm/Heap.h"
#include "HeapTestPeer.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/OwnedData.h"
#include "twvm/Tagged.h"

using namespace tw;

namespace {

class Animal : public TaggedInherit<Animal, OwnedData> {
public:
    static constexpr const char* kTypeName = "Animal";
    void TraceChildren() override {}
};
class Dog : public TaggedInherit<Dog, Animal> {
public:
    static constexpr const char* kTypeName = "Dog";
};
class Puppy : public TaggedInherit<Puppy, Dog> {};  // declares no name: inherits "Dog"
class Cat : public TaggedInherit<Cat, Animal> {
public:
    static constexpr const char* kTypeName = "Cat";
};
class Layerish : public TaggedInherit<Layerish, TWTaggedId> {};

TEST(TypeRegistry, FixedIdsOfTheCoreClasses) {
    struct Case {
        uint16_t id;
        uint16_t expected;
        const char* name;
    };
    const Case cases[] = {
        {VXString::StaticTypeId(), 2, "String"},
        {VXObjectBase::StaticTypeId(), 3, "Object"},
        {VXInt64::StaticTypeId(), 7, "BoxedInt64"},
        {VXBigIntBox::StaticTypeId(), 11, "BigInt"},
        {VXSymbolBox::StaticTypeId(), 12, "BoxedSymbol"},
        {TaggedId::StaticTypeId(), kFirstFreeTypeId, "UnknownType"},  // the first class without a fixed id
        {TWTaggedId::StaticTypeId(), kFirstFreeTypeId + 1, "UnknownType"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.id, c.expected) << c.name;
        EXPECT_STREQ(TypeName(c.id), c.name);
    }
    EXPECT_STREQ(TypeName(TaggedGC::StaticTypeId()), "TaggedGC");
    EXPECT_STREQ(TypeName(GCLeaf::StaticTypeId()), "GCLeaf");
    EXPECT_STREQ(TypeName(OwnedData::StaticTypeId()), "RuntimeObject");
    EXPECT_STREQ(TypeName(TWInstance::StaticTypeId()), "TWInstance");
    EXPECT_STREQ(TypeName(ResourceGC::StaticTypeId()), "TracedGCBase");
    EXPECT_STREQ(TypeName(TWResource::StaticTypeId()), "TWResource");
}

TEST(TypeRegistry, ParentsDepthsAndNames) {
    const TypeEntry* object = TypeEntryOf(VXObjectBase::StaticTypeId());
    EXPECT_EQ(object->parent, TypeEntryOf(0));
    EXPECT_EQ(object->depth, 1);
    const TypeEntry* str = TypeEntryOf(VXString::StaticTypeId());
    EXPECT_EQ(str->parent, TypeEntryOf(GCLeaf::StaticTypeId()));
    EXPECT_EQ(str->depth, 3);  // TaggedGC, GCLeaf, String

    const TypeEntry* puppy = TypeEntryOf(Puppy::StaticTypeId());
    EXPECT_STREQ(puppy->name, "Dog");
    EXPECT_EQ(puppy->parent, TypeEntryOf(Dog::StaticTypeId()));
    EXPECT_EQ(puppy->depth, TypeEntryOf(Dog::StaticTypeId())->depth + 1);
    EXPECT_EQ(TypeEntryOf(Dog::StaticTypeId())->hasSubtypes, 1);
    EXPECT_EQ(TypeEntryOf(Cat::StaticTypeId())->hasSubtypes, 0);
}

TEST(TypeRegistry, IsAWalksTheParentChain) {
    auto e = [](uint16_t id) { return TypeEntryOf(id); };
    uint16_t animal = Animal::StaticTypeId(), dog = Dog::StaticTypeId(), puppy = Puppy::StaticTypeId(),
             cat = Cat::StaticTypeId();
    EXPECT_TRUE(TypeIsA(e(puppy), e(animal)));  // grandparent
    EXPECT_TRUE(TypeIsA(e(puppy), e(dog)));
    EXPECT_FALSE(TypeIsA(e(dog), e(cat)));  // a target without subtypes
    EXPECT_FALSE(TypeIsA(e(dog), e(dog)));  // itself: callers test equality first
    EXPECT_TRUE(TypeIdIsA(dog, dog));
    EXPECT_FALSE(TypeIsA(e(animal), e(puppy)));  // upward only
    EXPECT_TRUE(TypeIsA(e(puppy), e(OwnedData::StaticTypeId())));
    EXPECT_TRUE(TypeIsA(e(VXString::StaticTypeId()), e(TaggedGC::StaticTypeId())));
    EXPECT_FALSE(TypeIsA(e(VXString::StaticTypeId()), e(OwnedData::StaticTypeId())));  // a sibling branch
}

TEST(TypeRegistry, ObjectsCarryTheirMostDerivedId) {
    Puppy p;
    EXPECT_EQ(p.typeId, Puppy::StaticTypeId());
    EXPECT_EQ(p.kind, kTracedNativeData);
    EXPECT_EQ(p.flags, 0);
}

TEST(TypeRegistry, HandleClassesGetIdsBelow256) {
    EXPECT_LT(Layerish::StaticTypeId(), 256);
    EXPECT_TRUE(TypeIdIsA(Layerish::StaticTypeId(), TaggedId::StaticTypeId()));
}

TEST(TypeRegistry, TracedObjectsAreRegisteredWithTheCollector) {
    int32_t before = gGCHeap->LiveCount();
    auto* object = new VXObjectBase;
    EXPECT_EQ(gGCHeap->LiveCount(), before + 1);
    EXPECT_EQ(GCHeapTestPeer(gGCHeap).objects()[object->objectIndex], object);
    EXPECT_EQ(object->generation, 0);
    EXPECT_EQ(object->flags, 0);
    int32_t index = object->objectIndex;
    delete object;
    EXPECT_EQ(gGCHeap->LiveCount(), before);
    EXPECT_EQ(GCHeapTestPeer(gGCHeap).objects()[index], nullptr);
}

using TypeRegistryDeathTest = ::testing::Test;

TEST_F(TypeRegistryDeathTest, RunningOutOfIdsIsFatal) {
    EXPECT_DEATH(
        {
            uint16_t id;
            for (int i = 0; i < kTypeRegistryCapacity + 1; i++) RegisterTypeId(&id, 0, "Filler", 0);
        },
        "no free type id left");
}

TEST_F(TypeRegistryDeathTest, HandleIdsBelow256RunOut) {
    EXPECT_DEATH(
        {
            uint16_t id;
            for (int i = 0; i < 300; i++) RegisterTypeId(&id, 0, "Handle", 0, true);
        },
        "no type id below 256");
}

TEST_F(TypeRegistryDeathTest, FixedIdTakenTwiceIsFatal) {
    EXPECT_DEATH(
        {
            uint16_t id;
            RegisterTypeId(&id, 0, "Again", 2);
        },
        "registered twice");
}

}  // namespace
