/* The rounds of SQL the workload runs: each builds three related tables from a seeded generator,
   indexes them, and reads them back through joins, grouping, sorting, window functions, a
   recursive query, string functions, updates and deletes and an integrity check. Everything is
   integer and text (SQLite is built without floating point), and every value read is folded into
   the checksum as text, so the result does not depend on the machine's word size or byte order. */
#include "tests/workload/workload.h"

#include "sqlite3.h"

/* The test compares the completed rounds with a literal 3, so changing ROUNDS means changing it
   too. The other counts shape the checksum. */
enum { ROUNDS = 3, CUSTOMERS = 700, ITEMS = 120, ORDERS = 2500 };

/* ---- The operating-system layer: no files, only memory databases ---- */

static int no_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  (void)vfs, (void)name, (void)file, (void)flags, (void)out_flags;
  /* A memory database opens no file. If a statement needed one, for instance to spill a sort, it
     would fail with this code and show in the error word. */
  return SQLITE_CANTOPEN;
}

static int no_delete(sqlite3_vfs* vfs, const char* name, int sync) {
  (void)vfs, (void)name, (void)sync;
  return SQLITE_IOERR_DELETE;
}

static int no_access(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  (void)vfs, (void)name, (void)flags;
  *result = 0;
  /* Success with a zero result tells SQLite that the file does not exist. */
  return SQLITE_OK;
}

static int full_name(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  (void)vfs;
  /* sqlite3_snprintf takes the size first and terminates the copy within it. */
  sqlite3_snprintf(size, out, "%s", name);
  return SQLITE_OK;
}

/* Deterministic "randomness": the same bytes on every machine. */
static int fixed_randomness(sqlite3_vfs* vfs, int size, char* out) {
  (void)vfs;
  /* The bytes run 11, 48, 85 and so on, wrapping at 256: index 7 gives 270, stored as 14. */
  for (int i = 0; i < size; ++i) out[i] = (char)(i * 37 + 11);
  return size;
}

static int no_sleep(sqlite3_vfs* vfs, int microseconds) {
  (void)vfs;
  /* Reports the whole delay as slept without waiting. */
  return microseconds;
}

/* A fixed moment, 2026-01-01 in Julian milliseconds, so nothing depends on a clock. */
static int fixed_time(sqlite3_vfs* vfs, sqlite3_int64* now) {
  (void)vfs;
  *now = 212487120000000LL;
  return SQLITE_OK;
}

static int no_error(sqlite3_vfs* vfs, int size, char* out) {
  (void)vfs;
  /* The empty message still needs one byte for its terminator, hence the size check. */
  if (size > 0) out[0] = 0;
  return 0;
}

/* Version 2 is what makes SQLite use xCurrentTimeInt64. With version 1 it would call xCurrentTime,
   which is null here. The structure cannot be const, because SQLite links registered layers
   through it. */
static sqlite3_vfs memory_only = {
    .iVersion = 2,
    .szOsFile = sizeof(sqlite3_file),
    .mxPathname = 64,
    .zName = "memory-only",
    .xOpen = no_open,
    .xDelete = no_delete,
    .xAccess = no_access,
    .xFullPathname = full_name,
    .xRandomness = fixed_randomness,
    .xSleep = no_sleep,
    .xGetLastError = no_error,
    .xCurrentTimeInt64 = fixed_time,
};

/* Called by sqlite3_initialize. The 1 makes this the default layer, which sqlite3_open_v2 picks
   when given a null name. */
int sqlite3_os_init(void) { return sqlite3_vfs_register(&memory_only, 1); }

int sqlite3_os_end(void) { return SQLITE_OK; }

/* ---- Generated data ---- */

struct generator {
  uint32_t state;
};

/* Returns a value in 0..bound-1; bound must not be zero. The low 8 bits are dropped because they
   repeat with short periods in a generator modulo 2^32. From state 0 the new state is 12345,
   shifted to 48, so a bound of 40 gives 8. */
