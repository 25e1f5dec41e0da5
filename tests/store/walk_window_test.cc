// A long walk fetches its records ahead in windows. These walks use windows of a few entries, so
// that each crosses many of them, and every step must read what the same walk reads with nothing
// fetched ahead: with writes made during the walk, turns, and disk errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/forwarding_file_system.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/block_cache.h"
#include "store/coding.h"
#include "store/data_format.h"
#include "store/key_node.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tests/store/addres_test_util.h"
#include "tests/support/temp_dir.h"

namespace rollbook::store {
namespace {

constexpr int kPeople = 400;  // a walk of 64 steps is long for it

// Record i: names in no order of the file, a memo of some length (or none).
void FillPerson(AddresFile& f, int i) {
  f.ClearBuf();
  Assign(f.ADD.LNAME, "N" + std::to_string((i * 7919) % 1009));
  Assign(f.ADD.FNAME, "F" + std::to_string((i * 104729) % 211));
  // Some with a field of no spaces, long or short, a byte above 0x7F among them.
  if (i % 3 == 0) {
    Assign(f.ADD.ADDRESS, std::string(static_cast<size_t>(i % 29), '\x82') + std::to_string(i));
  }
  f.COMMENTS.fill(' ');
  if (i % 5 != 0) Assign(f.COMMENTS, std::string(static_cast<size_t>(i % 200), 'a' + i % 26));
}

// A new file set of kPeople records, open.
void AddPeople(testing::Book& book) {
  book.Create();
  for (int i = 1; i <= kPeople; ++i) {
    FillPerson(*book.file, i);
    book.file->Add();
  }
}

void Observe(std::ostream& out, const AddresFile& f) {
  out << f.error() << ' ' << f.Pointer() << ' ' << f.Eof() << f.Bof() << ' '
      << TrimRight(View(f.ADD.LNAME)) << '/' << TrimRight(View(f.ADD.FNAME)) << '/'
      << TrimRight(View(f.ADD.ADDRESS)) << ' ' << TrimRight(View(f.COMMENTS)) << '\n';
}

// A script of steps over an open file set; returns what it saw.
using Script = std::function<void(AddresFile&, std::ostream&)>;

void Walk(AddresFile& f, std::ostream& out, int steps, bool forward = true) {
  for (int i = 0; i < steps; ++i) {
    forward ? f.Next() : f.Previous();
    Observe(out, f);
    if (f.error() != 0) return;
  }
}

// Record n's memo and, when `lname` is not empty, its last name, changed behind the walk's back.
void ChangeRecord(AddresFile& f, int32_t n, const std::string& memo, const std::string& lname) {
  f.Get(n);
  ASSERT_EQ(f.error(), 0);
  Assign(f.COMMENTS, memo);
  if (!lname.empty()) Assign(f.ADD.LNAME, lname);
  f.Put();
  ASSERT_EQ(f.error(), 0);
}

struct WalkCase {
  const char* name;
  Script script;
};

const WalkCase kWalks[] = {
    {"forward to the end",
     [](AddresFile& f, std::ostream& out) {
       f.Set(Key::BY_LNAME);
       Walk(f, out, kPeople + 2);
     }},
    {"backward to the start",
     [](AddresFile& f, std::ostream& out) {
       f.Set(Key::BY_FNAME);
       Walk(f, out, kPeople + 2, /*forward=*/false);
     }},
    {"turns and SKIP",
     [](AddresFile& f, std::ostream& out) {
       f.Set(Key::BY_LNAME);
       Walk(f, out, 150);
       Walk(f, out, 120, false);
       f.Skip(40);
       Walk(f, out, kPeople);
     }},
    {"PUT of records ahead and behind: memos in place, new, blank; a name moved",
     [](AddresFile& f, std::ostream& out) {
       f.Set(Key::BY_LNAME);
       Walk(f, out, 100);
       for (int32_t n = 1; n <= kPeople; n += 9) {
         ChangeRecord(f, n, n % 2 ? "changed " + std::to_string(n) : "", "");
       }
       ChangeRecord(f, 5, "now blank had none", "");  // record 5 had no memo
       ChangeRecord(f, 7, "moved", "N0500");
       Walk(f, out, kPeople);
     }},
    {"PUT of the record just read, at every step",
     [](AddresFile& f, std::ostream& out) {
       f.Set(Key::BY_FNAME);
       for (int i = 0; i < kPeople; ++i) {
         f.Next();
         if (f.error() != 0) break;
         Assign(f.COMMENTS, "step " + std::to_string(i));
         f.Put();
         Observe(out, f);
       }
       f.Set(Key::BY_FNAME);
       Walk(f, out, kPeople + 1);
     }},
    {"the same walk again with no change, then after one, then after a DELETE",
     [](AddresFile& f, std::ostream& out) {
       for (int round = 0; round < 4; ++round) {
         f.Set(Key::BY_LNAME);
         Walk(f, out, kPeople + 1);
         if (round == 1) ChangeRecord(f, 17, "between the walks", "N0001");
         if (round == 2) {
           f.Get(23);
           f.Delete();
         }
       }
     }},
    {"walks left half way: SET again, DROP_CACHE, close, each while the next window fills",
     [](AddresFile& f, std::ostream& out) {
       f.Set(Key::BY_LNAME);
       Walk(f, out, 150);
       f.Set(Key::BY_LNAME);  // the same walk again, from its start
       Walk(f, out, 100);
       f.Set(Key::BY_FNAME);
       Walk(f, out, 120, /*forward=*/false);
       f.DropCache(Key::BY_FNAME);
       Walk(f, out, 90, /*forward=*/false);
       f.Set(Key::BY_LNAME);
       Walk(f, out, 200);
       f.Close();
       f.Set(Key::BY_LNAME);  // opens the set again
       Walk(f, out, kPeople + 1);
     }},
    {"DELETE and ADD during the walk",
     [](AddresFile& f, std::ostream& out) {
       f.Set(Key::BY_LNAME);
       Walk(f, out, 90);
       for (int32_t n = 3; n <= kPeople; n += 11) {
         f.Get(n);
         if (f.error() == 0) f.Delete();
       }
       for (int i = 0; i < 30; ++i) {
         FillPerson(f, 1000 + i);
         f.Add();  // reuses the deleted slots and memo blocks
       }
       Walk(f, out, kPeople + 40);
     }},
};

// The file set in memory, or on the disk, where the windows read their runs side by side.
enum class Files { kInMemory, kOnDisk };

std::string RunScript(const Script& script, bool read_ahead, size_t entries,
                      Files where = Files::kInMemory) {
  testing::Book book;
  rollbook::testing::TempDir dir;
  std::unique_ptr<platform::FileSystem> disk = platform::NewPosixFileSystem();
  if (where == Files::kOnDisk) {
    book.file = std::make_unique<AddresFile>(*disk, book.clock, book.fatal, dir / "ADDRES.DAT");
  }
  book.Create();
  AddresFile& f = *book.file;
  for (int i = 1; i <= kPeople; ++i) {
    FillPerson(f, i);
    f.Add();
  }
  f.set_read_ahead(read_ahead);
  f.set_read_ahead_entries(entries);
  std::ostringstream out;
  script(f, out);
  book.ExpectClean();
  book.file.reset();
  return out.str();
}

TEST(WalkWindow, EveryStepReadsAsWithoutReadingAhead) {
  for (const WalkCase& c : kWalks) {
    const std::string expected = RunScript(c.script, /*read_ahead=*/false, 0);
    for (size_t entries : {1, 7, 64, 0}) {
      EXPECT_EQ(RunScript(c.script, true, entries), expected) << c.name << ", window " << entries;
    }
    EXPECT_EQ(RunScript(c.script, true, 7, Files::kOnDisk), expected) << c.name << ", on disk";
  }
}

// A damaged set walked through the records laid out ahead of the walk: a key that names records
// twice (its leaves' second entries name their first entries' records) and slots that share a
// memo block. Every step reads what the same walk reads with nothing fetched ahead, in windows
// that each hold such a step.
TEST(WalkWindow, ADamagedSetWalksAsWithoutReadingAhead) {
  const auto walk = [](bool read_ahead) {
    testing::Book book;
    AddPeople(book);
    book.file->Close();
    std::vector<uint8_t>& key = book.fs.Bytes("ADDRES.K01");
    for (uint32_t leaf = coding::GetU32(key.data() + key_detail::kHdrLastLeaf), k = 0; leaf != 0;
         leaf = coding::GetU32(key.data() + leaf * kNodeSize + key_detail::kNodePrev), ++k) {
      uint8_t* node = key.data() + leaf * kNodeSize;
      if (k % 2 == 0 && node[key_detail::kNodeCount] >= 2) {
        std::copy_n(node + key_detail::kNodeEntries, 4,
                    node + key_detail::kNodeEntries + kEntryLength);
      }
    }
    uint8_t* slots = book.Dat().data() + kRecordAreaOffset;
    for (int32_t n = 2; n + 1 <= kPeople; n += 23) {  // n + 1's memo link given to n as well
      if (n % 5 != 0 && (n + 1) % 5 != 0) {
        std::copy_n(slots + n * kSlotSize + 1, 4, slots + (n - 1) * kSlotSize + 1);
      }
    }
    AddresFile f(book.fs, book.clock, book.fatal);
    f.set_read_ahead(read_ahead);
    f.set_read_ahead_entries(7);
    std::ostringstream out;
    for (int round = 0; round < 2; ++round) {  // the second through the same spill again
      f.Set(Key::BY_LNAME);
      Walk(f, out, kPeople + 1);
    }
    return out.str();
  };
  const std::string expected = walk(false);
  std::istringstream steps(expected);
  bool twice = false;  // a step that read the record of the step before it
  for (std::string line, before; std::getline(steps, line); before = line) twice |= line == before;
  EXPECT_TRUE(twice) << "the key names no record twice";
  EXPECT_EQ(walk(true), expected);
}

// A read that fails during a long walk ends it in the fatal report naming the file, as without
// reading ahead, whether the fetch ahead or the record's own read meets the failure first. A
// failure that comes once the walk's records are laid out ahead (walk_spill.h) is met only where
// the walk still reads the file (the key's leaves): the records and memos are read as the file
// held them, every one, as on a sound disk.
TEST(WalkWindow, ReadErrorsEndTheWalkAsWithout) {
  const auto sound = [] {
    testing::Book book;
    AddPeople(book);
    book.file->set_read_ahead(false);
    book.file->Set(Key::BY_LNAME);
    std::ostringstream seen;
    Walk(*book.file, seen, 100 + kPeople);
    return seen.str();
  }();
  for (const char* file : {".DAT", ".MEM", ".K01"}) {
    for (bool armed_first : {true, false}) {  // before the walk, or once it is long
      for (int after : {0, 3}) {              // the next read fails, or one a few reads on
        std::string reports[2], walks[2];
        for (int ahead = 0; ahead < 2; ++ahead) {
          testing::Book book;
          AddPeople(book);
          book.file->Close();
          platform::FaultFileSystem faulty(book.fs);
          AddresFile f(faulty, book.clock, book.fatal);
          f.set_read_ahead(ahead == 1);
          f.set_read_ahead_entries(7);
          f.Set(Key::BY_LNAME);
          const platform::FaultFileSystem::Fault fault{.ops = platform::FaultFileSystem::kRead,
                                                       .nth = after + 1,
                                                       .sys_errno = EIO,
                                                       .sticky = true,
                                                       .path_contains = file};
          std::ostringstream seen;
          try {
            if (armed_first) faulty.InjectFault(fault);
            Walk(f, seen, 100);  // long by now
            if (!armed_first) faulty.InjectFault(fault);
            Walk(f, seen, kPeople);
            reports[ahead] = "no report";
          } catch (const FatalError& e) {
            reports[ahead] = std::to_string(e.error) + " " + e.text;
          }
          walks[ahead] = seen.str();
        }
        const std::string where =
            std::string(file) + (armed_first ? " first " : " later ") + std::to_string(after);
        EXPECT_NE(reports[0], "no report") << where;
        if (armed_first || std::string(file) == ".K01") {
          EXPECT_EQ(reports[1], reports[0]) << where;
        } else {
          EXPECT_EQ(reports[1], "no report") << where;
          EXPECT_EQ(walks[1], sound) << where;
        }
      }
    }
  }
}

// Every byte a file system read, by the end of the file's name; the default CreateScratch, so
// that the scratch is a file of this file system and its reads are counted too. Its ReadParts
// reads the parts in turn, then hands each over on a thread of its own, all at once, as the
// readers of a file system that reads side by side do: each of them lays out what it was handed.
class CountingFileSystem final : public platform::ForwardingFileSystem {
 public:
  explicit CountingFileSystem(platform::FileSystem& base) : ForwardingFileSystem(base) {}
  platform::IoStatus Open(const std::string& path, platform::OpenMode mode,
                          std::unique_ptr<platform::File>* file) override {
    return Wrap(path, base().Open(path, mode, file), file);
  }
  platform::IoStatus Create(const std::string& path,
                            std::unique_ptr<platform::File>* file) override {
    return Wrap(path, base().Create(path, file), file);
  }
  platform::IoStatus CreateScratch(const std::string& near,
                                   std::unique_ptr<platform::File>* file) override {
    return FileSystem::CreateScratch(near, file);
  }
  platform::IoStatus ReadParts(platform::File& file, const std::vector<platform::FilePart>& parts,
                               const std::function<void(size_t, const uint8_t*)>& use) override {
    std::vector<std::vector<uint8_t>> bytes(parts.size());
    std::vector<size_t> whole;
    for (size_t i = 0; i < parts.size(); ++i) {
      bytes[i].resize(parts[i].n);
      size_t got = 0;
      platform::File& from = parts[i].file != nullptr ? *parts[i].file : file;
      platform::IoStatus status = from.ReadAt(parts[i].offset, bytes[i].data(), parts[i].n, &got);
      if (!status.ok()) return status;
      if (got == parts[i].n) whole.push_back(i);
    }
    std::vector<std::thread> readers;
    for (size_t i : whole) readers.emplace_back([&, i] { use(i, bytes[i].data()); });
    for (std::thread& t : readers) t.join();
    return {};
  }
  uint64_t read(const std::string& ending) const {
    auto it = read_.find(ending);
    return it == read_.end() ? 0 : it->second;
  }

