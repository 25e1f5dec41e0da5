// Finding records: the byte fold table against the full fold, and the scan of the stored bytes
// against a search of every record whole, on a file set with the cases that tell them apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cp437.h"
#include "platform/day_number.h"
#include "platform/testing/fault_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/change_log.h"
#include "store/record.h"
#include "store/testing/throwing_fatal_handler.h"
#include "tools/session/find_records.h"
#include "tools/text/search_fold.h"
#include "tools/text/transliterate.h"

namespace rollbook::tools {
namespace {

TEST(SearchFold, EveryByteFoldsAsTheFullFold) {
  const SearchFold& fold = SearchFold::Get();
  std::string all;
  std::u32string all_folded;
  for (int b = 0; b < 256; ++b) {
    const std::u32string full =
        FoldForSearch(std::u32string(1, platform::Cp437ToUnicode(static_cast<uint8_t>(b))));
    const std::string_view bytes = fold.Of(static_cast<uint8_t>(b));
    EXPECT_EQ(fold.Decode(bytes), full) << "byte " << b;
    EXPECT_EQ(fold.Encode(full), std::string(bytes)) << "byte " << b;
    EXPECT_EQ(bytes.find(static_cast<char>(fold.separator())), std::string_view::npos) << b;
    all.push_back(static_cast<char>(b));
    all_folded += full;
  }
  // A text folds as its bytes do one by one.
  std::string out(all.size() * SearchFold::kMaxFold + SearchFold::kMaxFold, '\0');
  uint8_t* begin = reinterpret_cast<uint8_t*>(out.data());
  out.resize(static_cast<size_t>(fold.Append(all, begin) - begin));
  EXPECT_EQ(fold.Decode(out), all_folded);
  EXPECT_EQ(fold.Encode(U"\u738B"), std::nullopt);  // no byte folds to a Han character
}

// The query is folded from the table where the code page has the character, by the transliterator
// elsewhere: the same fold either way.
TEST(SearchFold, FoldsTextAsTheFullFold) {
  const SearchFold& fold = SearchFold::Get();
  std::u32string text = U"AZaz\u0301\u0142\u738B\u2122\U0001F600";  // outside the code page
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (platform::UnicodeToCp437(cp) >= 0) text.push_back(cp);  // glyphs and their look-alikes
  }
  for (char32_t cp : text) {
    EXPECT_EQ(fold.FoldText(std::u32string(1, cp)), FoldForSearch(std::u32string(1, cp)))
        << "U+" << std::hex << static_cast<uint32_t>(cp);
  }
  EXPECT_EQ(fold.FoldText(text), FoldForSearch(text));
}

struct Person {
  const char* lname;
  const char* fname;
  const char* phone;
  const char* city;
  int year, month, day;  // 0: no birth date
  const char* memo;
};

// Code page 437: 0x82 e acute, 0x90 E acute, 0x8F A ring, 0xE1 sharp s, 0x94 o diaeresis.
constexpr Person kPeople[] = {
    {"Smith", "John", "(416)555-0100", "Toronto ON", 1959, 10, 31, "met at the fair"},
    {"smith", "Jane", "", "Ottawa ON", 0, 0, 0, ""},
    {"Smith", "John", "(416)555-0100", "", 1988, 2, 29, ""},  // the same key as the first
    {"", "", "",
     "Montr\x82"
     "al QC",
     0, 0, 0, "no name, no phone"},
    {"Deleted", "Gone", "(905)555-0111", "", 0, 0, 0, "smith deleted"},
    {"\x90mile",
     "Z\x94"
     "e",
     "(   )555-0199", "", 2001, 1, 5,
     "Stra\xE1"
     "e 1"},
    {"\x8Fngstr\x94m", "Al", "", "", 0, 0, 0,
     "this memo line wraps at the   "  // 30 characters a line
     "here of the next one          "
     "                              "
     "last line ends in smith"},
    {"", "", "", "9 Nameless Rd", 1959, 10, 30, "wraps"},
    {"Smith", "Removed", "(416)555-0100", "", 1959, 10, 31, "smith"},
};

std::string Pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

class FindRecordsTest : public ::testing::Test {
 protected:
  platform::MemoryFileSystem fs;
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  store::ThrowingFatalHandler fatal;

