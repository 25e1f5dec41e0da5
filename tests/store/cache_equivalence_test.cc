// The caches change no result and no byte: the same random operations run with the caches off
// and on (switched on and off again along the way) give the same answers after every operation
// and the same four files; a rebuild gives the same key files whichever way it is done.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/key_file.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook::store {
namespace {

using platform::MemoryFileSystem;

class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint32_t Below(uint32_t n) {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((s_ >> 33) % n);
  }

 private:
  uint64_t s_;
};

// Few distinct names, so that equal key values, splits and merges of nodes are common.
constexpr const char* kLast[] = {"Smith",  "SMITH", "smith", "Brown", "Lee",      "Lee-Ann",
                                 "O'Neil", "Zed",   "",      "Abbot", "M\x82tis", "Brownlow"};
constexpr const char* kFirst[] = {"Ann", "ann", "Bob", "", "Chris", "Dee"};
constexpr const char* kPhone[] = {"(416)555-1212", "(514)555-0000", "", "(604)555-9999"};

void RandomPerson(Rng& r, AddresFile& f) {
  f.ClearBuf();
  Assign(f.ADD.LNAME, kLast[r.Below(std::size(kLast))]);
  Assign(f.ADD.FNAME, kFirst[r.Below(std::size(kFirst))]);
  Assign(f.ADD.PHONE, kPhone[r.Below(std::size(kPhone))]);
  Assign(f.ADD.ADDRESS, std::to_string(r.Below(100000)) + " Main St");
  f.ADD.BIRTHDATE = static_cast<int32_t>(r.Below(50000));
  size_t memo = r.Below(4) == 0 ? 0 : r.Below(kMemoSize + 1);
  for (size_t i = 0; i < memo; ++i) f.COMMENTS[i] = static_cast<char>('a' + r.Below(26));
}

// Everything a caller can see after an operation.
void Observe(std::ostream& out, const AddresFile& f) {
  out << f.error() << ' ' << f.Pointer() << ' ' << f.Eof() << f.Bof() << ' ' << View(f.ADD.LNAME)
      << View(f.ADD.FNAME) << View(f.ADD.PHONE) << View(f.ADD.ADDRESS) << f.ADD.BIRTHDATE << ' '
      << TrimRight(View(f.COMMENTS)) << '\n';
}

enum class CacheUse { kOff, kOn };

struct Outcome {
  std::string trace;
  std::vector<std::vector<uint8_t>> files;  // data, memo, key 1, key 2
};

std::vector<std::vector<uint8_t>> Files(MemoryFileSystem& fs) {
  std::vector<std::vector<uint8_t>> out;
  for (const char* name : {"ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01", "ADDRES.K02"}) {
    out.push_back(fs.Bytes(fs.FullPath(name)));
  }
  return out;
}

// `ops` random operations on a new file set; the clock moves one hundredth per operation, and
// stands still now and then so that the change stamp must step on by itself.
Outcome RunOps(uint64_t seed, int ops, CacheUse cache) {
  MemoryFileSystem fs;
  platform::FixedClock clock({2024, 5, 17, 9, 30, 0, 0});
  ThrowingFatalHandler fatal;
  std::ostringstream trace;
  {
    AddresFile f(fs, clock, fatal);
    f.Create();
    f.set_read_ahead(cache == CacheUse::kOn);
    Rng r(seed);
    Rng cache_rng(seed ^ 0x5A5A);  // apart from r, so both runs draw the same operations
    int live_guess = 0;
    for (int i = 0; i < ops; ++i) {
      if (r.Below(4) != 0) clock.Set({2024, 5, 17, 9, 30, (i / 100) % 60, i % 100});
      if (cache == CacheUse::kOn) {
        switch (cache_rng.Below(40)) {
          case 0:
            f.Cache(Key::BY_LNAME, 0.25);
            break;
          case 1:
            f.Cache(Key::BY_FNAME, 1.0);
            break;
          case 2:
            f.DropCache(Key::BY_LNAME);
            break;
          case 3:
            f.DropCache(Key::BY_FNAME);
            break;
          case 4:
            f.Cache(Key::BY_LNAME, 0.001);
            break;  // a cache too small to hold a page
          default:
            break;
        }
      }
      Key key = r.Below(2) ? Key::BY_LNAME : Key::BY_FNAME;
      uint32_t op = r.Below(live_guess < 50 ? 4 : 20);
      switch (op) {
        case 0:
        case 1:
        case 2:
        case 3:
          RandomPerson(r, f);
          f.Add();
          ++live_guess;
          break;
        case 4:
        case 5:
          f.Get(static_cast<int32_t>(r.Below(f.slot_count() + 2)));
          break;
        case 6:
          if (r.Below(2))
            RandomPerson(r, f);
          else
            Assign(f.ADD.LNAME, kLast[r.Below(std::size(kLast))]);
          f.Put();
          break;
        case 7:
          f.Delete();
          if (f.error() == 0) --live_guess;
          break;
        case 8:
          f.Set(key);
          break;
        case 9:
          f.ClearBuf(static_cast<int>(r.Below(3)) - 1);
          Assign(f.ADD.LNAME, kLast[r.Below(std::size(kLast))]);
          f.Set(key, key);
          break;
        case 10:
          f.Set(key, key, static_cast<int32_t>(r.Below(f.slot_count() + 1)));
          break;
        case 11:
          f.Skip(-1);
          break;
        case 12:
        case 13:
        case 14:
          f.Next();
          break;
        case 15:
          // A long walk, as a listing makes: long enough for the store to read ahead.
          for (int step = 0, n = static_cast<int>(r.Below(5) ? 1 : r.Below(1200)); step < n;
               ++step) {
            if (r.Below(8) != 0) {
              f.Next();
            } else {
              f.Previous();
            }
            Observe(trace, f);
            if (f.error() != 0) break;
          }
          break;
        default:
          f.Previous();
          break;
      }
      trace << i << ' ' << op << ' ';
      Observe(trace, f);
    }
    f.Close();
  }
  return {trace.str(), Files(fs)};
}

