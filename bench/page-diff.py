#!/usr/bin/env python3
"""Lists the pages of a Jet 4 file that differ between two copies of it.

usage: bench/page-diff.py BEFORE AFTER

For each changed or appended 4096-byte page: its kind (from its first byte),
the table that owns it (a data, definition or index page names its table's
definition page at offset 4; the names come from MSysObjects through
mdb-export), how many bytes changed, and for a data page which rows did.
Reads the files page by page, so a file of any size costs little memory.
"""
import csv
import subprocess
import sys

PAGE = 4096
KINDS = {0: "file header", 1: "data", 2: "table definition", 3: "index (inner)", 4: "index (leaf)",
         5: "page usage bitmap"}


def table_names(path):
    """Definition page -> table name, from the catalog as mdb-export reads it."""
    out = subprocess.run(["mdb-export", path, "MSysObjects"], capture_output=True, text=True,
                         errors="replace", check=True).stdout
    names = {}
    for row in csv.DictReader(out.splitlines()):
        if row["Type"] == "1":  # local tables, whose Id is their definition page
            names[int(row["Id"])] = row["Name"]
    return names


def changed_ranges(a, b):
    """Byte ranges [start, end) where two pages differ."""
    ranges, start = [], None
    for i in range(PAGE):
        if a[i] != b[i]:
            if start is None:
                start = i
        elif start is not None:
            ranges.append((start, i))
            start = None
    if start is not None:
        ranges.append((start, PAGE))
    return ranges


