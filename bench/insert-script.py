#!/usr/bin/env python3
"""Writes a jetsql script that grows a TAVO file: BEGIN; INSERTs; COMMIT.

usage: bench/insert-script.py NOTES [BIOCODES_PER_NOTE] [NOTES_PER_TRANSACTION] > grow.sql
then:  jetsql FILE exec --file grow.sql

Each note row carries a 16,000-byte memo (8,000 Cyrillic characters, which
Jet cannot compress, so four long-value pages each) and is followed by
BIOCODES_PER_NOTE rows of QKBIOCODE (three indexes each). With
NOTES_PER_TRANSACTION 0 (the default) the whole script is one transaction.
About 60 notes grow the file by 1 MB: 19,000 make it pass 300 MB.
"""
import sys


def main():
    if not 2 <= len(sys.argv) <= 4:
        sys.exit(__doc__)
    notes = int(sys.argv[1])
    per_note = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    per_tx = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    body = "".join("\u0436" if i % 2 else "\u0444" for i in range(8000))
    out = sys.stdout
    out.write("BEGIN TRANSACTION;\n")
    code = 8000000
    for n in range(notes):
        # A quote in the text is doubled, as SQL wants.
        out.write(f"INSERT INTO QKNOTES (OrganismID, Note) VALUES ({n % 97}, 'script''s note {n} {body}');\n")
        for _ in range(per_note):
            out.write(f"INSERT INTO QKBIOCODE (Biocode, OrganismID, Probability, Note) VALUES "
                      f"('{code}', {code % 89}, 0.{1000 + code % 9000}, {'NULL' if code % 7 else chr(39) + 'by script' + chr(39)});\n")
            code += 1
        if per_tx and n % per_tx == per_tx - 1 and n + 1 < notes:
            out.write("COMMIT;\nBEGIN TRANSACTION;\n")
    out.write("COMMIT;\n")


if __name__ == "__main__":
    main()
