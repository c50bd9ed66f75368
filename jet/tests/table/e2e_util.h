#pragma once
// Helpers of the end-to-end write tests: the patch's statements as a workload
// of statements and one-row cursors, a canonical text of the tables it
// changes, and the pager's fault hook.

#include <ctime>
#include <functional>

#include "common/crash_sweep.h"
#include "index/btree.h"
#include "write_util.h"

namespace e2e {

using namespace writetest;

inline const char kComment28[] =
    "Occurs as a normal member of the oral cavity flora. Occasionally isolated from endocarditis. "
    "Phenotypically very similar to H. paraphrophilus except H. aphrophilus does not require V-factor.";
inline const char kComment40[] =
    "Occurs as a normal member of the oral cavity flora. Occasionally isolated from endocarditis. "
    "Phenotypically very similar to H. aphrophilus except H. paraphrophilus requires V-factor.";
inline const char kReason[] = "Patch QK1004-QK Haemophilus V-Factor/Oxidase";

// A copy of src in a folder of this process's own, so runs of the tests by
// several builds at once do not share files. Removed when the process ends.
inline fs::path fresh_copy(const fs::path& src, const std::string& name) { return scratch(src, name); }

// f made again a writable copy of src, with no journal.
inline void recopy(const fs::path& src, const fs::path& f) { jet::testsupport::writable_copy(src, f); }

inline const std::vector<std::string> kTavoTables = {"QKINFO", "QKTMC", "updates", "QKBIOCODE", "QKNOTES"};

struct Day {
    int year, month, day;
};
inline Day today() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}
inline std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Single-row writes go either as UPDATE statements or, as the program does,
// through a one-row updatable cursor.
enum class Via { Sql, Cursor };

// The patch on an open database; after_each runs after every statement that
// writes. Returns whether the file had the older layout (the probe succeeded).
inline bool run_patch(jet::Database& db, Via via, const Day& d, const std::function<void()>& after_each = {}) {
    auto done = [&] {
        if (after_each) after_each();
    };
    auto write = [&](const std::string& table, const std::string& select_cols, const std::string& column, int id,
                     const std::string& value) {
        if (via == Via::Sql) {
            std::string quoted;
            for (char c : value) quoted += c == '\'' ? std::string("''") : std::string(1, c);
            const std::uint64_t n =
                db.execute("UPDATE " + table + " SET [" + column + "] = '" + quoted + "' WHERE ID = " + std::to_string(id));
            if (n != 1) throw std::runtime_error("UPDATE of " + column + " changed " + std::to_string(n) + " rows");
        } else {
            auto c = db.query("Select " + select_cols + " from " + table + " where ID = " + std::to_string(id));
            const auto i = c->column_index(column);
            if (!i) throw std::runtime_error("no column " + column + " in the cursor");
            c->set_value(*i, jet::Value::text(value));
            c->update();
        }
        done();
    };
    write("QKINFO", "ID,[Oxidase]", "Oxidase", 28, "*");
    write("QKINFO", "ID,Comment", "comment", 28, kComment28);
    write("QKINFO", "ID,[Oxidase]", "Oxidase", 40, "*");
    write("QKINFO", "ID,Comment", "comment", 40, kComment40);

    bool older = true;
    try {
        auto probe = db.query("select [v-factor] from QKINFO where ID=28");
    } catch (const jet::Error& e) {
        if (e.number() != jet::errc::TooFewParameters && e.number() != jet::errc::ItemNotFound) throw;
        older = false;
    }
    if (older) {
        db.execute("alter table QKINFO add [V-Factor Required] varchar(2)");
        done();
        db.execute("Update QKINFO set [V-Factor Required]=[V-Factor]");
        done();
        db.execute("alter table QKINFO drop column [v-factor]");
        done();
    }
    write("QKINFO", "ID,[v-factor required]", "v-factor required", 28, "0");
    write("QKINFO", "ID, [v-factor required] ", "v-factor required", 40, "95");
    write("QKTMC", "ID,[TestName]", "TestName", 12, "V-Factor Required");

    if (via == Via::Sql) {
        db.execute("INSERT INTO updates ([Date], Minor, Build, Reason) VALUES (#" + two(d.month) + "/" + two(d.day) +
                   "/" + std::to_string(d.year) + "#, 0, 75, '" + kReason + "')");
    } else {
        auto c = db.query("Select * from updates");
        if (!c->bof() || !c->eof()) c->move_last();
        c->add_new();
        c->set_value(*c->column_index("Date"), jet::Value::datetime(jet::make_datetime(d.year, d.month, d.day)));
        c->set_value(*c->column_index("Minor"), jet::Value::integer(std::int16_t{0}));
        c->set_value(*c->column_index("Build"), jet::Value::integer(std::int16_t{75}));
        c->set_value(*c->column_index("Reason"), jet::Value::text(kReason));
        c->update();
    }
    done();
    return older;
}

// Every row of a table as text, one line a row, sorted.
inline std::string table_text(jet::Database& db, const std::string& table) {
    auto c = db.query("SELECT * FROM [" + table + "]");
    std::vector<std::string> lines;
    for (; !c->eof(); c->move_next()) {
        std::string line;
        for (std::size_t i = 0; i < c->columns().size(); ++i) {
            const jet::Value& v = c->value(i);
            line += c->columns()[i].name + "=" + (v.is_null() ? std::string("<null>") : jet::to_display_text(v)) + "\x1f";
        }
        lines.push_back(std::move(line));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// What the patch changes: QKINFO's columns and the rows of its three tables.
inline std::string patch_state(jet::Database& db) {
    std::string out = "QKINFO:";
    for (const jet::ColumnInfo& c : db.table_info("QKINFO").columns)
        out += " " + c.name + "/" + std::to_string(int(c.type)) + "/" + std::to_string(c.max_chars);
    out += "\n";
    for (const char* t : {"QKINFO", "QKTMC", "updates"}) out += std::string("[") + t + "]\n" + table_text(db, t);
    return out;
}

inline jet::OpenOptions writable_with(jet::FaultPlan plan) {
    jet::OpenOptions o;
    o.writable = true;
    o.fault = plan;
    return o;
}

// Pages of each real index of a table.
inline std::vector<std::size_t> index_page_counts(const fs::path& f, const std::string& table) {
    Opened o = open_internal(f);
    auto t = o.table(table);
    std::vector<std::size_t> out;
    for (const jet::RealIndexDef& real : t->def().real_indexes) {
        jet::IndexTree tree(*o.pager, real, t->format(), t->tdef_page());
        std::vector<std::uint32_t> seen;
        tree.check_structure(&seen);
        out.push_back(seen.size());
    }
    return out;
}

inline fs::path journal_of(const fs::path& f) { return fs::path(f.string() + "-journal"); }

}  // namespace e2e
