// A fixed pool of worker threads. Pushing a task gives a future that carries its result or the
// exception it threw; pushing after stop() throws thread_pool_error. stop() (and the destructor)
// lets the queued tasks finish and joins the threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace cxxpool {

class thread_pool_error : public std::runtime_error {
public:
    explicit thread_pool_error(const std::string& message) : std::runtime_error(message) {}
};

class thread_pool {
public:
    explicit thread_pool(std::size_t threadCount) {
        if (threadCount == 0) threadCount = 1;
        threads_.reserve(threadCount);
        for (std::size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { Work(); });
    }
    ~thread_pool() { stop(); }
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    template <typename Function, typename... Args>
    auto push(Function&& function, Args&&... args)
        -> std::future<std::invoke_result_t<std::decay_t<Function>, std::decay_t<Args>...>> {
        using Result = std::invoke_result_t<std::decay_t<Function>, std::decay_t<Args>...>;
        auto task = std::make_shared<std::packaged_task<Result()>>(
            [f = std::forward<Function>(function), ... a = std::forward<Args>(args)]() mutable {
                return std::invoke(std::move(f), std::move(a)...);
            });
        std::future<Result> future = task->get_future();
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_) throw thread_pool_error("push called while pool is shutting down");
            tasks_.emplace_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return future;
    }

    std::size_t n_threads() const { return threads_.size(); }

    // Runs what is queued, then joins the threads. Later pushes throw.
    void stop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopping_ && threads_.empty()) return;
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
        threads_.clear();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> guard(lock_);
                wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty()) return;  // stopping and drained
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();  // a packaged task stores its exception in the future
        }
    }

    std::vector<std::thread> threads_;
    std::deque<std::function<void()>> tasks_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

// The pool size the texture-page compiler uses: the hardware threads, at least four.
inline std::size_t default_thread_count() {
    std::size_t hardware = std::thread::hardware_concurrency();
    return hardware > 4 ? hardware : 4;
}

}  // namespace cxxpool
