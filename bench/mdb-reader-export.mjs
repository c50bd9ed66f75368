// Writes one table of a Jet file as CSV (or every table's row count) through
// the npm package mdb-reader, an independent reader, for the comparisons in
// bench/README.md. The package is not part of this repository: install it in
// a scratch folder (npm install mdb-reader) and name that folder in
// MDB_READER_DIR.
// usage: node bench/mdb-reader-export.mjs FILE TABLE [--chunk ROWS]
//        node bench/mdb-reader-export.mjs FILE --counts
// CSV as mdb-export writes it by default: a header line, text and memo fields
// quoted (a quote doubled), NULL as an empty field, dates as MM/DD/YY HH:MM:SS.
// --chunk reads the rows in slices (getData's rowOffset/rowLimit) instead of
// all at once, so a table of large memos need not be held whole.

import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

const dir = process.env.MDB_READER_DIR;
if (!dir) {
    process.stderr.write("set MDB_READER_DIR to the folder where mdb-reader is installed\n");
    process.exit(2);
}
const entry = createRequire(dir.replace(/\/?$/, "/")).resolve("mdb-reader");
const MDBReader = (await import(pathToFileURL(entry).href)).default;

process.stdout.on("error", () => process.exit(0));  // a reader that stops early

const [file, table, ...rest] = process.argv.slice(2);
if (!file || !table) {
    process.stderr.write("usage: mdb-reader-export.mjs FILE TABLE [--chunk ROWS] | FILE --counts\n");
    process.exit(2);
}
const chunkAt = rest.indexOf("--chunk");
const chunk = chunkAt >= 0 ? Number(rest[chunkAt + 1]) : Infinity;

const reader = new MDBReader(readFileSync(file));

if (table === "--counts") {
    // Rows actually decoded, next to the count the table definition states.
    for (const name of reader.getTableNames()) {
        const t = reader.getTable(name);
        let rows = 0;
        for (let offset = 0; ; offset += 10000) {
            const got = t.getData({ rowOffset: offset, rowLimit: 10000, columns: [t.getColumnNames()[0]] }).length;
            rows += got;
            if (got < 10000) break;
        }
        process.stdout.write(`${name}\t${rows}\t${t.rowCount}\n`);
    }
    process.exit(0);
}

const t = reader.getTable(table);
const columns = t.getColumns();
const names = columns.map((c) => c.name);
const quoted = new Set(["text", "memo"]);
const two = (n) => String(n).padStart(2, "0");

function field(column, v) {
    if (v === null || v === undefined) return "";
    if (quoted.has(column.type)) return '"' + String(v).replaceAll('"', '""') + '"';
    if (v instanceof Date) {
        return `${two(v.getUTCMonth() + 1)}/${two(v.getUTCDate())}/${two(v.getUTCFullYear() % 100)} ` +
            `${two(v.getUTCHours())}:${two(v.getUTCMinutes())}:${two(v.getUTCSeconds())}`;
    }
    if (typeof v === "boolean") return v ? "1" : "0";
    if (Buffer.isBuffer(v)) return v.toString("hex");
    return String(v);
}

let out = names.join(",") + "\n";
const flush = () =>
    new Promise((resolve) => {
        const text = out;
        out = "";
        if (process.stdout.write(text)) resolve();
        else process.stdout.once("drain", resolve);
    });

for (let offset = 0; ; offset += chunk) {
    const rows = t.getData(chunk === Infinity ? {} : { rowOffset: offset, rowLimit: chunk });
    for (const row of rows) {
        let line = "";
        for (let i = 0; i < columns.length; ++i) line += (i ? "," : "") + field(columns[i], row[names[i]]);
        out += line + "\n";
        if (out.length > 1 << 16) await flush();
    }
    if (chunk === Infinity || rows.length < chunk) break;
}
await flush();
