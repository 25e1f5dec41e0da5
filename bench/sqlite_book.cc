/*
 * Keeps address-book people in one SQLite table and fills it from the store's records. Text goes
 * in through BindText without trailing spaces and comes back through ColumnText, while BindPerson
 * and ReadRow fix the column order. Statements are prepared at first use and reused until the
 * destructor. A bulk load runs CreateSchema, BeginBulk, InsertWithId per record, then EndBulk;
 * outside it each change commits by itself. A failed open, prepare or write prints a message and
 * ends the process.
 */
#include "bench/sqlite_book.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/addres_file.h"
#include "store/errors.h"

namespace rollbook::bench {
namespace {

[[noreturn]] void Die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "sqlite: %s: %s\n", what, db ? sqlite3_errmsg(db) : "?");
  std::exit(1);
}

template <size_t N>
void BindText(sqlite3_stmt* st, int i, const store::Text<N>& t) {
  std::string_view v = store::TrimRight(store::View(t));
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the bind, so the record may change before
  // the statement is stepped.
  sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

template <size_t N>
void ColumnText(sqlite3_stmt* st, int i, store::Text<N>* t) {
  // The text is fetched before its length because sqlite3_column_bytes then reports the size of
  // that same UTF-8 form. A NULL column gives a null pointer and length 0, which becomes an empty
  // text.
  const char* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  int n = sqlite3_column_bytes(st, i);
  store::Assign(*t, std::string_view(p ? p : "", static_cast<size_t>(n)));
}

}  // namespace

SqliteBook::SqliteBook(const std::string& path, Journal journal, int64_t cache_kib) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) Die(db_, "open");
  Exec(journal == Journal::kWal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
  Exec("PRAGMA synchronous=FULL");
  // A negative cache_size counts KiB, a positive one pages: 2000 becomes -2000, the same memory
  // whatever the page size.
  std::string cache = "PRAGMA cache_size=-" + std::to_string(cache_kib);
  Exec(cache.c_str());
}

SqliteBook::~SqliteBook() {
  // Statements go first, since sqlite3_close refuses a connection that still has some. Those never
  // prepared are null, which sqlite3_finalize ignores.
  for (sqlite3_stmt* st : {insert_, insert_id_, update_, delete_, page_, scan_}) {
    sqlite3_finalize(st);
  }
  sqlite3_close(db_);
}

void SqliteBook::Exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, msg ? msg : "?");
    std::exit(1);
  }
}

sqlite3_stmt* SqliteBook::Prepare(const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) Die(db_, sql);
  return st;
}

void SqliteBook::Step(sqlite3_stmt* st) {
  if (sqlite3_step(st) != SQLITE_DONE) Die(db_, "step");
  // Reset readies the statement for its next use but keeps the old bindings, so callers bind every
  // parameter again.
  sqlite3_reset(st);
}

void SqliteBook::CreateSchema() {
  Exec("DROP TABLE IF EXISTS addres");
  Exec(
      "CREATE TABLE addres(id INTEGER PRIMARY KEY, lname TEXT COLLATE NOCASE, "
      "fname TEXT COLLATE NOCASE, address TEXT, phone TEXT, city_prov TEXT, postalcode TEXT, "
      "birthdate INTEGER, misc TEXT, comments TEXT)");
}

void SqliteBook::BeginBulk() { Exec("BEGIN"); }

void SqliteBook::EndBulk() {
  Exec("COMMIT");
  // Made after the load, an index is built by one sort instead of an update per insert. Both take
  // NOCASE from the columns, and SQLite ends each entry with the rowid, here id, which settles
  // ties.
  Exec("CREATE INDEX by_lname ON addres(lname, fname, phone)");
  Exec("CREATE INDEX by_fname ON addres(fname, lname, phone)");
}

// `first` is the number of the LNAME parameter: 1 in Insert, 2 in InsertWithId, where id takes 1
// and the memo lands on 10. The order must match both INSERT column lists.
void SqliteBook::BindPerson(sqlite3_stmt* st, int first, const Person& p) {
  const store::AddressRecord& r = p.record;
  BindText(st, first, r.LNAME);
  BindText(st, first + 1, r.FNAME);
  BindText(st, first + 2, r.ADDRESS);
  BindText(st, first + 3, r.PHONE);
  BindText(st, first + 4, r.CITY_PROV);
  BindText(st, first + 5, r.POSTALCODE);
  sqlite3_bind_int(st, first + 6, r.BIRTHDATE);
  BindText(st, first + 7, r.MISCELLANEOU);
  BindText(st, first + 8, p.memo);
}

void SqliteBook::InsertWithId(int64_t id, const Person& p) {
  if (!insert_id_) {
    insert_id_ = Prepare(
        "INSERT INTO addres(id, lname, fname, address, phone, city_prov, postalcode, birthdate, "
        "misc, comments) VALUES(?,?,?,?,?,?,?,?,?,?)");
  }
  sqlite3_bind_int64(insert_id_, 1, id);
  BindPerson(insert_id_, 2, p);
  Step(insert_id_);
}

