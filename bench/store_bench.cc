// The store against SQLite, side by side on the same people in one run, and the table of goals.
//
//   rollbook_bench --sets=DIR [--records=N] [--rss_probe=PATH] [benchmark flags]
//
// The cached file set (file_sets.h) is copied into DIR/work first; every benchmark that writes
// works on that copy. The SQLite figures come from the same records in SQLite with the same
// durability (synchronous=FULL, one transaction per change).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/abrupt_end.h"
#include "bench/file_sets.h"
#include "bench/flush_floor.h"
#include "bench/people.h"
#include "bench/sqlite_book.h"
#include "bench/table.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/addres_file.h"
#include "store/change_log.h"
#include "store/errors.h"

namespace rollbook::bench {
namespace {

namespace fs = std::filesystem;
using store::Key;

constexpr int kPageRows = 17;
constexpr int kPrefixPool = 256;  // the prefixes a user types in one sitting

struct Options {
  std::string sets = "sets";
  SetSpec spec;
  std::string rss_probe;
};

// What every benchmark shares: the working copy, its record numbers and the people to add.
struct Bench {
  Options options;
  std::string set_dir, work;
  std::unique_ptr<platform::FileSystem> files = platform::NewPosixFileSystem();
  platform::SystemClock clock;
  store::StderrFatalHandler fatal;
  std::vector<uint32_t> live;  // shuffled; puts and deletes take them in turn
  size_t next_live = 0;
  std::vector<std::string> pool;  // prefixes used again and again (warm caches)
  PeopleGenerator people{0xADD5};
  PeopleGenerator names{0x1A57};
  Random random{42};

  std::string data() const { return work + "/ADDRES.DAT"; }
  std::unique_ptr<store::AddresFile> OpenBook() {
    auto book = std::make_unique<store::AddresFile>(*files, clock, fatal, data());
    book->Open();
    if (book->error() != 0) {
      std::fprintf(stderr, "open %s: error %d\n", data().c_str(), book->error());
      std::exit(1);
    }
    return book;
  }
  uint32_t TakeLive() { return live[next_live++ % live.size()]; }
};

void Fail(benchmark::State& state, const store::AddresFile& book, const char* what) {
  std::string text = std::string(what) + ": error " + std::to_string(book.error());
  state.SkipWithError(text.c_str());
}

// ---- Durable changes ----
//
// The two sides take turns within each iteration, so that both meet the same disk at the same
// moment (the disk is shared, and its flush latency wanders). Each side's time is a counter in
// microseconds per change; the floors play back the store's own writes of the add just made: as
// one record flushed in one file (the store's own path), and to four files flushed side by side.

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point since) {
  return std::chrono::duration<double, std::micro>(Clock::now() - since).count();
}

void Report(benchmark::State& state, const std::map<std::string, double>& sums) {
  for (const auto& [name, sum] : sums) {
    state.counters[name] = benchmark::Counter(sum / static_cast<double>(state.iterations()));
  }
}

void DurableAdd(benchmark::State& state, Bench& b) {
  WriteLog log(*b.files);
  store::AddresFile book(log, b.clock, b.fatal, b.data());
  book.Open();
  if (book.error() != 0) return Fail(state, book, "open");
  SqliteBook db(b.work + "/" + kSqliteName, Journal::kDelete);
  SqliteBook wal(b.work + "/" + kSqliteWalName, Journal::kWal);
  std::array<uint64_t, 4> sizes;
  for (int i = 0; i < 4; ++i) sizes[i] = fs::file_size(b.work + "/" + kStoreFiles[i]);
  // Scratch files beside the set: one for the floor of the store's one flush per change, four as
  // large as the set's files for the floor of flushing the files themselves.
  LogFloor floor(b.work);
  FlushFloor files(b.work, sizes);
  std::map<std::string, double> us;
  for (auto _ : state) {
    Person p = b.people.Next();
    log.Begin();
    auto t = Clock::now();
    book.ADD = p.record;
    book.COMMENTS = p.memo;
    book.Add();
    us["rollbook_us"] += Micros(t);
    if (book.error() != 0) return Fail(state, book, "add");
    t = Clock::now();
    floor.Replay(log.changes().back());
    us["floor_us"] += Micros(t);
    t = Clock::now();
    files.Replay(log.changes().back());
    us["floor_files_us"] += Micros(t);
    t = Clock::now();
    db.Insert(p);
    us["sqlite_us"] += Micros(t);
    t = Clock::now();
    wal.Insert(p);
    us["sqlite_wal_us"] += Micros(t);
  }
  Report(state, us);
}

void DurablePut(benchmark::State& state, Bench& b) {
  auto book = b.OpenBook();
  SqliteBook db(b.work + "/" + kSqliteName, Journal::kDelete);
  SqliteBook wal(b.work + "/" + kSqliteWalName, Journal::kWal);
  std::map<std::string, double> us;
  for (auto _ : state) {
    int32_t n = static_cast<int32_t>(b.TakeLive());
    std::string lname = b.names.LastName();
    auto t = Clock::now();
    book->Get(n);
    if (book->error() != 0) return Fail(state, *book, "get");
    store::Assign(book->ADD.LNAME, lname);
    book->Put();
    us["rollbook_us"] += Micros(t);
    if (book->error() != 0) return Fail(state, *book, "put");
    t = Clock::now();
    db.UpdateLastName(n, lname);
    us["sqlite_us"] += Micros(t);
    t = Clock::now();
    wal.UpdateLastName(n, lname);
    us["sqlite_wal_us"] += Micros(t);
  }
  Report(state, us);
}

void DurableDelete(benchmark::State& state, Bench& b) {
  auto book = b.OpenBook();
  SqliteBook db(b.work + "/" + kSqliteName, Journal::kDelete);
  SqliteBook wal(b.work + "/" + kSqliteWalName, Journal::kWal);
  std::map<std::string, double> us;
  for (auto _ : state) {
    int32_t n = static_cast<int32_t>(b.TakeLive());
    auto t = Clock::now();
    book->Get(n);
    if (book->error() != 0) return Fail(state, *book, "get");
    book->Delete();
    us["rollbook_us"] += Micros(t);
    if (book->error() != 0) return Fail(state, *book, "delete");
    t = Clock::now();
    db.Delete(n);
    us["sqlite_us"] += Micros(t);
    t = Clock::now();
    wal.Delete(n);
    us["sqlite_wal_us"] += Micros(t);
  }
  Report(state, us);
}

// ---- Reading ----

// One page of the browse: the locate text in the last name, SET(BY_LNAME, BY_LNAME) and 17 NEXT,
// each reading the record and its memo.
int PageLoad(store::AddresFile& book, const std::string& prefix) {
  book.ClearBuf();
  store::Assign(book.ADD.LNAME, prefix);
  book.Set(Key::BY_LNAME, Key::BY_LNAME);
  int rows = 0;
  for (; rows < kPageRows; ++rows) {
    book.Next();
    if (book.error() != 0) break;
    benchmark::DoNotOptimize(book.ADD);
    benchmark::DoNotOptimize(book.COMMENTS);
  }
  return rows;
}

// `fresh`: a new random prefix every time (nothing of the page is cached yet); otherwise the
// prefixes of the pool, warmed up before the clock starts.
void PageRollbook(benchmark::State& state, Bench& b, bool fresh) {
  auto book = b.OpenBook();
  book->Cache(Key::BY_LNAME, 0.25);
  PeopleGenerator prefixes(0xFE5);
  if (!fresh) {
    for (const auto& p : b.pool) PageLoad(*book, p);
  }
  size_t i = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      std::string p = prefixes.LocatePrefix();
      state.ResumeTiming();
      rows += PageLoad(*book, p);
    } else {
      rows += PageLoad(*book, b.pool[i++ % b.pool.size()]);
    }
  }
  book->DropCache(Key::BY_LNAME);
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows) / state.iterations());
}