TEST(CacheEquivalence, SameAnswersAndBytesWithAndWithoutCache) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    Outcome off = RunOps(seed, 4000, CacheUse::kOff);
    Outcome on = RunOps(seed, 4000, CacheUse::kOn);
    ASSERT_EQ(off.trace, on.trace) << "seed " << seed;
    for (size_t i = 0; i < off.files.size(); ++i) {
      EXPECT_TRUE(off.files[i] == on.files[i]) << "seed " << seed << " file " << i;
    }
  }
}

// The file set of a run, rebuilt: once by Build, once by writing each key file from the entries
// the checker reads out of the tree. Both must give the same bytes, and the rebuilt keys must
// read back the same records in the same order as the keys the changes left behind.
TEST(CacheEquivalence, RebuildPathsGiveTheSameKeyFiles) {
  MemoryFileSystem fs;
  platform::FixedClock clock({2024, 5, 17, 9, 30, 0, 0});
  ThrowingFatalHandler fatal;
  Rng r(7);
  std::vector<KeyEntry> before[2];
  {
    AddresFile f(fs, clock, fatal);
    f.Create();
    for (int i = 0; i < 3000; ++i) {
      RandomPerson(r, f);
      f.Add();
      ASSERT_EQ(f.error(), 0);
      if (i % 7 == 3) {
        f.Get(static_cast<int32_t>(1 + r.Below(f.slot_count())));
        if (f.error() == 0) f.Delete();
      }
    }
    f.Close();
  }
  for (int k = 0; k < 2; ++k) {
    std::unique_ptr<KeyFile> key;
    ASSERT_EQ(KeyFile::Open(fs, fs.FullPath(k ? "ADDRES.K02" : "ADDRES.K01"), kKeys[k],
                            platform::OpenMode::kReadWriteDenyWrite, fatal, &key),
              0);
    std::vector<std::string> findings;
    key->Check(&findings, &before[k]);
    EXPECT_TRUE(findings.empty()) << findings.front();
  }
  {
    AddresFile f(fs, clock, fatal);
    f.Build();
    ASSERT_EQ(f.error(), 0);
    f.Close();
  }
  std::vector<std::vector<uint8_t>> built = Files(fs);
  for (int k = 0; k < 2; ++k) {
    std::string path = fs.FullPath(k ? "ADDRES.K02" : "ADDRES.K01");
    std::vector<KeyEntry> after;
    {
      std::unique_ptr<KeyFile> key;
      ASSERT_EQ(
          KeyFile::Open(fs, path, kKeys[k], platform::OpenMode::kReadWriteDenyWrite, fatal, &key),
          0);
      std::vector<std::string> findings;
      key->Check(&findings, &after);
      EXPECT_TRUE(findings.empty()) << findings.front();
    }
    ASSERT_EQ(after.size(), before[k].size());
    for (size_t i = 0; i < after.size(); ++i) {
      ASSERT_EQ(after[i].record, before[k][i].record) << "key " << k + 1 << " entry " << i;
      ASSERT_TRUE(after[i].value == before[k][i].value) << "key " << k + 1 << " entry " << i;
    }
    // The entries handed over in reverse order: the rebuild sorts them itself, in memory or in
    // runs through the work file.
    std::vector<KeyEntry> reversed(before[k].rbegin(), before[k].rend());
    for (size_t sort_memory : {size_t{0}, size_t{1}, size_t{97}, reversed.size()}) {
      int result =
          sort_memory == 0
              ? KeyFile::Rebuild(fs, path, kKeys[k], reversed, fatal, fs.FullPath("ADDRES.BLD"),
                                 fs.FullPath("ADDRES.KTP"))
              : KeyFile::Rebuild(fs, path, kKeys[k], reversed, fatal, fs.FullPath("ADDRES.BLD"),
                                 fs.FullPath("ADDRES.KTP"), sort_memory);
      ASSERT_EQ(result, 0);
      EXPECT_TRUE(fs.Bytes(path) == built[2 + k]) << "key " << k + 1 << " sort " << sort_memory;
      EXPECT_FALSE(fs.Exists(fs.FullPath("ADDRES.KTP")));
    }
  }
}

}  // namespace
}  // namespace rollbook::store