def data_rows(page):
    """(row number, start, end) of each row slot of a Jet 4 data page."""
    count = int.from_bytes(page[12:14], "little")
    rows, end = [], PAGE
    for r in range(min(count, (PAGE - 14) // 2)):
        start = int.from_bytes(page[14 + 2 * r:16 + 2 * r], "little") & 0x1FFF
        rows.append((r, start, end))
        end = start
    return rows, 14 + 2 * count


def where(page_before, page_after, ranges):
    """Which parts of a data page the changed bytes fall in."""
    parts = set()
    for page in (page_before, page_after):
        rows, table_end = data_rows(page)
        for lo, hi in ranges:
            if lo < 14:
                parts.add("header")
            if hi > 14 and lo < table_end:
                parts.add("row offsets")
            for r, start, end in rows:
                if lo < end and hi > start:
                    parts.add(f"row {r}")
    def key(p):
        return (0, p) if not p.startswith("row ") or p == "row offsets" else (1, int(p[4:]))
    return sorted(parts, key=key)


def u32(b, at):
    return int.from_bytes(b[at:at + 4], "little")


def read_page(f, n):
    f.seek(n * PAGE)
    return f.read(PAGE)


def kind_of(n, page):
    if n == 0:
        return "file header"
    if n == 1:
        return "global free-page map (page 1)"
    if page[0] == 1 and page[4:8] == b"LVAL":
        return "long values (LVAL)"
    if page[0] == 1 and u32(page, 4) == 0:
        return "usage maps"
    return KINDS.get(page[0], f"kind 0x{page[0]:02x}")


class Explainer:
    """Finds who points at a changed map row, bitmap page or long value."""

    def __init__(self, f, names, pages):
        self.f, self.names, self.pages = f, names, pages  # pages: changed and appended page numbers
        self.tdefs = {t: read_page(f, t) for t in names}

    def map_row_owner(self, n, r):
        ptr = (n << 8) | r
        for t, page in self.tdefs.items():
            for at in range(8, PAGE - 3):
                if u32(page, at) == ptr:
                    what = {55: "owned-pages map", 59: "free-space map"}.get(at, "index or memo-column map")
                    return f"{what} of {self.names[t]}"
        return None

    def bitmap_owner(self, n):
        for m in self.pages:
            page = read_page(self.f, m)
            if len(page) < PAGE or page[0] != 1 or u32(page, 4) != 0 or m == 1:
                continue
            rows, _ = data_rows(page)
            for r, start, end in rows:
                if page[start] == 1 and any(u32(page, at) == n for at in range(start + 1, end - 3, 4)):
                    return f"bitmap of the reference map in page {m} row {r} ({self.map_row_owner(m, r)})"
        return None

    def long_value_owner(self, n, page):
        rows, _ = data_rows(page)
        owners = set()
        for r, _, _ in rows:
            ptr = (n << 8) | r
            for m in self.pages:
                other = read_page(self.f, m)
                if len(other) == PAGE and other[0] == 1 and other[4:8] != b"LVAL" and u32(other, 4) != 0:
                    if any(u32(other, at) == ptr for at in range(14, PAGE - 3)):
                        owners.add(self.names.get(u32(other, 4), f"definition page {u32(other, 4)}"))
        return f"{len(rows)} long values of {', '.join(sorted(owners)) or 'an unchanged row'}"

    def usage_rows(self, n, rows):
        out = []
        for r in rows:
            owner = self.map_row_owner(n, r)
            out.append(f"row {r} ({owner or 'no table points at it'})")
        return out


def row_ranges(parts):
    """'row 3, row 4, row 5' -> 'rows 3-5'."""
    rows = [int(p[4:]) for p in parts if p.startswith("row ") and p != "row offsets"]
    other = [p for p in parts if not (p.startswith("row ") and p != "row offsets")]
    spans, lo = [], None
    for i, r in enumerate(rows):
        if lo is None:
            lo = r
        if i + 1 == len(rows) or rows[i + 1] != r + 1:
            spans.append(f"row {lo}" if lo == r else f"rows {lo}-{r}")
            lo = None
    return other + spans


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    before_path, after_path = sys.argv[1:]
    names = table_names(after_path)
    diffs = []  # (page number, before bytes or None, after bytes)
    total = 0
    with open(before_path, "rb") as fb, open(after_path, "rb") as fa:
        while True:
            a, b = fb.read(PAGE), fa.read(PAGE)
            if not a and not b:
                break
            if a != b:
                diffs.append((total, a or None, b or None))
            total += 1
    changed = appended = 0
    with open(after_path, "rb") as fa:
        ex = Explainer(fa, names, [n for n, _, b in diffs if b])
        for n, a, b in diffs:
            if not b:
                print(f"page {n}: only in {before_path}")
                continue
            kind = kind_of(n, b)
            owner = ""
            if b[0] in (1, 3, 4) and kind in ("data", "index (inner)", "index (leaf)"):
                owner = " of " + names.get(u32(b, 4), f"definition page {u32(b, 4)}")
            elif b[0] == 2:
                owner = " of " + names.get(n, "a table (continuation)")
            line = f"page {n}: {'appended, ' if not a else ''}{kind}{owner}"
            if a:
                changed += 1
                ranges = changed_ranges(a, b)
                line += f", {sum(hi - lo for lo, hi in ranges)} bytes changed"
                if n == 0:
                    line += " at " + ", ".join(f"0x{lo:x}-0x{hi - 1:x}" for lo, hi in ranges[:8])
                elif b[0] == 1 and kind != "long values (LVAL)":
                    parts = where(a, b, ranges)
                    if kind == "usage maps":
                        rows = [int(p[4:]) for p in parts if p.startswith("row ") and p != "row offsets"]
                        parts = [p for p in parts if not p.startswith("row ") or p == "row offsets"]
                        parts += ex.usage_rows(n, rows)
                    else:
                        parts = row_ranges(parts)
                    line += ": " + ", ".join(parts)
            else:
                appended += 1
            if kind == "page usage bitmap":
                line += f": {ex.bitmap_owner(n) or 'no changed map row points at it'}"
            elif kind == "long values (LVAL)":
                line += f": {ex.long_value_owner(n, b)}"
            elif kind == "usage maps" and not a:
                rows, _ = data_rows(b)
                line += ": " + ", ".join(ex.usage_rows(n, [r for r, _, _ in rows]))
            print(line, flush=True)
    print(f"{changed} pages changed, {appended} appended, of {total}")


if __name__ == "__main__":
    main()
