// The floor for a CSV export: the least a program must do to write a Jet 4
// table's rows as CSV. It reads the file front to back, takes the data pages
// of one table (found by its definition page), and decodes only the column
// types QKBIOCODE has (Long, Double, Text) with no checks beyond what keeps
// it in bounds. It writes what `jetsql FILE export TABLE --format csv`
// writes for such a table, so the two can be compared byte for byte and by
// time and instructions.
//
//   export_floor FILE TDEF_PAGE
//
// TDEF_PAGE is the table's Id in MSysObjects:
//   jetsql FILE query "SELECT Id FROM MSysObjects WHERE Name = 'QKBIOCODE'"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPage = 4096;

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "export_floor: %s\n", why);
    std::exit(1);
}

unsigned u16(const std::uint8_t* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | (std::uint32_t(u16(p + 2)) << 16); }

struct Column {
    std::uint8_t type;
    unsigned number, var_index, fixed_offset;
    std::string name;
};

class Output {
public:
    ~Output() { flush(); }
    void put(char c) {
        if (n_ == sizeof buf_) flush();
        buf_[n_++] = c;
    }
    void put(const char* p, std::size_t n) {
        if (n > sizeof buf_ - n_) flush();
        if (n > sizeof buf_) {
            std::fwrite(p, 1, n, stdout);
            return;
        }
        std::memcpy(buf_ + n_, p, n);
        n_ += n;
    }
    // Quoted when it holds a comma, a quote or a line break.
    void field(const char* p, std::size_t n) {
        bool plain = true;
        for (std::size_t i = 0; i < n; ++i) plain &= p[i] != ',' && p[i] != '"' && p[i] != '\n' && p[i] != '\r';
        if (plain) return put(p, n);
        put('"');
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] == '"') put('"');
            put(p[i]);
        }
        put('"');
    }
    void flush() {
        std::fwrite(buf_, 1, n_, stdout);
        n_ = 0;
    }

private:
    char buf_[1 << 16];
    std::size_t n_ = 0;
};

void utf8(std::string& out, unsigned u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

// Jet 4 text: "FF FE" then one byte a character (0 switches to two), or two bytes a character.
void text(Output& out, const std::uint8_t* p, std::size_t n, std::string& scratch) {
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        bool ascii = true;
        for (std::size_t i = 2; i < n; ++i) ascii &= p[i] != 0 && p[i] < 0x80;
        if (ascii) return out.field(reinterpret_cast<const char*>(p + 2), n - 2);
    }
    scratch.clear();
    bool compressed = n >= 2 && p[0] == 0xFF && p[1] == 0xFE;
    for (std::size_t i = compressed ? 2 : 0; i < n;) {
        if (compressed && p[i] == 0) {
            compressed = false;
            ++i;
        } else if (compressed) {
            utf8(scratch, p[i++]);
        } else if (i + 1 < n) {
            utf8(scratch, u16(p + i));
            i += 2;
        } else {
            break;
        }
    }
    out.field(scratch.data(), scratch.size());
}

