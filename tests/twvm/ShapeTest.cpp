#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "twvm/Shape.h"

using namespace tw;

namespace {

// The shape tree is shared by the whole process, so each test draws its atoms from a range
// of its own: the shapes it builds are then new, whatever ran before.
constexpr uint8_t kPlain = 119;   // enumerable, configurable, writable
constexpr uint8_t kHidden = 118;  // not enumerable

ObjectShape* Build(const std::vector<uint32_t>& atoms, uint8_t attributes = kPlain) {
    ObjectShape* s = ObjectShape::Root();
    for (uint32_t a : atoms) s = s->AddProperty(a, attributes);
    return s;
}

std::vector<uint32_t> Range(uint32_t first, uint32_t count) {
    std::vector<uint32_t> atoms;
    for (uint32_t i = 0; i < count; ++i) atoms.push_back(first + i);
    return atoms;
}

void ExpectSlots(ObjectShape* s, const std::vector<uint32_t>& atoms) {
    for (size_t i = 0; i < atoms.size(); ++i) {
        ObjectShape::Lookup found = s->Find(atoms[i]);
        EXPECT_TRUE(found.found) << "atom " << atoms[i];
        EXPECT_EQ(found.slot, static_cast<int32_t>(i)) << "atom " << atoms[i];
    }
    EXPECT_EQ(s->OwnAtoms(), atoms);
    EXPECT_EQ(s->PropertyCount(), atoms.size());
}

TEST(ObjectShape, MapHashes) {
    struct Case {
        uint32_t atom;
        uint32_t hash;
    };
    // 0x7174D0AF * 0x9E3779B1 + 1 is 0x80000000: masking comes first, so it is stored as 1, not 0.
    const Case cases[] = {{0, 0x1}, {1, 0x1E3779B2}, {7, 0x538453D8}, {0x7174D0AF, 0x1}, {0xF174D0AF, 0x1}};
    for (const Case& c : cases) EXPECT_EQ(IntegerKey::Hash(c.atom), c.hash) << std::hex << c.atom;
}

TEST(ObjectShape, TransitionHashes) {
    struct Case {
        uint32_t atom;
        uint8_t attributes;
        uint32_t hash;
    };
    // Byte 0x80 counts as -128; (0x8E8B303F, 119) gives 0x80000000 before masking.
    const Case cases[] = {{1, 119, 0x09A45B22},  {1, 118, 0x4513569C}, {7, 0, 0x538453DA},
                          {7, 0x80, 0x1B021CDA}, {0, 0, 0x3},          {0x8E8B303F, 119, 0x1}};
    for (const Case& c : cases)
        EXPECT_EQ(TransitionKey::Hash(ShapeTransitionKey(c.atom, c.attributes)), c.hash)
            << std::hex << c.atom << " " << int(c.attributes);
}

TEST(ObjectShape, KeysWithTheSmallestHashAreKept) {
    // Both keys hash to 1 only thanks to the order mask-then-replace; a stored 0 would read
    // as an empty slot and the entry would vanish.
    ObjectShape* a = Build({0x7174D0AF, 0x8E8B303F});
    EXPECT_TRUE(a->Has(0x7174D0AF));
    EXPECT_EQ(Build({0x7174D0AF, 0x8E8B303F}), a);
}

TEST(ObjectShape, Root) {
    ObjectShape* root = ObjectShape::Root();
    EXPECT_EQ(ObjectShape::Root(), root);
    EXPECT_EQ(root->SlotIndex(), ObjectShape::kRootSlot);
    EXPECT_EQ(root->Parent(), nullptr);
    EXPECT_EQ(root->Atom(), ObjectShape::kNoAtom);
    EXPECT_TRUE(root->IsCacheable());
    EXPECT_EQ(root->PropertyCount(), 0u);
    EXPECT_TRUE(root->OwnAtoms().empty());
    ObjectShape::Lookup none = root->Find(5);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.slot, -1);
    EXPECT_EQ(none.attributes, 0);
    EXPECT_EQ(root->RemoveProperty(5), root);
}

