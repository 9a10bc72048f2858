// The collision index: a two-dimensional R-tree over inclusive integer rectangles whose leaves hold
// data items (instance pointers in the game). Insertion by least enlargement, quadratic split with
// a minimum fill, removal that condenses by reinserting the entries of underfull nodes.
//
// Nodes come from a pool of fixed blocks with a free list, so after warm-up neither insertion nor
// removal allocates. Areas are computed in the area type from coordinates converted first, so the
// choices of subtree and split are the same on every machine. Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace tw {

class CInstance;

template <typename Data, typename Coord, typename AreaT, int kMaxEntries, int kMinEntries>
class RTree {
    static_assert(std::is_trivially_copyable_v<Data>, "leaves store data items by value");
    static_assert(kMinEntries >= 1 && kMinEntries * 2 <= kMaxEntries + 1, "a split must fill both halves");

public:
    // Both bounds inclusive, min no greater than max in each axis.
    struct Rect {
        Coord minX, minY, maxX, maxY;
        bool operator==(const Rect&) const = default;
    };
    // A segment as its start and its extent; dx is never negative.
    struct Segment {
        float x, y, dx, dy;
    };
    struct Node;
    // In an internal node the branch leads to a child whose entries it covers; in a leaf it holds
    // a data item.
    struct Branch {
        Rect rect;
        union {
            Node* child;
            Data data;
        };
    };
    // Level 0 is a leaf; a fresh node has level -1 until its taker sets it.
    struct Node {
        int32_t count;
        int32_t level;
        Branch branches[kMaxEntries];
    };
    // Return false to end the search.
    using Callback = bool (*)(Data item, void* context);

    explicit RTree(uint32_t nodesPerBlock = 1024) : nodesPerBlock_(nodesPerBlock < 1 ? 1 : nodesPerBlock) {
        AddBlock();
        root_ = AllocateNode();
        root_->level = 0;
    }
    virtual ~RTree() {
        for (Node* block : blocks_) delete[] block;
    }
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    Node* Root() const { return root_; }

    // Files a data item under its rectangle.
    void Insert(const Rect& rect, Data item) {
        Branch branch;
        branch.rect = rect;
        branch.data = item;
        Insert(branch, &root_, 0);
    }

    // Inserts a branch at a level (0 for data items, above for a subtree); may replace the root.
    // Returns whether the root was split.
    bool Insert(const Branch& branch, Node** root, int level) {
        Node* sibling = nullptr;
        if (!InsertInto(branch, *root, &sibling, level)) return false;
        Node* grown = AllocateNode();
        grown->level = (*root)->level + 1;
        Branch old;
        old.rect = NodeCover(*root);
        old.child = *root;
        AddBranch(old, grown, nullptr);
        Branch split;
        split.rect = NodeCover(sibling);
        split.child = sibling;
        AddBranch(split, grown, nullptr);
        *root = grown;
        return true;
    }

    // Visits every item whose rectangle overlaps rect, in tree order; each one counts in found and
    // goes to the callback when there is one. False when the callback ended the search.
    bool Search(const Rect& rect, int& found, Callback callback, void* context) const {
        return Search(root_, rect, found, callback, context);
    }
    bool Search(const Node* node, const Rect& rect, int& found, Callback callback, void* context) const {
        if (node->level > 0) {
            for (int i = 0; i < node->count; ++i) {  // the count is read again after each visit
                if (Overlap(rect, node->branches[i].rect) &&
                    !Search(node->branches[i].child, rect, found, callback, context)) {
                    return false;
                }
            }
            return true;
        }
        for (int i = 0; i < node->count; ++i) {
            if (!Overlap(rect, node->branches[i].rect)) continue;
            ++found;
            if (callback && !callback(node->branches[i].data, context)) return false;
        }
        return true;
    }