  // The people above, added in order; the fifth deleted, then one more added into its slot; the
  // second's memo written after all the others, so memo blocks are not in slot order; the last
  // deleted.
  void MakeSet() {
    store::AddresFile f(fs, clock, fatal);
    f.Create();
    ASSERT_EQ(f.error(), 0);
    for (const Person& p : kPeople) {
      f.ADD.Blank();
      store::Assign(f.ADD.LNAME, p.lname);
      store::Assign(f.ADD.FNAME, p.fname);
      store::Assign(f.ADD.PHONE, p.phone);
      store::Assign(f.ADD.CITY_PROV, p.city);
      if (p.year != 0) f.ADD.BIRTHDATE = *platform::DayNumber(p.year, p.month, p.day);
      store::Assign(f.COMMENTS, p.memo);
      f.Add();
      ASSERT_EQ(f.error(), 0);
    }
    f.Get(5);
    f.Delete();
    f.ADD.Blank();
    store::Assign(f.ADD.LNAME, "Smithers");
    store::Assign(f.COMMENTS, "reused slot");
    f.Add();
    ASSERT_EQ(f.Pointer(), 5);
    f.Get(2);
    store::Assign(f.COMMENTS, Pad("a memo come later", 60) + "smith");
    f.Put();
    ASSERT_EQ(f.error(), 0);
    f.Get(9);
    f.Delete();
    ASSERT_EQ(f.error(), 0);
    f.Close();
  }

