/*
 * Turns the results of a benchmark run into a printed table that sets each figure against its
 * goal. TableReporter gathers the results while the run goes on; PrintGoals, called afterwards,
 * looks them up by name, works out ratios and verdicts, and hands finished text rows to Print. The
 * benchmark and counter names used here are the strings registered and set in store_bench.cc, so a
 * rename there must be matched here. A missing or failed benchmark does not stop the table: its
 * cells show a dash or its row is left out.
 */
#include "bench/table.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace rollbook::bench {
namespace {

// Null stands for both a benchmark that did not run and one that failed, so callers need a single
// test. The pointer refers into `results` and holds only as long as that map does.
const Result* Find(const std::map<std::string, Result>& results, const std::string& name) {
  auto it = results.find(name);
  return it == results.end() || it->second.failed ? nullptr : &it->second;
}

// `fmt` must consume exactly one double; text beyond 63 characters is cut off.
std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// Cells are finished text, so Print needs no units. A dash marks a figure or verdict that could
// not be worked out, an empty cell a column that does not apply.
struct Row {
  std::string operation, ours, theirs, ratio, goal, met;
};

// Two passes: the widths must be known from the head and all rows before the first line is
// printed. Widths count bytes, which equals columns only for ASCII text.
void Print(const std::vector<Row>& rows) {
  size_t w[6] = {0, 0, 0, 0, 0, 0};
  const Row head{"operation", "ROLLBOOK", "compared with", "ratio", "goal", "met"};
  auto widen = [&](const Row& r) {
    const std::string* f[6] = {&r.operation, &r.ours, &r.theirs, &r.ratio, &r.goal, &r.met};
    for (int i = 0; i < 6; ++i) w[i] = std::max(w[i], f[i]->size());
  };
  widen(head);
  for (const Row& r : rows) widen(r);
  auto line = [&](const Row& r) {
    std::printf("| %-*s | %*s | %*s | %*s | %-*s | %-*s |\n", static_cast<int>(w[0]),
                r.operation.c_str(), static_cast<int>(w[1]), r.ours.c_str(), static_cast<int>(w[2]),
                r.theirs.c_str(), static_cast<int>(w[3]), r.ratio.c_str(), static_cast<int>(w[4]),
                r.goal.c_str(), static_cast<int>(w[5]), r.met.c_str());
  };
  line(head);
  std::printf("|");
  // Two more dashes than the column's width, for the space on either side of a cell.
  for (size_t x : w) std::printf("%s|", std::string(x + 2, '-').c_str());
  std::printf("\n");
  for (const Row& r : rows) line(r);
}

const char* Met(bool ok) { return ok ? "yes" : "NO"; }

// A row of ours (`a`) against theirs (`b`, named by `them`): each the figure `value` gives, shown
// in `fmt`, under the goal `goal`; the ratio and whether it is met are the caller's, once both ran.
Row Against(const std::string& op, const Result* a, const Result* b, const char* fmt,
            const std::function<double(const Result&)>& value, const std::string& them,
            const std::string& goal) {
  return {op,
          a ? Format(fmt, value(*a)) : "-",
          b ? Format(fmt, value(*b)) + " " + them : "- " + them,
          "-",
          goal,
          "-"};
}

}  // namespace

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Aggregate runs (mean, median and the like) are skipped, as they would overwrite the measured
    // result under the same name.
    if (run.run_type != Run::RT_Iteration) continue;
    Result r;
    r.failed = run.error_occurred;
    // The accumulated time covers all iterations: 2 s over 1000 iterations is 0.002 s each.
    r.seconds = run.iterations ? run.real_accumulated_time / run.iterations : 0;
    auto it = run.counters.find("items_per_second");
    if (it != run.counters.end()) r.per_second = it->second.value;
    for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
    // function_name leaves out the suffixes the library appends for settings such as a fixed
    // iteration count, so "scan/rollbook" is found as registered. A repeated run replaces the
    // earlier one.
    results_[run.run_name.function_name] = r;
  }
}

