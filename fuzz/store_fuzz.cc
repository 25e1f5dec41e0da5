// Opening and reading a damaged file set: the data, memo and both key files come from the input.
//
// Input, by its first byte:
//   even  four files given whole: for ADDRES.DAT, .MEM, .K01 and .K02 in turn a 16-bit
//         little-endian length and that many bytes (a length of 0xFFFF: the file is missing)
//   odd   patches on a sound file set of 40 records (trees two levels deep, deleted slots, memos):
//         each patch is a file byte (low two bits), a 16-bit offset, a length byte (1-16) and the
//         bytes; a file byte with bit 7 set cuts the file at the offset instead
// Bit 1 of the first byte adds writes (ADD, PUT, DELETE) after the reads; bit 2 leaves the
// session marker ADDRES.RUN beside the files, so that OPEN takes them for the remains of an
// abrupt end and checks and mends them first.
//
// Every operation that reads runs: OPEN (BUILD after a missing key), the checker, both keys walked
// forwards and backwards, SET at values from the input, SKIP, GET of every slot. Each must end in a
// returned error of its kind or the fatal report (the handler throws), with a known error number,
// and every walk must end: a damaged file may never give a crash, a hang, or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/errors.h"
#include "store/fatal.h"
#include "store/record.h"
#include "store/testing/throwing_fatal_handler.h"

namespace {

using namespace rollbook;
using store::AddresFile;
using store::Key;

constexpr const char* kNames[4] = {"ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01", "ADDRES.K02"};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "store: %s\n", what.c_str());
  std::abort();
}

