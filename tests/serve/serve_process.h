// `kivo serve` in a process of its own, for the tests that need its exit,
// its descriptor limit or its threads.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kivo::test {

// Started with these arguments, optionally with few descriptors; once it
// listens (or has ended) the constructor returns.
class ServeProcess {
public:
    explicit ServeProcess(std::vector<std::string> args, rlim_t files = 0) {
        args.insert(args.begin(), KIVO_TOOL_PATH);
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            const rlimit limit{files, files};
            if (files > 0) ::setrlimit(RLIMIT_NOFILE, &limit);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        // It says where it listens once it does (with TCP, on the line after).
        const std::string marker = std::find(args.begin(), args.end(), "--tcp") != args.end()
                                      ? "over TCP: export KIVO_SIM="
                                      : "export KIVO_SIM";
        const auto heard = [&] {
            const size_t at = said_.find(marker);
            return at != std::string::npos && said_.find('\n', at) != std::string::npos;
        };
        char buffer[256];
        while (!heard()) {
            pollfd ready{out_, POLLIN, 0};
            if (::poll(&ready, 1, 10'000) <= 0) break;
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) break;
            said_.append(buffer, size_t(n));
        }
        listening_ = heard();
    }
    ~ServeProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    bool listening() const { return listening_; }
    // What it printed up to then.
    const std::string &said() const { return said_; }
    pid_t pid() const { return pid_; }
    size_t threads() const {
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
        std::error_code error;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(tasks, error); !error && it != std::filesystem::directory_iterator();
             it.increment(error))
            ++n;
        return n;
    }
    // Its exit status once it has ended, within the bound; -1 when it has not.
    int endWithin() {
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        pollfd ended{process, POLLIN, 0};
        const int ready = ::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(std::chrono::seconds(10)).count()));
        ::close(process);
        if (ready <= 0) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool listening_ = false;
    std::string said_;
};

}  // namespace kivo::test
