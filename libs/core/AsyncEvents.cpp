/*
 * Keeps pending handlers in one list, polls them on every processing pass and runs the
 * asynchronous events they report. The posting functions wrap a map in an AsyncEvent and queue it.
 * Process takes a finished handler out of the list, asks it for its event data and passes that to
 * Deliver, which publishes the map in asyncLoad_ while the dispatch callback runs. Dispatch,
 * pre-poll and buffer release are global callbacks installed from outside, and each may be null.
 */
#include "core/AsyncEvents.h"

#include <utility>

#include "twvm/Heap.h"

namespace tw {

namespace {

AsyncEventQueue* gQueue = nullptr;
AsyncDispatch gDispatch = nullptr;
AsyncBufferRelease gBufferRelease = nullptr;
AsyncPrePoll gPrePoll = nullptr;

// Sets the held value and roots it; the previous one is released.
void HoldValue(twval& holder, twval value) {
    ReleaseRootedValue(&holder);
    RootValue(&holder, value);
}

// The null left here is what GetAsyncLoad reports between deliveries.
void DropValue(twval& holder) {
    ReleaseRootedValue(&holder);
    holder = kNull;
}

}  // namespace

void AsyncHandler::GetProgressEvent(AsyncEventData& out, uint32_t) { out = AsyncEventData{}; }

AsyncEvent::AsyncEvent(int32_t eventNumber, twval map, int32_t bufferIndex)
    : eventNumber_(eventNumber), bufferIndex_(bufferIndex) {
    RootValue(&map_, map);
}

AsyncEvent::~AsyncEvent() {
    // Index 0 counts as a buffer; only negative values mean none. Because this is the destructor,
    // an event dropped by Clear before delivery gives up its buffer too.
    if (bufferIndex_ >= 0 && gBufferRelease) gBufferRelease(bufferIndex_);
    DropValue(map_);
}

void SetAsyncBufferRelease(AsyncBufferRelease release) { gBufferRelease = release; }

void AsyncEvent::GetFinalEvent(AsyncEventData& out, uint32_t) {
    out.eventNumber = eventNumber_;
    out.map = map_;
    out.hasEvent = true;
}

// For example 64 and 66 pass but 65 does not, so Deliver sets and drops the map for 65 without
// running anything.
bool IsAsyncEventNumber(int32_t n) { return (n >= 60 && n <= 64) || (n >= 66 && n <= 75) || n == 80; }

AsyncEventQueue::~AsyncEventQueue() { Clear(); }

uint32_t AsyncEventQueue::Add(std::unique_ptr<AsyncHandler> handler) {
    // Ids rise and nodes are appended, so the list stays in id order and Process can tell late
    // arrivals by comparing ids.
    const uint32_t id = ++lastId_;
    nodes_.push_back(Node{id, std::move(handler)});
    return id;
}

void AsyncEventQueue::Deliver(const AsyncEventData& event, AsyncDispatch dispatch) {
    HoldValue(asyncLoad_, event.map);
    if (IsAsyncEventNumber(event.eventNumber) && dispatch) dispatch(event.eventNumber);
    DropValue(asyncLoad_);
}

void SetAsyncPrePoll(AsyncPrePoll prePoll) { gPrePoll = prePoll; }

void AsyncEventQueue::Process(AsyncDispatch dispatch) {
    // Runs before lastId_ is read below, so a handler added by this hook is still polled in the
    // same pass.
    if (gPrePoll) gPrePoll();
    // Handlers added while events are delivered (an event script that starts another request, or
    // a handler that posts an event) wait for the next processing, so the walk always ends.
    const uint32_t lastPending = lastId_;
    auto it = nodes_.begin();
    while (it != nodes_.end()) {
        if (it->id > lastPending) {
            ++it;
            continue;
        }
        const uint32_t id = it->id;
        const int32_t status = it->handler->Poll(id);
        if (status == kAsyncDrop) {
            it = nodes_.erase(it);
        } else if (status == kAsyncFinal) {
            // The handler outlives its node: its map stays rooted and its buffer exists until the
            // reset after delivery.
            std::unique_ptr<AsyncHandler> handler = std::move(it->handler);
            nodes_.erase(it);
            DropValue(asyncLoad_);
            AsyncEventData event;
            handler->GetFinalEvent(event, id);
            Deliver(event, dispatch);
            handler.reset();
            // Each restart follows the removal of a node that was pending at the start, so
            // restarts run out.
            it = nodes_.begin();
        } else if (status == kAsyncProgress) {
            AsyncEventData event;
            it->handler->GetProgressEvent(event, id);
            // The event's script may add handlers (at the end), which leaves this node in place.
            if (event.hasEvent) Deliver(event, dispatch);
            ++it;
        } else {
            ++it;
        }
    }
}

void AsyncEventQueue::Clear() {
    nodes_.clear();
    DropValue(asyncLoad_);
}

AsyncEventQueue* GetAsyncEventQueue() { return gQueue; }

void CreateAsyncEventQueue() {
    if (!gQueue) gQueue = new AsyncEventQueue();
}

uint32_t AsyncEventQueue_Add(std::unique_ptr<AsyncHandler> handler) {
    CreateAsyncEventQueue();
    return gQueue->Add(std::move(handler));
}

uint32_t PostAsyncMapEvent(twval map, int32_t eventNumber) {
    return AsyncEventQueue_Add(std::make_unique<AsyncEvent>(eventNumber, map));
}

uint32_t PostAsyncMapEventWithBuffer(twval map, int32_t bufferIndex, int32_t eventNumber) {
    return AsyncEventQueue_Add(std::make_unique<AsyncEvent>(eventNumber, map, bufferIndex));
}

void ProcessAsyncEvents() {
    // With no queue yet, the pre-poll hook does not run either.
    if (gQueue) gQueue->Process(gDispatch);
}

twval GetAsyncLoad() { return gQueue ? gQueue->AsyncLoad() : kNull; }

void SetAsyncDispatch(AsyncDispatch dispatch) { gDispatch = dispatch; }

}  // namespace tw
