#pragma once
// Other programs run from the tests: the shell, and Debian's mdbtools as an
// independent reader of the files the engine writes.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "common/test_files.h"

#ifdef _WIN32
#define popen _popen
#define pclose _pclose
#else
#include <sys/wait.h>
#endif

namespace jet::testsupport {

// s in single quotes for a POSIX shell.
inline std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct CommandResult {
    int status = -1;  // the exit status; -1 when it did not start or did not exit
    std::string out;  // what it wrote to stdout
    std::string err;  // what it wrote to stderr

    // stdout of a command that exited 0; nullopt otherwise.
    std::optional<std::string> output() const { return status == 0 ? std::optional<std::string>(out) : std::nullopt; }
};

// Runs a command line through the shell, its stdout and stderr kept apart. A
// line that sends its own stderr somewhere (2>&1, 2>/dev/null) keeps that.
inline CommandResult run_command(const std::string& command_line) {
    static std::atomic<unsigned> calls{0};
    const fs::path err = scratch_dir() / ("cmd-" + std::to_string(++calls) + ".err");
    CommandResult r;
#ifdef _WIN32
    const std::string err_path = "\"" + err.string() + "\"";  // cmd.exe's quotes
#else
    const std::string err_path = shell_quote(err.string());
#endif
    // The group makes the line's own redirections apply before the capture.
    FILE* p = popen(("( " + command_line + " ) 2>" + err_path).c_str(), "r");
    if (p) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        const int status = pclose(p);
#ifdef _WIN32
        r.status = status;
#else
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }
    r.err = read_file(err);
    std::error_code ec;
    fs::remove(err, ec);
    return r;
}

// Why the tests that run jetsql or mdbtools through a POSIX shell skip under Windows.
inline constexpr char kNeedsPosixShell[] = "runs jetsql or mdbtools through a POSIX shell, which Windows does not have";

inline bool have_mdbtools() {
#ifdef _WIN32
    return false;  // Linux programs; under wine a path to them exists but cannot run
#endif
    static const bool ok = std::filesystem::exists("/usr/bin/mdb-export") &&
                           std::filesystem::exists("/usr/bin/mdb-schema") &&
                           std::filesystem::exists("/usr/bin/mdb-json");
    return ok;
}

}  // namespace jet::testsupport
