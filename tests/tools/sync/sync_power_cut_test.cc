// A sync on a disk that loses its power: the file set and ADDRES.SYN on the power-cut file
// system, the server in memory. The power is cut at every event of a run (each write, flush,
// create, rename and directory flush of either), the disk comes back as one state it could hold,
// and the next run finishes the work with nothing twice on either side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/testing/fixed_clock.h"
#include "platform/testing/power_cut_file_system.h"
#include "store/addres_file.h"
#include "tests/tools/sync/fake_carddav.h"
#include "tests/tools/sync/person_fill.h"
#include "tests/tools/sync/sync_world.h"
#include "tools/session/file_set.h"
#include "tools/sync/sync_engine.h"
#include "tools/sync/sync_state.h"

namespace rollbook::tools::sync {
namespace {

using platform::PowerCutFileSystem;

struct Disk {
  PowerCutFileSystem fs;
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  FakeCardDav server;
  int uids = 0;

  // One run; "" when it completed. A run the power cut off stops with the store's failure or
  // the state's.
  std::string Sync(SyncCounts* counts = nullptr) {
    try {
      ToolFatalHandler fatal;
      store::AddresFile f(fs, clock, fatal);
      f.Open();
      if (f.error() == store::kFileNotFound) f.Create();
      if (f.error() != store::kNoError) return "open: " + std::to_string(f.error());
      auto storage = NewFileStateStorage(fs, "/mem/ADDRES.SYN");
      SyncState state(*storage);
      if (Status loaded = state.Load(); !loaded.ok()) return "state: " + Why(loaded);
      SyncEngine engine(server, &f, state, {FakeCardDav::kBase, Prefer::kRemote, false});
      engine.new_uid = [this] { return "uid-" + std::to_string(++uids); };
      engine.pause = [](int) {};
      Status ran = engine.Run();
      if (counts != nullptr) *counts = engine.counts();
      f.Close();  // inside the try: on a dead disk its failure is the store's, caught here
      return Why(ran);
    } catch (const Failure& e) {  // the store's fatal error, as ToolFatalHandler throws it
      return Describe(e);
    }
  }

  void Add(const std::string& last, const std::string& first, const std::string& phone) {
    ToolFatalHandler fatal;
    store::AddresFile f(fs, clock, fatal);
    f.Open();
    if (f.error() == store::kFileNotFound) f.Create();
    FillPerson(f, last, first, phone);
    f.Add();
    f.Close();
  }

  // "Last First" of every record, sorted.
  std::vector<std::string> LocalNames() {
    ToolFatalHandler fatal;
    store::AddresFile f(fs, clock, fatal);
    f.Open();
    std::vector<std::string> out;
    for (const BookRecord& r : ReadAllRecords(f)) {
      out.push_back(std::string(store::Trim(store::View(r.record.LNAME))) + " " +
                    std::string(store::Trim(store::View(r.record.FNAME))));
    }
    f.Close();
    std::sort(out.begin(), out.end());
    return out;
  }

  // The names of every card on the server, sorted.
  std::vector<std::string> ServerNames() {
    std::vector<std::string> out;
    for (const auto& [path, c] : server.cards) {
      CardRecord r = ReadCard(c.text);
      out.push_back(std::string(store::Trim(store::View(r.value.record.LNAME))) + " " +
                    std::string(store::Trim(store::View(r.value.record.FNAME))));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Records here, cards there, one person on both sides: the run under test is the first sync.
void FirstSync(Disk& d) {
  d.Add("Smith", "John", "(416)555-1234");
  d.Add("Jones", "Ann", "(   )555-9999");
  d.Add("Young", "Zoe", "(   )555-3333");
  d.server.Store("/book/smith.vcf", Card("s-1", "Smith", "John", "+1 416 555 1234"));
  d.server.Store("/book/brown.vcf", Card("b-1", "Brown", "Bob", "(905) 555-0000"));
  d.server.Store("/book/green.vcf", Card("g-1", "Green", "Gail", "(905) 555-0001"));
}

// After a first sync: an add on each side; the run under test is the second.
void SecondSync(Disk& d) {
  FirstSync(d);
  ASSERT_EQ(d.Sync(), "");
  d.Add("New", "Nina", "(   )555-4444");
  d.server.Store("/book/other.vcf", Card("o-1", "Other", "Olga", "555-5555"));
}

struct CutCase {
  const char* what;
  void (*start)(Disk&);
  std::vector<std::string> names;  // on both sides afterwards
};

TEST(SyncPowerCut, ARunCutAtEveryEventIsFinishedByTheNextWithNothingTwice) {
  const CutCase kCases[] = {
      {"first sync",
       FirstSync,
       {"Brown Bob", "Green Gail", "Jones Ann", "Smith John", "Young Zoe"}},
      {"second sync",
       SecondSync,
       {"Brown Bob", "Green Gail", "Jones Ann", "New Nina", "Other Olga", "Smith John",
        "Young Zoe"}},
  };
  for (const CutCase& c : kCases) {
    Disk clean;
    clean.server.offers_sync = true;
    c.start(clean);
    const uint64_t before = clean.fs.events();
    ASSERT_EQ(clean.Sync(), "") << c.what;
    const uint64_t events = clean.fs.events() - before;
    ASSERT_GT(events, 20u) << c.what;
    ASSERT_EQ(clean.LocalNames(), c.names) << c.what;
    for (uint64_t cut = 1; cut <= events; ++cut) {
      for (uint64_t seed = 0; seed < 8; ++seed) {
        const std::string where = std::string(c.what) + ", cut before event " +
                                  std::to_string(cut) + ", seed " + std::to_string(seed);
        Disk d;
        d.server.offers_sync = true;
        c.start(d);
        d.fs.SyncEverything();
        d.fs.CutAtEvent(cut);
        (void)d.Sync();  // stops where the power went, or (cut in the close) completes
        d.fs.CutAtEvent(0);
        d.fs.Cut();
        d.fs.Reboot(seed);
        ASSERT_EQ(d.Sync(), "") << where;
        EXPECT_EQ(d.LocalNames(), c.names) << where;
        EXPECT_EQ(d.ServerNames(), c.names) << where;
        SyncCounts counts;
        ASSERT_EQ(d.Sync(&counts), "") << where;
        EXPECT_EQ(counts.sent_added + counts.got_added + counts.paired, 0) << where;
      }
    }
  }
}

}  // namespace
}  // namespace rollbook::tools::sync
