// The resource names of one load: RREF fills the table with name -> 64-bit reference (high byte
// A, byte B, then the 32-bit index in the kind's table) and each resource takes its entry as it
// loads. The table lives for one LoadWad.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace tw {

class ResourceRefs {
public:
    // A name already present gets the new reference.
    void Add(const char* name, uint64_t reference) { entries_[name] = reference; }
    // Removes the name and returns its reference; false when it is absent.
    bool Take(const char* name, uint64_t* reference) {
        auto found = entries_.find(name);
        if (found == entries_.end()) return false;
        *reference = found->second;
        entries_.erase(found);
        return true;
    }
    size_t Count() const { return entries_.size(); }
    // How many RREF records this load has read: indices must lie below it.
    uint32_t recordCount = 0;

private:
    std::unordered_map<std::string, uint64_t> entries_;
};

inline void ResourceRefs_Add(ResourceRefs* table, const char* name, uint64_t reference) { table->Add(name, reference); }
inline bool ResourceRefs_Take(ResourceRefs* table, const char* name, uint64_t* reference) {
    return table->Take(name, reference);
}

}  // namespace tw