int64_t SqliteBook::Insert(const Person& p) {
  if (!insert_) {
    insert_ = Prepare(
        "INSERT INTO addres(lname, fname, address, phone, city_prov, postalcode, birthdate, "
        "misc, comments) VALUES(?,?,?,?,?,?,?,?,?)");
  }
  BindPerson(insert_, 1, p);
  Step(insert_);
  // An INTEGER PRIMARY KEY is an alias of the rowid, so this is the new person's id.
  return sqlite3_last_insert_rowid(db_);
}

void SqliteBook::UpdateLastName(int64_t id, std::string_view lname) {
  if (!update_) update_ = Prepare("UPDATE addres SET lname = ? WHERE id = ?");
  sqlite3_bind_text(update_, 1, lname.data(), static_cast<int>(lname.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(update_, 2, id);
  Step(update_);
}

void SqliteBook::Delete(int64_t id) {
  if (!delete_) delete_ = Prepare("DELETE FROM addres WHERE id = ?");
  sqlite3_bind_int64(delete_, 1, id);
  Step(delete_);
}

// The SELECTs in PageLoad and Scan must list their columns in this order; their tenth, id, is not
// read.
void SqliteBook::ReadRow(sqlite3_stmt* st, Person* out) {
  store::AddressRecord& r = out->record;
  ColumnText(st, 0, &r.LNAME);
  ColumnText(st, 1, &r.FNAME);
  ColumnText(st, 2, &r.ADDRESS);
  ColumnText(st, 3, &r.PHONE);
  ColumnText(st, 4, &r.CITY_PROV);
  ColumnText(st, 5, &r.POSTALCODE);
  r.BIRTHDATE = sqlite3_column_int(st, 6);
  ColumnText(st, 7, &r.MISCELLANEOU);
  ColumnText(st, 8, &out->memo);
}

// The prefix is a starting point, not a filter: under NOCASE "sm" can start at "SMITH" and run on
// into "Snow" until `rows` are read. Near the end of the table fewer come back.
int SqliteBook::PageLoad(std::string_view prefix, int rows, Person* out) {
  if (!page_) {
    page_ = Prepare(
        "SELECT lname, fname, address, phone, city_prov, postalcode, birthdate, misc, comments, "
        "id FROM addres WHERE lname >= ? ORDER BY lname, fname, phone, id LIMIT ?");
  }
  sqlite3_bind_text(page_, 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(page_, 2, rows);
  int n = 0;
  while (sqlite3_step(page_) == SQLITE_ROW) {
    ReadRow(page_, out);
    ++n;
  }
  // This ends the statement's read transaction and lets the next call bind again, which SQLite
  // refuses in mid-run.
  sqlite3_reset(page_);
  return n;
}

int64_t SqliteBook::Scan(Person* out) {
  if (!scan_) {
    scan_ = Prepare(
        "SELECT lname, fname, address, phone, city_prov, postalcode, birthdate, misc, comments, "
        "id FROM addres ORDER BY lname, fname, phone, id");
  }
  int64_t n = 0;
  while (sqlite3_step(scan_) == SQLITE_ROW) {
    ReadRow(scan_, out);
    ++n;
  }
  sqlite3_reset(scan_);
  return n;
}

void SqliteBook::Reindex() { Exec("REINDEX addres"); }

void MakeSqliteCopy(const std::string& set_dir, const std::string& path) {
  std::filesystem::remove(path);
  // A journal or WAL left by an earlier database of this name could otherwise be applied to the
  // new file.
  std::filesystem::remove(path + "-journal");
  std::filesystem::remove(path + "-wal");
  auto files = platform::NewPosixFileSystem();
  platform::SystemClock clock;
  store::StderrFatalHandler fatal;
  store::AddresFile book(*files, clock, fatal, set_dir + "/ADDRES.DAT");
  book.Open();
  if (book.error() != 0) {
    std::fprintf(stderr, "open %s: %d\n", set_dir.c_str(), book.error());
    std::exit(1);
  }
  SqliteBook db(path, Journal::kDelete);
  db.CreateSchema();
  db.BeginBulk();
  Person p;
  // Record numbers start at 1. Keeping them as ids leaves gaps where a slot holds no record, but
  // lets one number name the same person on both sides.
  for (uint32_t n = 1; n <= book.slot_count(); ++n) {
    book.Get(static_cast<int32_t>(n));
    if (book.error() == store::kRecordNotFound) continue;
    p.record = book.ADD;
    p.memo = book.COMMENTS;
    db.InsertWithId(n, p);
  }
  db.EndBulk();
}

}  // namespace rollbook::bench
