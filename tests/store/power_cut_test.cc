// Power cuts, simulated (platform/testing/power_cut_file_system.h): each operation cut at every
// write and flush boundary, each cut rebooted with several choices of what the disk kept, and
// random workloads cut at random moments. Every state after a reboot must open with no fatal
// error, pass the checker, hold every change that returned whole, and the change cut short
// wholly as before or wholly as after: its fields, memo and both key entries together.
//
// ROLLBOOK_LONG_TESTS=1 runs 10,000 random cuts in place of a few hundred.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/critical_error.h"
#include "platform/testing/power_cut_file_system.h"
#include "store/addres_file.h"
#include "store/change_log.h"
#include "store/fatal.h"
#include "store/record.h"
#include "tests/store/addres_test_util.h"
#include "tests/store/cut_test_util.h"

namespace rollbook::store {
namespace {

using platform::PowerCutFileSystem;
using testing::kNoon;

struct Content {
  AddressRecord record;
  Memo memo{};
  friend bool operator==(const Content&, const Content&) = default;
};
using Model = std::map<uint32_t, Content>;

bool LongMode() {
  const char* v = std::getenv("ROLLBOOK_LONG_TESTS");
  return v != nullptr && std::string(v) == "1";
}

std::string Memo(size_t n, char c) { return std::string(n, c); }

void Fill(AddresFile& f, const std::string& lname, const std::string& fname,
          const std::string& memo) {
  testing::FillRecord(f, lname, fname,
                      "(416)555-" + std::to_string(1000 + lname.size() * 7 + fname.size()), memo);
}

Model ReadAll(AddresFile& f) {
  return testing::ReadEachRecord(f, [](AddresFile& g) { return Content{g.ADD, g.COMMENTS}; });
}

// What the file set holds, opened afresh.
Model Load(PowerCutFileSystem& fs) {
  testing::SetOn set(fs);
  set.file.Open();
  EXPECT_EQ(set.file.error(), 0);
  return ReadAll(set.file);
}

// The checker finds nothing: both keys hold exactly the live records, the chains are sound.
void ExpectSound(AddresFile& f, const std::string& where) {
  for (const Finding& finding : f.Check()) {
    ADD_FAILURE() << where << ": " << finding.file << ": " << finding.message;
  }
}

// The records where `now` differs from `before` and from `after`, for the failure message.
std::string Diff(const Model& now, const Model& before, const Model& after) {
  std::string out;
  auto text = [](const Model& m, uint32_t n) {
    auto it = m.find(n);
    if (it == m.end()) return std::string("(none)");
    return std::string(TrimRight(View(it->second.record.LNAME))) + "/" +
           std::string(TrimRight(View(it->second.memo))).substr(0, 12);
  };
  std::map<uint32_t, int> all;
  for (const Model* m : {&now, &before, &after}) {
    for (const auto& [n, c] : *m) all[n] = 0;
  }
  for (const auto& [n, unused] : all) {
    std::string a = text(now, n), b = text(before, n), c = text(after, n);
    if (a != b || a != c)
      out += "\n  record " + std::to_string(n) + ": now " + a + ", before " + b + ", after " + c;
  }
  return out;
}

// `now` is `before` with one more record, holding `added`.
bool OneAdded(const Model& now, const Model& before, const Content& added) {
  if (now.size() != before.size() + 1) return false;
  for (const auto& [n, c] : now) {
    auto it = before.find(n);
    if (it == before.end() ? !(c == added) : !(it->second == c)) return false;
  }
  return true;
}

// A file set of a dozen records (memos of none, one and three blocks, two deleted), closed
// cleanly and durable.
void MakeStart(PowerCutFileSystem& fs) {
  testing::MakeDurableSet(fs, [](AddresFile& f) {
    for (int i = 0; i < 12; ++i) {
      Fill(f, "LAST" + std::to_string(i % 5), i % 4 ? "F" + std::to_string(i) : "",
           Memo(i % 3 == 0   ? 0
                : i % 3 == 1 ? 40
                             : 600,
                static_cast<char>('a' + i)));
      f.Add();
      ASSERT_EQ(f.error(), 0);
    }
    for (int n : {4, 9}) {
      f.Get(n);
      f.Delete();
    }
  });
}

using Op = std::function<void(AddresFile&)>;

struct Case {
  const char* name;
  Op op;
};

void PutRecord(AddresFile& f, int n, const std::function<void(AddresFile&)>& change) {
  f.Get(n);
  ASSERT_EQ(f.error(), 0);
  change(f);
  f.Put();
  ASSERT_EQ(f.error(), 0);
}

std::vector<Case> Cases() {
  return {
      {"add",
       [](AddresFile& f) {
         Fill(f, "NEWMAN", "NED", Memo(300, 'n'));
         f.Add();
       }},
      {"add reusing a deleted slot and blank memo",
       [](AddresFile& f) {
         Fill(f, "AARON", "", "");
         f.Add();
       }},
      {"put memo longer",
       [](AddresFile& f) {
         PutRecord(f, 2, [](AddresFile& a) { Assign(a.COMMENTS, Memo(700, 'L')); });
       }},
      {"put memo shorter",
       [](AddresFile& f) {
         PutRecord(f, 3, [](AddresFile& a) {
           a.COMMENTS.fill(' ');
           Assign(a.COMMENTS, Memo(10, 's'));
         });
       }},
      {"put memo blank",
       [](AddresFile& f) { PutRecord(f, 3, [](AddresFile& a) { a.COMMENTS.fill(' '); }); }},
      {"put memo into a record without one",
       [](AddresFile& f) {
         PutRecord(f, 1, [](AddresFile& a) { Assign(a.COMMENTS, Memo(260, 'w')); });
       }},
      {"put key change",
       [](AddresFile& f) {
         PutRecord(f, 5, [](AddresFile& a) {
           Assign(a.ADD.LNAME, "ZULU");
           Assign(a.ADD.FNAME, "");
         });
       }},
      {"put fields only",
       [](AddresFile& f) {
         PutRecord(f, 6, [](AddresFile& a) { Assign(a.ADD.ADDRESS, "1 New Road"); });
       }},
      {"delete",
       [](AddresFile& f) {
         f.Get(3);
         f.Delete();
       }},
      {"build", [](AddresFile& f) { f.Build(); }},
  };
}

// Runs `op` then a clean close on a fresh start state, the power cut before event `cut` (0: no
// cut). Returns whether the operation returned before the cut.
bool RunCut(PowerCutFileSystem& fs, const Op& op, uint64_t cut, bool* closed = nullptr) {
  platform::FixedClock clock(kNoon);
  ThrowingFatalHandler fatal;
  bool returned = false;
  fs.CutAtEvent(cut);
  try {
    AddresFile f(fs, clock, fatal);
    f.Open();
    if (f.error() != 0) ADD_FAILURE() << "open " << f.error();
    op(f);
    returned = true;
    f.Close();
    if (closed) *closed = true;
  } catch (const FatalError&) {
    if (fs.powered()) throw;
  }
  return returned;
}

Model After(const Op& op) {
  PowerCutFileSystem fs;
  MakeStart(fs);
  EXPECT_TRUE(RunCut(fs, op, 0));
  return Load(fs);
}

// Opens the disk after a reboot and checks the three promises; returns what it holds.
Model Reopened(PowerCutFileSystem& fs, const Model& before, const Model& after, bool returned,
               const std::string& where, const Content* adding = nullptr) {
  platform::FixedClock clock(kNoon);
  ThrowingFatalHandler fatal;
  AddresFile f(fs, clock, fatal);
  Model now;
  try {
    f.Open();
    EXPECT_EQ(f.error(), 0) << where;
    if (f.error() != 0) return now;
    now = ReadAll(f);
    if (returned) {
      EXPECT_TRUE(now == after) << where << ": a change that returned is not there whole";
    } else {
      EXPECT_TRUE(now == before || now == after || (adding && OneAdded(now, before, *adding)))
          << where << ": torn between old and new" << Diff(now, before, after);
    }
    ExpectSound(f, where);
    // And it takes further changes.
    Fill(f, "LATER", "", "x");
    f.Add();
    EXPECT_EQ(f.error(), 0) << where;
  } catch (const FatalError& e) {
    ADD_FAILURE() << where << ": fatal " << e.error << " " << e.text;
  }
  return now;
}

TEST(PowerCut, EveryOperationCutAtEveryBoundary) {
  const int seeds = LongMode() ? 12 : 3;
  int cuts = 0;
  for (const Case& c : Cases()) {
    Model before;
    {
      PowerCutFileSystem fs;
      MakeStart(fs);
      before = Load(fs);
    }
    Model after = After(c.op);
    uint64_t events;
    {
      PowerCutFileSystem fs;
      MakeStart(fs);
      uint64_t start = fs.events();
      RunCut(fs, c.op, 0);
      events = fs.events() - start;
    }
    ASSERT_GT(events, 0u) << c.name;
    for (uint64_t cut = 1; cut <= events; ++cut) {
      for (int seed = 0; seed < seeds; ++seed) {
        PowerCutFileSystem fs;
        MakeStart(fs);
        bool returned = RunCut(fs, c.op, cut);
        fs.Cut();
        fs.Reboot(cut * 1000 + seed);
        std::string where = std::string(c.name) + ", cut at event " + std::to_string(cut) + " of " +
                            std::to_string(events) + ", seed " + std::to_string(seed);
        Reopened(fs, before, after, returned, where);
        ++cuts;
        if (HasFailure()) return;
      }
    }
  }
  std::printf("%d simulated cuts\n", cuts);
}

// A cut BUILD is finished by the next start; that start cut too, at every boundary, leaves the
// work to the one after: the rebuild's record in the log is never dropped before the keys are made.
TEST(PowerCut, TheRecoveryOfACutBuildCutAgain) {
  Op build = [](AddresFile& f) { f.Build(); };
  Op nothing = [](AddresFile&) {};
  Model before;
  uint64_t events;
  {
    PowerCutFileSystem fs;
    MakeStart(fs);
    before = Load(fs);
    uint64_t start = fs.events();
    RunCut(fs, build, 0);
    events = fs.events() - start;
  }
  for (uint64_t trial = 0; trial < 4 * events; ++trial) {
    uint64_t cut = 1 + trial % events;
    uint64_t first_seed = trial;
    uint64_t again_events;
    {
      PowerCutFileSystem fs;
      MakeStart(fs);
      RunCut(fs, build, cut);
      fs.Cut();
      fs.Reboot(first_seed);
      uint64_t start = fs.events();
      RunCut(fs, nothing, 0);
      again_events = fs.events() - start;
    }
    for (uint64_t again = 1; again <= again_events; ++again) {
      PowerCutFileSystem fs;
      MakeStart(fs);
      RunCut(fs, build, cut);
      fs.Cut();
      fs.Reboot(first_seed);
      RunCut(fs, nothing, again);
      fs.Cut();
      fs.Reboot(cut * 1000 + again);
      Reopened(
          fs, before, before, true,
          "build cut at " + std::to_string(cut) + ", its recovery at " + std::to_string(again));
      if (HasFailure()) return;
    }
  }
}

// Random adds, changes and deletes with a cut at a random event, many times over; the model
// follows every change that returned.
TEST(PowerCut, RandomWorkloadsCutAtRandomMoments) {
  const int trials = LongMode() ? 10000 : 200;
  std::mt19937_64 rng(20261224);
  for (int trial = 0; trial < trials; ++trial) {
    PowerCutFileSystem fs;
    MakeStart(fs);
    Model model = Load(fs);
    Model in_flight = model;
    bool cut_in_op = false;
    std::optional<Content> adding;
    fs.CutAtEvent(1 + rng() % 400);
    platform::FixedClock clock(kNoon);
    ThrowingFatalHandler fatal;
    try {
      AddresFile f(fs, clock, fatal);
      f.Open();
      for (int i = 0; i < 60; ++i) {
        unsigned pick = static_cast<unsigned>(rng() % 10);
        std::string memo = Memo(rng() % 3 == 0 ? 0 : rng() % 800, static_cast<char>('a' + i % 26));
        std::string last = "N" + std::to_string(rng() % 30);
        in_flight = model;
        cut_in_op = true;
        adding.reset();
        if (model.empty() || pick < 4) {
          Fill(f, last, rng() % 2 ? "FN" : "", memo);
          adding = Content{f.ADD, f.COMMENTS};
          f.Add();
          ASSERT_EQ(f.error(), 0);
          in_flight[static_cast<uint32_t>(f.Pointer())] = Content{f.ADD, f.COMMENTS};
        } else {
          auto it = model.begin();
          std::advance(it, static_cast<long>(rng() % model.size()));
          uint32_t n = it->first;
          f.Get(static_cast<int32_t>(n));
          ASSERT_EQ(f.error(), 0);
          if (pick < 8) {
            if (rng() % 2) Assign(f.ADD.LNAME, last);
            f.COMMENTS.fill(' ');
            Assign(f.COMMENTS, memo);
            in_flight[n] = Content{f.ADD, f.COMMENTS};
            f.Put();
            ASSERT_EQ(f.error(), 0);
          } else {
            in_flight.erase(n);
            f.Delete();
            ASSERT_EQ(f.error(), 0);
          }
        }
        model = in_flight;
        cut_in_op = false;
        adding.reset();
      }
      f.Close();
    } catch (const FatalError&) {
      ASSERT_FALSE(fs.powered());
    }
    fs.Cut();
    fs.Reboot(rng());
    std::string where = "trial " + std::to_string(trial);
    // The stamp of the header may differ; the records must be the model or the model plus the
    // change in flight.
    Reopened(fs, model, cut_in_op ? in_flight : model, !cut_in_op, where,
             adding ? &*adding : nullptr);
    if (HasFailure()) return;
  }
}

// A session long enough for its log to pass a checkpoint, which flushes the four files and
// starts the log again: cut at every event of the change that sets it off, every change that
// returned is there and the one cut short is wholly old or new; the next change is made too.
TEST(PowerCut, ACheckpointInALongSessionCutAtEveryBoundary) {
  const std::vector<uint32_t> live = {1, 2, 3, 5, 6, 7, 8, 10, 11, 12};
  const std::string log = ChangeLogPath("/mem/ADDRES.DAT");
  // Change i of the session: a record's last name and memo, on the model too.
  auto change = [&](AddresFile& f, int i, Model* model) {
    const uint32_t n = live[static_cast<size_t>(i) % live.size()];
    f.Get(static_cast<int32_t>(n));
    ASSERT_EQ(f.error(), 0);
    Assign(f.ADD.LNAME, "S" + std::to_string(i % 97));
    f.COMMENTS.fill(' ');
    Assign(f.COMMENTS, Memo(200, static_cast<char>('a' + i % 26)));
    (*model)[n] = Content{f.ADD, f.COMMENTS};
    f.Put();
    ASSERT_EQ(f.error(), 0);
  };
  // The log's head changes at a checkpoint (its salt): a dry run finds the change that sets one
  // off in the middle of the session, and its events.
  auto head = [&](PowerCutFileSystem& fs) {
    std::vector<uint8_t> b = fs.Contents(log);
    b.resize(std::min<size_t>(b.size(), 24));
    return b;
  };
  int trigger = -1;
  uint64_t first = 0, last = 0;
  {
    PowerCutFileSystem fs;
    MakeStart(fs);
    Model model = Load(fs);
    platform::FixedClock clock(kNoon);
    ThrowingFatalHandler fatal;
    const uint64_t start = fs.events();
    AddresFile f(fs, clock, fatal);
    f.Open();
    std::vector<uint8_t> seen;
    for (int i = 0; trigger < 0 && i < 100000; ++i) {
      const uint64_t before = fs.events();
      change(f, i, &model);
      if (i == 0) {
        seen = head(fs);  // the session's first change starts the log afresh
      } else if (head(fs) != seen) {
        trigger = i;
        first = before - start + 1;
        last = fs.events() - start;
      }
    }
    ASSERT_GT(trigger, 0);
    f.Close();
  }
  std::printf("change %d of the session sets a checkpoint off: cuts at events %llu to %llu\n",
              trigger, static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(last));
  for (uint64_t cut = first; cut <= last; ++cut) {
    PowerCutFileSystem fs;
    MakeStart(fs);
    Model model = Load(fs);
    Model in_flight = model;
    bool cut_in_op = false;
    fs.CutAtEvent(cut);
    platform::FixedClock clock(kNoon);
    ThrowingFatalHandler fatal;
    try {
      AddresFile f(fs, clock, fatal);
      f.Open();
      for (int i = 0; i <= trigger + 1; ++i) {
        in_flight = model;
        cut_in_op = true;
        change(f, i, &in_flight);
        model = in_flight;
        cut_in_op = false;
      }
      f.Close();
    } catch (const FatalError&) {
      ASSERT_FALSE(fs.powered());
    }
    fs.Cut();
    fs.Reboot(cut);
    const std::string where = "change " + std::to_string(trigger) +
                              " sets the checkpoint off; cut at event " + std::to_string(cut) +
                              " of " + std::to_string(first) + "-" + std::to_string(last);
    Reopened(fs, model, cut_in_op ? in_flight : model, !cut_in_op, where);
    if (HasFailure()) return;
  }
}

// CREATE in an empty directory, then adds: cut anywhere, the next start finds no file set (and
// the program creates one) or an empty one, plus every add that returned, and perhaps the one
// in flight; never a fatal error.
TEST(PowerCut, CreateAndFirstAddsCutAtEveryBoundary) {
  const int seeds = LongMode() ? 12 : 4;
  auto run = [](PowerCutFileSystem& fs, int* acknowledged) {
    platform::FixedClock clock(kNoon);
    ThrowingFatalHandler fatal;
    try {
      AddresFile f(fs, clock, fatal);
      f.Create();
      if (f.error() != 0) {  // the cut came before anything was made
        ASSERT_FALSE(fs.powered());
        return;
      }
      *acknowledged = 1;
      for (int i = 0; i < 3; ++i) {
        Fill(f, "FIRST" + std::to_string(i), "", Memo(100 * i, 'm'));
        f.Add();
        *acknowledged = 2 + i;
      }
      f.Close();
    } catch (const FatalError&) {
      ASSERT_FALSE(fs.powered());
    }
  };
  uint64_t events;
  {
    PowerCutFileSystem fs;
    int acknowledged = 0;
    run(fs, &acknowledged);
    events = fs.events();
  }
  int cuts = 0;
  for (uint64_t cut = 1; cut <= events; ++cut) {
    for (int seed = 0; seed < seeds; ++seed) {
      PowerCutFileSystem fs;
      fs.CutAtEvent(cut);
      int acknowledged = 0;
      run(fs, &acknowledged);
      fs.Cut();
      fs.Reboot(cut * 100 + seed);
      std::string where = "cut at event " + std::to_string(cut) + ", seed " + std::to_string(seed);
      platform::FixedClock clock(kNoon);
      ThrowingFatalHandler fatal;
      try {
        AddresFile f(fs, clock, fatal);
        f.Open();
        if (f.error() == kFileNotFound) {
          EXPECT_EQ(acknowledged, 0) << where << ": a CREATE that returned is gone";
          f.Create();
          EXPECT_EQ(f.error(), 0) << where;
          continue;
        }
        ASSERT_EQ(f.error(), 0) << where;
        Model now = ReadAll(f);
        int adds_returned = std::max(0, acknowledged - 1);
        EXPECT_GE(static_cast<int>(now.size()), adds_returned) << where;
        EXPECT_LE(static_cast<int>(now.size()), adds_returned + 1) << where;
        uint32_t i = 0;
        for (const auto& [n, c] : now) {
          EXPECT_EQ(std::string(TrimRight(View(c.record.LNAME))), "FIRST" + std::to_string(i))
              << where;
          EXPECT_EQ(std::string(TrimRight(View(c.memo))), Memo(100 * i, 'm')) << where;
          ++i;
        }
        ExpectSound(f, where);
        ++cuts;
      } catch (const FatalError& e) {
        ADD_FAILURE() << where << ": fatal " << e.error << " " << e.text;
      }
      if (HasFailure()) return;
    }
  }
}

// A flush of the log fails and drops the record's pages (the kernel then reports the next flush
// clean): Retry writes the record again before flushing, so the change survives a cut after.
TEST(PowerCut, RetryOfAFailedFlushWritesTheChangeAgain) {
  struct Retry final : platform::CriticalErrorHandler {
    int asked = 0;
    platform::CriticalAction Handle(const platform::CriticalError&) override {
      ++asked;
      return platform::CriticalAction::kRetry;
    }
  };
  for (int seed = 0; seed < 16; ++seed) {
    PowerCutFileSystem fs;
    MakeStart(fs);
    Retry retry;
    fs.set_critical_handler(&retry);
    platform::FixedClock clock(kNoon);
    ThrowingFatalHandler fatal;
    {
      auto f = std::make_unique<AddresFile>(fs, clock, fatal);
      f->Open();
      Fill(*f, "FIRST", "", "");
      f->Add();  // the log is fitted to the files
      f->Get(2);
      Assign(f->ADD.LNAME, "RETRIED");
      Assign(f->COMMENTS, Memo(300, 'r'));
      fs.FailSyncOnce(".JNL");
      f->Put();
      ASSERT_EQ(f->error(), 0);
      EXPECT_EQ(retry.asked, 1);
      fs.Cut();
      try {
        f->Close();
      } catch (const FatalError&) {
      }
    }
    fs.Reboot(seed);
    AddresFile g(fs, clock, fatal);
    g.Open();
    ASSERT_EQ(g.error(), 0);
    g.Get(2);
    EXPECT_EQ(std::string(TrimRight(View(g.ADD.LNAME))), "RETRIED") << "seed " << seed;
    ExpectSound(g, "seed " + std::to_string(seed));
  }
}

// A log that is not this file set's, or is damaged, is never replayed over good data.
TEST(PowerCut, ForeignOrDamagedLogIsNotReplayed) {
  // A cut session of set A leaves a log with a committed change in it.
  PowerCutFileSystem a;
  MakeStart(a);
  {
    platform::FixedClock clock(kNoon);
    ThrowingFatalHandler fatal;
    auto f = std::make_unique<AddresFile>(a, clock, fatal);
    f->Open();
    f->Get(2);
    Assign(f->ADD.LNAME, "CHANGED");
    f->Put();
    a.Cut();  // after the commit, before any checkpoint
    try {
      f->Close();
    } catch (const FatalError&) {
    }
    f.reset();
  }
  a.Reboot(7);
  std::vector<uint8_t> log = a.Contents(ChangeLogPath("/mem/ADDRES.DAT"));
  ASSERT_GT(log.size(), static_cast<size_t>(kLogHeaderSize));

  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
  };
  std::vector<Damage> damages = {
      {"from another file set", [](std::vector<uint8_t>&) {}},
      {"signature", [](std::vector<uint8_t>& b) { b[0] ^= 1; }},
      {"record checksum", [](std::vector<uint8_t>& b) { b[kLogHeaderSize + 20] ^= 1; }},
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(kLogHeaderSize + 30); }},
  };
  for (const Damage& d : damages) {
    PowerCutFileSystem b;
    MakeStart(b);
    // Set B: the same records, then one more change, so its header differs from A's.
    {
      platform::FixedClock clock(platform::DateTime{2026, 4, 1, 9, 0, 0, 0});
      ThrowingFatalHandler fatal;
      AddresFile f(b, clock, fatal);
      f.Open();
      Fill(f, "OTHER", "", "");
      f.Add();
      f.Close();
    }
    Model before = Load(b);
    std::vector<uint8_t> bytes = log;
    d.apply(bytes);
    b.Put(ChangeLogPath("/mem/ADDRES.DAT"), bytes);
    platform::FixedClock clock(kNoon);
    ThrowingFatalHandler fatal;
    AddresFile f(b, clock, fatal);
    f.Open();
    ASSERT_EQ(f.error(), 0) << d.what;
    EXPECT_TRUE(ReadAll(f) == before) << d.what;
    ExpectSound(f, d.what);
  }
}

