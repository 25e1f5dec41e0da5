// Shared helpers of the data file, memo file and file operation tests: an address book over an
// in-memory file system with a fixed clock and a throwing fatal handler.
#ifndef ROLLBOOK_TESTS_STORE_ADDRES_TEST_UTIL_H_
#define ROLLBOOK_TESTS_STORE_ADDRES_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/record.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook::store::testing {

inline constexpr platform::DateTime kNoon{2026, 3, 5, 12, 0, 0, 0};

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Offsets in ADDRES.DAT.
inline constexpr size_t kSlots = 5, kDeleted = 9, kHighest = 25, kLowest = 29, kFreeHead = 33;
inline constexpr size_t kStampTime = 75, kStampDate = 79;
inline size_t SlotAt(uint32_t n) { return 393 + size_t{n - 1} * 149; }

// Fills the buffer of `f`: blank record, the given names and phone, memo `memo`.
inline void FillRecord(AddresFile& f, const std::string& lname, const std::string& fname,
                       const std::string& phone, const std::string& memo) {
  f.ADD.Blank();
  Assign(f.ADD.LNAME, lname);
  Assign(f.ADD.FNAME, fname);
  Assign(f.ADD.PHONE, phone);
  Assign(f.COMMENTS, memo);
}

// What `of` makes of each record of `f` that reads without error, by its number.
template <typename Of>
auto ReadEachRecord(AddresFile& f, Of&& of) {
  std::map<uint32_t, decltype(of(f))> m;
  for (uint32_t n = 1; n <= f.slot_count(); ++n) {
    f.Get(static_cast<int32_t>(n));
    if (f.error() == 0) m[n] = of(f);
  }
  return m;
}

struct Book {
  platform::MemoryFileSystem fs;
  platform::FixedClock clock{kNoon};
  ThrowingFatalHandler fatal;
  std::unique_ptr<AddresFile> file = NewFile();

  std::unique_ptr<AddresFile> NewFile() { return std::make_unique<AddresFile>(fs, clock, fatal); }
  // A new empty file set, open.
  void Create() {
    file->Create();
    ASSERT_EQ(file->error(), 0);
  }
  std::vector<uint8_t>& Dat() { return fs.Bytes("ADDRES.DAT"); }
  std::vector<uint8_t>& Mem() { return fs.Bytes("ADDRES.MEM"); }

  // Fills the buffer: blank record, the given names and phone, memo `memo`.
  void Fill(const std::string& lname, const std::string& fname = "", const std::string& phone = "",
            const std::string& memo = "") {
    FillRecord(*file, lname, fname, phone, memo);
  }
  // Adds a person; returns the record number.
  int32_t Add(const std::string& lname, const std::string& fname = "",
              const std::string& memo = "") {
    Fill(lname, fname, "", memo);
    file->Add();
    EXPECT_EQ(file->error(), 0);
    return file->Pointer();
  }
  std::string Lname() const { return std::string(TrimRight(View(file->ADD.LNAME))); }
  std::string Memo() const { return std::string(TrimRight(View(file->COMMENTS))); }
  void ExpectClean() {
    std::vector<Finding> findings = file->Check();
    for (const Finding& f : findings) ADD_FAILURE() << f.file << ": " << f.message;
  }
};

// Runs `body`, which must end in the fatal handler with `error` and a text containing `text`.
template <typename F>
void ExpectFatal(F body, int error, const std::string& text) {
  try {
    body();
    ADD_FAILURE() << "no fatal error (wanted " << error << ")";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.error, error) << e.text;
    EXPECT_NE(e.text.find(text), std::string::npos) << e.text;
  }
}

}  // namespace rollbook::store::testing

#endif  // ROLLBOOK_TESTS_STORE_ADDRES_TEST_UTIL_H_
