#pragma once
// Helpers for the index tests: sample files as page sources, and a page
// allocator for the in-memory page store.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_literals.h"
#include "common/mdb_file.h"
#include "common/mem_pages.h"
#include "common/test_files.h"
#include "core/bytes.h"
#include "core/page_source.h"
#include "format/tdef.h"
#include "index/btree.h"

namespace jet::idxtest {

using testsupport::hex;

inline std::string to_hex_spaced(ByteSpan b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i) s += ' ';
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// A whole .mdb file in memory, read-only; raw() reaches page 0 too.
class FilePages : public PageSource {
public:
    explicit FilePages(const std::filesystem::path& p) : f_(testsupport::load_mdb(p)) {}
    std::uint32_t page_size() const override { return f_.page_size; }
    std::uint32_t page_count() const override { return f_.page_count(); }
    PageRef page(std::uint32_t n) override {
        ByteSpan b = raw(n);
        return std::make_shared<const Bytes>(b.begin(), b.end());
    }
    ByteSpan raw(std::uint32_t n) const {
        if (n >= page_count()) throw_corrupt("page beyond the file");
        return ByteSpan(f_.data).subspan(std::size_t(n) * f_.page_size, f_.page_size);
    }
    Format format() const { return f_.format; }
    const std::string& name() const { return f_.name; }
    const testsupport::MdbFile& file() const { return f_; }

private:
    testsupport::MdbFile f_;
};

using testsupport::corpus_dir;
using testsupport::mdb_files;

// Every table definition in a file, by its first page.
inline std::vector<std::pair<std::uint32_t, TableDef>> tables(const FilePages& f) {
    std::vector<std::pair<std::uint32_t, TableDef>> out;
    for (std::uint32_t p : testsupport::tdef_heads(f.file())) {
        try {
            out.emplace_back(p, parse_tdef(testsupport::read_tdef_chain(f.file(), p).stream, f.format()));
        } catch (const Error&) {
            // a stale definition page of a dropped table
        }
    }
    return out;
}

// Hands out pages from `next` upwards and records what is in use.
struct FakeAllocator {
    std::uint32_t next = 100;
    std::set<std::uint32_t> in_use;
    std::vector<std::uint32_t> freed;
    IndexPageAllocator get() {
        return {[this] {
                    in_use.insert(next);
                    return next++;
                },
                [this](std::uint32_t p) {
                    in_use.erase(p);
                    freed.push_back(p);
                }};
    }
};

}  // namespace jet::idxtest
