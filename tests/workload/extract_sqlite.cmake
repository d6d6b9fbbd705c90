# Takes sqlite3.c and sqlite3.h out of the better-sqlite3 package into OUT, mending the one line
# that keeps this SQLite from compiling without floating point (its integer-only sqlite3AtoF
# names the parameter by the name the floating-point branch gives its copy).
#   cmake -DTARBALL=... -DOUT=... -P extract_sqlite.cmake
set(scratch ${OUT}/extract)
file(REMOVE_RECURSE ${scratch})
file(ARCHIVE_EXTRACT INPUT ${TARBALL} DESTINATION ${scratch}
     PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
file(READ ${scratch}/package/deps/sqlite3/sqlite3.c source)
set(broken "return sqlite3Atoi64(z, pResult, strlen(z), SQLITE_UTF8)==0;")
string(FIND "${source}" "${broken}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "extract_sqlite: the line to mend is not in this sqlite3.c")
endif()
string(REPLACE "${broken}" "return sqlite3Atoi64(zIn, pResult, strlen(zIn), SQLITE_UTF8)==0;" source "${source}")
file(WRITE ${OUT}/sqlite3.c "${source}")
file(COPY_FILE ${scratch}/package/deps/sqlite3/sqlite3.h ${OUT}/sqlite3.h)
file(REMOVE_RECURSE ${scratch})
