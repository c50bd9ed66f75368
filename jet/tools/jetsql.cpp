// jetsql: the engine's shell for support staff, tests and anyone moving data
// out of a Jet file.
//
//   jetsql FILE tables
//   jetsql FILE schema [TABLE] [--backend access|sqlite|postgres]
//   jetsql FILE export TABLE [--format csv|json | --insert sqlite|postgres] [CSV options]
//   jetsql FILE query "SELECT ..." [--format csv|json] [CSV options]
//   jetsql FILE exec "STATEMENTS" | --file SCRIPT
//   jetsql FILE check
//
// A password comes from --password-file PATH or JETSQL_PASSWORD, never from
// the command line, and is never printed.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "jet/database.h"
#include "jet/error.h"
#include "output.h"
#include "sql_dialect.h"

#ifndef JETSQL_VERSION
#define JETSQL_VERSION "unknown"
#endif

namespace {

using jetsql::Out;

constexpr const char* kUsage =
    "usage: jetsql FILE COMMAND [ARGS] [OPTIONS]\n"
    "commands:\n"
    "  tables                    list the user tables, one a line\n"
    "  schema [TABLE]            table definitions and indexes as SQL\n"
    "      --backend access|sqlite|postgres   whose SQL (access by default)\n"
    "  export TABLE              write every row of a table (CSV by default)\n"
    "      --format csv|json     the output's form\n"
    "      -I, --insert sqlite|postgres       INSERT statements for that database\n"
    "  query \"SELECT ...\"        run a SELECT and write its rows (CSV by default)\n"
    "      --format csv|json\n"
    "  exec \"STATEMENTS\"         run UPDATE, INSERT, DELETE, ALTER TABLE, separated by ';'\n"
    "  exec --file SCRIPT        the same from a file ('-': standard input); each statement\n"
    "                            is its own transaction unless BEGIN [TRANSACTION] ...\n"
    "                            COMMIT [TRANSACTION] (or ROLLBACK) groups them; stops at\n"
    "                            the first failure, naming its line\n"
    "  check                     check the file's integrity\n"
    "CSV options (export, query):\n"
    "  -d, --delimiter TEXT      between fields (default ',')\n"
    "  -H, --no-header           no line of column names\n"
    "      --null TEXT           written for NULL (default nothing)\n"
    "  -Q, --no-quote            never quote a field\n"
    "Other options:\n"
    "      --password-file PATH  the database password ('-': standard input); or set\n"
    "                            JETSQL_PASSWORD\n"
    "      --version             the version\n"
    "  -h, --help                this text\n"
    "An option's value follows it (--null NULL) or an '=' (--null=NULL).\n";

struct UsageError {
    std::string message;
    bool show_usage = true;  // false: the command line was well formed
};

// Bounds on what is read whole into memory. A password is one short line; a
// script is held with its statements while it runs. Either way /dev/zero or a
// runaway generator must end in a message, not in the memory running out.
constexpr std::size_t kPasswordFileMax = std::size_t(4) << 10;
constexpr std::size_t kScriptMax = std::size_t(64) << 20;

char hex_digit(unsigned v) { return "0123456789abcdef"[v & 0xF]; }

// Text of a value as exported; nullopt for NULL. number is set for values JSON
// writes unquoted.
std::optional<std::string> value_text(const jet::Value& v, bool& number) {
    number = false;
    return std::visit(
        [&](const auto& x) -> std::optional<std::string> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, bool>) {
                number = true;
                return std::string(x ? "true" : "false");
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                number = true;
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, float>) {
                number = std::isfinite(x);
                return jet::format_single(x);
            } else if constexpr (std::is_same_v<T, double>) {
                number = std::isfinite(x);
                return jet::format_double(x);
            } else if constexpr (std::is_same_v<T, jet::Currency>) {
                return jet::format_currency(x);
            } else if constexpr (std::is_same_v<T, jet::DateTime>) {
                return jet::format_datetime(x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x;
            } else if constexpr (std::is_same_v<T, jet::Bytes>) {
                return jet::to_hex(x);
            } else if constexpr (std::is_same_v<T, jet::Guid>) {
                return jetsql::ascii_lower(jet::format_guid(x));
            } else if constexpr (std::is_same_v<T, jet::Decimal>) {
                return jet::format_decimal(x);
            } else {
                static_assert(std::is_same_v<T, jet::RawBytes>);
                return jet::to_hex(x.bytes);
            }
        },
        v.storage());
}

