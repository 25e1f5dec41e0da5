// A change log the store did not write: records of a valid checksum that write past a file's
// end, far off, round the end of the offsets, to a fifth file, with a bad length, of an unknown
// kind, larger than any change, or without end; and a damaged header. None is replayed, none
// writes a byte of the four files, and each is kept aside under ADDRES.J01 (the next under
// ADDRES.J02, never over the first), with a word for the user and for the checker.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/power_cut_file_system.h"
#include "store/addres_file.h"
#include "store/change_log.h"
#include "store/crc32c.h"
#include "store/fatal.h"
#include "store/record.h"
#include "tests/store/addres_test_util.h"

namespace rollbook::store {
namespace {

using platform::PowerCutFileSystem;
using testing::kNoon;

constexpr const char* kData = "/mem/ADDRES.DAT";
constexpr const char* kFour[] = {"/mem/ADDRES.DAT", "/mem/ADDRES.MEM", "/mem/ADDRES.K01",
                                 "/mem/ADDRES.K02"};
constexpr uint64_t kSalt = 0x1234567890abcdefULL;

void PutU64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  testing::PutLe32(b, at, static_cast<uint32_t>(v));
  testing::PutLe32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// A log header of kSalt that names the set's data header as it is.
std::vector<uint8_t> Header(PowerCutFileSystem& fs) {
  std::vector<uint8_t> data = fs.Contents(kData);
  std::vector<uint8_t> h(kLogHeaderSize, 0);
  std::memcpy(h.data(), "RBJNL\x1a\x01\x00", 8);
  PutU64(h, 8, kSalt);
  testing::PutLe32(h, 16, Crc32c(0, data.data(), kHeaderSize));
  testing::PutLe32(h, 20, Crc32c(0, h.data(), 20));
  return h;
}

// Appends a record of `body` whose checksum holds.
void Record(std::vector<uint8_t>& log, const std::vector<uint8_t>& body) {
  size_t at = log.size();
  log.resize(at + 8 + body.size());
  testing::PutLe32(log, at, static_cast<uint32_t>(body.size()));
  uint8_t salt[8];
  for (int i = 0; i < 8; ++i) salt[i] = static_cast<uint8_t>(kSalt >> (8 * i));
  testing::PutLe32(log, at + 4, Crc32c(Crc32c(0, salt, 8), body.data(), body.size()));
  std::memcpy(log.data() + at + 8, body.data(), body.size());
}

// A change of one write of `n` bytes of 0xEE, its length field as given.
std::vector<uint8_t> Change(int file, uint64_t offset, uint32_t n, uint32_t length_field) {
  std::vector<uint8_t> body(1 + 13 + n, 0xEE);
  body[0] = 1;
  body[1] = static_cast<uint8_t>(file);
  PutU64(body, 2, offset);
  testing::PutLe32(body, 10, length_field);
  return body;
}
std::vector<uint8_t> Change(int file, uint64_t offset, uint32_t n) {
  return Change(file, offset, n, n);
}

struct Case {
  const char* name;
  std::function<void(PowerCutFileSystem&, std::vector<uint8_t>&)> make;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a write past a file's end",
       [](PowerCutFileSystem& fs, std::vector<uint8_t>& log) {
         Record(log, Change(1, fs.Contents("/mem/ADDRES.MEM").size() + 512, 16));
       }},
      {"a far offset",
       [](PowerCutFileSystem&, std::vector<uint8_t>& log) {
         Record(log, Change(0, uint64_t{1} << 40, 16));
       }},
      {"a wrapping offset",
       [](PowerCutFileSystem&, std::vector<uint8_t>& log) {
         Record(log, Change(0, std::numeric_limits<uint64_t>::max() - 8, 16));
       }},
      {"a bad file number",
       [](PowerCutFileSystem&, std::vector<uint8_t>& log) { Record(log, Change(7, 0, 16)); }},
      {"a bad length",
       [](PowerCutFileSystem&, std::vector<uint8_t>& log) { Record(log, Change(1, 6, 16, 17)); }},
      {"an unknown record kind",
       [](PowerCutFileSystem&, std::vector<uint8_t>& log) {
         std::vector<uint8_t> body = Change(1, 6, 16);
         body[0] = 9;
         Record(log, body);
       }},
      {"a record larger than any change",
       [](PowerCutFileSystem& fs, std::vector<uint8_t>& log) {
         Record(log, Change(1, fs.Contents("/mem/ADDRES.MEM").size(), kMaxChangeBytes));
       }},
      {"records past the end of any log",
       [](PowerCutFileSystem&, std::vector<uint8_t>& log) {
         while (log.size() < kMaxLogEnd + (uint64_t{1} << 20)) {
           Record(log, Change(1, 6, uint32_t{1} << 20));
         }
       }},
      {"a chain of empty changes",
       [](PowerCutFileSystem&, std::vector<uint8_t>& log) {
         for (int i = 0; i < 1000; ++i) Record(log, {1});
       }},
      {"a bad header",
       [](PowerCutFileSystem& fs, std::vector<uint8_t>& log) {
         Record(log, Change(1, 6, 16));
         log[20] ^= 1;
         (void)fs;
       }},
  };
  return cases;
}