TEST(ObjectShape, SameOrderSharesShapes) {
    const uint32_t x = 1000, y = 1001;
    ObjectShape* xy = Build({x, y});
    EXPECT_EQ(Build({x, y}), xy);

    ObjectShape* yx = Build({y, x});
    EXPECT_NE(yx, xy);
    ExpectSlots(xy, {x, y});
    ExpectSlots(yx, {y, x});

    EXPECT_EQ(xy->SlotIndex(), 1);
    EXPECT_EQ(xy->Atom(), y);
    EXPECT_EQ(xy->Parent(), Build({x}));
    EXPECT_EQ(xy->Parent()->Parent(), ObjectShape::Root());
}

TEST(ObjectShape, AttributeByteIsPartOfTheTransition) {
    const uint32_t x = 1100;
    ObjectShape* root = ObjectShape::Root();
    ObjectShape* plain = root->AddProperty(x, kPlain);
    ObjectShape* hidden = root->AddProperty(x, kHidden);
    EXPECT_NE(plain, hidden);
    EXPECT_EQ(plain->Parent(), root);
    EXPECT_EQ(hidden->Parent(), root);
    EXPECT_EQ(root->AddProperty(x, kPlain), plain);
    EXPECT_EQ(root->AddProperty(x, kHidden), hidden);
    EXPECT_EQ(plain->Find(x).attributes, kPlain);
    EXPECT_EQ(hidden->Find(x).attributes, kHidden);
}

// A slot remembered in a dictionary stays right while the layout version does: additions append
// and keep it, a removal moves the later slots and changes it, and every dictionary has its own.
TEST(ObjectShape, ADictionarysLayoutVersionChangesWhenARemovalMovesItsSlots) {
    const std::vector<uint32_t> atoms = Range(1300, 34);
    ObjectShape* s = ObjectShape::Root();
    for (size_t i = 0; i < 31; ++i) s = s->AddProperty(atoms[i], kPlain);
    EXPECT_EQ(s->LayoutVersion(), 0u);
    ObjectShape* dict = s->AddProperty(atoms[31], kPlain);
    const uint64_t made = dict->LayoutVersion();
    EXPECT_NE(made, 0u);
    dict->AddProperty(atoms[32], kPlain);
    EXPECT_EQ(dict->LayoutVersion(), made);
    dict->RemoveProperty(atoms[0]);
    EXPECT_NE(dict->LayoutVersion(), made);
    EXPECT_EQ(dict->Find(atoms[32]).slot, 31);
    ObjectShape* other = s->AddProperty(atoms[31], kPlain);
    EXPECT_NE(other->LayoutVersion(), made);
    EXPECT_NE(other->LayoutVersion(), dict->LayoutVersion());
    ObjectShape::ReleaseDictionary(dict);
    ObjectShape::ReleaseDictionary(other);
}

TEST(ObjectShape, ThirtySecondPropertyMakesADictionary) {
    const std::vector<uint32_t> atoms = Range(1200, 33);
    ObjectShape* s = ObjectShape::Root();
    for (size_t i = 0; i < 31; ++i) s = s->AddProperty(atoms[i], kPlain);
    ObjectShape* tree = s;
    EXPECT_EQ(tree->SlotIndex(), 30);
    EXPECT_FALSE(tree->IsDictionary());

    ObjectShape* dict = tree->AddProperty(atoms[31], kHidden);
    EXPECT_TRUE(dict->IsDictionary());
    EXPECT_FALSE(dict->IsCacheable());
    EXPECT_EQ(dict->SlotIndex(), ObjectShape::kDictionarySlot);
    EXPECT_EQ(dict->Parent(), nullptr);
    EXPECT_EQ(dict->Atom(), ObjectShape::kNoAtom);
    EXPECT_EQ(dict->Attributes(), 0);
    EXPECT_EQ(dict->Find(atoms[31]).attributes, kHidden);

    EXPECT_EQ(dict->AddProperty(atoms[32], kPlain), dict);
    ExpectSlots(dict, atoms);

    // Dictionaries are private to one object: the same path gives a fresh one.
    ObjectShape* other = tree->AddProperty(atoms[31], kHidden);
    EXPECT_NE(other, dict);

    // The tree shape lent its map to both dictionaries and still answers for itself after
    // they are gone.
    ObjectShape::ReleaseDictionary(dict);
    ObjectShape::ReleaseDictionary(other);
    ExpectSlots(tree, std::vector<uint32_t>(atoms.begin(), atoms.begin() + 31));
    EXPECT_FALSE(tree->Has(atoms[31]));

    ObjectShape::ReleaseDictionary(tree);  // tree shapes are left alone
    ObjectShape::ReleaseDictionary(nullptr);
    EXPECT_EQ(tree->SlotIndex(), 30);
}