  // The records found for `query` each way, by number, in order.
  std::map<FindWay, std::vector<int>> FindEachWay(const std::string& query,
                                                  const FindRoom& room = {}) {
    store::AddresFile f(fs, clock, fatal);
    f.OpenReadOnly();
    EXPECT_EQ(f.error(), 0);
    std::map<FindWay, std::vector<int>> out;
    for (FindWay way :
         {FindWay::kWalk, FindWay::kScan, FindWay::kScanThenSort, FindWay::kScanThenWalk}) {
      std::vector<int>& numbers = out[way];
      int count = FindRecords(
          f, FindQuery(query), way, [&](const BookRecord& r) { numbers.push_back(r.number); },
          room);
      EXPECT_EQ(count, static_cast<int>(numbers.size()));
    }
    return out;
  }
  void ExpectEachWay(const std::string& query, const std::vector<int>& expected) {
    auto found = FindEachWay(query);
    EXPECT_EQ(found[FindWay::kWalk], expected) << "query: " << query;
    for (const auto& [way, numbers] : found) {
      EXPECT_EQ(numbers, found[FindWay::kWalk])
          << "query: " << query << ", way " << static_cast<int>(way);
    }
  }
};

TEST_F(FindRecordsTest, EveryWayFindsTheSameInTheSameOrder) {
  MakeSet();
  // Unkeyed records first by number (4, 8), then last-name order (unsigned bytes: accented letters
  // last), equal keys by record number.
  const struct {
    const char* query;
    std::vector<int> records;
  } cases[] = {
      {"smith", {2, 1, 3, 5, 7}},  // names (any case), memos, a reused slot; not the deleted one
      {"SMITH john", {}},          // one line at a time
      {"john", {1, 3}},
      {"emile", {6}},
      {"\xC3\x89MILE", {6}},  // accented query, UTF-8
      {"montreal", {4}},
      {"strasse", {6}},  // one byte folds to two letters
      {"zoe", {6}},
      {"angstrom", {7}},
      {"416 555", {1, 3}},  // phone digits
      {"5550199", {6}},
      {"555-0111", {}},  // only in deleted records
      {"removed", {}},
      {"1959-10-31", {1}},
      {"October 31, 1959", {1}},
      {"october 3", {8, 1}},
      {"1959", {8, 1}},
      {"fair", {1}},
      {"wraps", {8, 7}},
      {"the next", {7}},
      {"wraps at the here", {}},  // memo lines do not run on
      {"wraps at the\nhere", {7}},
      {"smith\njohn", {1, 3}},  // a line break reaches from one field to the next
      {"ON\n1959-10-31", {}},
      {"met at the fair\n1959-10-31\noct", {1}},
      {"wraps\n1959-10-30\noctober 30", {8}},
      {"rd\n\n\nwraps", {8}},  // blank fields are lines of their own here
      {"rd\nwraps", {}},
      {"\n", {4, 8, 2, 1, 3, 5, 7, 6}},  // every record of two lines or more
      {"nobody", {}},
      {"\xE7\x8E\x8B", {}},  // a Han character
      {"e", {4, 8, 2, 1, 3, 5, 7, 6}},
  };
  for (const auto& c : cases) ExpectEachWay(c.query, c.records);
}

// A read-only open lays the change log's committed changes over the files: the scan sees them.
TEST_F(FindRecordsTest, ReadsTheCommittedChangesOfTheLog) {
  MakeSet();
  store::AddresFile probe(fs, clock, fatal);
  const std::vector<std::string> paths = {probe.data_path(), probe.memo_path(),
                                          probe.key_path(store::Key::BY_LNAME),
                                          probe.key_path(store::Key::BY_FNAME)};
  std::map<std::string, std::vector<uint8_t>> before;
  for (const std::string& p : paths) before[p] = fs.Bytes(p);
  std::vector<uint8_t> log;
  {
    store::AddresFile f(fs, clock, fatal);
    f.Open();
    ASSERT_EQ(f.error(), 0);
    f.Get(6);
    store::Assign(f.ADD.LNAME, "Aardvark");
    store::Assign(f.COMMENTS, "changed in the log");
    f.Put();
    ASSERT_EQ(f.error(), 0);
    log = fs.Bytes(store::ChangeLogPath(probe.data_path()));
    f.Close();
  }
  // As a cut after the commit leaves it: the files as before, the change in the log alone.
  for (const auto& [p, bytes] : before) fs.Bytes(p) = bytes;
  fs.Bytes(store::ChangeLogPath(probe.data_path())) = log;

  ExpectEachWay("aardvark", {6});
  ExpectEachWay("in the log", {6});
  ExpectEachWay("emile", {});
  ExpectEachWay("e", {4, 8, 6, 2, 1, 3, 5, 7});
}

// A set larger than the sample the tool's way looks at first (when the set has more records than
// the find keeps): whichever way it then takes, it finds what a walk finds. Every record holds
// "e"; "third" is in every third memo, "tenth" in every tenth city; every seventh record deleted.
TEST_F(FindRecordsTest, EveryWayFindsTheSameInALargerSet) {
  {
    store::AddresFile f(fs, clock, fatal);
    f.Create();
    ASSERT_EQ(f.error(), 0);
    for (int i = 1; i <= 700; ++i) {
      f.ADD.Blank();
      store::Assign(f.ADD.LNAME, "Person " + std::to_string((i * 37) % 700));
      store::Assign(f.ADD.CITY_PROV, i % 10 == 0 ? "Tenth town" : "Town");
      store::Assign(f.COMMENTS, i % 3 == 0 ? "a third" : "");
      f.Add();
      ASSERT_EQ(f.error(), 0);
    }
    for (int i = 7; i <= 700; i += 7) {
      f.Get(i);
      f.Delete();
      ASSERT_EQ(f.error(), 0);
    }
    f.Close();
  }
  for (const FindRoom& room : {FindRoom{}, FindRoom{.kept = 100}}) {
    for (const char* query : {"e", "third", "tenth", "person 1", "nobody"}) {
      auto found = FindEachWay(query, room);
      EXPECT_FALSE(found[FindWay::kWalk].empty() && std::string(query) != "nobody") << query;
      for (const auto& [way, numbers] : found) {
        EXPECT_EQ(numbers, found[FindWay::kWalk])
            << "query: " << query << ", way " << static_cast<int>(way) << ", kept " << room.kept;
      }
    }
  }
}

// A damaged file ends the search with the error a read of every record ends on.
TEST_F(FindRecordsTest, DamageEndsEveryWayWithTheSameError) {
  const struct {
    const char* what;
    std::function<void(std::vector<uint8_t>& dat)> damage;
  } cases[] = {
      {"a memo block past the memo file's end",
       [](std::vector<uint8_t>& dat) { dat[393 + 6 * 149 + 1] = 0xFF; }},  // slot 7's memo
      {"a live slot cut short",  // the eighth; the ninth, deleted, gone
       [](std::vector<uint8_t>& dat) { dat.resize(393 + 7 * 149 + 100); }},
  };
  for (const auto& c : cases) {
    fs = platform::MemoryFileSystem();
    MakeSet();
    store::AddresFile probe(fs, clock, fatal);
    c.damage(fs.Bytes(probe.data_path()));
    std::map<FindWay, std::pair<int, std::string>> errors;
    for (FindWay way : {FindWay::kWalk, FindWay::kScan}) {
      store::AddresFile f(fs, clock, fatal);
      f.OpenReadOnly();
      ASSERT_EQ(f.error(), 0) << c.what;
      try {
        FindRecords(f, FindQuery("nobody"), way, [](const BookRecord&) {});
      } catch (const store::FatalError& e) {
        errors[way] = {e.error, e.text};
      }
    }
    EXPECT_NE(errors[FindWay::kWalk].first, 0) << c.what;
    EXPECT_EQ(errors[FindWay::kScan], errors[FindWay::kWalk]) << c.what;
  }
}

// Each day's two searched spellings, as a formatted print writes them.
TEST(BirthDateLines, EveryValidDayAsPrinted) {
  char iso[16], spelled[40];
  EXPECT_FALSE(BirthDateLines(0, iso, spelled));
  EXPECT_FALSE(BirthDateLines(platform::kLastValidDay + 1, iso, spelled));
  for (int32_t day = 1; day <= platform::kLastValidDay; ++day) {
    const auto date = platform::DateOfDay(day);
    if (!date) continue;
    ASSERT_TRUE(BirthDateLines(day, iso, spelled)) << day;
    char want_iso[16], want_spelled[40];
    std::snprintf(want_iso, sizeof want_iso, "%04d-%02d-%02d", date->year, date->month, date->day);
    std::snprintf(want_spelled, sizeof want_spelled, "%s %d, %d", kMonthNames[date->month - 1],
                  date->day, date->year);
    ASSERT_STREQ(iso, want_iso) << day;
    ASSERT_STREQ(spelled, want_spelled) << day;
  }
}

// A set of kRecords, each with a memo; every eleventh deleted. The first and the last slot, and
// the last memo block, hold texts no other record has.
class FindRoomTest : public FindRecordsTest {
 protected:
  static constexpr int kRecords = 300;

