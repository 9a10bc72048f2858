/*
 * Exercises the logger mainly through real file output: a Logger is built over a sink on a
 * temporary file, written to, and the bytes read back are compared. Whether a message was
 * formatted at all is observed through a global counter raised by a custom formatter. The last two
 * tests turn to the process-wide registry and check that GetLogger hands out its default logger,
 * also when several threads ask at once.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"

namespace {

// Counts how often it is formatted.
struct Counted {};
int gFormatCount = 0;

}  // namespace

// A template can only be specialized in a namespace that encloses it, so this stands outside the
// unnamed one. The base class supplies the parsing of the format spec.
template <>
struct fmt::formatter<Counted> : fmt::formatter<fmt::string_view> {
    auto format(const Counted&, fmt::format_context& ctx) const {
        ++gFormatCount;
        return fmt::formatter<fmt::string_view>::format("counted", ctx);
    }
};

namespace {

using namespace tw::log;

// A console sink on a temporary file, read back after the writes.
struct FileSink {
    // Opened for update, so one stream serves both writing and reading. It must stay declared
    // before the sink, whose initializer uses it.
    std::FILE* file = std::tmpfile();
    std::shared_ptr<ConsoleSinkBase> sink = std::make_shared<ConsoleSinkBase>(file);

    ~FileSink() { std::fclose(file); }

    std::string Contents() const {
        std::string text;
        // A stream in update mode needs a repositioning call between writing and reading, and
        // rewinding also makes the read start at the first byte.
        std::rewind(file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        return text;
    }
};

TEST(Log, LevelsUpToFourAreWrittenExactlyAndFiveIsDropped) {
    FileSink out;
    Logger logger("", {out.sink});
    EXPECT_EQ(logger.Level(), 4);
    logger.Log(kFatal, "Unhandled exception:\n{}\n", "boom");
    logger.Log(kError, "Failed to open file: {}\n", std::string("save.dat"));
    // Nothing is appended to a message, so the next one continues on the same line in the expected
    // text.
    logger.Log(kWarning, "no line end");
    logger.Log(kInfo, "LIST index is negative ({})\n", -3);
    logger.Log(kDetail, "layer_background_get_id() - room is invalid\n");
    EXPECT_EQ(out.Contents(),
              "Unhandled exception:\nboom\n"
              "Failed to open file: save.dat\n"
              "no line end"
              "LIST index is negative (-3)\n");
}

TEST(Log, BraceEscapesWithoutArgumentsPrintSingleBraces) {
    FileSink out;
    Logger logger("", {out.sink});
    logger.Log(kInfo, "{{}} and {{x}}\n");
    // The placeholder becomes 7, the printf-style %d passes through untouched and the doubled
    // brace shrinks to one, giving 7%d{.
    logger.Log(kInfo, "{}%d{{\n", 7u);
    EXPECT_EQ(out.Contents(), "{} and {x}\n7%d{\n");
}

TEST(Log, SuppressedMessagesAreNotFormatted) {
    FileSink out;
    Logger logger("", {out.sink});
    gFormatCount = 0;
    logger.Log(kDetail, "{}\n", Counted{});
    EXPECT_EQ(gFormatCount, 0);
    // This output would not land in the temporary file, so the counter is the only evidence here.
    Write(kDetail, "{}\n", Counted{});  // through the process logger
    EXPECT_EQ(gFormatCount, 0);
    logger.Log(kInfo, "{}\n", Counted{});
    EXPECT_EQ(gFormatCount, 1);
    EXPECT_EQ(out.Contents(), "counted\n");
}

TEST(Log, BadFormatThrowsOnlyWhenTheMessagePasses) {
    FileSink out;
    Logger logger("", {out.sink});
    EXPECT_THROW(logger.Log(kError, "{} {}\n", 1), fmt::format_error);
    EXPECT_THROW(logger.Log(kError, "unclosed {"), fmt::format_error);
    // The same malformed text that threw above goes unnoticed at a suppressed level, because it is
    // never parsed.
    EXPECT_NO_THROW(logger.Log(kDetail, "unclosed {"));
    EXPECT_EQ(out.Contents(), "");
}

TEST(Log, EverySinkGetsTheTextInOrder) {
    FileSink first;
    FileSink second;
    Logger logger("net", {first.sink, second.sink});
    logger.Log(kInfo, "Connected to debugger!\n");
    EXPECT_EQ(first.Contents(), "Connected to debugger!\n");
    EXPECT_EQ(second.Contents(), "Connected to debugger!\n");
}

TEST(Log, TwoThreadsLoggingAtOnceWriteWholeTexts) {
    FileSink out;
    Logger logger("", {out.sink});
    constexpr int kLines = 2000;
    const std::string a(300, 'a');
    const std::string b(300, 'b');
    auto writer = [&logger](const std::string& text) {
        for (int i = 0; i < kLines; ++i) logger.Log(kInfo, "{}\n", text);
    };
    std::thread ta(writer, a);
    std::thread tb(writer, b);
    ta.join();
    tb.join();

    const std::string text = out.Contents();
    int as = 0;
    int bs = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        // Stops on an unfinished last line; otherwise npos + 1 would wrap to 0 and the loop would
        // start over forever.
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(pos, end - pos);
        if (line == a) {
            ++as;
        } else {
            // Interleaved writes would produce a line that matches neither text.
            ASSERT_EQ(line, b);
            ++bs;
        }
        pos = end + 1;
    }
    EXPECT_EQ(as, kLines);
    EXPECT_EQ(bs, kLines);
}

TEST(Log, RegistryHoldsOneConsoleLoggerOnStandardOutput) {
    LoggerRegistry registry = CreateLoggerRegistry();
    ASSERT_NE(registry.defaultLogger, nullptr);
    EXPECT_EQ(registry.defaultLogger->Name(), "");
    EXPECT_EQ(registry.defaultLogger->Level(), kDefaultThreshold);
    ASSERT_EQ(registry.defaultLogger->Sinks().size(), 1u);
    auto* console = dynamic_cast<ConsoleSinkBase*>(registry.defaultLogger->Sinks()[0].get());
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->Stream(), stdout);
    ASSERT_EQ(registry.loggers.size(), 1u);
    EXPECT_EQ(registry.loggers.at(""), registry.defaultLogger);
}

TEST(Log, GetLoggerReturnsTheOneProcessLogger) {
    std::vector<std::shared_ptr<Logger>> seen(4);
    std::vector<std::thread> threads;
    // The vector has its full size beforehand, so each thread writes its own element and the
    // captured references stay valid.
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = GetLogger(); });
    for (auto& t : threads) t.join();
    for (const auto& logger : seen) EXPECT_EQ(logger, GetLoggerRegistry().defaultLogger);
    EXPECT_EQ(GetLoggerRegistry().loggers.at(""), GetLogger());
}

}  // namespace