TEST(ObjectShape, RemovingReplaysTheLaterProperties) {
    const uint32_t a = 1300, b = 1301, c = 1302;
    ObjectShape* abc = Build({a, b, c});

    ObjectShape* ac = abc->RemoveProperty(b);
    EXPECT_EQ(ac, Build({a, c}));
    ExpectSlots(ac, {a, c});

    EXPECT_EQ(abc->RemoveProperty(a), Build({b, c}));
    EXPECT_EQ(abc->RemoveProperty(c), Build({a, b}));
    EXPECT_EQ(abc->RemoveProperty(9999), abc);  // not present
    EXPECT_EQ(abc->RemoveProperty(a)->RemoveProperty(b)->RemoveProperty(c), ObjectShape::Root());
}

TEST(ObjectShape, RemovingKeepsAttributeBytes) {
    const uint32_t a = 1400, b = 1401, c = 1402;
    ObjectShape* s = ObjectShape::Root()->AddProperty(a, kPlain)->AddProperty(b, kPlain)->AddProperty(c, kHidden);
    ObjectShape* without = s->RemoveProperty(a);
    EXPECT_EQ(without, ObjectShape::Root()->AddProperty(b, kPlain)->AddProperty(c, kHidden));
    EXPECT_EQ(without->Find(c).attributes, kHidden);
    EXPECT_EQ(without->Find(c).slot, 1);
}

TEST(ObjectShape, DictionaryRemovalRenumbers) {
    std::vector<uint32_t> atoms = Range(1500, 36);
    ObjectShape* dict = Build(atoms);
    ASSERT_TRUE(dict->IsDictionary());
    EXPECT_EQ(dict->OwnAtoms(), atoms);  // fills the cache, which the removals must refresh

    const uint32_t middle = atoms[10];
    EXPECT_EQ(dict->RemoveProperty(middle), dict);
    atoms.erase(atoms.begin() + 10);
    EXPECT_FALSE(dict->Has(middle));
    ExpectSlots(dict, atoms);

    EXPECT_EQ(dict->RemoveProperty(atoms.front()), dict);
    atoms.erase(atoms.begin());
    ExpectSlots(dict, atoms);

    EXPECT_EQ(dict->RemoveProperty(middle), dict);  // already gone
    ExpectSlots(dict, atoms);

    // A new property takes the slot after the last.
    EXPECT_EQ(dict->AddProperty(middle, kHidden), dict);
    atoms.push_back(middle);
    ExpectSlots(dict, atoms);
    EXPECT_EQ(dict->Find(middle).attributes, kHidden);

    // One out and one in leaves the count as it was; the list must still follow.
    dict->RemoveProperty(atoms[3]);
    dict->AddProperty(atoms[3], kPlain);
    std::rotate(atoms.begin() + 3, atoms.begin() + 4, atoms.end());
    ExpectSlots(dict, atoms);

    ObjectShape::ReleaseDictionary(dict);
}

