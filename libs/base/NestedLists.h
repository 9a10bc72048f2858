// Lists of ids kept from frame to frame for walks that may nest. A walk takes the next list of
// its pool, cleared, and gives it back when it ends, so a walk started inside another (a script
// run by the outer walk) gets a list of its own and, once the lists have grown, nothing allocates.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tw {

struct NestedListPool {
    std::deque<std::vector<int32_t>> lists;  // a deque: a deeper list leaves the shallower ones in place
    size_t depth = 0;
};

class NestedList {
public:
    explicit NestedList(NestedListPool& pool) : pool_(pool), list_(Take(pool)) { list_.clear(); }
    ~NestedList() { --pool_.depth; }
    NestedList(const NestedList&) = delete;
    NestedList& operator=(const NestedList&) = delete;

    std::vector<int32_t>& List() { return list_; }
    const std::vector<int32_t>& List() const { return list_; }

private:
    static std::vector<int32_t>& Take(NestedListPool& pool) {
        if (pool.depth == pool.lists.size()) pool.lists.emplace_back();
        return pool.lists[pool.depth++];
    }

    NestedListPool& pool_;
    std::vector<int32_t>& list_;
};

}  // namespace tw
