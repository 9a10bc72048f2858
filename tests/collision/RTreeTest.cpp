#include "collision/RTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tw {
namespace {

// Items are small integers so that failures print readably; the room's tree differs only in its
// data type.
using Tree = RTree<intptr_t, int, float, 6, 2>;
using Rect = Tree::Rect;
using Node = Tree::Node;

bool Collect(intptr_t item, void* context) {
    static_cast<std::vector<intptr_t>*>(context)->push_back(item);
    return true;
}

std::vector<intptr_t> Found(const Tree& tree, const Rect& rect) {
    std::vector<intptr_t> items;
    int count = 0;
    EXPECT_TRUE(tree.Search(rect, count, Collect, &items));
    EXPECT_EQ(count, static_cast<int>(items.size()));
    std::sort(items.begin(), items.end());
    return items;
}

std::vector<intptr_t> FoundOnSegment(const Tree& tree, const Tree::Segment& segment) {
    std::vector<intptr_t> items;
    int count = 0;
    EXPECT_TRUE(tree.SearchSegment(segment, count, Collect, &items));
    EXPECT_EQ(count, static_cast<int>(items.size()));
    std::sort(items.begin(), items.end());
    return items;
}

std::vector<intptr_t> LeafItems(const Node* leaf) {
    std::vector<intptr_t> items;
    for (int i = 0; i < leaf->count; ++i) items.push_back(leaf->branches[i].data);
    std::sort(items.begin(), items.end());
    return items;
}

// Every node but the root holds 2 to 6 entries, an internal root at least 2; each branch's
// rectangle is exactly its child's cover; levels fall by one per step down, so that every leaf
// is at level 0. Returns the number of data entries below node.
int CheckNode(const Node* node, bool isRoot, std::string& fault) {
    if (node->count > 6 || (!isRoot && node->count < 2) || (isRoot && node->level > 0 && node->count < 2)) {
        fault += "node at level " + std::to_string(node->level) + " holds " + std::to_string(node->count) + "; ";
    }
    if (node->level == 0) return node->count;
    int entries = 0;
    for (int i = 0; i < node->count; ++i) {
        const Node* child = node->branches[i].child;
        if (child->level != node->level - 1) fault += "a child skips a level; ";
        if (!(node->branches[i].rect == Tree::NodeCover(child))) fault += "a cover is not exact; ";
        entries += CheckNode(child, false, fault);
    }
    return entries;
}

TEST(RTreeTest, TheSeventhEntrySplitsTheRootBySeedsOfGreatestWasteTakingTheFirstOfATie) {
    const Rect rects[] = {{0, 0, 31, 31},     {40, 0, 71, 31},    {0, 40, 31, 71},  {200, 200, 231, 231},
                          {240, 200, 271, 231}, {80, 0, 111, 31}, {200, 240, 231, 271}};
    Tree tree;
    for (intptr_t i = 0; i < 7; ++i) tree.Insert(rects[i], i + 1);
    const Node* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    // Seeds 1st and 5th (1st and 7th waste as much but come later): the first group stays in the
    // old node, which stays the root's first branch.
    EXPECT_EQ(LeafItems(root->branches[0].child), (std::vector<intptr_t>{1, 2, 3, 6}));
    EXPECT_EQ(LeafItems(root->branches[1].child), (std::vector<intptr_t>{4, 5, 7}));
    EXPECT_EQ(root->branches[0].rect, (Rect{0, 0, 111, 71}));
    EXPECT_EQ(root->branches[1].rect, (Rect{200, 200, 271, 271}));
    std::string fault;
    EXPECT_EQ(CheckNode(root, true, fault), 7);
    EXPECT_EQ(fault, "");
}

TEST(RTreeTest, PointsOnALineTieEverywhereAndGoToTheFirstSeedsTheFirstGroupAndTheFirstBranch) {
    // Points have area 0, so every pair wastes 0: the first pair seeds, and each undecided entry
    // goes to group 0 until it is full.
    Tree tree;
    for (intptr_t i = 0; i < 7; ++i) tree.Insert({int(i) * 10, 0, int(i) * 10, 0}, i + 1);
    const Node* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    EXPECT_EQ(LeafItems(root->branches[0].child), (std::vector<intptr_t>{1, 3, 4, 5, 6}));
    EXPECT_EQ(LeafItems(root->branches[1].child), (std::vector<intptr_t>{2, 7}));
    // Both leaves are lines of area 0 that a point between grows by 0: the earlier branch takes it.
    tree.Insert({30, 0, 30, 0}, 8);
    EXPECT_EQ(LeafItems(root->branches[0].child), (std::vector<intptr_t>{1, 3, 4, 5, 6, 8}));
}

TEST(RTreeTest, SearchesFindTouchingRectanglesPointsAndDuplicateEntries) {
    Tree tree;
    tree.Insert({0, 0, 31, 31}, 1);
    tree.Insert({10, 10, 10, 10}, 2);  // a point
    tree.Insert({50, 50, 60, 60}, 3);
    tree.Insert({50, 50, 60, 60}, 3);  // the same item twice: two entries
    struct Case {
        Rect query;
        std::vector<intptr_t> found;
    };
    const Case cases[] = {
        {{31, 0, 40, 5}, {1}},           // shares the right edge
        {{32, 0, 40, 5}, {}},            // one pixel beyond it
        {{31, 31, 31, 31}, {1}},         // the corner alone
        {{10, 10, 10, 10}, {1, 2}},      // the point by the same point
        {{11, 11, 49, 49}, {1}},         // misses the point and the pair
        {{60, 60, 70, 70}, {3, 3}},      // both entries of one item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.query.minX << "," << c.query.minY << "," << c.query.maxX << ","
                                        << c.query.maxY);
        EXPECT_EQ(Found(tree, c.query), c.found);
    }
    // One removal takes one of the two entries.
    EXPECT_FALSE(tree.Remove({50, 50, 60, 60}, 3));
    EXPECT_EQ(Found(tree, {60, 60, 70, 70}), (std::vector<intptr_t>{3}));
}