TEST(ObjectShape, ShapeWhoseMapWasTakenStillFinds) {
    const uint32_t x = 1600, y = 1601, z = 1602, w = 1603;
    ObjectShape* xy = Build({x, y});
    EXPECT_TRUE(xy->Has(x));  // xy holds the map now

    ObjectShape* xyz = xy->AddProperty(z, kPlain);  // takes it
    ExpectSlots(xy, {x, y});
    EXPECT_FALSE(xy->Has(z));

    // The rebuilt map goes to the second child; the first keeps its own.
    ObjectShape* xyw = xy->AddProperty(w, kPlain);
    ExpectSlots(xyz, {x, y, z});
    ExpectSlots(xyw, {x, y, w});
    EXPECT_FALSE(xyz->Has(w));
    EXPECT_FALSE(xyw->Has(z));
    ExpectSlots(xy, {x, y});
    ExpectSlots(xy->Parent(), {x});
}

// Short shapes find atoms along their chain and longer ones in a map, made when first needed:
// shapes on both sides of that length, branching from a parent that holds no map, find every
// property with its slot and attribute byte, and none of a sibling's.
TEST(ObjectShape, ShortAndLongShapesFindTheSameWay) {
    const int32_t limit = ObjectShape::kChainLookupSlots;
    for (int32_t length : {limit - 1, limit, limit + 1}) {
        SCOPED_TRACE(length);
        const uint32_t base = 2100 + static_cast<uint32_t>(length) * 100;
        const std::vector<uint32_t> atoms = Range(base, static_cast<uint32_t>(length));
        ObjectShape* parent = ObjectShape::Root();
        for (uint32_t a : atoms) parent = parent->AddProperty(a, a % 2 ? kHidden : kPlain);
        ObjectShape* first = parent->AddProperty(base + 50, kPlain);
        ObjectShape* second = parent->AddProperty(base + 51, kHidden);
        ObjectShape* third = first->AddProperty(base + 52, kPlain);
        struct Expected {
            ObjectShape* shape;
            std::vector<uint32_t> extra;
            std::vector<uint32_t> absent;
        };
        for (const Expected& e : {Expected{parent, {}, {base + 50, base + 51}},
                                  Expected{first, {base + 50}, {base + 51, base + 52}},
                                  Expected{second, {base + 51}, {base + 50, base + 52}},
                                  Expected{third, {base + 50, base + 52}, {base + 51}}}) {
            std::vector<uint32_t> all = atoms;
            all.insert(all.end(), e.extra.begin(), e.extra.end());
            for (size_t i = 0; i < all.size(); ++i) {
                ObjectShape::Lookup found = e.shape->Find(all[i]);
                ASSERT_TRUE(found.found) << "atom " << all[i];
                EXPECT_EQ(found.slot, static_cast<int32_t>(i));
                const uint8_t attributes = all[i] == base + 51 || (i < atoms.size() && all[i] % 2) ? kHidden : kPlain;
                EXPECT_EQ(found.attributes, attributes) << "atom " << all[i];
            }
            for (uint32_t a : e.absent) EXPECT_FALSE(e.shape->Has(a)) << "atom " << a;
            EXPECT_EQ(e.shape->OwnAtoms(), all);
        }
    }
}

// A shape with hundreds of children, and a chain to the tree's limit, must find every child and
// property again after their transition tables and property maps grew.
TEST(ObjectShape, TablesKeepEveryEntryAsTheyGrow) {
    ObjectShape* parent = Build({1700});
    std::vector<ObjectShape*> children;
    for (uint32_t atom = 1701; atom < 1901; ++atom)
        for (uint8_t attributes : {kPlain, kHidden}) children.push_back(parent->AddProperty(atom, attributes));
    size_t i = 0;
    for (uint32_t atom = 1701; atom < 1901; ++atom)
        for (uint8_t attributes : {kPlain, kHidden}) {
            ObjectShape* child = children[i++];
            ASSERT_EQ(parent->AddProperty(atom, attributes), child) << "atom " << atom;
            ASSERT_EQ(child->Atom(), atom);
            ASSERT_EQ(child->Attributes(), attributes);
            ObjectShape::Lookup found = child->Find(atom);
            ASSERT_TRUE(found.found);
            ASSERT_EQ(found.slot, 1);
            ASSERT_EQ(found.attributes, attributes);
            ASSERT_FALSE(child->Has(atom == 1701 ? 1702 : 1701));
        }

    const std::vector<uint32_t> chain = Range(1950, 31);
    ObjectShape* longest = Build(chain);
    ASSERT_FALSE(longest->IsDictionary());
    ExpectSlots(longest, chain);
}