void PageSqlite(benchmark::State& state, Bench& b, bool fresh) {
  // A big page cache: 1 GiB, far more than the database needs.
  SqliteBook db(b.work + "/" + kSqliteName, Journal::kDelete, 1 << 20);
  Person out;
  PeopleGenerator prefixes(0xFE5);
  for (const auto& p : b.pool) db.PageLoad(p, kPageRows, &out);
  size_t i = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      std::string p = prefixes.LocatePrefix();
      state.ResumeTiming();
      rows += db.PageLoad(p, kPageRows, &out);
    } else {
      rows += db.PageLoad(b.pool[i++ % b.pool.size()], kPageRows, &out);
    }
    benchmark::DoNotOptimize(out);
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(rows) / state.iterations());
}

// Bytes this process has read (rchar of /proc/self/io).
double BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string name;
  double value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return 0;
}

void ScanRollbook(benchmark::State& state, Bench& b) {
  auto book = b.OpenBook();
  int64_t rows = 0;
  double files = 0;
  for (const char* name : kStoreFiles)
    files += static_cast<double>(fs::file_size(b.work + "/" + name));
  const double read_before = BytesRead();
  for (auto _ : state) {
    book->Set(Key::BY_LNAME);
    while (!book->Eof()) {
      book->Next();
      if (book->error() != 0) break;
      benchmark::DoNotOptimize(book->COMMENTS);
      ++rows;
    }
  }
  state.SetItemsProcessed(rows);
  // What a scan reads, against the size of the set's files.
  state.counters["read_bytes"] =
      benchmark::Counter((BytesRead() - read_before) / static_cast<double>(state.iterations()));
  state.counters["file_bytes"] = benchmark::Counter(files);
}