    // The same for a line segment, each rectangle covering its last pixel row and column whole.
    bool SearchSegment(const Segment& segment, int& found, Callback callback, void* context) const {
        return SearchSegment(root_, segment, found, callback, context);
    }
    bool SearchSegment(const Node* node, const Segment& segment, int& found, Callback callback,
                       void* context) const {
        if (node->level > 0) {
            for (int i = 0; i < node->count; ++i) {
                if (SegmentHits(node->branches[i].rect, segment) &&
                    !SearchSegment(node->branches[i].child, segment, found, callback, context)) {
                    return false;
                }
            }
            return true;
        }
        for (int i = 0; i < node->count; ++i) {
            if (!SegmentHits(node->branches[i].rect, segment)) continue;
            ++found;
            if (callback && !callback(node->branches[i].data, context)) return false;
        }
        return true;
    }

    // Removes one entry holding item, looking only under branches that overlap rect. True when
    // there was none (the tree is unchanged), false after a removal.
    bool Remove(const Rect& rect, Data item) { return Remove(rect, item, &root_); }
    bool Remove(const Rect& rect, Data item, Node** root) {
        if (RemoveFrom(rect, item, *root)) return true;
        // The entries of nodes that fell below the minimum go back in, the last listed first.
        while (!reinsert_.empty()) {
            Node* node = reinsert_.back();
            reinsert_.pop_back();
            for (int i = 0; i < node->count; ++i) Insert(node->branches[i], root, node->level);
            FreeNode(node);
        }
        if ((*root)->count == 1 && (*root)->level > 0) {
            Node* old = *root;
            *root = old->branches[0].child;
            FreeNode(old);
        }
        return false;
    }

    // Remove for a caller whose rectangle may be stale: when nothing was found under it, the root's
    // cover reaches every leaf. True when the item was not in the tree at all.
    bool RemoveAnywhere(const Rect& rect, Data item) {
        if (!Remove(rect, item)) return false;
        if (root_->count == 0) return true;
        return Remove(NodeCover(root_), item);
    }

    // The union of a node's branch rectangles (all zero for an empty node).
    static Rect NodeCover(const Node* node) {
        if (node->count == 0) return Rect{};
        Rect cover = node->branches[0].rect;
        for (int i = 1; i < node->count; ++i) cover = Combine(cover, node->branches[i].rect);
        return cover;
    }
    static Rect Combine(const Rect& a, const Rect& b) {
        return Rect{std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
                    std::max(a.maxY, b.maxY)};
    }
    // Closed intervals: rectangles that share only an edge or a corner overlap.
    static bool Overlap(const Rect& a, const Rect& b) {
        return a.maxX >= b.minX && b.maxX >= a.minX && a.maxY >= b.minY && b.maxY >= a.minY;
    }
    static AreaT Area(const Rect& r) {
        return (static_cast<AreaT>(r.maxX) - static_cast<AreaT>(r.minX)) *
               (static_cast<AreaT>(r.maxY) - static_cast<AreaT>(r.minY));
    }
    // A rectangle covers x from minX to maxX + 1 and y from minY to maxY + 1 here.
    static bool SegmentHits(const Rect& r, const Segment& s) {
        const float x0 = static_cast<float>(r.minX);
        const float y0 = static_cast<float>(r.minY);
        const float x1 = static_cast<float>(r.maxX) + 1.0f;
        const float y1 = static_cast<float>(r.maxY) + 1.0f;
        const float sx = s.x;
        const float sy = s.y;
        const float ex = sx + s.dx;
        float ey = sy + s.dy;
        if (sx >= x1 || x0 > ex || std::min(sy, ey) >= y1 || y0 > std::max(sy, ey)) return false;
        // Clip to the x range; a vertical segment got here only with x0 <= sx < x1 and is not clipped.
        float cx = sx;
        float cy = sy;
        if (sx < x0) {
            cx = x0;
            cy = sy + (ey - sy) * (x0 - sx) / (ex - sx);
        }
        if (ex > x1) ey = ey + (ey - cy) * (x1 - ex) / (ex - cx);
        if (cy < y0 && ey < y0) return false;
        if (cy >= y1 && ey >= y1) return false;
        return true;
    }