TEST(RTreeTest, ACallbackReturningFalseEndsTheWholeSearch) {
    Tree tree;
    for (intptr_t i = 0; i < 40; ++i) tree.Insert({int(i) * 10, 0, int(i) * 10 + 5, 5}, i);
    ASSERT_GT(tree.Root()->level, 0);
    int count = 0;
    auto stop = [](intptr_t, void* context) {
        ++*static_cast<int*>(context);
        return false;
    };
    int calls = 0;
    EXPECT_FALSE(tree.Search({0, 0, 1000, 5}, count, stop, &calls));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(calls, 1);
    count = 0;
    calls = 0;
    EXPECT_FALSE(tree.SearchSegment({-5.0f, 2.0f, 1000.0f, 0.0f}, count, stop, &calls));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(calls, 1);
    // Without a callback every item is counted.
    count = 0;
    EXPECT_TRUE(tree.Search({0, 0, 1000, 5}, count, nullptr, nullptr));
    EXPECT_EQ(count, 40);
}

TEST(RTreeTest, ASegmentCoversEachRectanglesLastPixelRowAndColumn) {
    Tree tree;
    tree.Insert({0, 0, 0, 0}, 1);      // one pixel: [0, 1) in both axes
    tree.Insert({10, 0, 19, 9}, 2);
    struct Case {
        Tree::Segment segment;
        std::vector<intptr_t> found;
    };
    const Case cases[] = {
        {{0.5f, -1.0f, 0.4f, 3.0f}, {1}},    // steep, inside the pixel's column all the way
        {{0.5f, 5.0f, 0.0f, -10.0f}, {1}},   // vertical through the pixel: no division by zero
        {{1.0f, -5.0f, 0.0f, 10.0f}, {}},    // vertical on the pixel's right edge: outside
        {{-5.0f, 0.99f, 30.0f, 0.0f}, {1, 2}},
        {{-5.0f, 1.0f, 30.0f, 0.0f}, {2}},   // below the pixel's last row
        {{4.0f, 5.0f, 10.0f, -10.0f}, {}},   // a diagonal passing above the box's corner at (10, 0)
        {{5.0f, -5.0f, 10.0f, 10.0f}, {2}},  // one through that corner exactly
        {{5.0f, -4.0f, 20.0f, 20.0f}, {2}},  // a diagonal through it
        {{19.5f, 20.0f, 0.0f, -11.0f}, {2}}, // up into the box's last column from below
        {{19.5f, 20.0f, 0.0f, -10.0f}, {}},  // ends short of its last row (y < 10 is needed)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.segment.x << "," << c.segment.y << " +" << c.segment.dx << ","
                                        << c.segment.dy);
        EXPECT_EQ(FoundOnSegment(tree, c.segment), c.found);
    }
}

