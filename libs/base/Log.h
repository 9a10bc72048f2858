#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tw::log {

// Message levels; lower is more important.
constexpr int kFatal = 1;
constexpr int kError = 2;
constexpr int kWarning = 3;
constexpr int kInfo = 4;
constexpr int kDetail = 5;

// Messages above this level are dropped.
constexpr int kDefaultThreshold = kInfo;

// Where formatted messages go.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(const char* text, size_t length) = 0;
    virtual void Flush() = 0;
};

// Writes each message to a C stream under a mutex and flushes it at once, so the
// texts of different threads never interleave and nothing waits in a buffer.
class ConsoleSinkBase : public Sink {
public:
    ConsoleSinkBase();  // standard output
    explicit ConsoleSinkBase(std::FILE* stream);

    void Write(const char* text, size_t length) override;
    void Flush() override;

    std::FILE* Stream() const { return stream_; }

private:
    std::mutex mutex_;
    std::FILE* stream_;
};

class Logger {
public:
    Logger(std::string name, std::vector<std::shared_ptr<Sink>> sinks);

    const std::string& Name() const { return name_; }
    const std::vector<std::shared_ptr<Sink>>& Sinks() const { return sinks_; }
    int Level() const { return level_; }
    bool Passes(int level) const { return level_ >= level; }
    // Messages above `level` are dropped from now on.
    void SetLevel(int level) { level_ = level; }

    // Formats with the {fmt} rules and writes the text exactly as formatted: no time
    // stamp, level name or line end is added. Throws fmt::format_error for a bad
    // format. A message that does not pass the threshold is not formatted at all.
    template <typename... Args>
    void Log(int level, fmt::string_view format, const Args&... args) {
        if (!Passes(level)) return;
        Emit(format, fmt::make_format_args(args...));
    }

    void VLog(int level, fmt::string_view format, fmt::format_args args) {
        if (!Passes(level)) return;
        Emit(format, args);
    }

private:
    void Emit(fmt::string_view format, fmt::format_args args);

    std::string name_;
    std::vector<std::shared_ptr<Sink>> sinks_;
    int level_ = kDefaultThreshold;
};

struct LoggerRegistry {
    std::map<std::string, std::shared_ptr<Logger>> loggers;
    std::shared_ptr<Logger> defaultLogger;
};

// A registry holding one logger with the empty name and a console sink on
// standard output, entered in the map and kept as the default.
LoggerRegistry CreateLoggerRegistry();

// The process registry, built on first use (thread-safe).
LoggerRegistry& GetLoggerRegistry();

// The process logger.
std::shared_ptr<Logger> GetLogger();

// Logs through the process logger, e.g. Write(log::kError, "Failed to open file: {}\n", path).
template <typename... Args>
void Write(int level, fmt::string_view format, const Args&... args) {
    GetLoggerRegistry().defaultLogger->Log(level, format, args...);
}

}  // namespace tw::log