    // The branch of node an entry of rect goes down: least enlargement, then least area, then the
    // earlier branch. Each coordinate is converted to the area type once: the conversion keeps the
    // order of the coordinates, so the least and greatest of converted values are the converted
    // least and greatest, and every area is the one Area and Combine give.
    static int PickBranch(const Rect& rect, const Node* node) {
        const AreaT minX = static_cast<AreaT>(rect.minX), minY = static_cast<AreaT>(rect.minY);
        const AreaT maxX = static_cast<AreaT>(rect.maxX), maxY = static_cast<AreaT>(rect.maxY);
        int best = 0;
        AreaT bestIncrease = -1;
        AreaT bestArea = 0;
        for (int i = 0; i < node->count; ++i) {
            const Rect& current = node->branches[i].rect;
            const AreaT x0 = static_cast<AreaT>(current.minX), y0 = static_cast<AreaT>(current.minY);
            const AreaT x1 = static_cast<AreaT>(current.maxX), y1 = static_cast<AreaT>(current.maxY);
            const AreaT area = (x1 - x0) * (y1 - y0);
            const AreaT increase =
                (std::max(maxX, x1) - std::min(minX, x0)) * (std::max(maxY, y1) - std::min(minY, y0)) - area;
            if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
                best = i;
                bestArea = area;
                bestIncrease = increase;
            }
        }
        return best;
    }

    // Pool figures, for tests and benchmarks.
    size_t BlockCount() const { return blocks_.size(); }

