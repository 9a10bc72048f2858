// MD5, SHA-1 and base64 over a 64 MiB buffer, against md5sum, sha1sum and base64 run on the same
// bytes from a file in /dev/shm (tmpfs) in the same run. Compare the bytes_per_second columns.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/Md5.h"
#include "base/Sha1.h"

// Measures in-process digest and base64 routines beside command-line tools that do the same job.
// Data makes the bytes, Encoded derives their base64 text and Files writes both to disk; each is
// built on first use and then shared by the benchmarks. The in-process benchmarks work on memory,
// while BM_Tool starts a child process per iteration through RunTool, which hands it this
// environment. Both kinds report throughput against the same raw size, which makes their rates
// comparable.
extern char** environ;

using namespace tw;

namespace {

// Must be a multiple of 8, since Data fills eight bytes at a time, and must fit the 32-bit lengths
// that the routines take.
constexpr size_t kSize = size_t{64} << 20;

const std::vector<unsigned char>& Data() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> bytes(kSize);
        // The fixed seed gives the same bytes in every run.
        std::mt19937_64 random(64);
        for (size_t i = 0; i < kSize; i += 8) {
            const uint64_t v = random();
            // Stores the low byte first by shifting, so the data does not depend on the machine's
            // byte order.
            for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(v >> (8 * j));
        }
        return bytes;
    }();
    return data;
}

const std::string& Encoded() {
    static const std::string text = [] {
        // Four characters for every three bytes or part of them, plus one for the terminator: 4 *
        // 22369622 + 1 here.
        std::string t(4 * ((kSize + 2) / 3) + 1, '\0');
        Base64Encode(Data().data(), static_cast<int32_t>(kSize), t.data());
        // Drops the terminator, so that size() counts only the text written to the file.
        t.pop_back();
        return t;
    }();
    return text;
}

// The same bytes as files on tmpfs, written once and removed at exit.
struct TmpfsFiles {
    // The process id keeps simultaneous runs from sharing files. This member must stay declared
    // before encoded, whose initialiser reads it.
    std::string raw = "/dev/shm/korvel-digests-bench-" + std::to_string(getpid()) + ".bin";
    std::string encoded = raw + ".b64";
    TmpfsFiles() {
        Write(raw, Data().data(), Data().size());
        Write(encoded, Encoded().data(), Encoded().size());
    }
    ~TmpfsFiles() {
        std::remove(raw.c_str());
        std::remove(encoded.c_str());
    }
    static void Write(const std::string& path, const void* bytes, size_t n) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // Stops on a short write, because a truncated file would have the tool timed on fewer
        // bytes than are reported.
        if (f == nullptr || std::fwrite(bytes, 1, n, f) != n) std::abort();
        std::fclose(f);
    }
};

const TmpfsFiles& Files() {
    static const TmpfsFiles files;
    return files;
}

// Runs the tool with its output thrown away; false when it could not run or failed.
bool RunTool(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers refer to this function's own copy of the strings, which lives until the child
    // has been waited for.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal and a non-zero exit status both count as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_MD5(benchmark::State& state) {
    // Fetched before the loop, so generating the data is not timed.
    const auto& data = Data();
    for (auto _ : state) {
        MD5Context context;
        MD5_Init(&context);
        MD5_Update(&context, data.data(), static_cast<uint32_t>(data.size()));
        MD5_Final(&context);
        benchmark::DoNotOptimize(context.digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_SHA1(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state) {
        SHA1Context context;
        SHA1_Reset(&context);
        SHA1_Input(&context, data.data(), static_cast<int32_t>(data.size()));
        SHA1_Result(&context);
        benchmark::DoNotOptimize(context.intermediateHash);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Base64Encode(benchmark::State& state) {
    const auto& data = Data();
    // Allocated once outside the loop, which leaves only the encoding in the timing.
    std::vector<char> out(4 * ((data.size() + 2) / 3) + 1);
    for (auto _ : state) {
        Base64Encode(data.data(), static_cast<int32_t>(data.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Base64Decode(benchmark::State& state) {
    const auto& text = Encoded();
    std::vector<unsigned char> out(kSize + 4);
    for (auto _ : state) {
        Base64Decode(text.c_str(), out.size(), out.data(), false);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the decoded bytes, not the longer text that is read, just as BM_Tool does for its
    // decoding run.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Tool(benchmark::State& state, std::vector<std::string> args, bool encodedInput) {
    // Looking up the path here writes the files, if need be, before timing starts.
    args.push_back(encodedInput ? Files().encoded : Files().raw);
    for (auto _ : state) {
        if (!RunTool(args)) {
            // Marks the benchmark as failed, so a missing tool yields an error in place of a rate.
            state.SkipWithError(("could not run " + args[0]).c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

}  // namespace

// Wall time is needed for the comparison, since a tool's work happens in a child process that this
// thread's CPU time leaves out.
BENCHMARK(BM_MD5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, md5sum, std::vector<std::string>{"md5sum"}, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SHA1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Tool, sha1sum, std::vector<std::string>{"sha1sum"}, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->UseRealTime();
// The -w 0 option turns off line wrapping, so the tool writes one unbroken line.
BENCHMARK_CAPTURE(BM_Tool, base64, std::vector<std::string>{"base64", "-w", "0"}, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
// The final true selects the encoded file as input.
BENCHMARK_CAPTURE(BM_Tool, base64_decode, std::vector<std::string>{"base64", "-d"}, true)->Unit(benchmark::kMillisecond)->UseRealTime();
