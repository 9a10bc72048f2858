// The heap of the collector benchmarks: a 16-ary tree of holder objects under a permanent root,
// whose leaves are the items. Churn replaces random items by new ones, stored into the (old)
// holders through the write barrier, as a game's steady state does.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "twvm/Atoms.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"

namespace tw::bench {

class ChurnTree {
public:
    static constexpr size_t kFanOut = 16;

    explicit ChurnTree(int64_t items) {
        for (size_t i = 0; i < kFanOut; i++) {
            char name[8];
            std::snprintf(name, sizeof name, "c%zu", i);
            childAtoms_[i] = InternAtom(name);
        }
        valueAtom_ = InternAtom("v");
        std::vector<VXObjectBase*> level;
        level.reserve(static_cast<size_t>(items));
        for (int64_t i = 0; i < items; i++) level.push_back(NewItem());
        bool leaves = true;
        while (level.size() > 1) {
            std::vector<VXObjectBase*> up;
            for (size_t i = 0; i < level.size(); i += kFanOut) {
                VXObjectBase* holder = VXObjectBase::Create();
                for (size_t k = 0; k < kFanOut && i + k < level.size(); k++)
                    holder->SetPropertyByAtom(childAtoms_[k], BoxObject(level[i + k]));
                up.push_back(holder);
            }
            if (leaves) leafHolders_ = up;
            leaves = false;
            level.swap(up);
        }
        GCAddPermanentRoot(level[0]);
        itemCount_ = static_cast<uint64_t>(items);
        liveObjects_ = items;
        for (int64_t n = items; n > 1; n = (n + kFanOut - 1) / kFanOut) liveObjects_ += (n + kFanOut - 1) / kFanOut;
    }

    // Replaces `count` random items by new ones; the old ones become garbage.
    void Churn(int64_t count) {
        for (int64_t i = 0; i < count; i++) {
            uint64_t item = NextRandom() % itemCount_;
            leafHolders_[item / kFanOut]->SetPropertyByAtom(childAtoms_[item % kFanOut], BoxObject(NewItem()));
        }
    }

    // Items and holders.
    int64_t LiveObjects() const { return liveObjects_; }

private:
    VXObjectBase* NewItem() {
        VXObjectBase* o = VXObjectBase::Create();
        o->SetPropertyByAtom(valueAtom_, BoxInt32(static_cast<int32_t>(nextValue_++ & 0x7fffffff)));
        return o;
    }

    uint64_t NextRandom() {  // xorshift64
        random_ ^= random_ << 13;
        random_ ^= random_ >> 7;
        random_ ^= random_ << 17;
        return random_;
    }

    uint32_t childAtoms_[kFanOut];
    uint32_t valueAtom_;
    std::vector<VXObjectBase*> leafHolders_;
    uint64_t itemCount_ = 0;
    uint64_t nextValue_ = 0;
    uint64_t random_ = 0x9e3779b97f4a7c15ull;
    int64_t liveObjects_ = 0;
};

}  // namespace tw::bench