// The same for a field view: the kinds value_text knows, read from the view.
std::optional<std::string> field_text(const jet::FieldView& f, bool& number) {
    using K = jet::FieldView::Kind;
    switch (f.kind) {
        case K::Null: number = false; return std::nullopt;
        case K::Boolean: return value_text(jet::Value::boolean(f.boolean), number);
        case K::Integer: return value_text(jet::Value::integer(f.integer), number);
        case K::Single: return value_text(jet::Value::single(f.single), number);
        case K::Double: return value_text(jet::Value::real(f.real), number);
        case K::Text: number = false; return std::string(f.text);
        case K::Other: break;
    }
    return value_text(*f.value, number);
}

// How CSV is written: the usual form unless options change it.
struct CsvStyle {
    std::string delimiter = ",";
    bool header = true;
    bool quote = true;      // quote fields that need it; false: never
    std::string null_text;  // written for NULL
};

// Where a CSV field needs quotes: the delimiter's first byte, '"', CR, LF.
struct CsvQuoting {
    bool special[256] = {};
    bool numbers_plain = true;  // no finite number's text needs quotes
    explicit CsvQuoting(const CsvStyle& style) {
        special[static_cast<unsigned char>(style.delimiter[0])] = true;
        special[static_cast<unsigned char>('"')] = special[static_cast<unsigned char>('\r')] =
            special[static_cast<unsigned char>('\n')] = true;
        for (char c : std::string_view("0123456789-+.E")) numbers_plain &= !special[static_cast<unsigned char>(c)];
    }
};

void csv_quoted(jetsql::RowSink& out, std::string_view s) {
    out.put('"');
    for (char c : s) {
        if (c == '"') out.put('"');
        out.put(c);
    }
    out.put('"');
}

// The row writer's form: the scan for quoting rides on the copy.
void csv_field(jetsql::RowSink& out, std::string_view s, const CsvStyle& style, const CsvQuoting& q) {
    if (!style.quote) return out.put(s);
    if (out.put_unless(s, q.special)) return;
    if (style.delimiter.size() > 1 && s.find('"') == std::string_view::npos && s.find('\r') == std::string_view::npos &&
        s.find('\n') == std::string_view::npos && s.find(style.delimiter) == std::string_view::npos)
        return out.put(s);  // its first byte alone is no reason to quote
    csv_quoted(out, s);
}

// Appends through a std::string (JSON keys, rendered once).
struct StringSink {
    std::string& s;
    void put(char c) { s += c; }
    void put(std::string_view v) { s += v; }
};

// The bytes a JSON string cannot hold as they are: controls, '"', '\\'.
struct JsonEscapes {
    bool special[256] = {};
    JsonEscapes() {
        for (int c = 0; c < 0x20; ++c) special[c] = true;
        special[static_cast<unsigned char>('"')] = special[static_cast<unsigned char>('\\')] = true;
    }
};
const JsonEscapes kJsonEscapes;