private:
    static constexpr int kSplitTotal = kMaxEntries + 1;

    // Returns whether node split; the new sibling then comes back in *sibling.
    bool InsertInto(const Branch& branch, Node* node, Node** sibling, int level) {
        if (node->level > level) {
            const int i = PickBranch(branch.rect, node);
            Node* child = node->branches[i].child;
            Node* childSibling = nullptr;
            if (!InsertInto(branch, child, &childSibling, level)) {
                node->branches[i].rect = Combine(branch.rect, node->branches[i].rect);
                return false;
            }
            node->branches[i].rect = NodeCover(child);
            Branch split;
            split.rect = NodeCover(childSibling);
            split.child = childSibling;
            return AddBranch(split, node, sibling);
        }
        return AddBranch(branch, node, sibling);
    }

    // Appends when there is room, else splits; sibling may be null only where room is certain.
    bool AddBranch(const Branch& branch, Node* node, Node** sibling) {
        if (node->count < kMaxEntries) {
            node->branches[node->count++] = branch;
            return false;
        }
        SplitNode(node, branch, sibling);
        return true;
    }

    static void DisconnectBranch(Node* node, int index) {
        node->branches[index] = node->branches[node->count - 1];
        --node->count;
    }

    struct Partition {
        Branch buffer[kSplitTotal];
        int group[kSplitTotal];  // -1 while unassigned
        AreaT area[kSplitTotal];
        Rect cover[2];
        AreaT coverArea[2];
        int count[2];
    };

    void SplitNode(Node* node, const Branch& branch, Node** sibling) {
        Partition p;
        for (int i = 0; i < kMaxEntries; ++i) p.buffer[i] = node->branches[i];
        p.buffer[kMaxEntries] = branch;
        Rect all = p.buffer[0].rect;
        for (int i = 1; i < kSplitTotal; ++i) all = Combine(all, p.buffer[i].rect);
        const AreaT allArea = Area(all);
        node->count = 0;

        ChoosePartition(p, allArea);

        Node* fresh = AllocateNode();
        fresh->level = node->level;
        for (int i = 0; i < kSplitTotal; ++i) {
            Node* target = p.group[i] == 0 ? node : fresh;
            target->branches[target->count++] = p.buffer[i];
        }
        *sibling = fresh;
    }

    void Classify(Partition& p, int index, int group) {
        p.group[index] = group;
        const Rect& rect = p.buffer[index].rect;
        p.cover[group] = p.count[group] == 0 ? rect : Combine(rect, p.cover[group]);
        p.coverArea[group] = Area(p.cover[group]);
        ++p.count[group];
    }

    void ChoosePartition(Partition& p, AreaT allArea) {
        for (int i = 0; i < kSplitTotal; ++i) p.group[i] = -1;
        p.count[0] = p.count[1] = 0;
        p.coverArea[0] = p.coverArea[1] = 0;

        // Seeds: the pair that wastes the most area together.
        for (int i = 0; i < kSplitTotal; ++i) p.area[i] = Area(p.buffer[i].rect);
        AreaT worst = -allArea - 1;
        bool taken = false;
        int seed0 = 0;
        int seed1 = 1;
        for (int a = 0; a < kSplitTotal - 1; ++a) {
            for (int b = a + 1; b < kSplitTotal; ++b) {
                const AreaT waste = Area(Combine(p.buffer[a].rect, p.buffer[b].rect)) - p.area[a] - p.area[b];
                if (waste > worst || (!taken && waste == worst)) {
                    worst = waste;
                    seed0 = a;
                    seed1 = b;
                    taken = true;
                }
            }
        }
        Classify(p, seed0, 0);
        Classify(p, seed1, 1);

        // The rest, the most decided first, while neither group is so full that the other could
        // not reach the minimum.
        constexpr int kFull = kSplitTotal - kMinEntries;
        while (p.count[0] + p.count[1] < kSplitTotal && p.count[0] < kFull && p.count[1] < kFull) {
            AreaT biggest = -1;
            int chosen = -1;
            int better = 0;
            for (int i = 0; i < kSplitTotal; ++i) {
                if (p.group[i] != -1) continue;
                const Rect& rect = p.buffer[i].rect;
                const AreaT growth0 = Area(Combine(rect, p.cover[0])) - p.coverArea[0];
                const AreaT growth1 = Area(Combine(rect, p.cover[1])) - p.coverArea[1];
                AreaT diff = growth1 - growth0;
                int group = 0;
                if (diff < 0) {
                    diff = -diff;
                    group = 1;
                }
                if (diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    better = group;
                } else if (diff == biggest && p.count[group] < p.count[better]) {
                    chosen = i;
                    better = group;
                }
            }
            if (chosen < 0) break;  // only NaN areas are left: they go below with the rest
            Classify(p, chosen, better);
        }
        if (p.count[0] + p.count[1] < kSplitTotal) {
            const int group = p.count[0] >= kFull ? 1 : 0;
            for (int i = 0; i < kSplitTotal; ++i) {
                if (p.group[i] == -1) Classify(p, i, group);
            }
        }
    }

    // True when the item was not found below node.
    bool RemoveFrom(const Rect& rect, Data item, Node* node) {
        if (node->level > 0) {
            for (int i = 0; i < node->count; ++i) {
                if (!Overlap(rect, node->branches[i].rect)) continue;
                Node* child = node->branches[i].child;
                if (RemoveFrom(rect, item, child)) continue;
                if (child->count >= kMinEntries) {
                    node->branches[i].rect = NodeCover(child);
                } else {
                    reinsert_.push_back(child);
                    DisconnectBranch(node, i);
                }
                return false;
            }
            return true;
        }
        for (int i = 0; i < node->count; ++i) {
            if (node->branches[i].data == item) {  // the rectangle is not compared
                DisconnectBranch(node, i);
                return false;
            }
        }
        return true;
    }

    // A free node keeps the link to the next free node in its own storage.
    Node* AllocateNode() {
        Node* node;
        if (freeList_) {
            node = freeList_;
            std::memcpy(&freeList_, node->branches, sizeof(Node*));
        } else {
            if (usedInLastBlock_ == nodesPerBlock_) AddBlock();
            node = &blocks_.back()[usedInLastBlock_++];
        }
        node->count = 0;
        node->level = -1;
        return node;
    }
    void FreeNode(Node* node) {
        std::memcpy(node->branches, &freeList_, sizeof(Node*));
        freeList_ = node;
    }
    void AddBlock() {
        blocks_.push_back(new Node[nodesPerBlock_]);
        usedInLastBlock_ = 0;
    }

    uint32_t nodesPerBlock_;
    uint32_t usedInLastBlock_ = 0;
    std::vector<Node*> blocks_;
    Node* freeList_ = nullptr;
    Node* root_ = nullptr;
    std::vector<Node*> reinsert_;  // kept between removals: it never shrinks
};

// One per room: the mask boxes of its instances.
using CollisionTree = RTree<CInstance*, int, float, 6, 2>;

}  // namespace tw