// The sound file set the patches apply to, made once.
const std::vector<std::vector<uint8_t>>& Baseline() {
  static const std::vector<std::vector<uint8_t>> files = [] {
    platform::MemoryFileSystem fs;
    platform::FixedClock clock{platform::DateTime{2026, 3, 5, 14, 30, 0, 0}};
    store::ThrowingFatalHandler fatal;
    AddresFile f(fs, clock, fatal);
    f.Create();
    for (int i = 0; i < 40; ++i) {
      f.ClearBuf();
      store::Assign(f.ADD.LNAME, std::string(1, static_cast<char>('A' + (i * 7) % 26)) + "name");
      store::Assign(f.ADD.FNAME, std::string(1, static_cast<char>('a' + (i * 11) % 26)) + "first");
      store::Assign(f.ADD.PHONE, i % 3 ? "(416)555-1212" : "");
      f.ADD.BIRTHDATE = 36528 + i;
      if (i % 2) store::Assign(f.COMMENTS, std::string(static_cast<size_t>(i * 5), 'm'));
      f.Add();
    }
    for (int n : {3, 17, 30}) {
      f.Get(n);
      f.Delete();
    }
    std::vector<std::vector<uint8_t>> out;
    for (const char* name : kNames) out.push_back(fs.Bytes(fs.FullPath(name)));
    return out;
  }();
  return files;
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t u8() { return at < size ? data[at++] : 0; }
  uint16_t u16() {
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
};

bool Returnable(int e) {
  static const std::set<int> kOpen = {0, 2, 3, 4, 5, 8, 27, 38, 45, 46, 51, 60, 67};
  return kOpen.count(e) != 0;
}

bool FatalNumber(int e) {
  // Damaged files and declaration mismatches; system error numbers of a failed read.
  return e == 36 || e == 38 || e == 40 || e == 42 || e == 46 || e == 47 || e == 60 ||
         (e >= 1 && e <= 18) || e == 31 || e == 32;
}

// Walks a key to its end one way; the walk must end within the entries the file can hold.
void Walk(AddresFile& f, Key key, bool forward, uint64_t bound) {
  f.Set(key);
  uint64_t steps = 0;
  for (;;) {
    forward ? f.Next() : f.Previous();
    if (f.error() != 0) {
      if (f.error() != store::kRecordNotAvailable)
        Die("NEXT or PREVIOUS: " + std::to_string(f.error()));
      return;
    }
    if (++steps > bound) Die("a key walk does not end");
    if (forward ? f.Eof() : f.Bof()) return;
  }
}

void Exercise(AddresFile& f, platform::MemoryFileSystem& fs, Input& in, bool writes) {
  f.Open();
  int e = f.error();
  if (!Returnable(e)) Die("OPEN returned " + std::to_string(e));
  if (e == store::kKeyFileMustBeRebuilt) {
    f.Build();
    if (f.error() != 0 && f.error() != store::kCreatesDuplicateKey) Die("BUILD returned an error");
  } else if (e != 0 && e != store::kFileOpenedReadOnly) {
    if (f.is_open()) Die("a failed OPEN left the file open");
    return;
  }
  if (!f.is_open()) return;
  (void)f.Check();

  uint64_t key_bytes = 0;
  for (int k = 2; k < 4; ++k) key_bytes += fs.Bytes(fs.FullPath(kNames[k])).size();
  uint64_t bound = key_bytes / 512 * 10 + 10;
  for (Key key : {Key::BY_LNAME, Key::BY_FNAME}) {
    Walk(f, key, true, bound);
    Walk(f, key, false, bound);
  }
  for (int i = 0; i < 4 && in.more(); ++i) {
    Key key = in.u8() & 1 ? Key::BY_FNAME : Key::BY_LNAME;
    f.ClearBuf(static_cast<int>(in.u8() % 3) - 1);
    store::Assign(f.ADD.LNAME, std::string(1, static_cast<char>(in.u8())));
    store::Assign(f.ADD.FNAME, std::string(1, static_cast<char>(in.u8())));
    f.Set(key, key, static_cast<int32_t>(in.u8()));
    f.Next();
    f.Skip(-1);
    f.Previous();
    f.Skip(-2);
    f.Next();
  }
  uint32_t slots = f.slot_count();
  for (uint32_t n = 0; n <= slots + 1 && n < 100000; ++n) {
    f.Get(static_cast<int32_t>(n));
    if (f.error() != 0 && f.error() != store::kRecordNotFound) Die("GET returned an error");
  }
  if (!writes || f.read_only()) return;
  f.ClearBuf();
  store::Assign(f.ADD.LNAME, "Fuzz");
  store::Assign(f.COMMENTS, std::string(in.u8(), 'c'));
  f.Add();
  store::Assign(f.COMMENTS, "");
  store::Assign(f.ADD.LNAME, "Zz");
  f.Put();
  f.Get(static_cast<int32_t>(in.u8() % (slots + 2)));
  if (f.Pointer() != 0) {
    store::Assign(f.ADD.FNAME, "Changed");
    store::Assign(f.COMMENTS, std::string(250, 'x'));
    f.Put();
    f.Delete();
  }
  Walk(f, Key::BY_LNAME, true, bound + 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Input in{data, size};
  const uint8_t mode = in.u8();
  platform::MemoryFileSystem fs;
  if (mode & 1) {
    const auto& base = Baseline();
    for (int k = 0; k < 4; ++k) fs.Bytes(fs.FullPath(kNames[k])) = base[static_cast<size_t>(k)];
    for (int p = 0; p < 32 && in.more(); ++p) {
      uint8_t which = in.u8();
      std::vector<uint8_t>& file = fs.Bytes(fs.FullPath(kNames[which & 3]));
      size_t offset = in.u16();
      if (file.empty()) continue;
      offset %= file.size() + 1;
      if (which & 0x80) {
        file.resize(offset);
        continue;
      }
      size_t len = in.u8() % 16 + 1;
      for (size_t i = 0; i < len; ++i) {
        if (offset + i < file.size()) file[offset + i] = in.u8();
      }
    }
  } else {
    for (const char* name : kNames) {
      uint16_t len = in.u16();
      if (len == 0xFFFF) continue;
      std::vector<uint8_t>& file = fs.Bytes(fs.FullPath(name));
      for (uint16_t i = 0; i < len && in.more(); ++i) file.push_back(in.u8());
    }
  }

  if (mode & 4) fs.Bytes(fs.FullPath("ADDRES.RUN")) = {'x', '\n'};
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 14, 30, 0, 0}};
  store::ThrowingFatalHandler fatal;
  AddresFile f(fs, clock, fatal);
  try {
    Exercise(f, fs, in, (mode & 2) != 0);
  } catch (const store::FatalError& e) {
    if (!FatalNumber(e.error)) Die("fatal report with error " + std::to_string(e.error));
    if (e.text.empty()) Die("fatal report without a text");
  }
  return 0;
}