template <class Sink>
void json_string(Sink& out, std::string_view s) {
    out.put('"');
    if constexpr (std::is_same_v<Sink, jetsql::RowSink>) {
        if (out.put_unless(s, kJsonEscapes.special)) return out.put('"');  // the usual text: one pass
    }
    std::size_t run = 0;  // characters written as they are, put in one piece
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.put(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out.put("\\\""); break;
            case '\\': out.put("\\\\"); break;
            case '\n': out.put("\\n"); break;
            case '\r': out.put("\\r"); break;
            case '\t': out.put("\\t"); break;
            case '\b': out.put("\\b"); break;
            case '\f': out.put("\\f"); break;
            default: {
                const char u[6] = {'\\', 'u', '0', '0', hex_digit(c >> 4), hex_digit(c)};
                out.put(std::string_view(u, 6));
            }
        }
    }
    out.put(s.substr(run));
    out.put('"');
}

// Decimal digits two at a time, the length found first (to_chars's way,
// without its general-purpose set-up: this runs for most fields of an export).
void put_integer(jetsql::RowSink& out, std::int64_t n) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = out.room();
    std::uint64_t u = static_cast<std::uint64_t>(n);
    if (n < 0) {
        *p++ = '-';
        u = 0 - u;
    }
    unsigned len = 1;
    for (std::uint64_t t = u; t >= 10; t /= 10) ++len;
    char* end = p + len;
    char* q = end;
    while (u >= 100) {
        const auto i = static_cast<unsigned>(u % 100) * 2;
        u /= 100;
        *--q = kPairs[i + 1];
        *--q = kPairs[i];
    }
    if (u >= 10) {
        const auto i = static_cast<unsigned>(u) * 2;
        *--q = kPairs[i + 1];
        *--q = kPairs[i];
    } else {
        *--q = static_cast<char>('0' + u);
    }
    out.done(end);
}

void write_csv(jet::Cursor& c, const CsvStyle& style, Out& out) {
    const auto& cols = c.columns();
    const CsvQuoting q(style);
    jetsql::RowSink sink(out);
    if (style.header) {
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (i) sink.put(style.delimiter);
            csv_field(sink, cols[i].name, style, q);
        }
        sink.put('\n');
    }
    const std::string_view delimiter = style.delimiter;
    const bool one_char = delimiter.size() == 1;
    for (; !c.eof(); c.move_next()) {
        const std::vector<jet::FieldView>& row = c.fields();
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) {
                if (one_char) sink.put(delimiter[0]);
                else sink.put(delimiter);
            }
            // The common kinds straight from the page: no Value, no copy.
            const jet::FieldView& f = row[i];
            switch (f.kind) {
                case jet::FieldView::Kind::Null: sink.put(style.null_text); continue;
                case jet::FieldView::Kind::Text: csv_field(sink, f.text, style, q); continue;
                case jet::FieldView::Kind::Integer: put_integer(sink, f.integer); continue;
                case jet::FieldView::Kind::Double: {
                    if (q.numbers_plain && std::isfinite(f.real)) {
                        char* p = sink.room();
                        sink.done(jet::format_double(f.real, p));
                        continue;
                    }
                    char digits[jet::kFloatTextMax];
                    csv_field(sink, std::string_view(digits, jet::format_double(f.real, digits)), style, q);
                    continue;
                }
                default: break;
            }
            bool number = false;
            if (auto t = field_text(f, number)) csv_field(sink, *t, style, q);
            else sink.put(style.null_text);
        }
        sink.put('\n');
    }
    sink.finish();
}

void write_json(jet::Cursor& c, Out& out) {
    const auto& cols = c.columns();
    // Each row's keys, with what stands between them, rendered once.
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        std::string k = i ? ", " : "";
        StringSink ks{k};
        json_string(ks, cols[i].name);
        keys.push_back(std::move(k) + ": ");
    }
    out.buf += '[';
    jetsql::RowSink sink(out);
    bool first = true;
    for (; !c.eof(); c.move_next()) {
        sink.put(first ? "\n{" : ",\n{");
        first = false;
        const std::vector<jet::FieldView>& row = c.fields();
        for (std::size_t i = 0; i < row.size(); ++i) {
            sink.put(keys[i]);
            const jet::FieldView& f = row[i];
            switch (f.kind) {
                case jet::FieldView::Kind::Null: sink.put("null"); continue;
                case jet::FieldView::Kind::Text: json_string(sink, f.text); continue;
                case jet::FieldView::Kind::Integer: put_integer(sink, f.integer); continue;
                case jet::FieldView::Kind::Double:
                    if (std::isfinite(f.real)) {
                        char* p = sink.room();
                        sink.done(jet::format_double(f.real, p));
                        continue;
                    }
                    break;
                default: break;
            }
            bool number = false;
            auto t = field_text(f, number);
            if (!t) sink.put("null");
            else if (number) sink.put(*t);
            else json_string(sink, *t);
        }
        sink.put('}');
    }
    sink.put(first ? "]\n" : "\n]\n");
    sink.finish();
}

