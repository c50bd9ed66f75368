/*
 * Checks the SQL parser by turning what it returns back into one canonical string and comparing
 * that with the expected text. The dump functions build this string recursively, from literals
 * through expressions to whole statements. Rejected statements are matched on error number and on
 * the place named at the end of the message. The last tests cover splitting a script into
 * statements and the shortcut for plain INSERTs, whose result must render exactly like the full
 * parser's.
 */
#include <gtest/gtest.h>

#include <string>

#include "jet/error.h"
#include "sql/parser.h"

namespace jet::sql {
namespace {

// A compact, fully parenthesised rendering of a statement, so one string
// shows names, literals, precedence and types at once.
std::string dump(const Expr& e);

// Marks the type as well as the value: a double gets a d, so 1e3 prints as 1000d and cannot pass
// for the integer 1000. Quotes inside text are not doubled again, so 'it''s' prints as 'it's'. A
// value of a kind without a branch here prints as a question mark.
std::string dump_literal(const Value& v) {
    if (v.is_null()) return "NULL";
    if (v.is<bool>()) return v.as<bool>() ? "TRUE" : "FALSE";
    if (v.is<std::int64_t>()) return std::to_string(v.as<std::int64_t>());
    if (v.is<double>()) return format_double(v.as<double>()) + "d";
    if (v.is<DateTime>()) return "#" + format_datetime(v.as<DateTime>()) + "#";
    if (v.is<std::string>()) return "'" + v.as<std::string>() + "'";
    return "?";
}

// Parentheses go around operator nodes but not around literals or columns. That shows whether a
// minus was folded into a number: a - -1 prints as ([a] - -1), while -a prints as (- [a]). The
// recursion is as deep as the tree.
std::string dump(const Expr& e) {
    switch (e.kind) {
        case Expr::Kind::Literal: return dump_literal(e.literal);
        case Expr::Kind::Column: return "[" + e.column + "]";
        case Expr::Kind::Unary: return std::string("(") + op_text(e.op) + " " + dump(*e.left) + ")";
        case Expr::Kind::Binary: return "(" + dump(*e.left) + " " + op_text(e.op) + " " + dump(*e.right) + ")";
        case Expr::Kind::IsNull: return "(" + dump(*e.left) + (e.negated ? " IS NOT NULL)" : " IS NULL)");
    }
    // Reached only if kind holds none of the listed values. Without a default label compilers can
    // warn when a new kind is not handled.
    return "?";
}

// An empty list gives an empty string, which is how an INSERT without column names comes to print
// as (). The comma is put before a name once out holds something, giving [a],[b c].
std::string dump_names(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "[" : ",[") + n + "]";
    return out;
}

// A null pointer stands for a statement without WHERE and adds nothing.
std::string dump_where(const ExprPtr& w) { return w ? " WHERE " + dump(*w) : ""; }

// Prints the column type the parser chose, not the SQL name, so integer shows as Long and short as
// Integer. Length appears for Text and Binary, precision and scale for Numeric; the two flags are
// appended, as in Long auto for counter.
std::string dump_type(const TypeSpec& t) {
    std::string s;
    switch (t.type) {
        case ColumnType::Boolean: s = "Boolean"; break;
        case ColumnType::Byte: s = "Byte"; break;
        case ColumnType::Integer: s = "Integer"; break;
        case ColumnType::Long: s = "Long"; break;
        case ColumnType::Currency: s = "Currency"; break;
        case ColumnType::Single: s = "Single"; break;
        case ColumnType::Double: s = "Double"; break;
        case ColumnType::DateTime: s = "DateTime"; break;
        case ColumnType::Binary: s = "Binary(" + std::to_string(t.length) + ")"; break;
        case ColumnType::Text: s = "Text(" + std::to_string(t.length) + ")"; break;
        case ColumnType::OLE: s = "OLE"; break;
        case ColumnType::Memo: s = "Memo"; break;
        case ColumnType::Guid: s = "Guid"; break;
        case ColumnType::Numeric:
            s = "Numeric(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
            break;
    }
    if (t.autoincrement) s += " auto";
    if (t.compression) s += " compressed";
    return s;
}

// V has one overload per statement kind, and std::visit picks the one for the alternative held. A
// new kind added to Statement needs an overload here, or the visit does not compile.
std::string dump(const Statement& st) {
    struct V {
        std::string operator()(const SelectStmt& s) const {
            return "SELECT " + (s.star ? std::string("*") : dump_names(s.columns)) + " FROM [" + s.table + "]" +
                   dump_where(s.where);
        }
        std::string operator()(const UpdateStmt& s) const {
            std::string sets;
            for (const auto& [c, e] : s.sets) sets += (sets.empty() ? "[" : ", [") + c + "]=" + dump(*e);
            return "UPDATE [" + s.table + "] SET " + sets + dump_where(s.where);
        }
        std::string operator()(const InsertStmt& s) const {
            std::string vals;
            for (const auto& e : s.values) vals += (vals.empty() ? "" : ", ") + dump(*e);
            return "INSERT [" + s.table + "] (" + dump_names(s.columns) + ") VALUES (" + vals + ")";
        }
        std::string operator()(const DeleteStmt& s) const { return "DELETE [" + s.table + "]" + dump_where(s.where); }
        std::string operator()(const AlterAddStmt& s) const {
            return "ADD [" + s.table + "].[" + s.column + "] " + dump_type(s.type);
        }
        std::string operator()(const AlterDropStmt& s) const { return "DROP [" + s.table + "].[" + s.column + "]"; }
    };
    return std::visit(V{}, st);
}

struct Case {
    const char* sql;
    const char* expected;
};

TEST(Parser, StatementsThePatchRuns) {
    // Keywords are accepted in either case, while names keep the spelling of the statement, so
    // [v-factor] is not turned into [V-Factor]. The word COLUMN may be left out after ADD, and
    // spaces around = make no difference.
    const Case cases[] = {
        {"Select ID,[Oxidase] from QKINFO where ID = 28", "SELECT [ID],[Oxidase] FROM [QKINFO] WHERE ([ID] = 28)"},
        {"Select ID,Comment from QKINFO where ID=28", "SELECT [ID],[Comment] FROM [QKINFO] WHERE ([ID] = 28)"},
        {"select [v-factor] from QKINFO where ID=28", "SELECT [v-factor] FROM [QKINFO] WHERE ([ID] = 28)"},
        {"alter table QKINFO add [V-Factor Required] varchar(2)", "ADD [QKINFO].[V-Factor Required] Text(2)"},
        {"Update QKINFO set [V-Factor Required]=[V-Factor]", "UPDATE [QKINFO] SET [V-Factor Required]=[V-Factor]"},
        {"alter table QKINFO drop column [v-factor]", "DROP [QKINFO].[v-factor]"},
        {"Select ID, [v-factor required]  from QKINFO where ID =40",
         "SELECT [ID],[v-factor required] FROM [QKINFO] WHERE ([ID] = 40)"},
        {"Select ID,[TestName] from QKTMC where ID=12", "SELECT [ID],[TestName] FROM [QKTMC] WHERE ([ID] = 12)"},
        {"Select * from updates", "SELECT * FROM [updates]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(dump(parse_statement(c.sql)), c.expected);
    }
}

TEST(Parser, StatementForms) {
    // The minimum -9223372036854775808 stays an integer because the sign is taken with the digits.
    // Without the sign the number is one past the 64-bit maximum and becomes a double, which
    // prints as 9223372036854776000d. An INSERT without a column list dumps as (), and DELETE
    // takes an optional * before FROM.
    const Case cases[] = {
        {"SELECT * FROM t;", "SELECT * FROM [t]"},
        {"  select a , [b c] FROM [My Table]  ;  ", "SELECT [a],[b c] FROM [My Table]"},
        {"UPDATE t SET a = 1, [b] = 'x', c = NULL WHERE d IS NOT NULL",
         "UPDATE [t] SET [a]=1, [b]='x', [c]=NULL WHERE ([d] IS NOT NULL)"},
        {"INSERT INTO t (a, [b]) VALUES (1, 'it''s')", "INSERT [t] ([a],[b]) VALUES (1, 'it's')"},
        {"insert into t values (-5, 2.5, \"say \"\"hi\"\"\", TRUE, false)",
         "INSERT [t] () VALUES (-5, 2.5d, 'say \"hi\"', TRUE, FALSE)"},
        {"INSERT INTO t VALUES (-9223372036854775808, 9223372036854775808, 1e3, .5)",
         "INSERT [t] () VALUES (-9223372036854775808, 9223372036854776000d, 1000d, 0.5d)"},
        {"DELETE FROM t", "DELETE [t]"},
        {"delete * from t where a <> 1", "DELETE [t] WHERE ([a] <> 1)"},
        {"ALTER TABLE t ADD COLUMN n Memo", "ADD [t].[n] Memo"},
        {"ALTER TABLE t DROP n", "DROP [t].[n]"},
        {"SeLeCt Über FROM Größe", "SELECT [Über] FROM [Größe]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(dump(parse_statement(c.sql)), c.expected);
    }
}

TEST(Parser, ExpressionPrecedenceAndLiterals) {
    // From loosest to tightest the cases fix OR, AND, NOT, comparisons with IS NULL, &, + and -, *
    // and /, unary minus. So a & b + 1 = 'x1' first adds, then joins, then compares. Dates with
    // slashes are month first: #1/2/2003 11:05 PM# is 2 January at 23:05. x = null stays a
    // comparison and does not become IS NULL.
    const Case cases[] = {
        {"a = 1 OR b = 2 AND c = 3", "(([a] = 1) OR (([b] = 2) AND ([c] = 3)))"},
        {"NOT a = 1 AND b", "((NOT ([a] = 1)) AND [b])"},
        {"NOT NOT a", "(NOT (NOT [a]))"},
        {"a + b * c - d / e", "(([a] + ([b] * [c])) - ([d] / [e]))"},
        {"a & b + 1 = 'x1'", "(([a] & ([b] + 1)) = 'x1')"},
        {"-a * 2 < -(b - 1)", "(((- [a]) * 2) < (- ([b] - 1)))"},
        {"a - -1 >= 0", "(([a] - -1) >= 0)"},
        {"(a OR b) AND c <= 4", "(([a] OR [b]) AND ([c] <= 4))"},
        {"a + 1 IS NULL", "(([a] + 1) IS NULL)"},
        {"a IS NULL OR b IS NOT NULL", "(([a] IS NULL) OR ([b] IS NOT NULL))"},
        {"d > #2020-02-29# AND d < #2020-03-01 13:45:10#",
         "(([d] > #2020-02-29T00:00:00#) AND ([d] < #2020-03-01T13:45:10#))"},
        {"d = #12/31/1999# OR d = #1/2/2003 11:05 PM#",
         "(([d] = #1999-12-31T00:00:00#) OR ([d] = #2003-01-02T23:05:00#))"},
        {"[weird-name 2] <> ''", "([weird-name 2] <> '')"},
        {"x = null", "([x] = NULL)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto st = parse_statement(std::string("SELECT * FROM t WHERE ") + c.sql);
        EXPECT_EQ(dump(*std::get<SelectStmt>(st).where), c.expected);
    }
}

// Several SQL names do not map to the type that shares their name: integer gives Long, short gives
// Integer, float gives Double and real gives Single. Left-out sizes take defaults: 255 for text
// and varbinary, 18 digits with scale 0 for decimal, and scale 0 for decimal(10).
TEST(Parser, TypeNames) {
    // clang-format off
    const Case cases[] = {
        {"varchar(50)", "Text(50)"},        {"TEXT", "Text(255)"},
        {"char(1)", "Text(1)"},             {"text(255) WITH COMPRESSION", "Text(255) compressed"},
        {"memo with comp", "Memo compressed"}, {"longtext", "Memo"},
        {"integer", "Long"},                {"INT", "Long"},
        {"long", "Long"},                   {"short", "Integer"},
        {"smallint", "Integer"},            {"byte", "Byte"},
        {"tinyint", "Byte"},                {"bit", "Boolean"},
        {"YesNo", "Boolean"},               {"logical", "Boolean"},
        {"double", "Double"},               {"float", "Double"},
        {"single", "Single"},               {"real", "Single"},
        {"currency", "Currency"},           {"money", "Currency"},
        {"datetime", "DateTime"},           {"date", "DateTime"},
        {"time", "DateTime"},               {"counter", "Long auto"},
        {"AutoIncrement", "Long auto"},     {"guid", "Guid"},
        {"binary(16)", "Binary(16)"},       {"varbinary", "Binary(255)"},
        {"longbinary", "OLE"},              {"oleobject", "OLE"},
        {"decimal", "Numeric(18,0)"},       {"decimal(10)", "Numeric(10,0)"},
        {"numeric(28, 28)", "Numeric(28,28)"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto st = parse_statement(std::string("ALTER TABLE t ADD c ") + c.sql);
        EXPECT_EQ(dump_type(std::get<AlterAddStmt>(st).type), c.expected);
    }
}

struct Rejected {
    const char* sql;
    const char* place;  // the end of the message
};

// Lines and columns count from 1, and an error at the end points one past the last character,
// trailing spaces included: SELECT a FROM has 13 characters and reports column 14. Columns count
// characters, not bytes: the ? after two Größe is at 33, although UTF-8 puts four more bytes
// before it. A scale is bounded by the precision given, hence 0 to 10 for decimal(10, 11).
TEST(Parser, RejectsWhatIsOutsideTheSubsetNamingThePlace) {
    const Rejected cases[] = {
        {"", "empty statement at the end of the statement (line 1, column 1)"},
        {"CREATE TABLE t (a int)", "at line 1, column 1, near 'CREATE'"},
        {"SELECT DISTINCT a FROM t", "at line 1, column 8, near 'DISTINCT'"},
        {"SELECT a FROM t ORDER BY a", "after the statement at line 1, column 17, near 'ORDER'"},
        {"SELECT a FROM t, u", "at line 1, column 16, near ','"},
        {"SELECT a b FROM t", "expected FROM at line 1, column 10, near 'b'"},
        {"SELECT a FROM", "expected a table name at the end of the statement (line 1, column 14)"},
        {"SELECT t.a FROM t", "at line 1, column 9, near '.'"},
        {"SELECT a FROM t WHERE", "expected an expression at the end of the statement (line 1, column 22)"},
        {"SELECT a FROM t WHERE a = ", "expected an expression at the end of the statement (line 1, column 27)"},
        {"SELECT a FROM t WHERE a LIKE 'x*'", "at line 1, column 25, near 'LIKE'"},
        {"SELECT a FROM t WHERE len(a) = 1", "functions are not supported at line 1, column 23, near 'len'"},
        {"SELECT a FROM t WHERE a == 1", "at line 1, column 26, near '='"},
        {"SELECT a FROM t WHERE a != 1", "unexpected character at line 1, column 25, near '!'"},
        {"SELECT a FROM t WHERE (a = 1", "expected ')' at the end of the statement (line 1, column 29)"},
        {"SELECT a FROM t WHERE a = 'open", "unterminated string at line 1, column 27, near ''open'"},
        {"SELECT a FROM t WHERE a = 28abc", "malformed number at line 1, column 27, near '28abc'"},
        {"SELECT a FROM t WHERE a IS 1", "expected NULL at line 1, column 28, near '1'"},
        {"SELECT a FROM t WHERE d = #2021-02-29#", "malformed date at line 1, column 27, near '#2021-02-29#'"},
        {"SELECT a FROM t WHERE d = #13/01/2020#", "malformed date at line 1, column 27, near '#13/01/2020#'"},
        {"SELECT a FROM t WHERE d = #2020-01-01 24:00#",
         "malformed date at line 1, column 27, near '#2020-01-01 24:00#'"},
        {"SELECT a FROM t WHERE d = #2020-01-01", "missing '#' after a date at line 1, column 27, near '#2020-01-01'"},
        {"SELECT [a FROM t", "missing ']' after a bracketed name at line 1, column 8, near '[a FROM t'"},
        {"SELECT [] FROM t", "empty name in brackets at line 1, column 8, near '[]'"},
        {"SELECT [a.b] FROM t", "character not allowed in a name at line 1, column 8, near '[a.b]'"},
        {"SELECT select FROM t", "expected a column name or '*' at line 1, column 8, near 'select'"},
        {"SELECT a FROM t; SELECT b FROM t", "after the statement at line 1, column 18, near 'SELECT'"},
        {"SELECT a FROM t;;", "after the statement at line 1, column 17, near ';'"},
        {"SELECT a\nFROM t\nWHERE a = = 1", "at line 3, column 11, near '='"},
        {"SELECT Größe FROM t WHERE Größe ?", "unexpected character at line 1, column 33, near '?'"},
        {"UPDATE t SET a = 1 b = 2", "after the statement at line 1, column 20, near 'b'"},
        {"UPDATE t SET a", "expected '=' at the end of the statement (line 1, column 15)"},
        {"UPDATE t a = 1", "expected SET at line 1, column 10, near 'a'"},
        {"INSERT t VALUES (1)", "expected INTO at line 1, column 8, near 't'"},
        {"INSERT INTO t (a, b) VALUES (1)", "names 2 columns but gives 1 values at line 1, column 22, near 'VALUES'"},
        {"INSERT INTO t SELECT * FROM u", "expected VALUES at line 1, column 15, near 'SELECT'"},
        {"INSERT INTO t VALUES ()", "expected an expression at line 1, column 23, near ')'"},
        {"DELETE t WHERE a = 1", "expected FROM at line 1, column 8, near 't'"},
        {"ALTER TABLE t", "expected ADD or DROP at the end of the statement (line 1, column 14)"},
        {"ALTER TABLE t ADD c", "expected a type name at the end of the statement (line 1, column 20)"},
        {"ALTER TABLE t ADD c varchar(256)", "a length must be 1 to 255 at line 1, column 29, near '256'"},
        {"ALTER TABLE t ADD c varchar(0)", "a length must be 1 to 255 at line 1, column 29, near '0'"},
        {"ALTER TABLE t ADD c varchar(2.5)", "expected a length at line 1, column 29, near '2.5'"},
        {"ALTER TABLE t ADD c varchar(10", "expected ')' at the end of the statement (line 1, column 31)"},
        {"ALTER TABLE t ADD c decimal(10, 11)", "a scale must be 0 to 10 at line 1, column 33, near '11'"},
        {"ALTER TABLE t ADD c decimal(29)", "a precision must be 1 to 28 at line 1, column 29, near '29'"},
        {"ALTER TABLE t ADD c integer(4)", "after the statement at line 1, column 28, near '('"},
        {"ALTER TABLE t ADD c varchar2(10)", "unknown type name at line 1, column 21, near 'varchar2'"},
        {"ALTER TABLE t ADD c long WITH COMPRESSION", "text and memo columns only at line 1, column 26, near 'WITH'"},
        {"ALTER TABLE t ADD c text WITH", "expected COMPRESSION at the end of the statement (line 1, column 30)"},
        {"ALTER TABLE t ADD c text NOT NULL", "after the statement at line 1, column 26, near 'NOT'"},
        {"ALTER TABLE t ADD COLUMN", "expected a column name at the end of the statement (line 1, column 25)"},
        {"ALTER TABLE t ALTER COLUMN c text", "expected ADD or DROP at line 1, column 15, near 'ALTER'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            parse_statement(c.sql);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), errc::SyntaxError);
            const std::string msg = e.what();
            // rfind with position 0 can match at the start only, which makes it a prefix test.
            EXPECT_EQ(msg.rfind("Syntax error: ", 0), 0u) << msg;
            const std::string place = c.place;
            // The length is compared first: with a place longer than the message the unsigned
            // subtraction would wrap to a huge offset, and compare would throw.
            EXPECT_TRUE(msg.size() >= place.size() && msg.compare(msg.size() - place.size(), place.size(), place) == 0)
                << msg;
        }
    }
}

// Recursion over the input or the tree must be bounded, or these could exhaust the stack.
// Parentheses and NOT nest in the text itself. The chain of plus signs does not, yet + groups to
// the left, so 10000 of them would build a tree about 10000 levels deep for dump or another
// recursive walk.
TEST(Parser, DeepNestingIsAnErrorNotACrash) {
    const std::string deep = "SELECT a FROM t WHERE " + std::string(5000, '(') + "1" + std::string(5000, ')');
    EXPECT_THROW(parse_statement(deep), Error);
    std::string chain = "SELECT a FROM t WHERE a";
    for (int i = 0; i < 10000; ++i) chain += " + a";
    EXPECT_THROW(parse_statement(chain), Error);
    // The lambda runs at once to build the repeated word, as the std::string fill constructor
    // repeats a single character only.
    const std::string nots = "SELECT a FROM t WHERE " + [] {
        std::string s;
        for (int i = 0; i < 5000; ++i) s += "NOT ";
        return s;
    }() + "a";
    EXPECT_THROW(parse_statement(nots), Error);
}

TEST(SplitScript, SplitsOutsideQuotesBracketsAndDatesWithStartLines) {
    const std::string script =
        "-- patch script\n"
        "UPDATE t SET a = 'x;y' WHERE [odd;name] = 1;\n"
        "\n"
        "  ;  -- nothing here\n"
        "SELECT * FROM t WHERE d = #2020-01-01#; INSERT INTO t VALUES ('it''s; fine', \"q;\")\n"
        ";\n"
        "DELETE FROM t -- trailing comment; not a split\n"
        "  WHERE a = 1\n";
    const auto parts = split_script(script);
    // Stops the test here on a wrong count, since the lines below index parts up to 3.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].text, "UPDATE t SET a = 'x;y' WHERE [odd;name] = 1");
    EXPECT_EQ(parts[0].line, 2);
    EXPECT_EQ(parts[1].text, "SELECT * FROM t WHERE d = #2020-01-01#");
    EXPECT_EQ(parts[1].line, 5);
    EXPECT_EQ(parts[2].text, "INSERT INTO t VALUES ('it''s; fine', \"q;\")");
    EXPECT_EQ(parts[2].line, 5);
    EXPECT_EQ(parts[3].line, 7);
    for (const auto& p : parts) EXPECT_NO_THROW(parse_statement(p.text)) << p.text;
    // A comment inside a string is text, and a multi-line string keeps its lines.
    const auto quoted = split_script("\n\nINSERT INTO t VALUES ('a -- b\nc');SELECT * FROM t");
    ASSERT_EQ(quoted.size(), 2u);
    EXPECT_EQ(quoted[0].text, "INSERT INTO t VALUES ('a -- b\nc')");
    EXPECT_EQ(quoted[0].line, 3);
    EXPECT_EQ(quoted[1].line, 4);
    EXPECT_TRUE(split_script(" ; -- only a comment\n;\n").empty());
}

// The shortcut for INSERTs of literals reads exactly what the parser reads,
// and leaves everything else to it (its errors included).
TEST(PlainInsert, ReadsWhatTheParserReadsAndLeavesTheRest) {
    // Must produce the same layout as dump does for an InsertStmt, since the two strings are
    // compared below. A change in one format has to be made in the other.
    auto dump_plain = [](const PlainInsert& p) {
        std::string cols, vals;
        for (auto c : p.columns) cols += (cols.empty() ? "[" : ",[") + std::string(c) + "]";
        for (const Value& v : p.values) vals += (vals.empty() ? "" : ", ") + dump_literal(v);
        return "INSERT [" + std::string(p.table) + "] (" + cols + ") VALUES (" + vals + ")";
    };
    const char* read[] = {
        "INSERT INTO QKBIOCODE (Biocode, OrganismID, Probability, Note) VALUES ('7000001', 12, 0.4567, NULL)",
        "insert into [My Table] ([a b],c) values('it''s', -5);",
        "  INSERT\nINTO t\tVALUES ( \"say \"\"hi\"\"\" , TRUE,false , - 2.5, .5, 9223372036854775807 ) ; ",
        "INSERT INTO t (a) VALUES ('')",
        "INSERT INTO t(a)VALUES(1)",
    };
    // A false result means only that the full parser has to decide. Some of these are valid SQL,
    // such as 1 + 2, the date, 1e3 and the smallest 64-bit integer, whereas others are errors
    // whose message the parser should give.
    const char* left[] = {
        "INSERT INTO t (a) VALUES (1 + 2)",  // an expression
        "INSERT INTO t (a) VALUES (b)",      // a column reference (unknown parameter)
        "INSERT INTO t (a) VALUES ([b])",
        "INSERT INTO t (a) VALUES (#2024-01-02#)",  // dates take the lexer's path
        "INSERT INTO t (a) VALUES (1e3)",
        "INSERT INTO t (a) VALUES (-9223372036854775808)",
        "INSERT INTO t (a) VALUES (--1)",
        "INSERT INTO t (a) VALUES (12abc)",   // malformed number: the parser's error
        "INSERT INTO t (a) VALUES ('open",    // unterminated string
        "INSERT INTO t (a, b) VALUES (1)",    // count mismatch: the parser's error
        "INSERT INTO select (a) VALUES (1)",  // reserved word as a name
        "INSERT INTO t (a) VALUES (1) x",
        "INSERT INTO t (a) VALUES (1);;",
        "INSERT INTO t (a) SELECT 1",
        "INSERT INTO [] (a) VALUES (1)",
        "INSERT INTO t (\xc3\xa9t\xc3\xa9) VALUES (1)",  // non-ASCII names: the parser's folding
        "UPDATE t SET a = 1",
    };
    // One object is filled again and again with different tables and column counts, so anything
    // left over from an earlier statement would show in the dump.
    PlainInsert p;
    for (const char* sql : read) {
        SCOPED_TRACE(sql);
        ASSERT_TRUE(parse_plain_insert(sql, p));
        EXPECT_EQ(dump_plain(p), dump(parse_statement(sql)));
    }
    for (const char* sql : left) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(parse_plain_insert(sql, p));
    }
    // The same table and columns written the same way are not read again:
    // what comes after them still is, and the names outlive the text.
    const char* in_turn[] = {
        "INSERT INTO [My T] ([a b], c) VALUES ('x', 1)",     "INSERT INTO [My T] ([a b], c) VALUES ('y', 2);",
        "INSERT INTO [My T] ([a b], c) VALUES ('y', 2 + 1)", "INSERT INTO [My T] ([a b], c) VALUES ('z')",
        "INSERT INTO [My T] ([a b], c) VALUES (NULL, -3)",   "INSERT INTO [My T] ([a b], cc) VALUES (NULL, -3)",
        "INSERT INTO [My T] ([a b], c) VALUES (1, 2)",
    };
    PlainInsert q;
    for (const char* sql : in_turn) {
        SCOPED_TRACE(sql);
        std::string text = sql;
        const bool plain = parse_plain_insert(text, q);
        // Overwrites the parsed text before q is read. A name or value in q that still pointed
        // into text would come out as question marks and no longer equal want.
        std::fill(text.begin(), text.end(), '?');
        bool parsed = true;
        std::string want;
        try {
            want = dump(parse_statement(sql));
        } catch (const Error&) {
            parsed = false;
        }
        // In this list a plus sign marks the one valid statement that is left to the parser. The
        // shortcut must accept exactly the others that parse: VALUES ('z') gives one value for two
        // columns, so the parser throws, parsed is false and plain has to be false too.
        const bool expression = std::string_view(sql).find('+') != std::string_view::npos;
        EXPECT_EQ(plain, parsed && !expression);
        if (plain) {
            EXPECT_EQ(dump_plain(q), want);
        }
    }
    // Reserved words are no names on either path; words next to them are.
    for (const char* w : {"add", "Between", "DISTINCTROW", "imp", "Values", "xor", "IS", "References"}) {
        const std::string sql = std::string("INSERT INTO t (") + w + ") VALUES (1)";
        SCOPED_TRACE(sql);
        // Both paths must agree here, or a name the parser refuses would get in by the shortcut.
        EXPECT_FALSE(parse_plain_insert(sql, p));
        EXPECT_THROW(parse_statement(sql), Error);
    }
    // Near misses of reserved words: a letter more, one or more fewer, or another last letter as
    // in Referencer. They would be refused by a lookup that compared just a prefix or the length.
    for (const char* w : {"adds", "Betwee", "DISTINCTROWS", "i", "Valu", "xo", "ISx", "Referencer", "Note"}) {
        const std::string sql = std::string("INSERT INTO t (") + w + ") VALUES (1)";
        SCOPED_TRACE(sql);
        EXPECT_TRUE(parse_plain_insert(sql, p));
        EXPECT_NO_THROW(parse_statement(sql));
    }
}

}  // namespace
}  // namespace jet::sql