static uint32_t next(struct generator* g, uint32_t bound) {
  g->state = g->state * 1103515245u + 12345u;
  return (g->state >> 8) % bound;
}

/* Needs at least one syllable, since the first letter is capitalised in place. Callers ask for at
   most five syllables of up to three letters, so 16 bytes with the terminator are enough. */
static void make_name(struct generator* g, char* out, int syllables) {
  static const char* const parts[16] = {"ka", "ro", "mi", "ten", "sa",  "vo", "lu",  "dre",
                                        "an", "ki", "po", "zu",  "mar", "el", "shi", "ov"};
  int length = 0;
  for (int i = 0; i < syllables; ++i) {
    for (const char* p = parts[next(g, 16)]; *p; ++p) out[length++] = *p;
  }
  out[0] = (char)(out[0] - 'a' + 'A');
  out[length] = 0;
}

/* ---- Running statements ---- */

struct run {
  sqlite3* db;
  struct workload_result* result;
  uint32_t step; /* which statement, for the error word */
};

/* The separator keeps value boundaries in the checksum: "ab", "c" and "a", "bc" give different
   byte sequences. Order counts as well, so rows must arrive in the same order on every build. */
static void fold(struct run* run, const unsigned char* text, int length) {
  uint32_t h = run->result->checksum;
  for (int i = 0; i < length; ++i) h = (h ^ text[i]) * 16777619u;
  run->result->checksum = (h ^ 0x1F) * 16777619u; /* a separator between values */
}

/* Only the first error is kept, and from then on this returns true whatever the code. SQLITE_NOMEM
   (7) while filling in the second round, step 205, gives 0x00CD0007. */
static int failed(struct run* run, int code) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW && run->result->error == 0) {
    run->result->error = run->step << 16 | (uint32_t)(code & 0xFFFF);
  }
  return run->result->error != 0;
}

/* Runs every statement of `sql`, folding each row it returns into the checksum. */
static int query(struct run* run, const char* sql) {
  while (*sql) {
    ++run->step;
    sqlite3_stmt* statement = 0;
    const char* rest = sql;
    /* A failed prepare leaves the statement null, so there is nothing to finalize. */
    if (failed(run, sqlite3_prepare_v2(run->db, sql, -1, &statement, &rest))) return 0;
    sql = rest;
    if (!statement) continue; /* only a comment or white space was left */
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
      ++run->result->rows;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        /* Fetch the text before its length: this call converts integers to text, and
           sqlite3_column_bytes then measures that text. A null is folded as the word NULL, which
           sets it apart from an empty string. */
        const unsigned char* text = sqlite3_column_text(statement, column);
        fold(run, text ? text : (const unsigned char*)"NULL", text ? sqlite3_column_bytes(statement, column) : 4);
      }
    }
    run->result->changes += (uint32_t)sqlite3_changes(run->db);
    /* Finalize before testing the code, so that a failed statement is released too; one left open
       would make sqlite3_close refuse. */
    sqlite3_finalize(statement);
    if (failed(run, code)) return 0;
  }
  return 1;
}