// ---- the command line --------------------------------------------------------------

struct OptionDef {
    const char* name;
    char short_name;
    bool takes_value;
    const char* applies_to;  // commands, space-separated; nullptr: every one
};

constexpr OptionDef kOptions[] = {
    {"password-file", 0, true, nullptr},
    {"format", 0, true, "export query"},
    {"backend", 0, true, "schema"},
    {"insert", 'I', true, "export"},
    {"delimiter", 'd', true, "export query"},
    {"no-header", 'H', false, "export query"},
    {"null", 0, true, "export query"},
    {"no-quote", 'Q', false, "export query"},
    {"file", 0, true, "exec"},
    {"help", 'h', false, nullptr},
    {"version", 0, false, nullptr},
};

const OptionDef* find_option(std::string_view name, char short_name) {
    for (const OptionDef& o : kOptions)
        if (short_name ? o.short_name == short_name : name == o.name) return &o;
    return nullptr;
}

struct CommandLine {
    std::vector<std::string> args;               // FILE COMMAND ARGS...
    std::map<std::string, std::string> options;  // long name -> value ("" for a flag)
    bool has(const char* name) const { return options.count(name) != 0; }
    std::optional<std::string> get(const char* name) const {
        auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

// --name value, --name=value, -x value, -xvalue, -HQ; "--" ends the options
// and a lone "-" is an argument (standard input).
CommandLine parse_command_line(int argc, char** argv) {
    CommandLine cl;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options_done || a == "-" || a.size() < 2 || a[0] != '-') {
            cl.args.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        auto take_value = [&](const OptionDef& o, std::optional<std::string> inline_value, const std::string& shown) {
            if (!o.takes_value) {
                if (inline_value) throw UsageError{shown + " takes no value"};
                cl.options[o.name] = "";
                return;
            }
            if (!inline_value) {
                if (i + 1 >= argc) throw UsageError{shown + " needs a value"};
                inline_value = argv[++i];
            }
            cl.options[o.name] = *inline_value;
        };
        if (a[1] == '-') {
            const std::size_t eq = a.find('=');
            const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (name == "password")
                throw UsageError{"passwords are not taken on the command line; use --password-file or JETSQL_PASSWORD"};
            const OptionDef* o = find_option(name, 0);
            if (!o) throw UsageError{"unknown option '--" + name + "'"};
            take_value(*o, eq == std::string::npos ? std::nullopt : std::optional<std::string>(a.substr(eq + 1)),
                       "--" + name);
            continue;
        }
        for (std::size_t k = 1; k < a.size(); ++k) {
            const OptionDef* o = find_option({}, a[k]);
            if (!o) throw UsageError{std::string("unknown option '-") + a[k] + "'"};
            if (o->takes_value && k + 1 < a.size()) {
                take_value(*o, a.substr(k + 1), std::string("-") + a[k]);
                break;
            }
            take_value(*o, std::nullopt, std::string("-") + a[k]);
        }
    }
    return cl;
}

std::string size_text(std::size_t n) {
    return n >= (std::size_t(1) << 20) ? std::to_string(n >> 20) + " MiB" : std::to_string(n >> 10) + " KiB";
}

// A text file's whole content, at most max bytes; "-" reads standard input
// (once). A UTF-8 byte-order mark at the start (Windows editors write one) is
// dropped. A NUL byte means it is not text: refused at once, which also ends
// a read of /dev/zero long before the bound.
std::string read_input(const std::string& path, const char* what, std::size_t max, bool& stdin_taken) {
    const bool from_stdin = path == "-";
    const std::string named = std::string("the ") + what + (from_stdin ? " on standard input" : " '" + path + "'");
    if (from_stdin) {
        if (stdin_taken) throw UsageError{std::string("standard input is already read; the ") + what + " needs a file"};
        stdin_taken = true;
    }
    // Through stdio: <iostream>'s start-up (its streams and locale) would
    // cost every run, exports included.
    std::FILE* f = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) throw UsageError{"cannot read " + named + ": " + std::strerror(errno), false};
    struct Closer {
        std::FILE* f;
        ~Closer() {
            if (f != stdin) std::fclose(f);
        }
    } closer{f};
    std::string text;
    char block[1 << 14];
    errno = 0;
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
        if (text.empty() && n >= 2 &&
            ((block[0] == '\xFF' && block[1] == '\xFE') || (block[0] == '\xFE' && block[1] == '\xFF')))
            throw UsageError{named + " is UTF-16 text; save it as UTF-8", false};
        if (const void* nul = std::memchr(block, 0, n))
            throw UsageError{named + " is not text: it holds a NUL byte (at byte " +
                                 std::to_string(text.size() + std::size_t(static_cast<const char*>(nul) - block)) + ")",
                             false};
        if (n > max - text.size())
            throw UsageError{named + " is larger than " + size_text(max) + ", the most jetsql reads for a " + what,
                             false};
        text.append(block, n);
    }
    if (std::ferror(f)) throw UsageError{"cannot read " + named + ": " + std::strerror(errno ? errno : EIO), false};
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return text;
}