TEST(RTreeTest, AStaleRectangleRemovesThroughTheRootCover) {
    Tree tree;
    for (intptr_t i = 0; i < 30; ++i) tree.Insert({int(i) * 20, int(i % 5) * 20, int(i) * 20 + 15, int(i % 5) * 20 + 15}, i);
    // Item 7 sits at (140, 40); its old box, far away, reaches none of its entries.
    const Rect stale{1000, 1000, 1010, 1010};
    EXPECT_TRUE(tree.Remove(stale, 7));
    EXPECT_EQ(Found(tree, {140, 40, 140, 40}), (std::vector<intptr_t>{7}));
    EXPECT_FALSE(tree.RemoveAnywhere(stale, 7));
    EXPECT_EQ(Found(tree, {140, 40, 140, 40}), (std::vector<intptr_t>{}));
    EXPECT_TRUE(tree.RemoveAnywhere(stale, 7));  // gone: nothing more to remove
    std::string fault;
    EXPECT_EQ(CheckNode(tree.Root(), true, fault), 29);
    EXPECT_EQ(fault, "");
}

TEST(RTreeTest, RemovingShrinksTheTreeBackToALeafRootAndRecyclesNodes) {
    Tree tree(4);  // small blocks, so that recycling shows in the block count
    for (intptr_t i = 0; i < 7; ++i) tree.Insert({int(i) * 10, 0, int(i) * 10 + 5, 5}, i);
    ASSERT_EQ(tree.Root()->level, 1);
    // Down to one leaf's worth: the underfull leaf's entries are reinserted and the root that is
    // left with one child gives way to it.
    for (intptr_t i = 0; i < 4; ++i) EXPECT_FALSE(tree.Remove({int(i) * 10, 0, int(i) * 10 + 5, 5}, i));
    EXPECT_EQ(tree.Root()->level, 0);
    EXPECT_EQ(LeafItems(tree.Root()), (std::vector<intptr_t>{4, 5, 6}));
    // Freed nodes come back: after one round of growing and emptying, no round adds a block.
    size_t blocks = 0;
    for (int round = 0; round < 20; ++round) {
        for (intptr_t i = 0; i < 20; ++i) tree.Insert({int(i) * 10, 0, int(i) * 10 + 5, 5}, 100 + i);
        for (intptr_t i = 0; i < 20; ++i) EXPECT_FALSE(tree.Remove({int(i) * 10, 0, int(i) * 10 + 5, 5}, 100 + i));
        if (round == 0) blocks = tree.BlockCount();
    }
    EXPECT_GT(blocks, 1u);
    EXPECT_EQ(tree.BlockCount(), blocks);
    EXPECT_EQ(LeafItems(tree.Root()), (std::vector<intptr_t>{4, 5, 6}));
}

