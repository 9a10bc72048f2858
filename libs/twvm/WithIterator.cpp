#include "twvm/WithIterator.h"

#include "twvm/Converters.h"
#include "twvm/Errors.h"
#include "twvm/Heap.h"
#include "twvm/Object.h"
#include "twvm/Registration.h"
#include "twvm/ThreadContext.h"

namespace tw {

namespace {

WithTargetCollector gCollector = nullptr;

// An object can lose its last other reference while a `with` body runs over it.
void MarkWithObjects() {
    for (const WithIteration& w : CurrentThread().withStack) {
        for (VXObjectBase* o : w.objects) GCMarkRootValue(BoxObject(o));
        GCMarkRootValue(w.savedOther);
        GCMarkRootValue(w.savedSelf);
    }
}

}  // namespace

void SetWithTargetCollector(WithTargetCollector collector) { gCollector = collector; }

twval WithIteratorStart(twval self, twval, int32_t argc, twval* argv) {
    static const bool kObjectsMarked = (GCAddRootScanner(MarkWithObjects), true);
    (void)kObjectsMarked;
    twval target = ArgOrUndefined(argc, argv, 0);
    if (ValueIsNullish(target) || target == kUnset) RaiseError("With iterator called on undefined reference");
    if (target.Tag() == kTagPtr) RaiseError("With iterator called on pointer");

    std::vector<VXObjectBase*> objects;
    if (!gCollector || !gCollector(target, objects)) {
        if (VXObjectBase* o = ValueToObjectOrNull(target)) {
            objects.push_back(o);
        } else {
            (void)ArgToInt32(target);  // an id that names no instance: nothing to visit
        }
    }
    ThreadContext& thread = CurrentThread();
    bool any = !objects.empty();
    thread.withStack.push_back(WithIteration{std::move(objects), thread.other, thread.currentSelf});
    if (any) thread.other = CallerSelf(self);
    return target;
}

twval WithIteratorGetNext(twval, twval, int32_t, twval*) {
    ThreadContext& thread = CurrentThread();
    if (thread.withStack.empty()) return kUndefined;
    std::vector<VXObjectBase*>& objects = thread.withStack.back().objects;
    if (objects.empty()) return kUndefined;
    VXObjectBase* next = objects.back();
    objects.pop_back();
    // Built-ins called in the body act on the instance it visits, as in that instance's own
    // events; a struct keeps the self of the code around the statement, as its methods do.
    thread.currentSelf = next->ops == gInstanceOps ? BoxObject(next) : thread.withStack.back().savedSelf;
    return BoxObject(next);
}

twval WithIteratorDelete(twval, twval, int32_t, twval*) {
    ThreadContext& thread = CurrentThread();
    if (thread.withStack.empty()) return kUndefined;
    thread.other = thread.withStack.back().savedOther;
    thread.currentSelf = thread.withStack.back().savedSelf;
    thread.withStack.pop_back();
    return kUndefined;
}

}  // namespace tw
