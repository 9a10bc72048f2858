/*
 * Keeps a recursive mutex on the heap between Create and Destroy; Enter, TryEnter and Leave are
 * valid only in between.
 */
#include "os/Lock.h"

namespace tw {

void CritSection::Create(const char* /*name*/) {
    if (!mutex_) mutex_ = std::make_unique<std::recursive_mutex>();
}

void CritSection::Destroy() { mutex_.reset(); }

bool CritSection::Enter() {
    mutex_->lock();
    return true;
}

bool CritSection::TryEnter() { return mutex_->try_lock(); }

void CritSection::Leave() { mutex_->unlock(); }

}  // namespace tw