RssFigures ProbeRss(const std::string& probe, const std::string& dir) {
  RssFigures f;
  std::string command = probe + " '" + dir + "'";
  FILE* out = ::popen(command.c_str(), "r");
  // The figures stay at -1 here, which makes PrintGoals leave out the memory row.
  if (!out) return f;
  char line[256];
  while (std::fgets(line, sizeof line, out)) {
    long long v = 0;
    // The blank in the pattern matches any run of spaces or tabs before the number.
    if (std::sscanf(line, "VmRSS: %lld", &v) == 1) f.rss_kib = v;
    if (std::sscanf(line, "VmHWM: %lld", &v) == 1) f.hwm_kib = v;
    // fgets keeps the line's newline, so the note carries its own line end.
    if (std::strncmp(line, "note: ", 6) == 0) f.note = std::string(line + 6);
  }
  ::pclose(out);
  return f;
}

void PrintGoals(const std::map<std::string, Result>& results, const RssFigures& rss,
                uint32_t records) {
  std::vector<Row> rows;
  // Rates: ours / theirs, goal ours >= factor x theirs.
  // Durable changes: microseconds per change from the counters of one interleaved benchmark;
  // the goal is on changes per second, ours >= factor x theirs.
  auto durable = [&](const std::string& op, const char* bench, const char* ours, const char* theirs,
                     const std::string& what, double factor) {
    const Result* r = Find(results, bench);
    double a = 0, t = 0;
    if (r && r->counters.count(ours) && r->counters.count(theirs)) {
      a = r->counters.at(ours);
      t = r->counters.at(theirs);
    }
    // Microseconds per change become changes per second: 250 us gives 4000/s.
    Row row{op,
            a > 0 ? Format("%.0f/s", 1e6 / a) : "-",
            t > 0 ? Format("%.0f/s", 1e6 / t) + " " + what : "- " + what,
            "-",
            factor > 0 ? ">= " + Format("%.1fx", factor) : "report",
            "-"};
    if (a > 0 && t > 0) {
      // The rates' ratio is the times' ratio turned round: 250 us against 500 us is 2.00x. The
      // verdict uses the unrounded value.
      row.ratio = Format("%.2fx", t / a);
      if (factor > 0) row.met = Met(t / a >= factor);
    }
    rows.push_back(row);
  };
  durable("durable ADD", "durable_add", "rollbook_us", "sqlite_us", "SQLite DELETE", 1.4);
  {
    const Result* r = Find(results, "durable_add");
    Row row{"durable ADD vs flush floor", "-", "- floor", "-", "<= 1.20x floor", "-"};
    if (r && r->counters.count("rollbook_us") && r->counters.count("floor_us")) {
      double a = r->counters.at("rollbook_us"), f = r->counters.at("floor_us");
      row.ours = Format("%.0f us", a);
      row.theirs = Format("%.0f us", f) + " floor";
      // Here lower is better, ours over the floor: 275 us against 250 us is 1.10x and meets the
      // goal.
      row.ratio = Format("%.2fx", a / f);
      row.met = Met(a / f <= 1.2);
      if (r->counters.count("floor_files_us")) {
        double s = r->counters.at("floor_files_us");
        // The main row is pushed now because `row` is reused for the four-file floor; the push
        // after this block then adds that second row, or the main one when the counter is absent.
        rows.push_back(row);
        row = {"  (floor of the four files flushed side by side)",
               "",
               Format("%.0f us", s),
               Format("%.2fx", a / s),
               "report",
               "-"};
      }
    }
    rows.push_back(row);
  }
  durable("durable ADD", "durable_add", "rollbook_us", "sqlite_wal_us", "SQLite WAL", 1.2);
  durable("PUT (last name)", "durable_put", "rollbook_us", "sqlite_us", "SQLite", 1.4);
  durable("PUT (last name)", "durable_put", "rollbook_us", "sqlite_wal_us", "SQLite WAL", 1.2);
  durable("DELETE", "durable_delete", "rollbook_us", "sqlite_us", "SQLite", 1.4);
  durable("DELETE", "durable_delete", "rollbook_us", "sqlite_wal_us", "SQLite WAL", 1.2);
  auto page = [&](const std::string& op, const char* ours, const char* theirs, bool goal) {
    const Result* a = Find(results, ours);
    const Result* b = Find(results, theirs);
    Row r = Against(
        op, a, b, "%.2f us", [](const Result& x) { return x.seconds * 1e6; }, "SQLite",
        goal ? ">= 12x, <= 5 us" : "report");
    if (a && b) {
      double x = b->seconds / a->seconds;
      r.ratio = Format("%.1fx", x);
      // Both halves must hold: 6 us against 90 us is 15x, yet misses the 5 us limit.
      if (goal) r.met = Met(x >= 12 && a->seconds <= 5e-6);
    }
    rows.push_back(r);
  };
  page("page load (SET + 17 NEXT), warm", "page_load/rollbook", "page_load/sqlite", true);
  page("page load, every prefix new", "page_load_fresh/rollbook", "page_load_fresh/sqlite", false);
  {
    const Result* a = Find(results, "scan/rollbook");
    const Result* b = Find(results, "scan/sqlite");
    Row r = Against(
        "ordered full scan with memos", a, b, "%.0f/s",
        [](const Result& x) { return x.per_second; }, "SQLite", ">= 25x, >= 20M/s");
    // per_second is 0 when items were not counted, so this also guards the division.
    if (a && b && b->per_second > 0) {
      double x = a->per_second / b->per_second;
      r.ratio = Format("%.2fx", x);
      r.met = Met(x >= 25 && a->per_second >= 20e6);
    }
    rows.push_back(r);
    // Needs only our own scan, so this row appears even when SQLite's did not run. read_bytes is
    // already per iteration.
    if (a && a->counters.count("read_bytes") && a->counters.count("file_bytes")) {
      double read = a->counters.at("read_bytes"), files = a->counters.at("file_bytes");
      rows.push_back({"  bytes read per scan", Format("%.2f GB", read / 1e9),
                      Format("%.2f GB files", files / 1e9), Format("%.2fx", read / files),
                      "<= 2x the files", Met(read <= 2 * files)});
    }
  }
  {
    const Result* a = Find(results, "build/rollbook");
    const Result* b = Find(results, "build/sqlite_reindex");
    Row r = Against(
        "BUILD both keys", a, b, "%.3f s", [](const Result& x) { return x.seconds; }, "REINDEX",
        ">= 5x, <= 1.0 s");
    if (a && b) {
      double x = b->seconds / a->seconds;
      r.ratio = Format("%.1fx", x);
      r.met = Met(x >= 5 && a->seconds <= 1.0);
    }
    rows.push_back(r);
  }
  {
    const Result* a = Find(results, "open/rollbook");
    rows.push_back({"OPEN", a ? Format("%.3f ms", a->seconds * 1e3) : "-", "", "", "<= 5 ms",
                    a ? Met(a->seconds <= 5e-3) : "-"});
    const Result* c = Find(results, "open_after_abrupt_end/rollbook");
    rows.push_back({"start after an abrupt end", c ? Format("%.3f ms", c->seconds * 1e3) : "-", "",
                    "", "<= 50 ms", c ? Met(c->seconds <= 50e-3) : "-"});
    // The 8 MiB in the label is fixed text, while the benchmark sizes its log from
    // kCheckpointBytes; a change there must be carried over by hand.
    const Result* f = Find(results, "open_after_abrupt_end_full_log/rollbook");
    rows.push_back({"start after an abrupt end, full log (8 MiB)",
                    f ? Format("%.3f ms", f->seconds * 1e3) : "-", "", "", "<= 25 ms",
                    f ? Met(f->seconds <= 25e-3) : "-"});
  }
  if (rss.hwm_kib >= 0) {
    // The probe's figures are in KiB: a peak of 12800 shows as 12.5 MiB. The goal is judged on the
    // peak, not on the current figure beside it.
    rows.push_back({"resident memory while browsing", Format("%.1f MiB", rss.hwm_kib / 1024.0),
                    Format("%.1f MiB now", rss.rss_kib / 1024.0), "", "<= 16 MiB (VmHWM)",
                    Met(rss.hwm_kib <= 16 * 1024)});
  }
  std::printf("\nROLLBOOK against SQLite %s, %u records\n\n", sqlite3_libversion(), records);
  Print(rows);
  if (!rss.note.empty()) std::printf("\nresident memory: %s", rss.note.c_str());
}

}  // namespace rollbook::bench