// A double in plain notation, shortest digits that read back: numbers with
// at most six decimals from an integer, the rest by the library.
char* real(char* o, double v) {
    const double mag = v < 0 ? -v : v;
    if (mag >= 1e-5 && mag < 1e8) {
        const auto m = std::uint64_t(mag * 1e6 + 0.5);
        if (double(m) / 1e6 == mag) {
            if (v < 0) *o++ = '-';
            o = std::to_chars(o, o + 20, m / 1000000).ptr;
            if (unsigned f = unsigned(m % 1000000)) {
                *o++ = '.';
                for (int i = 5; i >= 0; --i, f /= 10) o[i] = char('0' + f % 10);
                o += 6;
                while (o[-1] == '0') --o;
            }
            return o;
        }
    }
    return std::to_chars(o, o + 32, v, std::chars_format::fixed).ptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fail("usage: export_floor FILE TDEF_PAGE");
    const int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0) fail("cannot open the file");
    const std::uint32_t tdef = std::uint32_t(std::strtoul(argv[2], nullptr, 10));

    // The table's columns, from its definition (one page is enough for this table).
    std::uint8_t t[kPage];
    if (::pread(fd, t, kPage, off_t(tdef) * off_t(kPage)) != off_t(kPage) || t[0] != 0x02) fail("no definition page");
    if (u32(t + 4) != 0) fail("the definition spans pages");
    const unsigned ncols = u16(t + 45);
    const std::uint32_t nreal = u32(t + 51);
    std::size_t at = 63 + std::size_t(nreal) * 12;
    std::vector<Column> cols(ncols);
    for (Column& c : cols) {
        if (at + 25 > kPage) fail("the definition is too long");
        const std::uint8_t* d = t + at;
        c = Column{d[0], u16(d + 5), u16(d + 7), u16(d + 21), {}};
        at += 25;
    }
    for (Column& c : cols) {
        if (at + 2 > kPage) fail("the definition is too long");
        const unsigned len = u16(t + at);
        at += 2;
        if (at + len > kPage) fail("the definition is too long");
        for (unsigned i = 0; i + 1 < len; i += 2) utf8(c.name, u16(t + at + i));
        at += len;
    }
    std::sort(cols.begin(), cols.end(), [](const Column& a, const Column& b) { return a.number < b.number; });
    for (const Column& c : cols)
        if (c.type != 0x04 && c.type != 0x07 && c.type != 0x0A) fail("a column type the floor does not decode");

    Output out;
    std::string scratch;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        if (i) out.put(',');
        out.field(cols[i].name.data(), cols[i].name.size());
    }
    out.put('\n');

    // Every page in file order; the table's data pages in that order are its rows' order.
    std::vector<std::uint8_t> chunk(64 * kPage);
    for (off_t pos = 0;; pos += off_t(chunk.size())) {
        const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), pos);
        if (got <= 0) break;
        for (std::size_t pg = 0; pg + kPage <= std::size_t(got); pg += kPage) {
            const std::uint8_t* p = chunk.data() + pg;
            if (p[0] != 0x01 || u32(p + 4) != tdef) continue;
            const unsigned nrows = u16(p + 12);
            for (unsigned r = 0; r < nrows; ++r) {
                const unsigned entry = u16(p + 14 + 2 * r);
                if (entry & 0x8000) continue;  // deleted
                if (entry & 0x4000) fail("a moved row (the floor does not follow them)");
                const std::size_t start = entry & 0x1FFF;
                const std::size_t end = r == 0 ? kPage : (u16(p + 14 + 2 * (r - 1)) & 0x1FFF);
                if (start >= end || end > kPage) fail("bad row offsets");
                const std::uint8_t* row = p + start;
                const std::size_t len = end - start;
                const unsigned rcols = u16(row);
                const std::size_t mask = len - (rcols + 7) / 8;
                const unsigned nvar = u16(row + mask - 2);
                for (std::size_t i = 0; i < cols.size(); ++i) {
                    if (i) out.put(',');
                    const Column& c = cols[i];
                    if (c.number >= rcols || !((row[mask + c.number / 8] >> (c.number % 8)) & 1)) continue;  // NULL
                    char digits[32];
                    if (c.type == 0x04) {
                        const auto v = std::int32_t(u32(row + 2 + c.fixed_offset));
                        out.put(digits, std::size_t(std::to_chars(digits, digits + sizeof digits, v).ptr - digits));
                    } else if (c.type == 0x07) {
                        double v;
                        std::memcpy(&v, row + 2 + c.fixed_offset, 8);
                        out.field(digits, std::size_t(real(digits, v) - digits));
                    } else if (c.var_index < nvar) {
                        const unsigned a = u16(row + mask - 4 - 2 * c.var_index);
                        const unsigned b = u16(row + mask - 6 - 2 * c.var_index);
                        if (a > b || b > len) fail("bad variable offsets");
                        text(out, row + a, b - a, scratch);
                    }
                }
                out.put('\n');
            }
        }
    }
    ::close(fd);
    return 0;
}
