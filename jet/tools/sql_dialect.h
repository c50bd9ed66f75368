#pragma once
// Table definitions and rows as SQL for another database: Access's own DDL,
// SQLite or PostgreSQL (types mapped, names quoted each one's way).

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "jet/cursor.h"
#include "jet/database.h"
#include "output.h"

namespace jetsql {

enum class Dialect { Access, Sqlite, Postgres };

// "access", "sqlite", "postgres" (or "postgresql"); nullopt for any other.
std::optional<Dialect> dialect_named(std::string_view name);

// CREATE TABLE and CREATE INDEX statements, one schema at a time: index names
// must be unique across a whole SQLite or PostgreSQL schema, and tables share
// that name space.
class SchemaWriter {
public:
    SchemaWriter(Dialect d, const std::vector<std::string>& table_names);
    void write(const jet::TableInfo& t, Out& out);

private:
    std::string index_name(const std::string& table, const std::string& index);
    Dialect dialect_;
    std::set<std::string> taken_;  // folded names of tables and indexes
};

// Every row of the cursor as INSERT INTO table, in one transaction.
void write_inserts(jet::Cursor& c, const jet::TableInfo& t, Dialect d, Out& out);

// ASCII letters in lower case, the rest as it is.
std::string ascii_lower(std::string s);

}  // namespace jetsql
