#pragma once
// Work run in a forked child process: another holder of a file's locks, or a
// run the engine's fault hook may end mid-write. POSIX only (fork).

#ifdef _WIN32
#error "common/child_process.h forks: POSIX only"
#endif

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace jet::testsupport {

// The exit status of a child whose body threw (its text goes to stderr).
inline constexpr int kChildThrew = 98;

// A forked child running body while the parent goes on. Its exit status is
// what body returned (0 for a body that returns nothing), kChildThrew when
// body threw, 128 + N when signal N ended it; the engine's fault hook ends it
// with 86. The child leaves without flushing, running destructors or atexit
// handlers.
class Child {
public:
    template <class Body>
    explicit Child(Body&& body) {
        std::fflush(nullptr);  // or the child would write the parent's buffered output again
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            int code = kChildThrew;
            try {
                if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                    body();
                    code = 0;
                } else {
                    code = body();
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "child: an exception not derived from std::exception\n");
            }
            std::_Exit(code);
        }
    }
    // A child still running when the test gives up (a failed assertion) is
    // killed, so it neither outlives the test nor waits on it for ever.
    ~Child() {
        if (done_) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Whether it is still running; never waits.
    bool running() {
        if (done_) return false;
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == 0) return true;
        if (r != pid_) throw std::runtime_error("waitpid failed");
        finish(status);
        return false;
    }

    // Waits for it to end; its exit status.
    int wait() {
        if (!done_) {
            int status = 0;
            if (waitpid(pid_, &status, 0) != pid_) throw std::runtime_error("waitpid failed");
            finish(status);
        }
        return code_;
    }

private:
    void finish(int status) {
        done_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid_ = -1;
    bool done_ = false;
    int code_ = -1;
};

// Runs body in a forked child and waits for it: its exit status, as Child tells it.
template <class Body>
int run_in_child(Body&& body) {
    return Child(std::forward<Body>(body)).wait();
}

}  // namespace jet::testsupport
