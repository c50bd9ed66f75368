#include "exec/database_impl.h"

#include <filesystem>
#include <system_error>

#include "exec/alter.h"
#include "exec/check.h"
#include "exec/cursor_impl.h"
#include "exec/dml.h"
#include "file/os_file.h"
#include "sql/parser.h"

namespace jet {

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Database::~Database() {
    try {
        close();
    } catch (...) {
        // Closing in a destructor must not throw; a rollback already happened.
    }
}

std::unique_ptr<Database> Database::open(const std::filesystem::path& file, const OpenOptions& options) {
    // A name that is there but is no file keeps the not-found number (callers
    // sort on it) and says what it is instead.
#ifdef _WIN32
    // The runtime's own test fails past MAX_PATH; the file layer's sees any name
    // (a link counts as what it leads to: the open follows it).
    const EntryKind kind = entry_kind(file);
    if (kind == EntryKind::Missing)
        throw Error(errc::FileNotFound, "Could not find the database file '" + display(file) + "'.");
    if (kind == EntryKind::Directory || kind == EntryKind::Special) {
        using T = std::filesystem::file_type;
        throw Error(errc::FileNotFound, "'" + display(file) + "' is " +
                                            kind_in_words(kind == EntryKind::Directory ? T::directory : T::character) +
                                            ", not a database file.");
    }
#else
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (!std::filesystem::is_regular_file(status)) {
        if (ec || !std::filesystem::exists(status))
            throw Error(errc::FileNotFound, "Could not find the database file '" + display(file) + "'.");
        throw Error(errc::FileNotFound,
                    "'" + display(file) + "' is " + kind_in_words(status.type()) + ", not a database file.");
    }
#endif

    auto ctx = std::make_shared<DbContext>();
    ctx->path = file;
    ctx->options = options;
    Pager::Options po;
    po.writable = options.writable;
    po.cache_pages = options.cache_pages;
    po.busy_wait = std::chrono::milliseconds(options.busy_timeout_ms);
    po.fault = options.fault;
    ctx->pager = std::make_unique<Pager>(file, po);
    const HeaderInfo& h = ctx->pager->header();
    // The password protects nothing in the pages; we still honour it as Access does.
    if (!h.password.empty() && (!options.password || *options.password != h.password))
        throw Error(errc::WrongPassword,
                    options.password ? "Not a valid password." : "The database has a password; none was given.");
    ctx->format = h.format;
    ctx->code_page = h.code_page;
    ctx->msysobjects = std::make_shared<Table>(*ctx->pager, kCatalogTdefPage, "MSysObjects", ctx->format,
                                               ctx->code_page);
    ctx->catalog = Catalog::load(*ctx->pager, *ctx->msysobjects);

    auto impl = std::make_unique<Impl>();
    impl->ctx = std::move(ctx);
    return std::unique_ptr<Database>(new Database(std::move(impl)));
}

Format Database::format() const { return impl_->ctx->format; }
std::uint16_t Database::code_page() const { return impl_->ctx->code_page; }
bool Database::writable() const { return impl_->ctx->pages().writable(); }

std::vector<std::string> Database::table_names() const {
    impl_->ctx->pages();
    std::vector<std::string> out;
    // Linked tables and system tables are left out.
    for (const CatalogEntry& e : impl_->ctx->catalog.tables())
        if (e.local_table() && !e.system()) out.push_back(e.name);
    return out;
}

// Unlike table_names(), this also answers true for a local system table.
bool Database::has_table(std::string_view name) const {
    impl_->ctx->pages();
    const CatalogEntry* e = impl_->ctx->catalog.find(name);
    return e && e->local_table();
}

TableInfo Database::table_info(std::string_view name) const {
    DbContext& ctx = *impl_->ctx;
    std::shared_ptr<Table> t = ctx.table(name);
    const CatalogEntry* e = ctx.catalog.find(name);
    TableInfo info = t->info(e && e->system());
    // A blob that cannot be read leaves every column optional, as writes treat it.
    const ColumnRules& rules = ctx.column_rules(*t);
    // Both lengths are tested because the rules may cover fewer columns: with 5 columns and no
    // rules the loop ends at once, and required stays as info() gave it.
    for (std::size_t i = 0; i < info.columns.size() && i < rules.columns.size(); ++i)
        info.columns[i].required = rules.columns[i].required;
    return info;
}

// An empty result is no error: the cursor comes back at eof. It holds its own share of the
// context, so that outlives this Database, though closing still takes the pager away from both.
std::unique_ptr<Cursor> Database::query(std::string_view select_sql) {
    sql::Statement st = sql::parse_statement(select_sql);
    // Points into st, which is why the statement is moved out through it and st must live until
    // the plan is made.
    auto* sel = std::get_if<sql::SelectStmt>(&st);
    if (!sel) throw Error(errc::InvalidArgument, "Only a SELECT statement returns rows; this one changes the file.");
    auto impl = std::make_unique<Cursor::Impl>(impl_->ctx, plan_select(*impl_->ctx, std::move(*sel)));
    auto cursor = std::make_unique<Cursor>(std::move(impl));
    cursor->move_first();
    return cursor;
}

// Builds the SELECT * directly instead of as SQL text, so a name with spaces or a reserved word
// needs no quoting.
std::unique_ptr<Cursor> Database::open_table(std::string_view name) {
    sql::SelectStmt sel;
    sel.star = true;
    sel.table = std::string(name);
    auto impl = std::make_unique<Cursor::Impl>(impl_->ctx, plan_select(*impl_->ctx, std::move(sel)));
    auto cursor = std::make_unique<Cursor>(std::move(impl));
    cursor->move_first();
    return cursor;
}

std::uint64_t Database::execute(std::string_view sql_text) {
    // Single-row INSERTs of literals, the bulk of a loading script, skip the tree.
    thread_local sql::PlainInsert plain;
    if (sql::parse_plain_insert(sql_text, plain)) {
        DbContext& ctx = *impl_->ctx;
        ctx.pages();
        return execute_plain_insert(ctx, plain);
    }
    sql::Statement st = sql::parse_statement(sql_text);
    if (std::holds_alternative<sql::SelectStmt>(st))
        throw Error(errc::InvalidArgument, "A SELECT statement changes nothing; it is run as a query, for its rows.");
    DbContext& ctx = *impl_->ctx;
    // Comes after parsing, so a syntax error is reported first even when the database is closed.
    ctx.pages();
    if (auto* u = std::get_if<sql::UpdateStmt>(&st)) return execute_update(ctx, *u);
    if (auto* i = std::get_if<sql::InsertStmt>(&st)) return execute_insert(ctx, *i);
    if (auto* d = std::get_if<sql::DeleteStmt>(&st)) return execute_delete(ctx, *d);
    // ALTER TABLE: exec/alter.cpp.
    if (auto* a = std::get_if<sql::AlterAddStmt>(&st)) return execute_alter_add(ctx, *a);
    if (auto* a = std::get_if<sql::AlterDropStmt>(&st)) return execute_alter_drop(ctx, *a);
    throw Error(errc::NotSupported, "This statement cannot be run.");
}

void Database::begin() { impl_->ctx->pages().begin(); }

void Database::commit() {
    Pager& p = impl_->ctx->pages();
    if (!p.in_transaction()) throw Error(errc::NoTransaction, "There is no transaction to commit.");
    p.commit();
}

void Database::rollback() {
    Pager& p = impl_->ctx->pages();
    if (!p.in_transaction()) throw Error(errc::NoTransaction, "There is no transaction to roll back.");
    p.rollback();
    // Must follow the pager's rollback, so that definitions loaded from now on come from the
    // restored pages.
    impl_->ctx->tables.clear();  // cached definitions may hold rolled-back changes
    impl_->ctx->release_held();
}

// Looks at the pager directly instead of calling pages(), so a closed database answers false
// rather than failing.
bool Database::in_transaction() const { return impl_->ctx->pager && impl_->ctx->pager->in_transaction(); }

// The integrity check lives in exec/check*.cpp.
std::vector<std::string> Database::check() {
    std::vector<std::string> problems = check_database(*impl_->ctx);
    impl_->ctx->file_problems = problems;       // what check_table() reports from
    rely_on_file_check(*impl_->ctx, problems);  // and what the writes of this open rely on
    impl_->ctx->release_held();                 // they were checked against the old result
    return problems;
}

std::vector<std::string> Database::check_table(std::string_view name) {
    impl_->ctx->pages();
    // Without jet:: the name would find this member function, not the free one.
    return jet::check_table(*impl_->ctx, name);
}

IoStats Database::io_stats() const { return impl_->ctx->pages().stats(); }

// May be called again: with the pager gone it returns at once, which is also how the destructor
// gets past a database already closed.
void Database::close() {
    if (!impl_ || !impl_->ctx || !impl_->ctx->pager) return;
    // Taken out before anything else, so the context counts as closed even if p->close() throws,
    // and the pager is still freed when p goes out of scope.
    std::unique_ptr<Pager> p = std::move(impl_->ctx->pager);
    impl_->ctx->tables.clear();
    impl_->ctx->release_held();
    p->close();
}

}  // namespace jet
