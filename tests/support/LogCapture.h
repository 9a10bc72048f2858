// Routes the process logger into a string for the life of the object, at the given level and below.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/Log.h"

namespace tw::test {

class LogCapture {
public:
    explicit LogCapture(int level = log::kDetail) {
        saved_ = log::GetLoggerRegistry().defaultLogger;
        sink_ = std::make_shared<Sink>();
        auto logger = std::make_shared<log::Logger>("capture", std::vector<std::shared_ptr<log::Sink>>{sink_});
        logger->SetLevel(level);
        log::GetLoggerRegistry().defaultLogger = logger;
    }
    ~LogCapture() { log::GetLoggerRegistry().defaultLogger = saved_; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // What was logged so far.
    const std::string& Text() const { return sink_->text; }
    // What was logged since the last Take.
    std::string Take() { return std::exchange(sink_->text, std::string()); }

private:
    struct Sink : log::Sink {
        void Write(const char* text, size_t length) override { this->text.append(text, length); }
        void Flush() override {}
        std::string text;
    };
    std::shared_ptr<log::Logger> saved_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace tw::test
