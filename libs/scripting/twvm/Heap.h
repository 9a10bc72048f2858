// The collector's object table, marking and write barrier.
//
// Every traced object is registered in the object table when it is made. Marking is by epoch:
// an object is marked in the current cycle when its mark stamp equals the current epoch, so
// no clearing pass is needed. The collector finalises every object it is about to free
// (VXObjectBase::Finalize runs "dispose") before it frees any of them, so a finaliser never
// sees freed memory.
#pragma once

#include <cstdint>

#include "twvm/Value.h"

namespace tw {

class TracedGCBase;

// Registers an object and returns its slot in the object table.
int32_t GCRegisterObject(TracedGCBase* object);
void GCUnregisterObject(int32_t index);
TracedGCBase* GCObjectAt(int32_t index);
int32_t GCLiveObjectCount();
uint32_t GCCurrentEpoch();

// Starts a new marking epoch.
void GCBeginMark();
// Marks an object (once per epoch) and queues it for tracing.
void GCMarkObject(TracedGCBase* object);
// Marks the object or leaf a value points to.
void GCMarkValue(const twval& value);
// Traces queued objects until none is left.
void GCDrainMarkStack();
bool GCIsMarked(const TracedGCBase* object);
// Whether finalisers run (cleared only for the shutdown collection).
bool GCRunFinalizers();

// Every store of a traced pointer into a traced object passes the barrier first.
void GCWriteBarrier(TracedGCBase* owner, TracedGCBase* target);
void WriteBarrierValue(TracedGCBase* owner, const twval& value);

}  // namespace tw
