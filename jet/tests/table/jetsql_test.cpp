// The shell: listing, schema, CSV and JSON exports, queries, errors and
// passwords, driven as a user would drive it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <signal.h>
#include <sys/stat.h>

#include "support.h"

namespace {

using namespace tabletest;

// Runs the shell program through the system's command shell. args goes in unquoted so that callers
// can add redirections, which means they must quote paths and SQL themselves. env, such as
// "NAME=value", is put in front of the program and so holds for this one run only.
CommandResult jetsql(const std::string& args, const std::string& env = "") {
    return run_command(env + (env.empty() ? "" : " ") + shell_quote(JETSQL_PATH) + " " + args);
}

fs::path tavo_old() { return test_data_dir() / "tavo-old.mdb"; }
// Quotes a path for use inside a command string; without it a space in the scratch or data folder
// would split the argument.
std::string q(const fs::path& p) { return shell_quote(p.string()); }

TEST(Jetsql, TablesAndSchema) {
    auto r = jetsql(q(tavo_old()) + " tables");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "QKINFO\nQKTMC\nupdates\nQKBIOCODE\nQKNOTES\n");

    // The name is given in lower case and the output below shows it as the table spells it, so the
    // lookup ignores case.
    r = jetsql(q(tavo_old()) + " schema qkinfo");
    EXPECT_EQ(r.status, 0) << r.err;
    // Each piece is looked for on its own, so neither the order nor further columns matter. The
    // piece with "\n);" also shows that LastModified is the last column and has no comma after it.
    for (const char* line :
         {"CREATE TABLE [QKINFO] (", "    [Organism] TEXT(60) WITH COMPRESSION NOT NULL,",
          "    [Genus] TEXT(30) WITH COMPRESSION,", "    [Comment] MEMO WITH COMPRESSION,",
          "    [LastModified] DATETIME\n);", "CREATE UNIQUE INDEX [PrimaryKey] ON [QKINFO] ([ID]) WITH PRIMARY;",
          "CREATE INDEX [Genus] ON [QKINFO] ([Genus]);", "-- 70 rows"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    r = jetsql(q(tavo_old()) + " schema");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("CREATE TABLE [updates] (\n    [ID] COUNTER,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("CREATE TABLE [QKNOTES]"), std::string::npos);
}

// The CSV export reads back (RFC 4180) to exactly the sidecar's values; the
// comments hold commas, quotes and line breaks.
TEST(Jetsql, CsvExportRoundTrips) {
    // The expected values come from a JSON file beside the database, named after it with ".json"
    // added.
    jsonlite::Value doc = jsonlite::parse(read_file(tavo_old().string() + ".json"));
    for (const char* table : {"QKINFO", "QKNOTES", "updates"}) {
        auto r = jetsql(q(tavo_old()) + " export " + table);
        ASSERT_EQ(r.status, 0) << r.err;
        auto rows = parse_csv_text(r.out);
        const jsonlite::Value& t = doc["tables"][table];
        // One more than the sidecar's rows, for the header. The count is taken before the rows go
        // into a map, where a repeated ID would overwrite its predecessor unseen.
        ASSERT_EQ(rows.size(), t["rows"].items.size() + 1) << table;
        std::vector<std::string> header;
        for (const auto& c : t["columns"].items) header.push_back(c["name"].text);
        EXPECT_EQ(rows[0], header);
        // Rows are matched by their first field, the ID, so the export may list them in another
        // order than the sidecar.
        std::map<std::string, std::vector<std::string>> by_id;
        for (std::size_t i = 1; i < rows.size(); ++i) by_id[rows[i].at(0)] = rows[i];
        for (const auto& want : t["rows"].items) {
            // A missing ID makes operator[] insert an empty vector; the size check that follows
            // turns this into a failure before got[k] is read.
            const auto& got = by_id[want["ID"].text];
            ASSERT_EQ(got.size(), header.size()) << table << " ID " << want["ID"].text;
            for (std::size_t k = 0; k < header.size(); ++k) {
                const jsonlite::Value& v = want[header[k]];
                // NULL is exported as an empty field, so this comparison cannot tell it from empty
                // text.
                std::string expect = v.is_null() ? ""
                                                 : canonical_sidecar_text(v.text, t["columns"].items[k]["type"].text);
                EXPECT_EQ(got[k], expect) << table << " ID " << want["ID"].text << " " << header[k];
            }
        }
    }
    // The comparison above sees parsed values only; this looks at the raw output, where a text
    // with a comma must start with a quote.
    auto r = jetsql(q(tavo_old()) + " export QKINFO --format csv");
    EXPECT_NE(r.out.find("\"Colonies are small, grey and non-haemolytic"), std::string::npos);
}

// JSON: one array of objects, keys in table order, each type in its form.
TEST(Jetsql, JsonExportTypes) {
    fs::path f = corpus_dir() / "testV2000.mdb";
    JET_REQUIRE_CORPUS_FILE(f);
    auto r = jetsql(q(f) + " export Table1 --format json");
    ASSERT_EQ(r.status, 0) << r.err;
    jsonlite::Value doc = jsonlite::parse(r.out);
    ASSERT_EQ(doc.kind, jsonlite::Value::Kind::Array);
    ASSERT_EQ(doc.items.size(), 2u);
    // Points into doc.items, so it must not be used once doc is assigned a new document further
    // down.
    const jsonlite::Value* row = nullptr;
    for (const auto& x : doc.items)
        if (x["A"].text == "abcdefg") row = &x;
    ASSERT_NE(row, nullptr) << r.out;
    std::vector<std::string> keys;
    // The parser keeps members in the order they were written, which lets the key order be
    // compared as well.
    for (const auto& [k, v] : row->members) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I"}));
    using K = jsonlite::Value::Kind;
    // One expected member: its JSON kind and its raw text. Numbers are compared as text, so
    // 444.555 must come out digit for digit. F is a JSON number while H, 3.5, is a string. A Bool
    // has no text to compare; its value is checked after the loop.
    struct Want {
        const char* key;
        K kind;
        const char* text;
    };
    for (const Want& w :
         {Want{"B", K::String, "hijklmnop"}, Want{"C", K::Number, "2"}, Want{"E", K::Number, "333333333"},
          Want{"F", K::Number, "444.555"}, Want{"G", K::String, "1974-09-21T00:00:00"}, Want{"H", K::String, "3.5"},
          Want{"I", K::Bool, ""}}) {
        EXPECT_EQ((*row)[w.key].kind, w.kind) << w.key;
        if (w.kind != K::Bool) {
            EXPECT_EQ((*row)[w.key].text, w.text) << w.key;
        }
    }
    EXPECT_TRUE((*row)["I"].boolean);

    // Nulls, escapes and binary/OLE hex.
    fs::path g = corpus_dir() / "test2V2000.mdb";
    r = jetsql(q(g) + " export MSP_PROJECTS --format json");
    ASSERT_EQ(r.status, 0) << r.err;
    doc = jsonlite::parse(r.out);
    ASSERT_EQ(doc.items.size(), 1u);
    bool saw_null = false;
    // Collects over all members, so one null anywhere in the row is enough.
    for (const auto& [k, v] : doc.items[0].members) saw_null |= v.is_null();
    EXPECT_TRUE(saw_null);
    // rfind(prefix, 0) can match at position 0 only, so comparing with 0 means "starts with".
    // Binary data is written as lower-case hex, two digits a byte, with no prefix.
    EXPECT_EQ(doc.items[0]["RESERVED_BINARY_DATA"].text.rfind("151c2d00020000000900100014001d00ffffffff", 0), 0u);
    EXPECT_NE(doc.items[0]["PROJ_PROP_AUTHOR"].text.find("lkjaskldfj"), std::string::npos);

    fs::path n = corpus_dir() / "fixedNumericTestV2000.mdb";
    r = jetsql(q(n) + " export test --format json");
    ASSERT_EQ(r.status, 0) << r.err;
    doc = jsonlite::parse(r.out);
    ASSERT_EQ(doc.items.size(), 1u);
    EXPECT_EQ(doc.items[0]["col6"].kind, K::String);
    // The text is normalized first, so the check is on the value and not on how its digits are
    // laid out.
    EXPECT_EQ(normalize_decimal(doc.items[0]["col6"].text), "-1");

    r = jetsql(q(test_data_dir() / "tavo-updates-empty.mdb") + " export updates --format json");
    // A table without rows still gives a complete JSON document.
    EXPECT_EQ(r.out, "[]\n");
}

TEST(Jetsql, QueryWritesCsv) {
    // The statement holds single quotes itself, so it goes through shell_quote and not into plain
    // quotes.
    auto r = jetsql(q(tavo_old()) + " query " + shell_quote("SELECT ID, TestName FROM QKTMC WHERE Abbrev = 'V'"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ID,TestName\n12,V-Factor\n");
}

// --opt value, --opt=value, -x value, -xvalue and grouped flags mean the same;
// the CSV options each change only what they name.
TEST(Jetsql, OptionFormsAndCsvOptions) {
    auto r = jetsql("--version");
    EXPECT_EQ(r.status, 0) << r.err;
    // Only the major version is fixed, so a new minor version does not break the test.
    EXPECT_EQ(r.out.rfind("jetsql 1.", 0), 0u) << r.out;

    // Selects IDs 1 to 3. Row 2 has a NULL in Glucose, row 3 has a "-" there and a comment that
    // holds both a comma and a semicolon, so one query shows the effect of the null text, the
    // delimiter and the quoting.
    const std::string query = q(tavo_old()) + " query " +
                              shell_quote("SELECT ID, Glucose, Comment FROM QKINFO WHERE ID < 4");
    const std::string comment3 =
        "Colonies are small, grey and non-haemolytic after 24 h. Glucose is fermented weakly; use a heavy inoculum.";
    // One spelling of the options and what it must print: the whole line for ID 3, and the text
    // that stands for the NULL of ID 2.
    struct Case {
        const char* options;
        std::string third_row;  // the header is the first line
        std::string second_glucose;
    };
    // The first two cases show that csv is the default. "-Qd '||'" joins a flag with an option
    // that takes a value, and its delimiter has two characters. "--null=" gives an explicit empty
    // value, which must be accepted and not taken for a missing one. With -Q the comment is
    // printed bare.
    const Case cases[] = {
        {"", "3,-,\"" + comment3 + "\"", ""},
        {"--format csv", "3,-,\"" + comment3 + "\"", ""},
        {"--format=csv -d ';'", "3;-;\"" + comment3 + "\"", ""},
        {"--delimiter ';'", "3;-;\"" + comment3 + "\"", ""},
        {"--delimiter=';' -Q", "3;-;" + comment3, ""},
        {"-d';' --no-quote", "3;-;" + comment3, ""},
        {"-Qd '||'", "3||-||" + comment3, ""},
        {"--null NULL", "3,-,\"" + comment3 + "\"", "NULL"},
        {"--null=", "3,-,\"" + comment3 + "\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        r = jetsql(query + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        // Splitting at line breaks works because none of these three rows has one inside a
        // comment.
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        // The header and three rows; the lines are indexed below, so a wrong count has to end the
        // test here.
        ASSERT_EQ(lines.size(), 4u) << r.out;
        EXPECT_EQ(lines[3], c.third_row);
        // Works out the delimiter from the option string itself; a case with neither "||" nor ";"
        // uses the comma.
        const std::string delimiter = std::string(c.options).find("||") != std::string::npos  ? "||"
                                      : std::string(c.options).find(';') != std::string::npos ? ";"
                                                                                              : ",";
        EXPECT_EQ(lines[0], "ID" + delimiter + "Glucose" + delimiter + "Comment");
        // With ";" row 2 must begin "2;;", and with --null NULL it must begin "2,NULL,".
        EXPECT_EQ(lines[2].rfind("2" + delimiter + c.second_glucose + delimiter, 0), 0u) << lines[2];
    }
    // Without the header the output begins directly with row 1, also when -H is grouped with -Q.
    for (const char* no_header : {"-H", "--no-header", "-HQ"}) {
        r = jetsql(query + " " + no_header);
        EXPECT_EQ(r.out.rfind("1,W,", 0), 0u) << no_header << "\n" << r.out;
    }
    r = jetsql(query + " --format=json");
    ASSERT_EQ(r.status, 0) << r.err;
    jsonlite::Value doc = jsonlite::parse(r.out);
    ASSERT_EQ(doc.items.size(), 3u);
    // Unlike CSV, JSON keeps NULL apart from empty text.
    EXPECT_TRUE(doc.items[1]["Glucose"].is_null());
    EXPECT_EQ(doc.items[2]["Comment"].text, comment3);

    // '-' is standard input for the password file.
    fs::path f = with_password(tavo_old(), "jetsql-stdin-pw.mdb", "Geheim99");
    // The file ends with a line break that is not part of the password, so opening the database
    // works only if it is dropped.
    std::ofstream(f.parent_path() / "jetsql-stdin-pw.txt", std::ios::trunc) << "Geheim99\n";
    r = jetsql(q(f) + " tables --password-file=- < " + q(f.parent_path() / "jetsql-stdin-pw.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("QKINFO\n", 0), 0u);
}

// A refusal is one line; a command line not understood adds one line pointing
// to --help (the help itself is --help's, on standard output).
TEST(Jetsql, ErrorsAndUsage) {
    // Nobody writes to this pipe, and opening such a pipe for reading normally blocks. The program
    // has to see what kind of file it is before it waits for data.
    const fs::path fifo = jet::testsupport::scratch_dir() / "jetsql-fifo.mdb";
    // mkfifo fails if the name exists, so a pipe left by an interrupted run is removed first.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // One command line that must be refused. Status 1 goes with failures that carry an error
    // number, status 2 with a command the program will not run as given. err needs to be only a
    // part of the first line.
    struct Case {
        std::string args;
        int status;
        const char* err;
        bool help_hint = false;  // the reason, then "Try 'jetsql --help' ..."
    };
    // The password is refused on the command line in both spellings, with a space and with "=".
    // Using query for an UPDATE or exec for a SELECT ends with status 2 as well, but without the
    // hint, because the message already names the right command or the kind of statement expected.
    const Case cases[] = {
        {q(test_data_dir() / "missing.mdb") + " tables", 1, "(error 3024)"},
        {q(test_data_dir()) + " tables", 1, "' is a folder, not a database file. (error 3024)"},
        {q(fifo) + " tables", 1, "' is a FIFO (named pipe), not a database file. (error 3024)"},
        {"/dev/null tables", 1, "jetsql: '/dev/null' is a device, not a database file. (error 3024)"},
        {q(tavo_old()) + " export Nope", 1, "(error 3078)"},
        {q(tavo_old()) + " query 'SELECT x FROM QKINFO'", 1, "(error 3061)"},
        {q(tavo_old()) + " query 'SELECT * FROM'", 1, "(error 3075)"},
        {"", 2, "a file and a command are needed", true},
        {q(tavo_old()), 2, "a file and a command are needed", true},
        {q(tavo_old()) + " frobnicate", 2, "unknown command", true},
        {q(tavo_old()) + " export", 2, "wrong number of arguments for 'export'", true},
        {q(tavo_old()) + " export QKINFO --format xml", 2, "csv or json", true},
        {q(tavo_old()) + " tables --password secret", 2, "command line", true},
        {q(tavo_old()) + " tables --password=secret", 2, "command line", true},
        {q(tavo_old()) + " query 'UPDATE QKTMC SET Abbrev = 1'", 2, "query runs SELECT statements; use exec"},
        {q(tavo_old()) + " exec 'SELECT * FROM QKTMC'", 2, "use query for a SELECT"},
        {q(tavo_old()) + " export QKTMC --format json -d ';'", 2, "CSV only", true},
        {q(tavo_old()) + " export QKTMC --insert mysql", 2, "sqlite or postgres", true},
        {q(tavo_old()) + " export QKTMC -I sqlite --format csv", 2, "no --format", true},
        {q(tavo_old()) + " schema --backend=oracle", 2, "access, sqlite or postgres", true},
        {q(tavo_old()) + " tables --no-header", 2, "applies to export/query only", true},
        {q(tavo_old()) + " export QKTMC --nul x", 2, "unknown option '--nul'", true},
        {q(tavo_old()) + " export QKTMC -d", 2, "-d needs a value", true},
        {q(tavo_old()) + " tables --version=2", 2, "takes no value", true},
        {"- tables", 2, "cannot come from standard input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = jetsql(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Standard output stays empty on a refusal, so a script that redirects it never takes an
        // error for data.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("jetsql: ", 0), 0u) << r.err;
        // If there is no line break, npos + 1 wraps to 0; the first line is then empty and the
        // search below fails instead of throwing.
        const std::size_t first_line = r.err.find('\n') + 1;
        EXPECT_NE(r.err.substr(0, first_line).find(c.err), std::string::npos) << r.err;
        // What follows the first line must be the hint exactly, or nothing, so extra output is
        // caught too.
        EXPECT_EQ(r.err.substr(first_line), c.help_hint ? "Try 'jetsql --help' for more information.\n" : "") << r.err;
    }
    fs::remove(fifo);

    // The last form names a command but no file, which would be an error without --help.
    for (const char* help : {"--help", "-h", "tables --help"}) {
        auto r = jetsql(help);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_EQ(r.err, "") << help;
        EXPECT_EQ(r.out.rfind("usage: jetsql FILE COMMAND", 0), 0u) << help;
        EXPECT_NE(r.out.find("  -h, --help                this text\n"), std::string::npos) << help;
    }
}

// Output that cannot be written ends in one line on stderr and status 1,
// whatever the command and however much it writes (stdio's buffer holds small
// outputs until the exit; QKBIOCODE's run from 0.6 to 2.6 MB). A closed
// standard output or error is never taken over by the database file.
TEST(Jetsql, FailedOutputIsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "/dev/full and closed descriptors are Unix cases";
#else
    // Writes to /dev/full fail with "No space left on device", which gives a full disk without
    // filling one.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    // A copy, because the exec commands below change the data.
    const fs::path f = scratch_copy(tavo_old(), "jetsql-full.mdb");
    const std::string db = q(f);
    // The complete text of stderr for the plain cases; the failed script further down prints the
    // same line after its own messages.
    const std::string full = "jetsql: cannot write the output: No space left on device (error 3026)\n";
    for (const std::string& args :
         {std::string("--help"), std::string("--version"), db + " tables", db + " schema",
          db + " schema QKINFO --backend sqlite", db + " export QKTMC", db + " export QKBIOCODE",
          db + " export QKBIOCODE --format json", db + " export QKBIOCODE -I postgres",
          db + " query 'SELECT ID FROM QKTMC'", db + " query --format json 'SELECT * FROM QKBIOCODE'", db + " check"}) {
        auto r = jetsql(args + " > /dev/full");
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, full) << args;
    }

    // exec: the statements ran and only their report is lost; a failed script
    // is told first, the lost report after it.
    const std::string set_name = " exec " + shell_quote("UPDATE QKTMC SET TestName = 'A' WHERE ID = 1");
    // The update takes effect before its report is written, so a lost report must not read as if
    // nothing had happened. The query after it confirms that the new name is in the file.
    auto r = jetsql(db + set_name + " > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "jetsql: cannot write the output: No space left on device; the script ran, its changes are in the file "
              "(error 3026)\n");
    EXPECT_EQ(jetsql(db + " query 'SELECT TestName FROM QKTMC WHERE ID = 1'").out, "TestName\nA\n");
    const fs::path script = f.string() + ".sql";
    std::ofstream(script, std::ios::binary | std::ios::trunc) << "BEGIN;\nUPDATE QKTMC SET Nope = 1;\n";
    r = jetsql(db + " exec --file " + q(script) + " > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "jetsql: line 2: Too few parameters: 'Nope' is not a column of the table. (error 3061)\n"
              "jetsql: the transaction begun at line 1 was rolled back; nothing of it was written\n" +
                  full);

    // ">&-" starts the program with descriptor 1 closed. The system gives a newly opened file the
    // lowest free number, so the database could become standard output if the program did not
    // guard against it.
    r = jetsql(db + " export QKBIOCODE >&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "jetsql: cannot write the output: Bad file descriptor (error 3040)\n");
    r = jetsql(db + set_name + " >&-");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Bad file descriptor; the script ran"), std::string::npos) << r.err;
    // Taken after the earlier changes, so any difference found below comes from the next command
    // alone.
    const std::string before = read_file(f);
    // The same situation for descriptor 2: the unknown column forces an error message while
    // standard error is closed. The parentheses keep "2>&-" inside a subshell.
    r = run_command("( " + shell_quote(JETSQL_PATH) + " " + db + " exec 'UPDATE QKTMC SET Nope = 1' 2>&- )");
    EXPECT_EQ(r.status, 1);
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print both files in full when
    // they differ.
    EXPECT_TRUE(read_file(f) == before) << "the error message went into the database file";
    EXPECT_EQ(jetsql(db + " check").out, "ok\n");
#endif
}

// A reader that stops early (| head): by default SIGPIPE ends the shell
// without a word, as it ends other filters; with SIGPIPE ignored the failed
// write is reported like any other.
TEST(Jetsql, ClosedPipe) {
    // A pipeline's status is that of its last command, here head, so the braces let echo report
    // the program's own status on stderr. head leaves after one byte while the export is far
    // larger than a pipe holds, so a later write finds the reader gone.
    const std::string pipeline = "( { " + shell_quote(JETSQL_PATH) + " " + q(tavo_old()) +
                                 " export QKBIOCODE --format json; echo \"status $?\" >&2; } | head -c 1 >/dev/null )";
    // With a null new action sigaction changes nothing and only reports how SIGPIPE is handled at
    // present.
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &now), 0);
    // An ignored signal stays ignored in child processes, and a non-interactive shell cannot reset
    // one that was ignored when it started, so the default case can be tested only if this process
    // does not ignore it.
    if (now.sa_handler != SIG_IGN) {  // otherwise the shell run below cannot undo it
        auto r = run_command(pipeline);
        // A shell reports a process ended by signal n as 128 + n; with SIGPIPE as 13 that is 141.
        // No other text may appear.
        EXPECT_EQ(r.err, "status " + std::to_string(128 + SIGPIPE) + "\n");
    }
    // The empty trap makes the shell ignore SIGPIPE and its children inherit that, so the write
    // returns an error which the program can report.
    auto r = run_command("trap '' PIPE; " + pipeline);
    EXPECT_EQ(r.err, "jetsql: cannot write the output: Broken pipe (error 3040)\nstatus 1\n");
}

// Scripts and password files are text, read whole up to a bound: /dev/zero
// and an endless generator end at once with the reason. A UTF-8 byte-order
// mark at the start is skipped, from a file and from standard input.
TEST(Jetsql, ScriptAndPasswordFilesAreBoundedText) {
    const fs::path f = with_password(tavo_old(), "jetsql-input.mdb", "Geheim99");
    const fs::path dir = f.parent_path();
    // Writes the bytes into the scratch folder and returns the quoted path, ready to go into a
    // command. Binary mode keeps line endings and NUL bytes as given.
    auto file_with = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
        return q(dir / name);
    };
    const std::string bom = "\xEF\xBB\xBF", update = "UPDATE QKTMC SET TestName = 'B' WHERE ID = 1;\n";
    // This password file has a byte-order mark in front and a CRLF behind; the database opens only
    // if both are removed.
    const std::string pw = " --password-file " + file_with("jetsql-input.pw", bom + "Geheim99\r\n");
    const std::string bom_script = file_with("jetsql-bom.sql", bom + update);
    // A hang is a failure, not a stuck test run.
    const std::string shell = "timeout 60 " + shell_quote(JETSQL_PATH) + " " + q(f);
    // A complete shell command, since some cases need a pipe or a redirection. An empty err means
    // that stderr must be empty.
    struct Case {
        std::string command;
        int status;
        std::string out;
        std::string err;  // part of the one line
    };
    // The update statement with its line break is 46 bytes long, so a NUL added after it is at
    // byte 46, counted from 0. The UTF-16 sample is given its length, 6, because a plain literal
    // would end at its first NUL. 4097 bytes is one more than 4 KiB. "yes" never ends, so that
    // case finishes only because reading stops at the limit.
    const Case cases[] = {
        {shell + pw + " exec --file " + bom_script, 0, "line 1: 1 row changed\n", ""},
        {shell + pw + " exec --file - < " + bom_script, 0, "line 1: 1 row changed\n", ""},
        {shell + pw + " exec --file /dev/zero", 2, "",
         "the script '/dev/zero' is not text: it holds a NUL byte (at byte 0)"},
        {shell + pw + " exec --file " + file_with("jetsql-nul.sql", update + std::string(1, '\0')), 2, "",
         "is not text: it holds a NUL byte (at byte 46)"},
        {shell + pw + " exec --file " + file_with("jetsql-utf16.sql", std::string("\xFF\xFEU\0P\0", 6)), 2, "",
         "is UTF-16 text; save it as UTF-8"},
        {"yes " + shell_quote(update) + " | " + shell + pw + " exec --file -", 2, "",
         "the script on standard input is larger than 64 MiB, the most jetsql reads for a script"},
        {shell + pw + " exec --file " + q(dir), 2, "", "cannot read the script '"},
        {shell + " tables --password-file /dev/zero", 2, "", "the password file '/dev/zero' is not text"},
        {shell + " tables --password-file " + file_with("jetsql-long.pw", std::string(4097, 'x')), 2, "",
         "is larger than 4 KiB, the most jetsql reads for a password file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto r = run_command(c.command);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind("jetsql: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            // The first line break is also the last character, so the message is one line.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
}

TEST(Jetsql, PasswordFromFileOrEnvironmentNeverPrinted) {
    fs::path f = with_password(tavo_old(), "jetsql-pw.mdb", "Geheim99");
    fs::path pw = f.parent_path() / "jetsql-pw.txt";
    std::ofstream(pw, std::ios::trunc) << "Geheim99\n";
    fs::path bad = f.parent_path() / "jetsql-badpw.txt";
    // Differs from the right password only in the case of its first letter, so a comparison that
    // ignored case would let it in.
    std::ofstream(bad, std::ios::trunc) << "geheim99\n";

    auto r = jetsql(q(f) + " tables --password-file " + q(pw));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("QKINFO"), std::string::npos);
    r = jetsql(q(f) + " tables", "JETSQL_PASSWORD=Geheim99");
    EXPECT_EQ(r.status, 0) << r.err;

    // No password, a wrong one from a file and a wrong one from the environment must all end in
    // the same error.
    for (const auto& [args, env] : {std::pair{q(f) + " tables", std::string()},
                                    std::pair{q(f) + " tables --password-file " + q(bad), std::string()},
                                    std::pair{q(f) + " tables", std::string("JETSQL_PASSWORD=geheim99")}}) {
        r = jetsql(args, env);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err.find("(error 3031)"), std::string::npos) << r.err;
        // Output and error text are searched together, and neither the right password nor the one
        // that was tried may appear in them.
        EXPECT_EQ((r.out + r.err).find("Geheim99"), std::string::npos);
        EXPECT_EQ((r.out + r.err).find("geheim99"), std::string::npos);
    }
}

}  // namespace
