# The engine's layers and what each may include: the one table the build
# (jet/CMakeLists.txt) and the include check (jet/check_layers.cmake) both read.
# jet/src/README.md tells what each layer does.
#
# Every layer may include the public headers (jet/include). A layer's own
# headers are visible only to itself, to the layers listed as using it, and to
# its tests; everything else of the engine sees jet/include alone. A layer
# that may use D may use what D's headers use too (the build checks this), and
# it links exactly the layers it uses.

set(JET_LAYERS core file format index sql table exec)

set(JET_USES_core "")
set(JET_USES_file core)
set(JET_USES_format core)
set(JET_USES_index core format)
set(JET_USES_sql core)
set(JET_USES_table core file format index)
set(JET_USES_exec core file format index sql table)

# The public header that only the top layer implements: lower layers take
# their types from jet/options.h, jet/table_info.h, jet/value.h, jet/cursor.h.
set(JET_TOP_ONLY_HEADERS jet/database.h)

# Test folders (jet/tests/<folder>) and the layer each tests; a test may
# include that layer's headers and those it uses.
set(JET_TEST_FOLDERS core=core codec=format file=file format=format index=index sql=sql table=exec
                     common=format)
# Layers a test folder's fixtures read beyond its own: the key tests take a
# corpus file's code page from its header.
set(JET_TEST_EXTRA_index file)

# Code outside the engine that includes its internals, file by file (everything
# else outside jet/src and jet/tests sees jet/include alone): the SQL fuzz
# target and the replay of its kept inputs drive the parser and evaluator directly.
set(JET_INTERNAL_USERS fuzz/parse_sql.h=sql)
# Where the check looks for such includes.
set(JET_OUTSIDE_DIRS app bench data fuzz jet/include jet/tools patch tests)