std::optional<std::string> read_password(const std::optional<std::string>& file, bool& stdin_taken) {
    if (file) {
        std::string p = read_input(*file, "password file", kPasswordFileMax, stdin_taken);
        while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
        return p;
    }
    if (const char* env = std::getenv("JETSQL_PASSWORD")) return std::string(env);
    return std::nullopt;
}

std::string rows_changed(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " row changed\n" : " rows changed\n");
}

// The first word of a statement, in capitals ("--" comments and '(' skipped).
std::string first_word(std::string_view sql) {
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n') ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == '(') {
            ++i;
        } else {
            break;
        }
    }
    std::string w;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        w += char(std::toupper(static_cast<unsigned char>(sql[i++])));
    return w;
}

// Statements run in order; outside BEGIN ... COMMIT each is its own
// transaction. The first failure stops the run, naming its line when the
// script has lines; a transaction left open is rolled back.
int exec_script(jet::Database& db, const std::string& text, bool name_lines, Out& out) {
    std::vector<jet::ScriptStep> steps;
    int begun_at = 0;
    auto report = [&](const jet::ScriptStep& s) {
        steps.push_back(s);
        std::string what;
        switch (s.kind) {
            case jet::ScriptStep::Kind::Change: what = rows_changed(s.rows); break;
            case jet::ScriptStep::Kind::Begin:
                what = "transaction begun\n";
                begun_at = s.line;
                break;
            case jet::ScriptStep::Kind::Commit:
                what = "transaction committed\n";
                begun_at = 0;
                break;
            case jet::ScriptStep::Kind::Rollback:
                what = "transaction rolled back\n";
                begun_at = 0;
                break;
        }
        out.buf += (name_lines ? "line " + std::to_string(s.line) + ": " : std::string()) + what;
    };
    auto abandon = [&](const std::string& why) {
        // The report so far goes out before the failure, in order; when it
        // cannot, that is told after the failure, which matters more.
        std::optional<jet::Error> unwritten;
        try {
            out.flush();
            jetsql::Stdout::flush();
        } catch (const jet::Error& e) {
            unwritten = e;
        }
        std::fprintf(stderr, "jetsql: %s\n", why.c_str());
        if (db.in_transaction()) {
            db.rollback();
            std::fprintf(stderr,
                         "jetsql: the transaction begun at line %d was rolled back; nothing of it was written\n",
                         begun_at);
        }
        if (unwritten) std::fprintf(stderr, "jetsql: %s (error %d)\n", unwritten->what(), int(unwritten->number()));
        return 1;
    };
    try {
        db.execute_script(text, report);
    } catch (const jet::ScriptError& e) {
        return abandon((name_lines ? "line " + std::to_string(e.line()) + ": " : std::string()) + e.what() +
                       " (error " + std::to_string(e.number()) + ")");
    }
    if (db.in_transaction())
        return abandon("line " + std::to_string(begun_at) + ": the script ends inside the transaction begun here");
    return 0;
}

