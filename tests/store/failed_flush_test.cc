// A flush that fails, then Retry: the kernel may have dropped the pages it was to write and
// reports the next flush clean (platform/testing/power_cut_file_system.h, FailFlush). At every
// flush of a checkpoint (close, the end of BUILD) and of the replay at a start after an abrupt
// end, one flush fails and the handler answers Retry; then the power is cut at every event that
// follows. Every state after a reboot must hold every change that returned, and check clean.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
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

using Model = std::map<uint32_t, std::string>;  // record -> last name / memo

// Retry while the power is on; after a cut every service fails, and Fail ends the program.
struct RetryWhilePowered final : platform::CriticalErrorHandler {
  explicit RetryWhilePowered(PowerCutFileSystem& disk) : fs(disk) {}
  platform::CriticalAction Handle(const platform::CriticalError&) override {
    return fs.powered() ? platform::CriticalAction::kRetry : platform::CriticalAction::kFail;
  }
  PowerCutFileSystem& fs;
};

void Fill(AddresFile& f, const std::string& lname, const std::string& memo) {
  testing::FillRecord(f, lname, "F" + lname, "", memo);
}

Model ReadAll(AddresFile& f) {
  return testing::ReadEachRecord(f, [](AddresFile& g) {
    return std::string(TrimRight(View(g.ADD.LNAME))) + "/" +
           std::string(TrimRight(View(g.COMMENTS)));
  });
}

// A dozen records, closed cleanly and durable.
void MakeStart(PowerCutFileSystem& fs) {
  testing::MakeDurableSet(fs, [](AddresFile& f) {
    for (int i = 0; i < 12; ++i) {
      Fill(f, "LAST" + std::to_string(i), std::string(i % 3 * 100, static_cast<char>('a' + i)));
      f.Add();
    }
  });
}

// Changes of every kind: a new record with a memo, a memo grown, a record deleted.
void Changes(AddresFile& f) {
  Fill(f, "NEWMAN", std::string(180, 'n'));
  f.Add();
  f.Get(3);
  Assign(f.COMMENTS, std::string(200, 'g'));
  f.Put();
  f.Get(5);
  f.Delete();
}

// What the set holds, opened afresh (the replay runs here), with the checker's findings.
Model Load(PowerCutFileSystem& fs, const std::string& where) {
  testing::SetOn set(fs);
  set.file.Open();
  EXPECT_EQ(set.file.error(), 0) << where;
  for (const Finding& finding : set.file.Check()) {
    ADD_FAILURE() << where << ": " << finding.file << ": " << finding.message;
  }
  return ReadAll(set.file);
}

// Runs `last` (the part with the flushes under test) on a set prepared by `prepare`, with the
// k-th flush of `last` failing and the power cut at its event `cut` (0: no cut), then reboots.
// Returns the flushes `last` made and whether the failure came (false: k is past them).
struct Run {
  uint64_t flushes = 0;
  uint64_t events = 0;
  bool failed = false;
};
Run RunWithFailure(PowerCutFileSystem& fs, const std::function<void(PowerCutFileSystem&)>& last,
                   uint64_t k, uint64_t cut) {
  RetryWhilePowered retry(fs);
  fs.set_critical_handler(&retry);
  uint64_t flushes = fs.flushes();
  uint64_t events = fs.events();
  uint64_t failed = fs.failed_flushes();
  fs.FailFlush(k);
  fs.CutAtEvent(cut);
  try {
    last(fs);
  } catch (const FatalError&) {
  }
  Run run{fs.flushes() - flushes, fs.events() - events, fs.failed_flushes() > failed};
  fs.FailFlush(0);
  fs.CutAtEvent(0);
  fs.set_critical_handler(nullptr);
  return run;
}

// For each flush k of `last`: fail it, and cut at every event after (and not at all).
void FailAndCutEverywhere(const std::function<void(PowerCutFileSystem&)>& prepare,
                          const std::function<void(PowerCutFileSystem&)>& last,
                          const Model& expected, const char* name) {
  int states = 0;
  for (uint64_t k = 1;; ++k) {
    PowerCutFileSystem probe;
    prepare(probe);
    Run whole = RunWithFailure(probe, last, k, 0);
    if (!whole.failed) break;
    for (uint64_t cut = 0; cut <= whole.events + 1; ++cut) {
      for (uint64_t seed = 0; seed < 3; ++seed) {
        PowerCutFileSystem fs;
        prepare(fs);
        RunWithFailure(fs, last, k, cut);
        fs.Cut();
        fs.Reboot(seed);
        std::string where = std::string(name) + ": flush " + std::to_string(k) + " failed, cut " +
                            std::to_string(cut) + ", seed " + std::to_string(seed);
        try {
          EXPECT_EQ(Load(fs, where), expected) << where;
        } catch (const FatalError& e) {
          ADD_FAILURE() << where << ": fatal " << e.error << " " << e.text;
        }
        ++states;
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  EXPECT_GT(states, 0) << name;
}

// The model after Changes, made on a set that never failed.
Model Expected() {
  PowerCutFileSystem fs;
  MakeStart(fs);
  testing::SetOn set(fs);
  set.file.Open();
  Changes(set.file);
  return ReadAll(set.file);
}

// A session that made Changes and is still open: its changes are committed (in the log).
struct Session {
  platform::FixedClock clock{kNoon};
  ThrowingFatalHandler fatal;
  std::unique_ptr<AddresFile> f;
};

void FailAndCutAfterChanges(const std::function<void(AddresFile&)>& last, const char* name) {
  auto session = std::make_shared<Session>();
  auto prepare = [session](PowerCutFileSystem& fs) {
    MakeStart(fs);
    session->f = std::make_unique<AddresFile>(fs, session->clock, session->fatal);
    session->f->Open();
    Changes(*session->f);
  };
  auto run = [session, last](PowerCutFileSystem&) {
    std::unique_ptr<AddresFile> f = std::move(session->f);
    try {
      last(*f);
    } catch (const FatalError&) {
      f.reset();  // after a fatal error the close writes nothing
      throw;
    }
  };
  FailAndCutEverywhere(prepare, run, Expected(), name);
}

TEST(FailedFlush, CheckpointAtCloseWritesAgainBeforeTheLogIsReset) {
  FailAndCutAfterChanges([](AddresFile& f) { f.Close(); }, "close");
}

TEST(FailedFlush, CheckpointAtTheEndOfBuildWritesAgain) {
  FailAndCutAfterChanges(
      [](AddresFile& f) {
        f.Build();
        f.Close();
      },
      "build");
}

TEST(FailedFlush, ReplayWritesAgainBeforeTheLogIsReset) {
  // A session cut after its changes returned: the log holds them; the next start replays them
  // without a flush, and its close's checkpoint flushes them: a failed flush there writes the
  // replayed changes again before the log is reset.
  auto prepare = [](PowerCutFileSystem& fs) {
    MakeStart(fs);
    platform::FixedClock clock(kNoon);
    ThrowingFatalHandler fatal;
    auto f = std::make_unique<AddresFile>(fs, clock, fatal);
    f->Open();
    Changes(*f);
    fs.Cut();
    try {
      f->Close();
    } catch (const FatalError&) {
    }
    f.reset();
    fs.Reboot(1);
  };
  auto last = [](PowerCutFileSystem& fs) {
    platform::FixedClock clock(kNoon);
    ThrowingFatalHandler fatal;
    AddresFile f(fs, clock, fatal);
    f.Open();
    f.Close();
  };
  FailAndCutEverywhere(prepare, last, Expected(), "replay");
}

}  // namespace
}  // namespace rollbook::store
