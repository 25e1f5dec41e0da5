// The export's formatting beside the walk: what the crew passes on is, byte for byte, what the
// records formatted one after the other give, however the records fall into batches; a failed
// write is said at the close as before; a crew given up mid-way leaves no thread behind.
#include "tools/session/format_crew.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/fault_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/record.h"
#include "tools/contacts/csv.h"
#include "tools/contacts/json.h"
#include "tools/contacts/uid.h"
#include "tools/contacts/vcard.h"

namespace rollbook::tools {
namespace {

// Records of every kind the writers tell apart: accents (code page 437), separators to escape,
// e-mails and extra phones in the memo, long notes, no name, a birth date or none.
std::vector<BookRecord> SomeRecords(int n) {
  static const char* const kLast[] = {"M\x81ller",
                                      "O'Brien",
                                      "Smith, Jr.",
                                      "Lee;Ann",
                                      "",
                                      "\x8E"
                                      "rger"};
  static const char* const kMemo[] = {
      "",
      "ann@example.com",
      "Tel work: +1 416 555 0100     second line, with; separators\\",
      "a long note that fills the memo line after line, with \"quotes\" and commas, and goes on "
      "past the width of one line of thirty characters to the last line of the memo, whole",
  };
  std::vector<BookRecord> records(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    BookRecord& r = records[static_cast<size_t>(i)];
    r.number = i + 1;
    store::Assign(r.record.LNAME, kLast[i % 6]);
    store::Assign(r.record.FNAME, i % 7 == 0 ? "" : "Jos\x82 " + std::to_string(i));
    store::Assign(r.record.PHONE, i % 3 == 0 ? "" : "(416)555-" + std::to_string(1000 + i));
    store::Assign(r.record.ADDRESS, "12 Rue de l'\x90glise, Apt " + std::to_string(i));
    store::Assign(r.record.CITY_PROV,
                  "Montr\x82"
                  "al QC");
    r.record.BIRTHDATE = i % 4 == 0 ? 0 : 50000 + i;
    store::Assign(r.memo, kMemo[i % 4]);
  }
  return records;
}

struct Writer {
  const char* name;
  FormatCrew::Format format;
};

const RecordUids& Uids() {
  static const RecordUids uids("/books/ADDRES.DAT");
  return uids;
}

const Writer kWriters[] = {
    {"json", [](const BookRecord& r, uint64_t index,
                std::string* out) { AppendJsonRecord(r, index == 0, out); }},
    {"csv", [](const BookRecord& r, uint64_t, std::string* out) { AppendGoogleCsvRow(r, out); }},
    {"vcard4",
     [](const BookRecord& r, uint64_t, std::string* out) {
       std::string uid;
       Uids().Append(r, &uid);
       AppendVcard(r, uid, VcardVersion::k40, out);
     }},
};

class FormatCrewTest : public ::testing::Test {
 protected:
  platform::MemoryFileSystem fs;
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  std::istringstream in;
  std::ostringstream out, err;
  ToolEnv env{fs, clock, in, out, err};

  std::string Get(const std::string& path) {
    const auto& b = fs.Bytes(path);
    return std::string(b.begin(), b.end());
  }
};

// A file is passed on by the crew's own thread, standard output by the walk's between its
// batches: both give the bytes of the records formatted in turn, for any number of records
// against the batch (none, one, a batch but one, one, or one more; the ring filled, and over).
TEST_F(FormatCrewTest, GivesWhatTheRecordsFormattedInTurnGive) {
  constexpr int kWorkers = 2;
  constexpr size_t kBatch = 3;
  constexpr int kRing = 2 * kWorkers + 2;
  const std::vector<BookRecord> all = SomeRecords(200);
  const int counts[] = {0, 1, 2, 3, 4, kRing * 3, kRing * 3 + 1, 200};
  for (const Writer& w : kWriters) {
    for (int count : counts) {
      std::string expected;
      for (int i = 0; i < count; ++i) w.format(all[static_cast<size_t>(i)], i, &expected);
      for (const std::string path : {"out.txt", "-"}) {
        SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(count) + " records to " + path);
        out.str("");
        ResultOutput output;
        ASSERT_TRUE(output.Open(env, path).ok());
        output.Write("head\n");
        {
          FormatCrew crew(output, w.format, {.workers = kWorkers, .batch = kBatch});
          for (int i = 0; i < count; ++i) crew.Add(all[static_cast<size_t>(i)]);
          crew.Finish();
          EXPECT_EQ(crew.added(), static_cast<uint64_t>(count));
        }
        output.Write("tail\n");
        ASSERT_TRUE(output.Close().ok());
        EXPECT_EQ(path == "-" ? out.str() : Get(path), "head\n" + expected + "tail\n");
      }
    }
  }
}

// The shapes the export runs with, the default one among them: with no workers the records are
// formatted on the caller's thread; with more workers than batches, some never get one.
TEST_F(FormatCrewTest, EveryShapeGivesTheSameBytes) {
  const std::vector<BookRecord> all = SomeRecords(5000);
  const Writer& vcard = kWriters[2];
  std::string expected;
  for (size_t i = 0; i < all.size(); ++i) vcard.format(all[i], i, &expected);
  const FormatCrew::Shape shapes[] = {FormatCrew::DefaultShape(),
                                      {.workers = 0, .batch = 1024},
                                      {.workers = 1, .batch = 1},
                                      {.workers = 8, .batch = 4096},
                                      {.workers = 3, .batch = 1000}};
  for (const FormatCrew::Shape& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.workers) + " workers, batches of " +
                 std::to_string(shape.batch));
    ResultOutput output;
    ASSERT_TRUE(output.Open(env, "out.vcf").ok());
    FormatCrew crew(output, vcard.format, shape);
    for (const BookRecord& r : all) crew.Add(r);
    crew.Finish();
    ASSERT_TRUE(output.Close().ok());
    EXPECT_EQ(Get("out.vcf"), expected);
  }
}

