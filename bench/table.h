// The table of goals that ends a benchmark run: every operation with the store's figure, SQLite's
// (or the floor's), the ratio, the goal and whether it is met.
#ifndef ROLLBOOK_BENCH_TABLE_H_
#define ROLLBOOK_BENCH_TABLE_H_

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rollbook::bench {

struct Result {
  double seconds = 0;     // real time per iteration
  double per_second = 0;  // items per second, 0 when not counted
  bool failed = false;
  std::map<std::string, double> counters;
};

// The console output as usual, and each benchmark's result kept by its name ("add/rollbook").
class TableReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  const std::map<std::string, Result>& results() const { return results_; }

 private:
  std::map<std::string, Result> results_;
};

struct RssFigures {
  int64_t rss_kib = -1;  // VmRSS after the page loads
  int64_t hwm_kib = -1;  // VmHWM: the highest it ever was
  std::string note;
};

// Runs `probe` on the file set in `dir` and reads the two figures it prints.
RssFigures ProbeRss(const std::string& probe, const std::string& dir);

void PrintGoals(const std::map<std::string, Result>& results, const RssFigures& rss,
                uint32_t records);

}  // namespace rollbook::bench

#endif  // ROLLBOOK_BENCH_TABLE_H_