// After a cut, a file set that can only be read (a read-only directory) cannot have its log
// replayed: it is read as the replay would leave it, each change whole, and passes the checker.
TEST(PowerCut, AReadOnlySetAfterACutReadsAsReplayed) {
  Op put = [](AddresFile& f) {
    PutRecord(f, 2, [](AddresFile& a) {
      Assign(a.ADD.LNAME, "ZED");
      Assign(a.COMMENTS, Memo(700, 'L'));
    });
  };
  Model before;
  uint64_t events;
  {
    PowerCutFileSystem fs;
    MakeStart(fs);
    before = Load(fs);
    uint64_t start = fs.events();
    RunCut(fs, put, 0);
    events = fs.events() - start;
  }
  Model after = After(put);
  for (uint64_t cut = 1; cut <= events; ++cut) {
    for (int seed = 0; seed < 3; ++seed) {
      PowerCutFileSystem fs;
      MakeStart(fs);
      bool returned = RunCut(fs, put, cut);
      fs.Cut();
      fs.Reboot(cut * 10 + seed);
      fs.set_read_only(true);
      std::string where = "cut at " + std::to_string(cut) + ", seed " + std::to_string(seed);
      platform::FixedClock clock(kNoon);
      ThrowingFatalHandler fatal;
      try {
        AddresFile f(fs, clock, fatal);
        f.Open();
        ASSERT_EQ(f.error(), kFileOpenedReadOnly) << where;
        Model now = ReadAll(f);
        if (returned) {
          EXPECT_TRUE(now == after) << where << Diff(now, before, after);
        } else {
          EXPECT_TRUE(now == before || now == after) << where << Diff(now, before, after);
        }
        ExpectSound(f, where);
      } catch (const FatalError& e) {
        ADD_FAILURE() << where << ": fatal " << e.error << " " << e.text;
      }
      if (HasFailure()) return;
    }
  }
}