 private:
  class Counted final : public platform::ForwardingFile {
   public:
    Counted(uint64_t& read, std::unique_ptr<platform::File> base)
        : ForwardingFile(std::move(base)), read_(read) {}
    platform::IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
      platform::IoStatus status = ForwardingFile::ReadAt(offset, buf, n, got);
      read_ += *got;
      return status;
    }

   private:
    uint64_t& read_;
  };
  platform::IoStatus Wrap(const std::string& path, platform::IoStatus status,
                          std::unique_ptr<platform::File>* file) {
    if (status.ok() && *file) {
      *file = std::make_unique<Counted>(read_[path.substr(path.size() - 4)], std::move(*file));
    }
    return status;
  }
  std::map<std::string, uint64_t> read_;
};

// A walk of many windows over records far out of the order of the file (with memos, and slots
// deleted among them) reads the data and memo files once, and the records' copies laid out for
// it once: at most twice each file's bytes, however many windows it crosses; the same walk again
// reads only the copies. Every step reads as without reading ahead. The scratch is gone once
// the file set is closed.
TEST(WalkWindow, AWalkOfManyWindowsReadsEachByteAtMostTwice) {
  const auto walk = [](bool read_ahead, std::string* seen) {
    testing::Book book;
    AddPeople(book);
    for (int32_t n = 4; n <= kPeople; n += 13) {
      book.file->Get(n);
      book.file->Delete();
    }
    book.file->Close();
    const uint64_t files = book.Dat().size() + book.Mem().size();
    CountingFileSystem counting(book.fs);
    AddresFile f(counting, book.clock, book.fatal);
    f.set_read_ahead(read_ahead);
    f.set_read_ahead_entries(64);  // five windows and more
    std::ostringstream out;
    // Twice the same walk (as an export makes it), then another.
    for (int round = 0; round < 2; ++round) {
      f.Set(Key::BY_LNAME);
      Walk(f, out, kPeople);
    }
    f.Set(Key::BY_FNAME);
    Walk(f, out, kPeople, /*forward=*/false);
    f.Close();
    for (const std::string& path : book.fs.Paths()) {
      EXPECT_EQ(path.find(".WLK"), std::string::npos) << path << " left behind";
    }
    *seen = out.str();
    const uint64_t read = counting.read(".DAT") + counting.read(".MEM") + counting.read(".WLK");
    // Each walk reads both files at most twice, the same walk again only its scratch.
    EXPECT_LE(read, 2 * 2 * files) << "read " << read << " of " << files;
  };
  std::string with, without;
  walk(true, &with);
  walk(false, &without);
  EXPECT_EQ(with, without);
}

// A scratch that cannot be written (a full disk) or read back is given up: the walk fetches its
// records from the files as before, every one, and nothing is reported.
TEST(WalkWindow, AScratchThatFailsLeavesTheWalkWhole) {
  std::string expected;
  for (int fault = 0; fault < 5; ++fault) {
    testing::Book book;
    AddPeople(book);
    book.file->Close();
    platform::FaultFileSystem faulty(book.fs);
    AddresFile f(faulty, book.clock, book.fatal);
    f.set_read_ahead(fault != 0);
    f.set_read_ahead_entries(16);
    // 1, 2: the first or a later write of the scratch; 3, 4: the first or a later read of it.
    if (fault > 0) {
      faulty.InjectFault(
          {.ops = fault <= 2 ? platform::FaultFileSystem::kWrite : platform::FaultFileSystem::kRead,
           .nth = fault % 2 == 1 ? 1 : 3,
           .sys_errno = fault <= 2 ? ENOSPC : EIO,
           .sticky = true,
           .path_contains = ".WLK"});
    }
    std::ostringstream seen;
    f.Set(Key::BY_LNAME);
    Walk(f, seen, kPeople + 1);
    if (fault == 0) {
      expected = seen.str();
    } else {
      EXPECT_EQ(seen.str(), expected) << "fault " << fault;
      EXPECT_GT(faulty.injected(), 0) << "fault " << fault;
    }
  }
}

// The window follows the file through staged writes: a read sees them while they are staged and
// after they are applied, and the file as it was once they are discarded.
TEST(WalkWindow, StagedWritesReachTheWindowAndLeaveWithDiscard) {
  platform::MemoryFileSystem fs;
  std::vector<uint8_t>& bytes = fs.Bytes("F");
  bytes.assign(6 + 4 * 256 + 100, 0);  // a head, four blocks and a block cut short
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  const std::vector<uint8_t> before = bytes;
  std::unique_ptr<platform::File> base;
  ASSERT_TRUE(fs.Open("F", platform::OpenMode::kReadWriteDenyWrite, &base).ok());
  CachedFile file(std::move(base), 6, 256);
  file.ReserveWindow(8);
  auto read = [&](uint64_t offset, size_t n) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    EXPECT_TRUE(file.ReadAt(offset, out.data(), n, &got).ok());
    out.resize(got);
    return out;
  };
  auto slice = [](const std::vector<uint8_t>& v, uint64_t offset, size_t n) {
    return std::vector<uint8_t>(v.begin() + offset, v.begin() + offset + n);
  };
  // Blocks 1, 3 and 4 at places 2, 0 and 1; the head and the block cut short are left out.
  const std::vector<CachedFile::WindowBlock> wanted{{0, 3}, {1, 2}, {3, 0}, {4, 1}, {5, 4}};
  ASSERT_TRUE(file.Fetch(wanted).ok());
  EXPECT_TRUE(file.Fetched(1) && file.Fetched(3) && file.Fetched(4));
  EXPECT_FALSE(file.Fetched(0) || file.Fetched(2) || file.Fetched(5)) << "head, gap, cut short";
  EXPECT_EQ(read(6 + 4 * 256, 200), slice(before, 6 + 4 * 256, 100));

