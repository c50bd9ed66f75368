// Mutated database files under one write each (fuzz/write_path.h): engine
// errors are expected; a crash, a sanitizer report, a hang, or a successful
// write that leaves the integrity check with a new problem is a bug.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "write_path.h"

namespace {

std::filesystem::path scratch_file() {
    const char* dir = std::getenv("TMPDIR");
    std::filesystem::path base = (dir && *dir) ? dir : (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp");
    return base / ("jet_write_fuzz_" + std::to_string(::getpid()) + ".mdb");
}

struct ScratchFile {
    std::filesystem::path path = scratch_file();
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(path.string() + "-journal", ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < fuzzwrite::kRecipeBytes) return 0;
    static const ScratchFile scratch;
    const std::filesystem::path& file = scratch.path;
    std::error_code ignored;
    std::filesystem::remove(file.string() + "-journal", ignored);
    const fuzzwrite::Input in = fuzzwrite::split_input(data, size);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(in.file), static_cast<std::streamsize>(in.file_size));
    }
    try {
        fuzzwrite::Outcome o = fuzzwrite::write_once(file, in.recipe.data());
        if (!o.added.empty()) {
            std::fprintf(stderr, "a successful write added problems: %s\n", o.sql.c_str());
            for (const auto& p : o.added) std::fprintf(stderr, "  + %s\n", p.c_str());
            std::abort();
        }
    } catch (const jet::Error&) {
    }
    return 0;
}
