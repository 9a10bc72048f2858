// A room's run: building it from its records, the room step, leaving and resetting it.
#include "twroom/LayerManager.h"
#include "twroom/Room.h"
#include "twroom/WorldLink.h"

namespace tw {

// The four creation calls, this one and the layer, depth and copy forms below, answer null, so a
// caller must test the result before using the instance.
CInstance* CRoomTW::CreateInstance(CRoomTW*, int32_t, int32_t, float, float, float, float, float) { return nullptr; }
CInstance* CRoomTW::CreateInstanceLayer(CRoomTW*, int32_t, int32_t, CLayer*, float, float, float, float, float,
                                        VXObjectBase*) {
    return nullptr;
}
CInstance* CRoomTW::CreateInstanceDepth(CRoomTW*, int32_t, int32_t, int32_t, float, float, float, float, float,
                                        VXObjectBase*) {
    return nullptr;
}
CInstance* CRoomTW::CopyInstance(CRoomTW*, CInstance*, bool) { return nullptr; }
void CRoomTW::PerformEventAll(CRoomTW*, int32_t, int32_t, CInstance*) {}
void CRoomTW::PerformEventAllLive(CRoomTW*, int32_t, int32_t) {}
void CRoomTW::FlushPending(CRoomTW*) {}
void CRoomTW::ApplyActivation(CRoomTW*) {}
void CRoomTW::GatherDestroyed(CRoomTW*, std::vector<CInstance*>&) {}
void CRoomTW::RemoveInstance(CRoomTW*, CInstance*) {}
void CRoomTW::ForgetInstance(CRoomTW*, CInstance*) {}
// True for a room that is not persistent, false for a persistent one. The room is dereferenced
// without a test, so it must not be null.
bool CRoomTW::PrepareLeave(CRoomTW* room) { return !room->persistent; }
void CRoomTW::Reset(CRoomTW*) {}
// A null sizeInfo is the whole test: once the room has one, the answer is false, whatever else the
// room holds.
bool CRoomTW::NeedsBuild(CRoomTW* room) { return room->sizeInfo == nullptr; }
void CRoomTW::Build(CRoomTW*) {}
void CRoomTW::CopyFrom(CRoomTW*, CRoomTW*) {}
void CRoomTW::Step(CRoomTW*) {}

}  // namespace tw
