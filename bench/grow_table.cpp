// Makes a copy of a file with one table grown to a given number of rows, by
// the engine's own INSERT, for the measurements in bench/README.md.
// Usage: jet_grow_table SOURCE DEST ROWS [QKNOTES]
// Grows QKBIOCODE of a TAVO file in one transaction; with QKNOTES, grows that
// table instead by rows carrying a 16,000-byte note (four long-value pages
// each), a transaction per 1,000 rows, to make large files quickly.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "jet/database.h"
#include "jet/error.h"

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "QKNOTES")) {
        std::fprintf(stderr, "usage: jet_grow_table SOURCE DEST ROWS [QKNOTES]\n");
        return 2;
    }
    const std::filesystem::path src = argv[1], dst = argv[2];
    const long target = std::atol(argv[3]);
    const bool notes = argc == 5;
    try {
        std::filesystem::copy_file(src, dst, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(dst, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        jet::OpenOptions options;
        options.writable = true;
        auto db = jet::Database::open(dst, options);
        const char* table = notes ? "QKNOTES" : "QKBIOCODE";
        long rows = long(db->table_info(table).row_count);
        std::string note;
        for (int i = 0; i < 8000; ++i) note += i % 2 ? "\u0436" : "\u0444";
        db->begin();
        for (; rows < target; ++rows) {
            if (notes) {
                db->execute("INSERT INTO QKNOTES (OrganismID, Note) VALUES (" + std::to_string(rows % 97) + ", '" +
                            std::to_string(rows) + note + "')");
                if (rows % 1000 == 999) {
                    db->commit();
                    db->begin();
                }
                continue;
            }
            db->execute("INSERT INTO QKBIOCODE (Biocode, OrganismID, Probability, Note) VALUES ('" +
                        std::to_string(7000000 + rows) + "', " + std::to_string(rows % 97) + ", 0." +
                        std::to_string(1000 + rows % 9000) + ", " + (rows % 10 == 0 ? "'grown'" : "NULL") + ")");
        }
        db->commit();
        std::printf("%s: %s has %ld rows\n", dst.c_str(), table, rows);
    } catch (const jet::Error& e) {
        std::fprintf(stderr, "jet_grow_table: %s\n", e.what());
        return 1;
    }
    return 0;
}
