// Children on Unix: forked, the work run in the copy of the test program.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/child_process.h"

namespace jet::testsupport {

Child::Child(const std::string& work, const std::vector<std::string>& args) {
    std::fflush(nullptr);  // or the child would write the parent's buffered output again
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int code = run_child_work(work, args);
        std::fflush(nullptr);
        std::_Exit(code);
    }
}

Child::~Child() {
    if (done_) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
}

namespace {
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
}  // namespace

bool Child::running() {
    if (done_) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r != pid_) throw std::runtime_error("waitpid failed");
    done_ = true;
    code_ = exit_code(status);
    return false;
}

int Child::wait() {
    if (!done_) {
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) throw std::runtime_error("waitpid failed");
        done_ = true;
        code_ = exit_code(status);
    }
    return code_;
}

std::optional<ChildRequest> child_request(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "--child") return std::nullopt;
    return ChildRequest{argv[2], std::vector<std::string>(argv + 3, argv + argc)};
}

}  // namespace jet::testsupport