// Random insertions, moves (some under a stale rectangle) and removals against a plain list:
// every search and segment search finds the same entries, and the shape rules hold throughout.
// Items are unique here, as instances are in the room's tree: removal matches the item alone.
TEST(RTreeTest, RandomRunsAgreeWithABruteForceListAndKeepTheTreeSound) {
    struct Entry {
        Rect rect;
        intptr_t item;
    };
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto below = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        // Small worlds crowd the boxes; larger ones spread them.
        const int world = seed % 2 ? 200 : 3000;
        auto randomRect = [&] {
            const int x = below(world) - world / 4;
            const int y = below(world) - world / 4;
            return Rect{x, y, x + below(64), y + below(64)};
        };
        Tree tree(16);
        std::vector<Entry> list;
        intptr_t next = 0;
        for (int step = 0; step < 1500; ++step) {
            const int op = below(10);
            if (op < 5 || list.size() < 4) {
                Entry e{randomRect(), next++};
                tree.Insert(e.rect, e.item);
                list.push_back(e);
            } else if (op < 8) {
                Entry& e = list[below(int(list.size()))];
                const Rect moved = randomRect();
                if (below(4) == 0) {
                    ASSERT_FALSE(tree.RemoveAnywhere(moved, e.item));  // the old box is forgotten
                } else {
                    ASSERT_FALSE(tree.Remove(e.rect, e.item));
                }
                e.rect = moved;
                tree.Insert(e.rect, e.item);
            } else {
                const size_t i = below(int(list.size()));
                ASSERT_FALSE(tree.Remove(list[i].rect, list[i].item));
                list.erase(list.begin() + static_cast<ptrdiff_t>(i));
            }
            if (step % 10 != 0) continue;
            std::string fault;
            ASSERT_EQ(CheckNode(tree.Root(), true, fault), static_cast<int>(list.size()));
            ASSERT_EQ(fault, "");
            for (int q = 0; q < 4; ++q) {
                const Rect query = randomRect();
                std::vector<intptr_t> expected;
                for (const Entry& e : list) {
                    if (Tree::Overlap(query, e.rect)) expected.push_back(e.item);
                }
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(Found(tree, query), expected);

                const float x = float(below(world * 4)) / 4 - float(world) / 4;
                const float y = float(below(world * 4)) / 4 - float(world) / 4;
                const Tree::Segment segment{x, y, float(below(world)) / 2, float(below(world) - world / 2) / 2};
                expected.clear();
                for (const Entry& e : list) {
                    if (Tree::SegmentHits(e.rect, segment)) expected.push_back(e.item);
                }
                std::sort(expected.begin(), expected.end());
                ASSERT_EQ(FoundOnSegment(tree, segment), expected);
            }
        }
    }
}

// The subtree choice against the areas of combined rectangles, over nodes whose coordinates lie
// where floats are exact and far beyond, where neighbouring integers convert to one float and
// ties between branches are common.
TEST(RTreeTest, ChoosingABranchAgreesWithTheAreasOfCombinedRectangles) {
    auto reference = [](const Rect& rect, const Node& node) {
        int best = 0;
        float bestIncrease = -1, bestArea = 0;
        for (int i = 0; i < node.count; ++i) {
            const float area = Tree::Area(node.branches[i].rect);
            const float increase = Tree::Area(Tree::Combine(rect, node.branches[i].rect)) - area;
            if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
                best = i;
                bestArea = area;
                bestIncrease = increase;
            }
        }
        return best;
    };
    std::mt19937 rng(11);
    const int spans[] = {64, 5000, 1 << 26, 2000000000};
    for (int span : spans) {
        SCOPED_TRACE(span);
        auto coordinate = [&] { return static_cast<int>(static_cast<int64_t>(rng() % (2u * uint32_t(span))) - span); };
        auto randomRect = [&] {
            const int a = coordinate(), b = coordinate(), c = coordinate(), d = coordinate();
            return Rect{std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d)};
        };
        for (int round = 0; round < 20000; ++round) {
            Node node{};
            node.level = 1;
            node.count = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < node.count; ++i) node.branches[i].rect = randomRect();
            // Now and then a branch repeats another, so that ties are decided by order.
            if (node.count > 1 && round % 4 == 0) node.branches[node.count - 1].rect = node.branches[0].rect;
            const Rect rect = randomRect();
            ASSERT_EQ(Tree::PickBranch(rect, &node), reference(rect, node)) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace tw