// The options only some commands take, checked against the command given.
void check_options(const CommandLine& cl, const std::string& cmd) {
    for (const auto& [name, value] : cl.options) {
        const OptionDef* o = find_option(name, 0);
        if (!o->applies_to) continue;
        std::istringstream words(o->applies_to);
        bool ok = false;
        for (std::string w; words >> w;) ok |= w == cmd;
        if (!ok) {
            std::string list = o->applies_to;
            std::replace(list.begin(), list.end(), ' ', '/');
            throw UsageError{"--" + name + " applies to " + list + " only"};
        }
    }
    const auto format = cl.get("format");
    if (format && *format != "csv" && *format != "json") throw UsageError{"--format is csv or json"};
    const bool csv_options = cl.has("delimiter") || cl.has("no-header") || cl.has("null") || cl.has("no-quote");
    if (cl.has("insert")) {
        if (format) throw UsageError{"--insert writes SQL; it takes no --format"};
        if (csv_options) throw UsageError{"--delimiter, --no-header, --null and --no-quote apply to CSV only"};
        const auto d = jetsql::dialect_named(*cl.get("insert"));
        if (!d || *d == jetsql::Dialect::Access) throw UsageError{"--insert is sqlite or postgres"};
    }
    if (format == "json" && csv_options)
        throw UsageError{"--delimiter, --no-header, --null and --no-quote apply to CSV only"};
    if (cl.has("delimiter") && cl.get("delimiter")->empty())
        throw UsageError{"--delimiter needs at least one character"};
    if (cl.has("backend") && !jetsql::dialect_named(*cl.get("backend")))
        throw UsageError{"--backend is access, sqlite or postgres"};
}