  const std::vector<uint8_t> patch(300, 0xEE);  // over the end of block 3 and into block 4
  std::vector<uint8_t> after = before;
  std::copy(patch.begin(), patch.end(), after.begin() + 6 + 2 * 256 + 100);
  for (bool apply : {false, true}) {
    file.Stage();
    ASSERT_TRUE(file.WriteAt(6 + 2 * 256 + 100, patch.data(), patch.size()).ok());
    EXPECT_EQ(read(6 + 2 * 256, 256), slice(after, 6 + 2 * 256, 256));
    EXPECT_EQ(read(6 + 3 * 256, 256), slice(after, 6 + 3 * 256, 256));
    EXPECT_EQ(fs.Bytes("F"), before) << "staged only";
    if (apply) {
      ASSERT_TRUE(file.Apply().ok());
      EXPECT_EQ(fs.Bytes("F"), after);
    } else {
      file.Discard();
    }
    const std::vector<uint8_t>& now = apply ? after : before;
    for (uint64_t block = 1; block <= 4; ++block) {
      uint64_t at = 6 + (block - 1) * 256;
      EXPECT_EQ(read(at, 256), slice(now, at, 256)) << "block " << block << " apply " << apply;
    }
  }
}

// A window filled whole in one fetch (a walk's records or memos) holds a block that a damaged file
// names twice once, at its first place; a write reaches that copy wherever the walk is, and every
// read then finds what the file holds.
TEST(WalkWindow, ABlockNamedTwiceIsHeldOnceAndFollowsWrites) {
  platform::MemoryFileSystem fs;
  std::vector<uint8_t>& bytes = fs.Bytes("F");
  bytes.assign(6 + 8 * 256, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 253);
  std::unique_ptr<platform::File> base;
  ASSERT_TRUE(fs.Open("F", platform::OpenMode::kReadWriteDenyWrite, &base).ok());
  CachedFile file(std::move(base), 6, 256);
  file.ReserveWindow(8);
  const std::vector<CachedFile::WindowBlock> wanted{{1, 0}, {2, 1}, {2, 2}, {3, 3},
                                                    {4, 4}, {5, 5}, {6, 6}, {7, 7}};
  ASSERT_TRUE(file.Fetch(wanted).ok());
  EXPECT_NE(file.FetchedAt(1, 2), nullptr);
  EXPECT_EQ(file.FetchedAt(2, 2), nullptr) << "held twice";
  EXPECT_TRUE(file.Fetched(7));

  auto block = [&](uint64_t b) {
    std::vector<uint8_t> out(256);
    size_t got = 0;
    EXPECT_TRUE(file.ReadAt(6 + (b - 1) * 256, out.data(), out.size(), &got).ok());
    EXPECT_EQ(got, out.size());
    return out;
  };
  auto held = [&](uint64_t b) {
    const uint8_t* at = bytes.data() + 6 + (b - 1) * 256;
    return std::vector<uint8_t>(at, at + 256);
  };
  EXPECT_EQ(block(1), held(1));
  const std::vector<uint8_t> patch(40, 0xEE);
  ASSERT_TRUE(file.WriteAt(6 + 256 + 10, patch.data(), patch.size()).ok());  // into block 2
  for (uint64_t b : {2, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(block(b), held(b)) << "block " << b;
}

// Blocks far apart are read in runs of their own, side by side on the file system's threads, each
// to its place. Blocks the file no longer holds (cut behind the window's back) are left out, and
// their own reads find what the file holds, as with nothing fetched.
TEST(WalkWindow, RunsReadSideBySideReachTheirPlaces) {
  rollbook::testing::TempDir dir;
  std::unique_ptr<platform::FileSystem> disk = platform::NewPosixFileSystem();
  constexpr uint32_t kBlock = 1024;
  constexpr uint64_t kApart = 20;  // blocks between two fetched ones: more than a run's gap
  static_assert((kApart - 1) * kBlock > CachedFile::kFetchGap);
  constexpr uint64_t kFetched = 48;
  std::vector<uint8_t> bytes(kBlock * kApart * kFetched);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 7) ^ (i >> 10));
  const std::string path = dir / "F";
  std::unique_ptr<platform::File> base;
  ASSERT_TRUE(disk->Create(path, &base).ok());
  ASSERT_TRUE(base->WriteAt(0, bytes.data(), bytes.size()).ok());
  for (uint64_t cut : {bytes.size(), bytes.size() / 2 + 100}) {
    std::filesystem::resize_file(path, cut);
    std::unique_ptr<platform::File> opened;
    ASSERT_TRUE(disk->Open(path, platform::OpenMode::kReadOnly, &opened).ok());
    CachedFile window(std::move(opened), 0, kBlock);
    window.ReserveWindow(kFetched, disk.get());
    std::vector<CachedFile::WindowBlock> blocks;
    for (uint64_t k = 0; k < kFetched; ++k) {
      blocks.push_back({1 + k * kApart, static_cast<uint32_t>((k * 29) % kFetched)});
    }
    EXPECT_TRUE(window.Fetch(blocks).ok());
    for (const CachedFile::WindowBlock& b : blocks) {
      const uint64_t at = (b.block - 1) * kBlock;
      EXPECT_EQ(window.FetchedAt(b.place, b.block) != nullptr, at + kBlock <= cut) << b.block;
      std::vector<uint8_t> out(kBlock);
      size_t got = 0;
      ASSERT_TRUE(window.ReadAt(at, out.data(), kBlock, &got).ok());
      const size_t held = static_cast<size_t>(std::min<uint64_t>(kBlock, cut - std::min(cut, at)));
      ASSERT_EQ(got, held) << b.block;
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + held, bytes.begin() + at)) << b.block;
    }
  }
}

}  // namespace
}  // namespace rollbook::store
