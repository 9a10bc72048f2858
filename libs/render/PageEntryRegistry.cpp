/*
 * Keeps a process-wide set of entry addresses, built on first use, that decides which pointer
 * values are read back as entries. Lookups compare the address alone, so the pointer inside a
 * value is never dereferenced here.
 */
#include "render/PageEntryRegistry.h"

#include <unordered_set>

namespace tw {

namespace {

std::unordered_set<const TexturePageEntry*>& Recorded() {
    static std::unordered_set<const TexturePageEntry*> entries;
    return entries;
}

}  // namespace

twval PageEntryValue(const TexturePageEntry* entry) {
    if (!entry) return BoxInt32(-1);
    Recorded().insert(entry);
    return BoxPtr(entry);
}

const TexturePageEntry* ValueToPageEntry(const twval& value) {
    if (!ValueIsPtr(value)) return nullptr;
    const auto* entry = static_cast<const TexturePageEntry*>(ValuePointer(value));
    return Recorded().contains(entry) ? entry : nullptr;
}

void ForgetPageEntry(const TexturePageEntry* entry) { Recorded().erase(entry); }

}  // namespace tw