// Several objects take random adds and removes side by side, sharing the tree, and each is
// checked against a list of (atom, attribute byte) pairs in slot order.
TEST(ObjectShape, RandomEditsMatchAListModel) {
    struct Model {
        ObjectShape* shape = ObjectShape::Root();
        std::vector<uint32_t> atoms;
        std::vector<uint8_t> attributes;
    };
    const uint8_t bytes[] = {kPlain, kHidden, 0};
    const uint32_t kAtoms = 96;

    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const uint32_t base = 10000 + seed * 1000;
        // The first seeds stay small and mostly on the tree; the later ones grow past 32.
        const double addChance = seed <= 3 ? 0.55 : 0.7;
        std::vector<Model> objects(4);
        bool sawDictionary = false;

        for (int step = 0; step < 600; ++step) {
            Model& m = objects[rng() % objects.size()];
            bool wasDictionary = m.shape->IsDictionary();
            bool add = m.atoms.empty() || std::uniform_real_distribution<double>(0, 1)(rng) < addChance;
            if (add) {
                uint32_t atom = base + rng() % kAtoms;
                if (std::find(m.atoms.begin(), m.atoms.end(), atom) != m.atoms.end()) continue;
                uint8_t attributes = bytes[rng() % 3];
                m.shape = m.shape->AddProperty(atom, attributes);
                m.atoms.push_back(atom);
                m.attributes.push_back(attributes);
            } else {
                size_t i = rng() % m.atoms.size();
                m.shape = m.shape->RemoveProperty(m.atoms[i]);
                m.atoms.erase(m.atoms.begin() + static_cast<ptrdiff_t>(i));
                m.attributes.erase(m.attributes.begin() + static_cast<ptrdiff_t>(i));
            }

            sawDictionary |= m.shape->IsDictionary();
            ASSERT_EQ(m.shape->OwnAtoms(), m.atoms) << "step " << step;
            ASSERT_EQ(m.shape->PropertyCount(), m.atoms.size());
            if (wasDictionary || m.atoms.size() > 31) {
                ASSERT_TRUE(m.shape->IsDictionary()) << "step " << step;
            } else {
                ASSERT_FALSE(m.shape->IsDictionary()) << "step " << step;
                ASSERT_EQ(m.shape->SlotIndex(), static_cast<int32_t>(m.atoms.size()) - 1);
            }
            for (uint32_t atom = base; atom < base + kAtoms; ++atom) {
                auto at = std::find(m.atoms.begin(), m.atoms.end(), atom);
                ObjectShape::Lookup found = m.shape->Find(atom);
                if (at == m.atoms.end()) {
                    ASSERT_FALSE(found.found) << "atom " << atom;
                    continue;
                }
                size_t slot = static_cast<size_t>(at - m.atoms.begin());
                ASSERT_TRUE(found.found) << "atom " << atom;
                ASSERT_EQ(found.slot, static_cast<int32_t>(slot)) << "atom " << atom;
                ASSERT_EQ(found.attributes, m.attributes[slot]) << "atom " << atom;
            }
        }

        // Tree shapes are canonical: the same properties in the same order with the same
        // bytes give the same shape, and a different list never does.
        for (size_t i = 0; i < objects.size(); ++i)
            for (size_t j = i + 1; j < objects.size(); ++j) {
                const Model& a = objects[i];
                const Model& b = objects[j];
                if (a.shape->IsDictionary() || b.shape->IsDictionary()) continue;
                bool same = a.atoms == b.atoms && a.attributes == b.attributes;
                EXPECT_EQ(a.shape == b.shape, same) << i << " and " << j;
            }
        if (seed > 3) {
            EXPECT_TRUE(sawDictionary) << "the run never grew past the tree";
        }
        for (Model& m : objects) ObjectShape::ReleaseDictionary(m.shape);
    }
}

}  // namespace
