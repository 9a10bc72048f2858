// Values that native code keeps in its own locals while it calls back into script code.
//
// A callback, a getter or a setter may run a collection, and the collector cannot see a native
// function's locals. A HeldValues names an array of such locals; every collection marks them while
// it lives. Holders nest like the calls that make them and are unlinked when they go out of scope,
// also when a script error passes through.
#pragma once

#include <cstddef>

#include "twvm/Value.h"

namespace tw {

class HeldValues {
public:
    HeldValues(twval* values, size_t count);
    ~HeldValues();
    HeldValues(const HeldValues&) = delete;
    HeldValues& operator=(const HeldValues&) = delete;

private:
    friend void MarkHeldValues();

    twval* values_;
    size_t count_;
    HeldValues* outer_;
};

}  // namespace tw
