#include "twvm/GCWorkers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace tw {

struct GCWorkers::Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    std::vector<std::thread> threads;
    uint64_t round = 0;  // bumped by every Run; a helper runs the job once per round
    int running = 0;     // helpers still in this round's job
    bool stop = false;
    void (*job)(void*, int) = nullptr;
    void* context = nullptr;

    void Main(int worker) {
        uint64_t seen = 0;
        for (;;) {
            void (*j)(void*, int);
            void* c;
            {
                std::unique_lock<std::mutex> hold(lock);
                wake.wait(hold, [&] { return stop || round != seen; });
                if (stop) return;
                seen = round;
                j = job;
                c = context;
            }
            j(c, worker);
            std::lock_guard<std::mutex> hold(lock);
            if (--running == 0) done.notify_one();
        }
    }
};

GCWorkers::GCWorkers(int helpers) : helpers_(std::max(0, helpers)) {}

GCWorkers::~GCWorkers() {
    if (!shared_) return;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    for (std::thread& t : shared_->threads) t.join();
    delete shared_;
}

void GCWorkers::Run(void (*job)(void*, int), void* context) {
    if (helpers_ == 0) {
        job(context, 0);
        return;
    }
    if (!shared_) {
        shared_ = new Shared;
        for (int i = 1; i <= helpers_; i++) {
            shared_->threads.emplace_back([s = shared_, i] { s->Main(i); });
            pthread_setname_np(shared_->threads.back().native_handle(), "GC Worker");
        }
    }
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->job = job;
        shared_->context = context;
        shared_->running = helpers_;
        shared_->round++;
    }
    shared_->wake.notify_all();
    job(context, 0);
    std::unique_lock<std::mutex> hold(shared_->lock);
    shared_->done.wait(hold, [&] { return shared_->running == 0; });
}

int GCDefaultHelperCount() {
    if (const char* set = std::getenv("KORVEL_GC_WORKERS"); set && *set) return std::clamp(std::atoi(set), 0, 15);
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 0, 3);
}

}  // namespace tw
