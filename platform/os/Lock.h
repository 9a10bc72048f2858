#pragma once

#include <memory>
#include <mutex>

namespace tw {

// A recursive lock: the thread that holds it may enter again, and must leave as
// many times as it entered. Create before use; the name is only a label for the
// caller ("TermMutex", "TextureLoadMutex").
class CritSection {
public:
    CritSection() = default;
    CritSection(const CritSection&) = delete;
    CritSection& operator=(const CritSection&) = delete;

    // A second Create of a live lock keeps the existing one.
    void Create(const char* name);
    // Must not be held. Also done by the destructor.
    void Destroy();
    bool IsCreated() const { return mutex_ != nullptr; }

    // Always succeeds once it returns.
    bool Enter();
    // Enters only when no other thread holds the lock.
    bool TryEnter();
    void Leave();

private:
    std::unique_ptr<std::recursive_mutex> mutex_;
};

// Holds a CritSection for the lifetime of a scope.
class CritSectionGuard {
public:
    explicit CritSectionGuard(CritSection& lock) : lock_(lock) { lock_.Enter(); }
    ~CritSectionGuard() { lock_.Leave(); }
    CritSectionGuard(const CritSectionGuard&) = delete;
    CritSectionGuard& operator=(const CritSectionGuard&) = delete;

private:
    CritSection& lock_;
};

}  // namespace tw