// A disk that fails mid-way (the second piece of 1 MiB) is said once, at the close, as "cannot
// write FILE: ... (error 31: disk full)"; the temporary file is gone and FILE is as it was.
TEST_F(FormatCrewTest, AWriteThatFailsMidWayIsSaidAtTheClose) {
  const std::vector<BookRecord> all = SomeRecords(12000);  // about 4 MiB of vCards
  platform::FaultFileSystem faulty(fs);
  fs.Bytes("out.vcf").assign({'o', 'l', 'd'});
  ToolEnv faulty_env{faulty, clock, in, out, err};
  faulty.InjectFault({platform::FaultFileSystem::kWrite, 2, ENOSPC, /*sticky=*/true, "/out."});
  ResultOutput output;
  ASSERT_TRUE(output.Open(faulty_env, "out.vcf").ok());
  {
    FormatCrew crew(output, kWriters[2].format, {.workers = 3, .batch = 100});
    for (const BookRecord& r : all) crew.Add(r);
    crew.Finish();
  }
  EXPECT_GE(faulty.injected(), 1);
  Status closed = output.Close();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.failure().what, "cannot write out.vcf");
  EXPECT_EQ(closed.failure().error, 31);  // disk full
  EXPECT_EQ(Get("out.vcf"), "old");
  EXPECT_EQ(fs.Paths(), std::vector<std::string>{fs.FullPath("out.vcf")});
}

size_t Threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

// The walk fails mid-way (a fatal error of the store, thrown through the walk), or a worker's
// formatting fails (out of memory, thrown on the caller's thread): the crew is given up with
// batches waiting, and no thread of it is left; the output is abandoned and FILE kept.
TEST_F(FormatCrewTest, AnAbandonedCrewLeavesNoThread) {
  const std::vector<BookRecord> all = SomeRecords(3000);
  fs.Bytes("out.json").assign({'o', 'l', 'd'});
  // A sanitizer's own thread starts beside the first one a program starts: counted from then.
  std::thread([] {}).join();
  const size_t before = Threads();
  for (bool worker_fails : {false, true}) {
    SCOPED_TRACE(worker_fails ? "a worker fails" : "the walk fails");
    ResultOutput output;
    ASSERT_TRUE(output.Open(env, "out.json").ok());
    auto format = [&](const BookRecord& r, uint64_t index, std::string* text) {
      if (worker_fails && index == 1500) throw std::bad_alloc();
      AppendJsonRecord(r, index == 0, text);
    };
    try {
      FormatCrew crew(output, format, {.workers = 3, .batch = 10});
      EXPECT_GT(Threads(), before);
      for (const BookRecord& r : all) {
        if (!worker_fails && r.number == 2000) throw std::runtime_error("walk");
        crew.Add(r);
      }
      crew.Finish();
      ADD_FAILURE() << "not given up";
    } catch (const std::bad_alloc&) {
      EXPECT_TRUE(worker_fails);
    } catch (const std::runtime_error&) {
      EXPECT_FALSE(worker_fails);
    }
    EXPECT_EQ(Threads(), before);
    output.Abandon();
    EXPECT_EQ(Get("out.json"), "old");
    EXPECT_EQ(fs.Paths(), std::vector<std::string>{fs.FullPath("out.json")});
  }
}

}  // namespace
}  // namespace rollbook::tools