void ScanSqlite(benchmark::State& state, Bench& b) {
  SqliteBook db(b.work + "/" + kSqliteName, Journal::kDelete, 1 << 20);
  Person out;
  int64_t rows = 0;
  for (auto _ : state) {
    rows += db.Scan(&out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(rows);
}

// ---- Whole-file work ----

void BuildRollbook(benchmark::State& state, Bench& b) {
  for (auto _ : state) {
    store::AddresFile book(*b.files, b.clock, b.fatal, b.data());
    book.Build();
    if (book.error() != 0) return Fail(state, book, "build");
    state.PauseTiming();
    book.Close();
    state.ResumeTiming();
  }
}

void ReindexSqlite(benchmark::State& state, Bench& b) {
  SqliteBook db(b.work + "/" + kSqliteName, Journal::kDelete);
  for (auto _ : state) db.Reindex();
}

// OPEN; with `in_flight` > 0, the start after a session that ended abruptly (a kill, a power cut)
// with that many changes committed but not yet checkpointed: OPEN replaying them.
// With `in_flight` < 0, the session ends with a full log (all but 64 KiB of kCheckpointBytes).
void OpenRollbook(benchmark::State& state, Bench& b, int in_flight) {
  for (auto _ : state) {
    if (in_flight != 0) {
      state.PauseTiming();
      const bool ended = in_flight > 0
                             ? EndAbruptly(b.data(), in_flight)
                             : EndAbruptlyWithLog(b.data(), store::kCheckpointBytes - (64 << 10));
      if (!ended) {
        state.SkipWithError("the abrupt session failed");
        return;
      }
      state.ResumeTiming();
    }
    store::AddresFile book(*b.files, b.clock, b.fatal, b.data());
    book.Open();
    if (book.error() != 0) return Fail(state, book, "open");
    state.PauseTiming();
    book.Close();
    state.ResumeTiming();
  }
}

void Register(Bench& b) {
  using benchmark::RegisterBenchmark;
  auto durable = [](benchmark::internal::Benchmark* x) {
    x->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
  };
  durable(RegisterBenchmark("durable_add", DurableAdd, std::ref(b)));
  durable(RegisterBenchmark("durable_put", DurablePut, std::ref(b)));
  durable(RegisterBenchmark("durable_delete", DurableDelete, std::ref(b)));
  for (bool fresh : {false, true}) {
    const char* ours = fresh ? "page_load_fresh/rollbook" : "page_load/rollbook";
    const char* theirs = fresh ? "page_load_fresh/sqlite" : "page_load/sqlite";
    RegisterBenchmark(ours, PageRollbook, std::ref(b), fresh)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark(theirs, PageSqlite, std::ref(b), fresh)->Unit(benchmark::kMicrosecond);
  }
  RegisterBenchmark("scan/rollbook", ScanRollbook, std::ref(b))
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("scan/sqlite", ScanSqlite, std::ref(b))
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("build/rollbook", BuildRollbook, std::ref(b))
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("build/sqlite_reindex", ReindexSqlite, std::ref(b))
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("open/rollbook", OpenRollbook, std::ref(b), 0)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("open_after_abrupt_end/rollbook", OpenRollbook, std::ref(b), 3)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("open_after_abrupt_end_full_log/rollbook", OpenRollbook, std::ref(b), -1)
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
}

Options ParseOptions(int* argc, char** argv) {
  Options o;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* flag) -> const char* {
      size_t n = std::strlen(flag);
      return a.compare(0, n, flag) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* sets = value("--sets=")) {
      o.sets = sets;
    } else if (const char* records = value("--records=")) {
      o.spec.records = static_cast<uint32_t>(std::strtoul(records, nullptr, 10));
    } else if (const char* seed = value("--seed=")) {
      o.spec.seed = std::strtoull(seed, nullptr, 10);
    } else if (const char* probe = value("--rss_probe=")) {
      o.rss_probe = probe;
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return o;
}

}  // namespace
}  // namespace rollbook::bench

int main(int argc, char** argv) {
  using namespace rollbook::bench;
  Bench b;
  b.options = ParseOptions(&argc, argv);
  benchmark::Initialize(&argc, argv);
  b.set_dir = EnsureSet(b.options.sets, b.options.spec);
  b.work = b.options.sets + "/work";
  std::fprintf(stderr, "copying %s to %s\n", b.set_dir.c_str(), b.work.c_str());
  CopySet(b.set_dir, b.work);
  b.live = LiveRecords(b.set_dir);
  for (size_t i = b.live.size(); i > 1; --i) {
    std::swap(b.live[i - 1], b.live[b.random.Below(static_cast<uint32_t>(i))]);
  }
  PeopleGenerator prefixes(0xB00C);
  for (int i = 0; i < kPrefixPool; ++i) b.pool.push_back(prefixes.LocatePrefix());
  Register(b);

  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  RssFigures rss;
  if (!b.options.rss_probe.empty()) rss = ProbeRss(b.options.rss_probe, b.work);
  PrintGoals(reporter.results(), rss, b.options.spec.records);
  benchmark::Shutdown();
  return 0;
}
