// The SQLite side of the comparison: the same address book as one table with two case-insensitive
// indexes that give the two key orders,
//
//   addres(id INTEGER PRIMARY KEY,            -- the store's record number
//          lname TEXT COLLATE NOCASE, fname TEXT COLLATE NOCASE, address, phone, city_prov,
//          postalcode, birthdate INTEGER, misc, comments)
//   by_lname(lname, fname, phone, id)    by_fname(fname, lname, phone, id)
//
// Texts are stored without their trailing spaces. Every change runs in its own transaction with
// synchronous=FULL, so it is on the disk when it returns, as the store's changes are.
#ifndef ROLLBOOK_BENCH_SQLITE_BOOK_H_
#define ROLLBOOK_BENCH_SQLITE_BOOK_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bench/people.h"

namespace rollbook::bench {

enum class Journal { kDelete, kWal };

class SqliteBook {
 public:
  // Opens (creating when missing) the database at `path`. `cache_kib` sizes SQLite's page cache.
  SqliteBook(const std::string& path, Journal journal, int64_t cache_kib = 2000);
  ~SqliteBook();
  SqliteBook(const SqliteBook&) = delete;
  SqliteBook& operator=(const SqliteBook&) = delete;

  // Makes the table and fills it in one transaction (ids as given), then makes the indexes.
  void CreateSchema();
  void BeginBulk();
  void InsertWithId(int64_t id, const Person& p);
  void EndBulk();  // commits and makes the indexes

  // One durable transaction each.
  int64_t Insert(const Person& p);
  void UpdateLastName(int64_t id, std::string_view lname);
  void Delete(int64_t id);

  // The first `rows` people at or after `prefix` in last-name order, every column read into *out
  // (the last one read is left there). Returns how many were read.
  int PageLoad(std::string_view prefix, int rows, Person* out);
  // Every person in last-name order; returns the count.
  int64_t Scan(Person* out);
  void Reindex();

 private:
  sqlite3_stmt* Prepare(const char* sql);
  void Exec(const char* sql);
  void BindPerson(sqlite3_stmt* st, int first, const Person& p);
  void Step(sqlite3_stmt* st);
  static void ReadRow(sqlite3_stmt* st, Person* out);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* insert_id_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
  sqlite3_stmt* page_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
};

// Makes `path` anew from the live records of the store's file set in `set_dir`.
void MakeSqliteCopy(const std::string& set_dir, const std::string& path);

}  // namespace rollbook::bench

#endif  // ROLLBOOK_BENCH_SQLITE_BOOK_H_