/* Inserts the round's rows through prepared statements, as a program filling its tables would. */
static int fill(struct run* run, uint32_t seed) {
  struct generator g = {seed};
  sqlite3_stmt *customer = 0, *item = 0, *order = 0;
  /* The whole fill counts as one step, whichever insert fails. */
  ++run->step;
  if (failed(run, sqlite3_prepare_v2(run->db, "INSERT INTO customer VALUES(?1, ?2, ?3, ?4)", -1, &customer, 0)) ||
      failed(run, sqlite3_prepare_v2(run->db, "INSERT INTO item VALUES(?1, ?2, ?3)", -1, &item, 0)) ||
      failed(run, sqlite3_prepare_v2(run->db, "INSERT INTO orders VALUES(NULL, ?1, ?2, ?3, ?4)", -1, &order, 0))) {
    sqlite3_finalize(customer);
    sqlite3_finalize(item);
    sqlite3_finalize(order);
    return 0;
  }
  char text[64];
  int code = SQLITE_DONE;
  for (int id = 1; id <= CUSTOMERS && code == SQLITE_DONE; ++id) {
    /* Each draw sits in its own statement because C does not fix the order in which arguments are
       evaluated, and the data depends on the order of draws. */
    make_name(&g, text, 2 + (int)next(&g, 3));
    sqlite3_bind_int(customer, 1, id);
    /* SQLITE_TRANSIENT makes SQLite copy the text, as the buffer is reused for the next row. */
    sqlite3_bind_text(customer, 2, text, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(customer, 3, (int)next(&g, 24));
    sqlite3_bind_int(customer, 4, (int)next(&g, 100000));
    code = sqlite3_step(customer);
    /* A stepped statement must be reset before it can be bound again. The step's own result stays
       in code, which ends this loop and skips the later ones on failure. */
    sqlite3_reset(customer);
    run->result->changes += 1;
  }
  for (int id = 1; id <= ITEMS && code == SQLITE_DONE; ++id) {
    make_name(&g, text, 3);
    sqlite3_bind_int(item, 1, id);
    sqlite3_bind_text(item, 2, text, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(item, 3, 50 + (int)next(&g, 5000));
    code = sqlite3_step(item);
    sqlite3_reset(item);
    run->result->changes += 1;
  }
  /* The null id lets SQLite number the orders itself. Customer and item are drawn from the ids
     inserted above, so every order finds its partners in the joins. */
  for (int n = 0; n < ORDERS && code == SQLITE_DONE; ++n) {
    sqlite3_bind_int(order, 1, 1 + (int)next(&g, CUSTOMERS));
    sqlite3_bind_int(order, 2, 1 + (int)next(&g, ITEMS));
    sqlite3_bind_int(order, 3, 1 + (int)next(&g, 40));
    make_name(&g, text, 1 + (int)next(&g, 5));
    sqlite3_bind_text(order, 4, text, -1, SQLITE_TRANSIENT);
    code = sqlite3_step(order);
    sqlite3_reset(order);
    run->result->changes += 1;
  }
  sqlite3_finalize(customer);
  sqlite3_finalize(item);
  sqlite3_finalize(order);
  return !failed(run, code);
}

static const char schema[] =
    "CREATE TABLE customer(id INTEGER PRIMARY KEY, name TEXT NOT NULL, city INT, score INT);"
    "CREATE TABLE item(id INTEGER PRIMARY KEY, label TEXT, price INT);"
    "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INT REFERENCES customer, item INT, qty INT, note TEXT);";

/* Generated labels can repeat, so the unique index includes the id. */
static const char indexes[] =
    "CREATE INDEX orders_customer ON orders(customer);"
    "CREATE INDEX orders_item ON orders(item, qty);"
    "CREATE INDEX customer_city ON customer(city, score DESC);"
    "CREATE UNIQUE INDEX item_label ON item(label, id);";

/* The order matters, as later queries see the updates and deletes: an order of quantity 38 for
   item 7 becomes 39 and is then deleted. In the recursive query v stays below 2^31, so the product
   fits 64 bits and never turns into floating point; 7 is followed by 1282168116. The integrity
   check returns its findings as rows, so damage would alter the checksum rather than set the error
   word. */
static const char reads[] =
    "SELECT city, count(*), sum(score), min(name), max(name), total_changes() > 0 FROM customer GROUP BY city "
    "ORDER BY city;"
    "SELECT c.name, sum(o.qty * i.price) AS spent, count(DISTINCT o.item) FROM orders o JOIN customer c ON "
    "c.id = o.customer JOIN item i ON i.id = o.item GROUP BY c.id ORDER BY spent DESC, c.name LIMIT 60;"
    "SELECT name, score FROM customer WHERE name LIKE '%ka%' AND score BETWEEN 20000 AND 60000 ORDER BY name, id;"
    "SELECT id, city, rank() OVER (PARTITION BY city ORDER BY score DESC, id), sum(score) OVER (ORDER BY id ROWS "
    "BETWEEN 3 PRECEDING AND CURRENT ROW), lag(name, 2, '-') OVER (ORDER BY score, id) FROM customer WHERE id % 3 "
    "= 0;"
    "WITH RECURSIVE seq(n, v) AS (SELECT 1, 7 UNION ALL SELECT n + 1, (v * 1103515245 + 12345) % 2147483648 FROM "
    "seq WHERE n < 2000) SELECT count(*), sum(v % 1000), max(v), min(v) FROM seq;"
    "SELECT city, group_concat(upper(substr(name, 1, 3)) || printf('%05d', score % 100000), ',') FROM customer "
    "WHERE city < 4 GROUP BY city;"
    "SELECT i.label, count(*), sum(o.qty), max(length(o.note)) FROM item i JOIN orders o ON o.item = i.id GROUP BY "
    "i.id HAVING count(*) > 18 ORDER BY 3 DESC, 1;"
    "UPDATE orders SET qty = qty + 1, note = replace(note, 'a', 'A') WHERE item % 7 = 0;"
    "DELETE FROM orders WHERE qty > 38;"
    "UPDATE customer SET score = score / 2 WHERE city IN (SELECT city FROM customer GROUP BY city HAVING "
    "sum(score) > 3000000);"
    "SELECT note, count(*) FROM orders GROUP BY note ORDER BY 2 DESC, 1 LIMIT 40;"
    "SELECT o.id, c.name, i.label, hex(o.qty), instr(c.name, 'o') FROM orders o JOIN customer c ON c.id = "
    "o.customer JOIN item i ON i.id = o.item WHERE o.id % 17 = 3 ORDER BY i.label DESC, o.id;"
    "SELECT c.city, count(*) FROM customer c WHERE NOT EXISTS (SELECT 1 FROM orders o WHERE o.customer = c.id) "
    "GROUP BY c.city ORDER BY c.city;"
    "SELECT a.name, b.name FROM customer a JOIN customer b ON a.city = b.city AND a.score > b.score AND "
    "a.id + 500 < b.id WHERE a.id % 50 = 1 ORDER BY 1, 2 LIMIT 200;"
    "PRAGMA integrity_check;";

/* Frees the table names for the next round's schema; the indexes go with their tables. */
static const char teardown[] = "DROP TABLE orders; DROP TABLE item; DROP TABLE customer;";

void workload_run(void* heap, int heap_bytes, struct workload_result* result) {
  *result = (struct workload_result){0, 0, 0, 2166136261u, 0};
  struct run run = {0, result, 0};
  /* The heap must be configured before SQLite is initialized. A failure here has step 0, so the
     error word is the bare result code. */
  if (failed(&run, sqlite3_config(SQLITE_CONFIG_HEAP, heap, heap_bytes, 64)) || failed(&run, sqlite3_initialize()) ||
      failed(&run, sqlite3_open_v2(":memory:", &run.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0))) {
    return;
  }
  for (uint32_t round = 0; round < ROUNDS; ++round) {
    /* Numbers each round's steps from its own hundred: the first round uses 101 to 128. */
    run.step = (round + 1) * 100;
    /* The rows go in as one transaction, and the indexes are built afterwards over full tables.
       The first failure ends the chain, and that round is not counted. */
    if (!query(&run, "BEGIN;") || !query(&run, schema) || !fill(&run, 0x5EED0000u + round) || !query(&run, "COMMIT;") ||
        !query(&run, indexes) || !query(&run, reads) || !query(&run, teardown)) {
      break;
    }
    ++result->rounds;
  }
  sqlite3_close(run.db);
}

/* The test reads words 0 and 1 by position as error and rounds, so keep this order, and raise
   WORKLOAD_RESULT_WORDS when adding a word. */
void workload_words(const struct workload_result* result, uint32_t words[WORKLOAD_RESULT_WORDS]) {
  words[0] = result->error;
  words[1] = result->rounds;
  words[2] = result->rows;
  words[3] = result->checksum;
  words[4] = result->changes;
}
