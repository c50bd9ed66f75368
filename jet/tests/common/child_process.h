#pragma once
// Work run in a child process: another holder of a file's locks, or a run the
// engine's fault hook may end mid-write. A work is registered by name, at
// namespace scope, and takes its arguments as text, so a child runs the work
// alone and never the test around it. On Unix the child is forked; on Windows
// it is the test program started again as `PROGRAM --child NAME ARGS...`,
// which its main (common/test_main.cpp) hands over before the tests start.
// Either way the work runs through run_child_work.
//
//   const ChildWork commit_one("commit_one", [](const ChildArgs& a) {
//       Pager p(a.path(0), options(a.fault(1)));
//       ...
//   });
//   EXPECT_EQ(commit_one.run(db, FaultPlan{FaultPlan::Action::Stop, 3}), 86);

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "jet/options.h"

namespace jet::testsupport {

// The exit status of a child whose work threw (its text goes to stderr).
inline constexpr int kChildThrew = 98;
// The exit status of a child asked for a work nobody registered.
inline constexpr int kNoSuchWork = 97;

// The arguments a work was started with; a missing or malformed one throws.
class ChildArgs {
public:
    explicit ChildArgs(std::vector<std::string> args) : args_(std::move(args)) {}
    std::size_t size() const { return args_.size(); }
    const std::string& text(std::size_t i) const;
    std::filesystem::path path(std::size_t i) const;
    std::uint64_t number(std::size_t i) const;
    FaultPlan fault(std::size_t i) const;

private:
    std::vector<std::string> args_;
};

// Arguments as text: paths in UTF-8, numbers in decimal, a fault plan as its
// action and write number ("stop 12").
std::string child_arg(const std::filesystem::path& p);
inline std::string child_arg(std::string s) { return s; }
inline std::string child_arg(const char* s) { return s; }
std::string child_arg(const FaultPlan& plan);
template <std::integral T>
std::string child_arg(T n) {
    return std::to_string(n);
}

// A child process running a work while the parent goes on. Its exit status is
// what the work returned (0 for a work that returns nothing), kChildThrew when
// it threw; the engine's fault hook ends it with 86; on Unix 128 + N when
// signal N ended it. The child leaves without running destructors or atexit
// handlers.
class Child {
public:
    Child(const std::string& work, const std::vector<std::string>& args);
    // A child still running when the test gives up (a failed assertion) is
    // killed, so it neither outlives the test nor waits on it for ever.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Whether it is still running; never waits.
    bool running();
    // Waits for it to end; its exit status.
    int wait();

private:
#ifdef _WIN32
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
    bool done_ = false;
    int code_ = -1;
};

// A work children run, registered under its name (unique in the test program)
// when the object is made.
class ChildWork {
public:
    using Body = std::function<int(const ChildArgs&)>;

    template <class F>
    ChildWork(const char* name, F body) : name_(name) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, const ChildArgs&>>) {
            add(name_, [body](const ChildArgs& a) {
                body(a);
                return 0;
            });
        } else {
            add(name_, Body(std::move(body)));
        }
    }

    // Starts a child running the work on these arguments.
    template <class... A>
    Child start(const A&... args) const {
        return Child(name_, {child_arg(args)...});
    }
    // Runs it in a child and waits: the child's exit status.
    template <class... A>
    int run(const A&... args) const {
        return start(args...).wait();
    }

private:
    static void add(const std::string& name, Body body);
    std::string name_;
};

// The child's side: runs the named work, catching what it throws; its exit status.
int run_child_work(const std::string& name, const std::vector<std::string>& args) noexcept;

// What a command line `PROGRAM --child NAME ARGS...` asks a child to run, as
// UTF-8 also on Windows; nothing for a run of the tests.
struct ChildRequest {
    std::string work;
    std::vector<std::string> args;
};
std::optional<ChildRequest> child_request(int argc, char** argv);

}  // namespace jet::testsupport
