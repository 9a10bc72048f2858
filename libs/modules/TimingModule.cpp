// The timing module. So far it offers `async_load`, the data map of the asynchronous event that is
// running (null outside one); writing it changes nothing.
#include "core/AsyncEvents.h"
#include "modules/ModuleInits.h"
#include "twvm/Registration.h"

namespace tw {

namespace {

twval Impl_get_async_load() { return GetAsyncLoad(); }

}  // namespace

void TimingModuleInit() {
    DefineAccessorProperty(nullptr, InternAtom("async_load"), Builtin<Impl_get_async_load, "GET_async_load">,
                           nullptr, "async_load", 0);
}

}  // namespace tw
