// A file set in memory, its sync state in memory and a fake server: the whole world of a sync,
// for the engine's tests.
#ifndef ROLLBOOK_TESTS_TOOLS_SYNC_SYNC_WORLD_H_
#define ROLLBOOK_TESTS_TOOLS_SYNC_SYNC_WORLD_H_

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "tests/tools/sync/fake_carddav.h"
#include "tests/tools/sync/why.h"
#include "tools/session/file_set.h"
#include "tools/sync/sync_engine.h"
#include "tools/sync/sync_state.h"

namespace rollbook::tools::sync {

class MemoryStateStorage final : public StateStorage {
 public:
  std::string bytes;
  bool fail = false;     // every write fails, as on a full disk or a crash before the write
  int writes_left = -1;  // not -1: the writes after this many fail
  Status Load(std::string* out) override {
    *out = bytes;
    return {};
  }
  bool Fails() {
    if (writes_left == 0) return true;
    if (writes_left > 0) --writes_left;
    return fail;
  }
  Status Append(uint64_t offset, const std::string& add) override {
    if (Fails()) return Failure{"no space left on device"};
    bytes.resize(offset);
    bytes += add;
    return {};
  }
  Status Replace(const std::string& all) override {
    if (Fails()) return Failure{"no space left on device"};
    bytes = all;
    return {};
  }
};

struct World {
  platform::MemoryFileSystem fs;
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  ToolFatalHandler fatal;
  MemoryStateStorage storage;
  FakeCardDav server;
  int uids = 0;
  std::string report;
  SyncCounts counts;
  std::vector<int> pauses;  // the engine's waits before a request was sent again, in ms

  // One run of the sync; "" when it completed.
  std::string Sync(Prefer prefer = Prefer::kRemote, bool dry_run = false) {
    store::AddresFile f(fs, clock, fatal);
    OpenBook(f);
    SyncState state(storage);
    if (Status loaded = state.Load(); !loaded.ok()) return "state: " + Why(loaded);
    SyncOptions options;
    options.url = FakeCardDav::kBase;
    options.prefer = prefer;
    options.dry_run = dry_run;
    SyncEngine engine(server, &f, state, options);
    engine.new_uid = [this] { return "uid-" + std::to_string(++uids); };
    engine.pause = [this](int ms) { pauses.push_back(ms); };
    Status ran = engine.Run();
    report = engine.report();
    counts = engine.counts();
    return Why(ran);
  }

  int32_t Add(const std::string& last, const std::string& first, const std::string& phone = "",
              int32_t birth = 0, const std::string& memo = "") {
    store::AddresFile f(fs, clock, fatal);
    OpenBook(f);
    f.ADD.Blank();
    store::Assign(f.ADD.LNAME, last);
    store::Assign(f.ADD.FNAME, first);
    store::Assign(f.ADD.PHONE, phone);
    f.ADD.BIRTHDATE = birth;
    store::Assign(f.COMMENTS, memo);
    f.Add();
    // The slot just added, which a test passes to Change or Delete later.
    return f.Pointer();
  }

  void Change(int32_t slot, const std::function<void(store::AddressRecord&)>& edit) {
    store::AddresFile f(fs, clock, fatal);
    OpenBook(f);
    f.Get(slot);
    edit(f.ADD);
    f.Put();
  }

  // Sets the memo of the record in `slot` from its lines (code page 437, 30 characters each).
  void ChangeMemo(int32_t slot, const std::vector<std::string>& lines) {
    store::AddresFile f(fs, clock, fatal);
    OpenBook(f);
    f.Get(slot);
    f.COMMENTS.fill(' ');
    for (size_t i = 0; i < lines.size(); ++i) {
      lines[i].copy(f.COMMENTS.data() + i * store::kMemoLineWidth, lines[i].size());
    }
    f.Put();
  }

  void Delete(int32_t slot) {
    store::AddresFile f(fs, clock, fatal);
    OpenBook(f);
    f.Get(slot);
    f.Delete();
  }

  std::vector<BookRecord> Records() {
    store::AddresFile f(fs, clock, fatal);
    OpenBook(f);
    return ReadAllRecords(f);
  }

  // "Last First phone" of every record, sorted.
  std::vector<std::string> LocalNames() {
    std::vector<std::string> out;
    for (const BookRecord& r : Records()) {
      out.push_back(std::string(store::Trim(store::View(r.record.LNAME))) + " " +
                    std::string(store::Trim(store::View(r.record.FNAME))) + " " +
                    std::string(store::Trim(store::View(r.record.PHONE))));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  void OpenBook(store::AddresFile& f) {
    f.Open();
    // Only a missing file is created, so any method can be the first one called on a new World.
    if (f.error() == store::kFileNotFound) f.Create();
  }
};

// A 3.0 card.
inline std::string Card(const std::string& uid, const std::string& last, const std::string& first,
                        const std::string& tel, const std::string& extra = "") {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + first + " " + last +
         "\r\nN:" + last + ";" + first + ";;;\r\n" + (tel.empty() ? "" : "TEL:" + tel + "\r\n") +
         extra + "END:VCARD\r\n";
}

}  // namespace rollbook::tools::sync

#endif  // ROLLBOOK_TESTS_TOOLS_SYNC_SYNC_WORLD_H_