  void MakeRoomSet() {
    store::AddresFile f(fs, clock, fatal);
    f.Create();
    ASSERT_EQ(f.error(), 0);
    for (int i = 1; i <= kRecords; ++i) {
      f.ADD.Blank();
      store::Assign(f.ADD.LNAME,
                    i == kRecords ? "Last one" : "Name " + std::to_string(i * 37 % 97));
      store::Assign(f.ADD.FNAME, i == 1 ? "First" : "");
      if (i % 5 == 0) f.ADD.BIRTHDATE = *platform::DayNumber(1950 + i % 40, 1 + i % 12, 1 + i % 28);
      store::Assign(f.COMMENTS, "memo " + std::to_string(i) + (i == kRecords ? " at the end" : ""));
      f.Add();
      ASSERT_EQ(f.error(), 0);
    }
    for (int i = 11; i < kRecords; i += 11) {
      f.Get(i);
      f.Delete();
      ASSERT_EQ(f.error(), 0);
    }
    f.Close();
  }

  // What a find hands over, whole: the record's number, stored bytes and memo.
  using Whole = std::tuple<int, std::vector<uint8_t>, std::string>;
  std::vector<Whole> FindWhole(platform::FileSystem& files, const std::string& query, FindWay way,
                               const FindRoom& room) {
    store::AddresFile f(files, clock, fatal);
    f.OpenReadOnly();
    EXPECT_EQ(f.error(), 0);
    std::vector<Whole> out;
    FindRecords(
        f, FindQuery(query), way,
        [&](const BookRecord& r) {
          std::vector<uint8_t> data(store::kRecordData);
          store::EncodeRecord(r.record, data.data());
          out.emplace_back(r.number, std::move(data), std::string(r.memo.data(), r.memo.size()));
        },
        room);
    return out;
  }
};

// Rooms whose reads end in the middle of records found and at the files' ends, that keep none,
// some or all of the records found, and that read the memos in one group or in many: each way
// hands over what a walk reads.
constexpr FindRoom kRooms[] = {
    {},
    {.scan_read = 3 * 149, .kept = 7},    // three slots, one memo block a read
    {.scan_read = 1, .kept = kFindKept},  // one slot, one memo block a read
    {.scan_read = 2000, .kept = 0, .memo_group = 1},
    {.scan_read = 5000, .kept = 40, .memo_group = 45},  // groups end amid a read's records
};

TEST_F(FindRoomTest, EveryRoomHandsOverWhatAWalkReads) {
  MakeRoomSet();
  for (const char* query : {"e", "name 1", "memo 2", "2", "first", "last one", "at the end", "1955",
                            "\nmemo 29", "nobody"}) {
    const auto walked = FindWhole(fs, query, FindWay::kWalk, {});
    EXPECT_EQ(walked.empty(), std::string(query) == "nobody") << query;
    for (const FindRoom& room : kRooms) {
      for (FindWay way : {FindWay::kScan, FindWay::kScanThenSort, FindWay::kScanThenWalk}) {
        EXPECT_EQ(FindWhole(fs, query, way, room), walked)
            << "query: " << query << ", way " << static_cast<int>(way) << ", read "
            << room.scan_read << ", kept " << room.kept;
      }
    }
  }
}

// A disk error on a read of the data or memo file, at the first read of the scan or a later one,
// ends the find with the error a walk ends on.
TEST_F(FindRoomTest, AReadErrorMidWayEndsAsAWalkEnds) {
  MakeRoomSet();
  platform::FaultFileSystem faulty(fs);
  for (const char* name : {".DAT", ".MEM"}) {
    auto error_at = [&](int nth, FindWay way, const FindRoom& room) {
      store::AddresFile f(faulty, clock, fatal);
      f.OpenReadOnly();
      EXPECT_EQ(f.error(), 0);
      faulty.InjectFault({platform::FaultFileSystem::kRead, nth, EIO, /*sticky=*/true, name});
      std::pair<int, std::string> error;
      try {
        FindRecords(
            f, FindQuery("e"), way, [](const BookRecord&) {}, room);
      } catch (const store::FatalError& e) {
        error = {e.error, e.text};
      }
      faulty.ClearFault();
      return error;
    };
    const auto walked = error_at(1, FindWay::kWalk, {});
    EXPECT_EQ(walked.first, platform::DosErrorFromErrno(EIO)) << name;
    EXPECT_NE(walked.second.find(name), std::string::npos) << walked.second;
    for (const FindRoom& room : kRooms) {
      // The tool's room reads each file once: its scan fails at the first read or not at all.
      const int last = room.scan_read >= store::kScanRead ? 1 : 5;
      for (int nth = 1; nth <= last; nth += 2) {
        EXPECT_EQ(error_at(nth, FindWay::kScan, room), walked)
            << name << ", read " << nth << ", room " << room.scan_read << "/" << room.kept;
      }
    }
  }
}

}  // namespace
}  // namespace rollbook::tools