// A set of a few records, closed cleanly and durable.
void MakeSet(PowerCutFileSystem& fs) {
  platform::FixedClock clock(kNoon);
  ThrowingFatalHandler fatal;
  AddresFile f(fs, clock, fatal);
  f.Create();
  ASSERT_EQ(f.error(), 0);
  for (int i = 0; i < 5; ++i) {
    f.ADD.Blank();
    Assign(f.ADD.LNAME, "NAME" + std::to_string(i));
    f.COMMENTS.fill(' ');
    Assign(f.COMMENTS, std::string(50, 'm'));
    f.Add();
  }
  f.Close();
  fs.SyncEverything();
}

TEST(ForeignLog, IsKeptAsideUnusedAndTheFilesStayAsTheyWere) {
  for (bool marker : {false, true}) {
    for (const Case& c : Cases()) {
      std::string where = std::string(c.name) + (marker ? ", with ADDRES.RUN" : "");
      PowerCutFileSystem fs;
      MakeSet(fs);
      std::vector<uint8_t> log = Header(fs);
      c.make(fs, log);
      fs.Put("/mem/ADDRES.JNL", log);
      if (marker) {
        const std::string text = "ROLLBOOK session in progress; changes through ADDRES.JNL\n";
        fs.Put("/mem/ADDRES.RUN", std::vector<uint8_t>(text.begin(), text.end()));
      }
      std::vector<std::vector<uint8_t>> before;
      for (const char* p : kFour) before.push_back(fs.Contents(p));

      platform::FixedClock clock(kNoon);
      ThrowingFatalHandler fatal;
      AddresFile f(fs, clock, fatal);
      f.Open();
      ASSERT_EQ(f.error(), 0) << where;
      EXPECT_EQ(f.kept_log(), "/mem/ADDRES.J01") << where;
      EXPECT_FALSE(f.kept_log_why().empty()) << where;
      EXPECT_EQ(fs.Contents("/mem/ADDRES.J01"), log) << where;
      for (size_t i = 0; i < std::size(kFour); ++i) {
        EXPECT_EQ(fs.Contents(kFour[i]), before[i]) << where << ": " << kFour[i];
      }
      EXPECT_TRUE(f.Check().empty()) << where;
      f.Close();
      EXPECT_EQ(KeptChangeLogs(fs, kData), std::vector<std::string>{"/mem/ADDRES.J01"}) << where;

      // A second such log is kept beside the first, never over it.
      fs.Put("/mem/ADDRES.JNL", log);
      AddresFile g(fs, clock, fatal);
      g.Open();
      EXPECT_EQ(g.kept_log(), "/mem/ADDRES.J02") << where;
      EXPECT_EQ(fs.Contents("/mem/ADDRES.J01"), log) << where;
    }
  }
}

// The reader's view: the same logs are found unusable without a byte written.
TEST(ForeignLog, InspectionSaysWhyAndWritesNothing) {
  for (const Case& c : Cases()) {
    PowerCutFileSystem fs;
    MakeSet(fs);
    std::vector<uint8_t> log = Header(fs);
    c.make(fs, log);
    fs.Put("/mem/ADDRES.JNL", log);
    ReplayReport report = InspectChangeLog(fs, kData);
    EXPECT_TRUE(report.ignored) << c.name;
    EXPECT_FALSE(report.why.empty()) << c.name;
    EXPECT_EQ(fs.Contents("/mem/ADDRES.JNL"), log) << c.name;
    EXPECT_FALSE(fs.Exists("/mem/ADDRES.J01")) << c.name;
  }
}

// A log that ends in a record torn at a cut is ours: the whole records before it are replayed,
// nothing is kept aside. (A length cut short, and one that runs past the file.)
TEST(ForeignLog, ATornLastRecordIsNotForeign) {
  for (int tear : {0, 1}) {
    PowerCutFileSystem fs;
    MakeSet(fs);
    std::vector<uint8_t> log = Header(fs);
    std::vector<uint8_t> memo = fs.Contents("/mem/ADDRES.MEM");
    Record(log, Change(1, memo.size(), 256));  // a block more: harmless to the checker
    size_t torn = log.size();
    Record(log, Change(1, 6, 40));
    if (tear == 0) {
      log[torn + 8 + 20] ^= 1;  // its checksum fails
    } else {
      testing::PutLe32(log, torn, 0x7fffffff);  // its length runs past the file
    }
    fs.Put("/mem/ADDRES.JNL", log);
    platform::FixedClock clock(kNoon);
    ThrowingFatalHandler fatal;
    AddresFile f(fs, clock, fatal);
    f.Open();
    ASSERT_EQ(f.error(), 0);
    EXPECT_EQ(f.kept_log(), "") << tear;
    EXPECT_EQ(fs.Contents("/mem/ADDRES.MEM").size(), memo.size() + 256) << tear;
  }
}

}  // namespace
}  // namespace rollbook::store
