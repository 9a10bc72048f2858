// The asynchronous event queue: work that finishes outside the frame (web requests, image loads,
// save and load, audio, dialogs, system events) reports back through handlers polled once per
// room step. A handler with an event ready hands over an event number and a data map; the map is
// `async_load` while the asynchronous Other event of that number runs on the room's instances.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "twvm/Value.h"

namespace tw {

// What a handler hands over. The map is any traced value (null for none).
struct AsyncEventData {
    int32_t eventNumber = 0;
    twval map = kNull;
    bool hasEvent = false;
};

// Poll answers.
constexpr int32_t kAsyncNothing = 0;
constexpr int32_t kAsyncProgress = 1;
constexpr int32_t kAsyncFinal = 2;
constexpr int32_t kAsyncDrop = 3;

class AsyncHandler {
public:
    virtual ~AsyncHandler() = default;
    // kAsyncNothing, kAsyncProgress, kAsyncFinal or kAsyncDrop.
    virtual int32_t Poll(uint32_t id) = 0;
    // No progress event unless a handler says otherwise.
    virtual void GetProgressEvent(AsyncEventData& out, uint32_t id);
    virtual void GetFinalEvent(AsyncEventData& out, uint32_t id) = 0;
};

// An event delivered at the next processing. It holds a root on its map while it waits.
class AsyncEvent : public AsyncHandler {
public:
    AsyncEvent(int32_t eventNumber, twval map, int32_t bufferIndex = -1);
    ~AsyncEvent() override;
    AsyncEvent(const AsyncEvent&) = delete;
    AsyncEvent& operator=(const AsyncEvent&) = delete;

    int32_t Poll(uint32_t) override { return kAsyncFinal; }
    void GetFinalEvent(AsyncEventData& out, uint32_t id) override;

private:
    int32_t eventNumber_;
    twval map_ = kNull;
    // A buffer deleted with the event (through the release the buffer module installs); -1 for none.
    int32_t bufferIndex_;
};

// Deletes a buffer an event was given to delete with it. The buffer table lives above the core, so
// the buffer module installs this; until then such buffers are left alone.
using AsyncBufferRelease = void (*)(int32_t bufferIndex);
void SetAsyncBufferRelease(AsyncBufferRelease release);

// Runs the asynchronous Other event of that subtype on the current room's instances.
using AsyncDispatch = void (*)(int32_t eventNumber);

// The event numbers that run an event; others are consumed without one.
bool IsAsyncEventNumber(int32_t eventNumber);

class AsyncEventQueue {
public:
    ~AsyncEventQueue();

    // Takes the handler; ids count up from 1.
    uint32_t Add(std::unique_ptr<AsyncHandler> handler);
    // Polls every handler that was pending when processing began, in the order added, and
    // delivers its events. After each final event the walk starts again from the front, so
    // handlers reporting progress are asked again; handlers added meanwhile wait for the next
    // processing.
    void Process(AsyncDispatch dispatch);

    size_t Count() const { return nodes_.size(); }
    uint32_t LastId() const { return lastId_; }
    // The map of the event being delivered; null outside a delivery.
    twval AsyncLoad() const { return asyncLoad_; }
    // Drops every pending handler.
    void Clear();

private:
    struct Node {
        uint32_t id;
        std::unique_ptr<AsyncHandler> handler;
    };
    void Deliver(const AsyncEventData& event, AsyncDispatch dispatch);

    std::list<Node> nodes_;
    uint32_t lastId_ = 0;
    twval asyncLoad_ = kNull;
};

// The process-wide queue, made by the framework module's start.
AsyncEventQueue* GetAsyncEventQueue();
void CreateAsyncEventQueue();
// Moves a handler into the process-wide queue (made on first use); returns its id.
uint32_t AsyncEventQueue_Add(std::unique_ptr<AsyncHandler> handler);
// Processes the process-wide queue, delivering to the current room.
void ProcessAsyncEvents();
// The `async_load` map: null outside an asynchronous event.
twval GetAsyncLoad();

// Posts a data map (a boxed ds_map) as an event of that number at the next processing; the buffer
// form also deletes the buffer of that index once the event has been delivered.
uint32_t PostAsyncMapEvent(twval map, int32_t eventNumber);
uint32_t PostAsyncMapEventWithBuffer(twval map, int32_t bufferIndex, int32_t eventNumber);

// Runs first in every processing of the queue, before any handler is polled: the HTTP client
// reaps its finished workers there, so their handlers see the final state in the same pass. The
// HTTP layer sits above the core and installs it.
using AsyncPrePoll = void (*)();
void SetAsyncPrePoll(AsyncPrePoll prePoll);

// How the queue reaches the current room's instances; set by the framework.
void SetAsyncDispatch(AsyncDispatch dispatch);

}  // namespace tw