// After a clean close the four files alone hold every change, whatever a cut then keeps of what
// was not flushed: copied without the log (or with it), they read as the session left them, and
// the log holds no record.
TEST(PowerCut, ACleanCloseLeavesEveryChangeInTheFourFiles) {
  const Op session = [](AddresFile& f) {
    Fill(f, "COPIED", "CARL", Memo(300, 'c'));
    f.Add();
    PutRecord(f, 2, [](AddresFile& a) { Assign(a.COMMENTS, Memo(700, 'q')); });
  };
  const Model after = After(session);
  for (const uint64_t seed : {1, 2, 3, 4}) {
    for (const bool without_log : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (without_log ? ", the log removed" : ""));
      PowerCutFileSystem fs;
      MakeStart(fs);
      ASSERT_TRUE(RunCut(fs, session, 0));
      fs.Cut();
      fs.Reboot(seed);
      EXPECT_FALSE(fs.Exists("ADDRES.RUN"));
      if (without_log) {
        ASSERT_EQ(fs.Remove("ADDRES.JNL").dos, 0);
      } else {
        std::array<std::vector<CachedFile::StagedWrite>, 4> logged;
        CommittedChanges(fs, fs.FullPath("ADDRES.DAT"), &logged);
        for (const auto& writes : logged) EXPECT_TRUE(writes.empty());
      }
      EXPECT_TRUE(Load(fs) == after) << Diff(Load(fs), after, after);
    }
  }
}

