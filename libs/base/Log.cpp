#include "base/Log.h"

#include <utility>

namespace tw::log {

ConsoleSinkBase::ConsoleSinkBase() : stream_(stdout) {}

ConsoleSinkBase::ConsoleSinkBase(std::FILE* stream) : stream_(stream) {}

void ConsoleSinkBase::Write(const char* text, size_t length) {
    std::lock_guard<std::mutex> hold(mutex_);
    // A failed write has nowhere to be reported; the message is simply lost.
    std::fwrite(text, 1, length, stream_);
    std::fflush(stream_);
}

void ConsoleSinkBase::Flush() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::fflush(stream_);
}

Logger::Logger(std::string name, std::vector<std::shared_ptr<Sink>> sinks)
    : name_(std::move(name)), sinks_(std::move(sinks)) {}

void Logger::Emit(fmt::string_view format, fmt::format_args args) {
    if (sinks_.empty()) return;
    // Every sink gets the same text, so it is formatted once.
    fmt::memory_buffer text;
    fmt::vformat_to(fmt::appender(text), format, args);
    for (const std::shared_ptr<Sink>& sink : sinks_) sink->Write(text.data(), text.size());
}

LoggerRegistry CreateLoggerRegistry() {
    std::vector<std::shared_ptr<Sink>> sinks{std::make_shared<ConsoleSinkBase>()};
    LoggerRegistry registry;
    registry.defaultLogger = std::make_shared<Logger>(std::string(), std::move(sinks));
    registry.loggers.emplace(std::string(), registry.defaultLogger);
    return registry;
}

LoggerRegistry& GetLoggerRegistry() {
    // Never destroyed: destructors of other statics may still log while the process
    // exits. Every write is flushed, so nothing is left behind in a buffer.
    static LoggerRegistry* const registry = new LoggerRegistry(CreateLoggerRegistry());
    return *registry;
}

std::shared_ptr<Logger> GetLogger() { return GetLoggerRegistry().defaultLogger; }

}  // namespace tw::log
