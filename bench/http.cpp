// 64 files of 4 MiB fetched from a local server by a tool-built game with http_get_file (eight
// requests at a time, the rest queued; a frame is the async queue's processing, run back to back)
// against `curl --parallel --parallel-max 8` on the same URLs, timed in turn in one run. The game
// should take at most 1.25 times curl's wall time.
// Usage: http [rounds]; exits 1 when the best game round is above 1.25x the best curl round.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchGame.h"
#include "base/LoadSave.h"
#include "core/AsyncEvents.h"
#include "twvm/Errors.h"
#include "twvm/ValueText.h"
#include "twvm/Function.h"
#include "twvm/Leaves.h"
#include "twvm/Object.h"
#include "twvm/ThreadContext.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 64;
constexpr size_t kFileSize = size_t(4) << 20;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

pid_t Spawn(const std::vector<std::string>& args, int outputPipe) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputPipe >= 0) posix_spawn_file_actions_adddup2(&actions, outputPipe, 1);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// python3's file server over `folder` on 127.0.0.1; returns its port (0 on failure).
int StartServer(const fs::path& folder, pid_t* pid) {
    int out[2];
    if (pipe(out) != 0) return 0;
    *pid = Spawn({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder.string()},
                 out[1]);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // "Serving HTTP on 127.0.0.1 port 41235 (http://127.0.0.1:41235/) ..."
    const size_t at = line.find(" port ");
    return at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 6);
}

double TimeCurl(const std::string& base, const fs::path& out) {
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> args = {"curl", "--parallel", "--parallel-max", "8", "-s", "-f"};
    for (int i = 0; i < kFiles; i++) {
        args.push_back(base + "f" + std::to_string(i) + ".bin");
        args.push_back("-o");
        args.push_back((out / ("f" + std::to_string(i) + ".bin")).string());
    }
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn(args, -1);
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = Seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "curl failed\n");
    return seconds;
}

double TimeGame(const std::string& base, const fs::path& saveArea) {
    for (int i = 0; i < kFiles; i++) fs::remove(saveArea / ("f" + std::to_string(i) + ".bin"));
    const tw::twval getFile = tw::CurrentThread().globalObject->GetPropertyByName("http_get_file");
    const Clock::time_point start = Clock::now();
    // What the game's script does: one http_get_file per file, all in one step; the client runs
    // eight and queues the rest.
    for (int i = 0; i < kFiles; i++) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        tw::twval args[] = {tw::BoxStdString(base + name), tw::BoxStdString(std::string(name))};
        try {
            tw::InvokeFunction(tw::kUndefined, getFile, 2, args);
        } catch (const tw::ScriptException& e) {
            tw::StringBuilder sb{};
            sb.Init(64);
            tw::ValueToText(sb, e.value);
            std::fprintf(stderr, "http_get_file raised %s\n", sb.CStr());
            sb.Free();
            return 1e9;
        }
    }
    // Frames back to back: each processing reaps the workers, then writes the finished files.
    while (tw::GetAsyncEventQueue() && tw::GetAsyncEventQueue()->Count() > 0) {
        tw::ProcessAsyncEvents();
        usleep(200);
    }
    return Seconds(Clock::now() - start);
}

bool SameFiles(const fs::path& folder) {
    for (int i = 0; i < kFiles; i++)
        if (!fs::exists(folder / ("f" + std::to_string(i) + ".bin")) ||
            fs::file_size(folder / ("f" + std::to_string(i) + ".bin")) != kFileSize)
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path work = fs::temp_directory_path() / ("korvel-http-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "files");
    std::vector<char> bytes(kFileSize);
    for (size_t i = 0; i < kFileSize; i++) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    for (int i = 0; i < kFiles; i++) {
        std::ofstream(work / "files" / ("f" + std::to_string(i) + ".bin"), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    pid_t server = -1;
    const int port = StartServer(work / "files", &server);
    if (port == 0) return 2;
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";

    // The save area under the work folder.
    setenv("LOCALAPPDATA", (work / "data").c_str(), 1);
    if (!StartBenchGame(HTTP_GAME)) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        return 2;
    }
    // The save area: <LOCALAPPDATA>/<project>/.
    tw::LoadSave::GameProjectName = "HttpBench";
    tw::LoadSave::SavePrePend.clear();
    const fs::path saveArea = tw::LoadSave_GetSavePrefix();
    if (saveArea.empty()) return 2;
    fs::create_directories(saveArea);

    double bestGame = 1e9, bestCurl = 1e9;
    for (int r = 0; r < rounds; r++) {
        bestCurl = std::min(bestCurl, TimeCurl(base, work / "curl"));
        bestGame = std::min(bestGame, TimeGame(base, saveArea));
    }
    const bool complete = SameFiles(saveArea) && SameFiles(work / "curl");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    fs::remove_all(work);

    const double ratio = bestGame / bestCurl;
    std::printf("%-44s %12s\n", "http (64 files of 4 MiB, 8 at a time)", "best of runs");
    std::printf("%-44s %9.1f ms\n", "game, http_get_file", bestGame * 1e3);
    std::printf("%-44s %9.1f ms\n", "curl --parallel --parallel-max 8", bestCurl * 1e3);
    std::printf("%-44s %9.2fx (target at most 1.25x)%s\n", "game / curl", ratio, complete ? "" : "  FILES MISSING");
    return complete && ratio <= 1.25 ? 0 : 1;
}
