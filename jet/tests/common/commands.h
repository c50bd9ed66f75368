#pragma once
// Other programs run from the tests: the shell, and Debian's mdbtools as an
// independent reader of the files the engine writes.

#include <cstdio>
#include <filesystem>
#include <string>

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

struct ShellResult {
    int status = -1;  // the exit status; -1 when it did not start or did not exit
    std::string out;  // what it wrote to stdout
};

// Runs a command line through the shell; stderr is left as the line says.
inline ShellResult run_shell(const std::string& command_line) {
    ShellResult r;
    FILE* p = popen(command_line.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
#ifdef _WIN32
    r.status = status;
#else
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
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
