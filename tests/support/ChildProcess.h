// A peer program for tests (the python servers and clients of the network tests) in a process of
// its own, its standard input and output on pipes: peers print their port as their first line and
// stop when their input closes. The destructor closes the input, sends SIGTERM and waits.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace tw::testing {

class ChildProcess {
public:
    // argv[0] is the program's path.
    explicit ChildProcess(std::vector<std::string> argv) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~ChildProcess() {
        CloseInput();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    void CloseInput() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }

    // The next line of its output without the line end; empty at the end of the output or after
    // the timeout.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (size_t end = buffered_.find('\n'); end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(int(left.count()))) return "";
        }
    }

    // Every whole line printed so far (ReadLine's included), without waiting.
    const std::vector<std::string>& LinesSoFar() {
        while (ReadSome(0)) {
        }
        size_t end;
        while ((end = buffered_.find('\n')) != std::string::npos) {
            lines_.push_back(buffered_.substr(0, end));
            buffered_.erase(0, end + 1);
        }
        return lines_;
    }

private:
    bool ReadSome(int milliseconds) {
        pollfd p{output_, POLLIN, 0};
        if (output_ < 0 || poll(&p, 1, milliseconds) <= 0) return false;
        char chunk[512];
        ssize_t n = read(output_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffered_.append(chunk, size_t(n));
        return true;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::vector<std::string> lines_;
};

}  // namespace tw::testing
