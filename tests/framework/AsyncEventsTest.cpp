/*
 * Checks how the async event queue polls its handlers and hands their events to a callback. Each
 * test adds handlers to a fresh queue and calls Process with a plain function, which reaches the
 * queue through gQueue and appends to gDelivered; the test then compares that list and what is
 * left in the queue. SetUp points gQueue at the fixture's queue and TearDown clears it, so these
 * callbacks can run only inside an AsyncQueue test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AsyncEvents.h"
#include "twvm/Converters.h"
#include "twvm/Object.h"

using namespace tw;

namespace {

std::vector<std::string> gDelivered;
AsyncEventQueue* gQueue = nullptr;

// Records each event with whether async_load held a map while it ran.
void Record(int32_t eventNumber) {
    const twval load = gQueue->AsyncLoad();
    gDelivered.push_back(std::to_string(eventNumber) + (load == kNull ? "" : "+map"));
}

// Answers a fixed list of statuses, one per poll, then nothing; its events carry its number.
class ScriptedHandler : public AsyncHandler {
public:
    ScriptedHandler(int32_t number, std::vector<int32_t> answers, int* polls)
        : number_(number), answers_(std::move(answers)), polls_(polls) {}
    int32_t Poll(uint32_t) override {
        // Counted before the answer is chosen, so a poll past the end of the list is seen too.
        ++*polls_;
        // Once the list is used up the handler reports nothing but is not dropped, so it stays in
        // the queue.
        if (next_ >= answers_.size()) return kAsyncNothing;
        return answers_[next_++];
    }
    void GetProgressEvent(AsyncEventData& out, uint32_t) override {
        out.eventNumber = number_;
        out.hasEvent = true;
    }
    void GetFinalEvent(AsyncEventData& out, uint32_t) override {
        out.eventNumber = number_;
        out.hasEvent = true;
    }

private:
    int32_t number_;
    std::vector<int32_t> answers_;
    size_t next_ = 0;
    int* polls_;
};

class AsyncQueue : public testing::Test {
protected:
    void SetUp() override {
        gDelivered.clear();
        gQueue = &queue;
    }
    void TearDown() override { gQueue = nullptr; }
    AsyncEventQueue queue;
};

TEST_F(AsyncQueue, EventsArriveInTheOrderAddedWithTheirMapAsAsyncLoad) {
    VXObjectBase* map = NewBareObject();
    EXPECT_EQ(queue.Add(std::make_unique<AsyncEvent>(62, BoxObject(map))), 1u);
    EXPECT_EQ(queue.Add(std::make_unique<AsyncEvent>(72, kNull)), 2u);
    EXPECT_EQ(queue.Add(std::make_unique<AsyncEvent>(75, kNull)), 3u);
    // Adding an event does not expose its map: async_load is set only while that event is being
    // delivered.
    EXPECT_EQ(queue.AsyncLoad(), kNull);
    queue.Process(Record);
    EXPECT_EQ(gDelivered, (std::vector<std::string>{"62+map", "72", "75"}));
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.AsyncLoad(), kNull);
}

TEST_F(AsyncQueue, NumbersOutsideTheAsyncSetAreConsumedWithoutAnEvent) {
    for (int32_t n : {59, 60, 64, 65, 66, 75, 76, 79, 80, 81}) queue.Add(std::make_unique<AsyncEvent>(n, kNull));
    queue.Process(Record);
    // Five of the ten numbers reach the callback; the other five leave the queue silently, which
    // is why the count below is 0 and not 5.
    EXPECT_EQ(gDelivered, (std::vector<std::string>{"60", "64", "66", "75", "80"}));
    EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(AsyncQueue, ProgressIsAskedAgainAfterEachFinalEventAndDroppedHandlersGiveNothing) {
    int progressPolls = 0, finalPolls = 0, dropPolls = 0;
    // Each pass takes one answer: 74 comes before 62, again before 68 and a last time at the end,
    // which uses up all three.
    queue.Add(std::make_unique<ScriptedHandler>(
        74, std::vector<int32_t>{kAsyncProgress, kAsyncProgress, kAsyncProgress}, &progressPolls));
    queue.Add(std::make_unique<ScriptedHandler>(73, std::vector<int32_t>{kAsyncDrop}, &dropPolls));
    queue.Add(std::make_unique<AsyncEvent>(62, kNull));
    queue.Add(std::make_unique<ScriptedHandler>(68, std::vector<int32_t>{kAsyncFinal}, &finalPolls));
    queue.Process(Record);
    // The progress handler reports before each of the two final events and once more at the end.
    EXPECT_EQ(gDelivered, (std::vector<std::string>{"74", "62", "74", "68", "74"}));
    EXPECT_EQ(dropPolls, 1);
    EXPECT_EQ(finalPolls, 1);
    // The progress handler is the one left; the dropped one and the two that gave final events are
    // gone.
    EXPECT_EQ(queue.Count(), 1u);
}

// A handler whose event posts another: the new one waits for the next processing.
void PostAnother(int32_t eventNumber) {
    gDelivered.push_back(std::to_string(eventNumber));
    gQueue->Add(std::make_unique<AsyncEvent>(eventNumber, kNull));
}

TEST_F(AsyncQueue, HandlersAddedWhileDeliveringWaitForTheNextProcessing) {
    queue.Add(std::make_unique<AsyncEvent>(63, kNull));
    queue.Process(PostAnother);
    EXPECT_EQ(gDelivered, (std::vector<std::string>{"63"}));
    EXPECT_EQ(queue.Count(), 1u);
    queue.Process(PostAnother);
    EXPECT_EQ(gDelivered, (std::vector<std::string>{"63", "63"}));
    // Ids keep counting across processings: 1 for the first event, then 2 and 3 for the ones
    // posted by the two deliveries.
    EXPECT_EQ(queue.LastId(), 3u);
}

TEST(AsyncLoad, IsNullOutsideAnEvent) {
    CreateAsyncEventQueue();
    EXPECT_EQ(GetAsyncLoad(), kNull);
}

}  // namespace
