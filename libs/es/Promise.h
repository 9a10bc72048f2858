// Promise: promises are ordinary objects whose state sits in own bracketed properties. There is no
// job queue: every reaction and every thenable's then runs at once, on the stack of the call that
// made it runnable (`then` on a settled promise, or the resolve or reject call that settles a
// pending one), depth first.
#pragma once

namespace tw {

// Registers Promise on the global object and hands the VM the promise operations of its async code.
void EsPromiseInit();

}  // namespace tw