int run(int argc, char** argv) {
    const CommandLine cl = parse_command_line(argc, argv);
    if (cl.has("help") || cl.has("version")) {
        const std::string_view text = cl.has("help") ? kUsage : "jetsql " JETSQL_VERSION "\n";
        jetsql::Stdout::write(text.data(), text.size());
        jetsql::Stdout::flush();
        return 0;
    }
    const std::vector<std::string>& args = cl.args;
    if (args.size() < 2) throw UsageError{"a file and a command are needed"};
    const std::string& file = args[0];
    const std::string& cmd = args[1];
    const std::size_t nargs = args.size() - 2;
    auto want_args = [&](std::size_t lo, std::size_t hi) {
        if (nargs < lo || nargs > hi) throw UsageError{"wrong number of arguments for '" + cmd + "'"};
    };
    if (cmd == "tables" || cmd == "check") want_args(0, 0);
    else if (cmd == "schema") want_args(0, 1);
    else if (cmd == "export" || cmd == "query") want_args(1, 1);
    else if (cmd == "exec") {
        want_args(cl.has("file") ? 0 : 1, cl.has("file") ? 0 : 1);
    } else throw UsageError{"unknown command '" + cmd + "'"};
    check_options(cl, cmd);
    if (file == "-")
        throw UsageError{"the database is read in place, so it cannot come from standard input; give its path", false};
    if (cmd == "query" && first_word(args[2]) != "SELECT")
        throw UsageError{"query runs SELECT statements; use exec for UPDATE, INSERT, DELETE and ALTER TABLE", false};
    if (cmd == "exec" && !cl.has("file") && first_word(args[2]) == "SELECT")
        throw UsageError{"exec changes the file; use query for a SELECT", false};

    bool stdin_taken = false;
    std::string script;
    if (cmd == "exec")
        script = cl.has("file") ? read_input(*cl.get("file"), "script", kScriptMax, stdin_taken) : args[2];

    jet::OpenOptions opts;
    opts.password = read_password(cl.get("password-file"), stdin_taken);
    opts.writable = cmd == "exec";
    auto db = jet::Database::open(file, opts);
    Out out;
    CsvStyle style;
    if (auto d = cl.get("delimiter")) style.delimiter = *d;
    if (auto n = cl.get("null")) style.null_text = *n;
    style.header = !cl.has("no-header");
    style.quote = !cl.has("no-quote");
    const bool json = cl.get("format") == "json";

    int rc = 0;
    if (cmd == "tables") {
        for (const auto& n : db->table_names()) out.buf += n + "\n";
    } else if (cmd == "schema") {
        const jetsql::Dialect dialect = jetsql::dialect_named(cl.get("backend").value_or("access")).value();
        std::vector<std::string> names = nargs ? std::vector<std::string>{args[2]} : db->table_names();
        std::vector<jet::TableInfo> infos;
        for (const std::string& n : names) infos.push_back(db->table_info(n));
        std::vector<std::string> real_names;
        for (const auto& t : infos) real_names.push_back(t.name);
        jetsql::SchemaWriter writer(dialect, real_names);
        for (std::size_t i = 0; i < infos.size(); ++i) {
            if (i) out.buf += "\n";
            writer.write(infos[i], out);
        }
    } else if (cmd == "export") {
        auto c = db->open_table(args[2]);
        if (auto insert = cl.get("insert"))
            jetsql::write_inserts(*c, db->table_info(args[2]), *jetsql::dialect_named(*insert), out);
        else if (json) write_json(*c, out);
        else write_csv(*c, style, out);
    } else if (cmd == "query") {
        auto c = db->query(args[2]);
        if (json) write_json(*c, out);
        else write_csv(*c, style, out);
    } else if (cmd == "exec") {
        rc = exec_script(*db, script, cl.has("file") || script.find('\n') != std::string::npos, out);
    } else if (cmd == "check") {
        auto problems = db->check();
        for (const auto& p : problems) out.buf += p + "\n";
        if (problems.empty()) out.buf += "ok\n";
        rc = problems.empty() ? 0 : 1;
    }
    try {
        out.flush();
        jetsql::Stdout::flush();
    } catch (const jet::Error& e) {
        if (cmd != "exec") throw;
        if (rc != 0) return rc;  // told with the script's failure
        // Only the report is lost: the statements ran and what they changed stays.
        throw jet::Error(e.number(), std::string(e.what()) + "; the script ran, its changes are in the file");
    }
    db->close();
    return rc;
}

}  // namespace

// A reader that goes away (jetsql ... | head) ends the shell by SIGPIPE, left
// at its default as for other Unix filters: no message, and the shell sees the
// signal in the status. Where SIGPIPE is ignored (inherited so, or Windows,
// which has none) the write fails with EPIPE and is reported as any other
// failed write: a message and status 1, so a cut output never looks whole.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "jetsql: %s\n%s", e.message.c_str(),
                     e.show_usage ? "Try 'jetsql --help' for more information.\n" : "");
        return 2;
    } catch (const jet::Error& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "jetsql: %s (error %d)\n", e.what(), int(e.number()));
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "jetsql: %s\n", e.what());
        return 1;
    }
}
