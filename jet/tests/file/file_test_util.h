#pragma once
// Helpers for the file-layer tests: whole-file writes and crafted header
// pages.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/test_files.h"
#include "core/bytes.h"
#include "file/header.h"

namespace jet::test {

namespace fs = std::filesystem;

using testsupport::corpus_dir;
using testsupport::read_file_bytes;
using testsupport::TempDir;
using testsupport::test_data_dir;

inline void write_all(const fs::path& p, ByteSpan b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A decoded Jet 4 page 0 with the constant header fields; mask it before use.
inline Bytes jet4_page0(double creation_date) {
    Bytes p(4096, 0);
    put_u32le(p, 0, 0x00000100);
    const char name[] = "Standard Jet DB";
    std::copy(name, name + 16, p.begin() + 4);
    p[0x14] = 0x01;
    const std::uint8_t constant[] = {0, 1, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
    std::copy(std::begin(constant), std::end(constant), p.begin() + 0x18);
    put_u16le(p, 0x3C, 1252);
    put_u16le(p, 0x6E, 0x0409);
    put_f64le(p, 0x72, creation_date);
    // An empty password is stored as the date mask itself.
    auto mask = static_cast<std::uint32_t>(static_cast<std::int32_t>(creation_date));
    for (int i = 0; i < 10; ++i) put_u32le(p, 0x42 + 4 * i, mask);
    return p;
}

}  // namespace jet::test