// A session that ends abruptly after its changes returned leaves them in the log, unflushed in
// the files; the next session replays them without a flush and writes the log on after them.
// That next session cut at every boundary, after a first end by a kill (the system's cache kept)
// or by a power cut (whatever the files had not flushed lost): a reader (OpenReadOnly, as export,
// find and check open) and then a writer find every change that returned, whole, and a sound set.
TEST(PowerCut, ASessionAfterOneThatLeftItsLogCutAtEveryBoundary) {
  const Op first = [](AddresFile& f) {
    Fill(f, "FIRST", "FAY", Memo(300, 'f'));
    f.Add();
    PutRecord(f, 2, [](AddresFile& a) { Assign(a.COMMENTS, Memo(700, 'p')); });
  };
  const Op second = [](AddresFile& f) {  // one change: wholly there or wholly not
    PutRecord(f, 3, [](AddresFile& a) {
      Assign(a.ADD.LNAME, "SECOND");
      Assign(a.COMMENTS, Memo(40, 's'));
    });
  };
  const Op both = [&](AddresFile& f) {
    first(f);
    second(f);
  };
  for (const bool power_cut : {false, true}) {
    SCOPED_TRACE(power_cut ? "the first session ended by a power cut" : "by a kill");
    auto start = [&](PowerCutFileSystem& fs) {
      MakeStart(fs);
      platform::FixedClock clock(kNoon);
      ThrowingFatalHandler fatal;
      try {
        AddresFile f(fs, clock, fatal);
        f.Open();
        first(f);
        fs.Cut();  // before the close: it checkpoints nothing, and leaves the session marker
        f.Close();
      } catch (const FatalError&) {
      }
      if (!power_cut) fs.SyncEverything();  // a kill: the system's cache reaches the disk
      fs.Reboot(7);
    };
    const Model before = After(first);
    const Model after = After(both);
    bool returned = false;
    testing::CutAtEveryEvent(
        start,
        [&](PowerCutFileSystem& fs, platform::Clock& clock, FatalHandler& fatal) {
          returned = false;
          try {
            AddresFile f(fs, clock, fatal);
            f.Open();
            second(f);
            returned = true;
            f.Close();
          } catch (const FatalError&) {
            if (fs.powered()) throw;
          }
        },
        [&](PowerCutFileSystem& fs, platform::Clock& clock, FatalHandler& fatal,
            const std::string& where) {
          try {
            AddresFile reader(fs, clock, fatal);
            reader.OpenReadOnly();
            ASSERT_EQ(reader.error(), 0) << where;
            const Model seen = ReadAll(reader);
            EXPECT_TRUE(returned ? seen == after : seen == before || seen == after)
                << where << ", read-only" << Diff(seen, before, after);
            ExpectSound(reader, where + ", read-only");
          } catch (const FatalError& e) {
            ADD_FAILURE() << where << ": read-only: fatal " << e.error << " " << e.text;
          }
          Reopened(fs, before, after, returned, where);
        });
  }
}

// A second program that finds the set in use opens it read-only and leaves the log alone.
TEST(PowerCut, ReadOnlyOpenLeavesTheLog) {
  PowerCutFileSystem fs;
  MakeStart(fs);
  platform::FixedClock clock(kNoon);
  ThrowingFatalHandler fatal;
  AddresFile first(fs, clock, fatal);
  first.Open();
  Fill(first, "FIRST", "", "");
  first.Add();  // the log is open now, a record in it
  std::vector<uint8_t> log = fs.Contents(ChangeLogPath("/mem/ADDRES.DAT"));
  AddresFile second(fs, clock, fatal);
  second.Open();
  EXPECT_EQ(second.error(), kFileOpenedReadOnly);
  second.Close();
  EXPECT_EQ(fs.Contents(ChangeLogPath("/mem/ADDRES.DAT")), log);
}

}  // namespace
}  // namespace rollbook::store
