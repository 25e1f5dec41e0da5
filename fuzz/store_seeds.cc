// Writes the seed inputs of store_fuzz from real file sets: an empty one, one of three records
// with memos, one with a deleted record (the four files given whole), and patch inputs that damage
// one field of the baseline each.
//
//   store_seeds fuzz/corpus/store_fuzz
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/record.h"
#include "store/testing/throwing_fatal_handler.h"

namespace {

using namespace rollbook;

// The order is part of the input format: store_fuzz reads whole files in this order, and the low
// two bits of a patch's file byte index it.
constexpr const char* kNames[4] = {"ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01", "ADDRES.K02"};

// Replaces an existing file of that name; the directory must already be there, as ofstream creates
// none.
void Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Builds the set in memory and lays it out as store_fuzz reads it. The mode must be even, or the
// fuzzer would take the bytes as patches.
std::vector<uint8_t> Whole(int records, bool delete_one, uint8_t mode) {
  platform::MemoryFileSystem fs;
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 14, 30, 0, 0}};
  store::ThrowingFatalHandler fatal;
  store::AddresFile f(fs, clock, fatal);
  f.Create();
  const char* names[] = {"Smith", "jones", "Brown", "SMITH"};
  for (int i = 0; i < records; ++i) {
    f.ClearBuf();
    store::Assign(f.ADD.LNAME, names[i % 4]);
    store::Assign(f.ADD.FNAME, "Ann");
    store::Assign(f.ADD.PHONE, "(416)555-1212");
    store::Assign(f.COMMENTS, i % 2 ? "" : "Met at the fair");
    f.Add();
  }
  if (delete_one) {
    // Needs at least two records; Delete then acts on the record just read.
    f.Get(2);
    f.Delete();
  }
  f.Close();
  std::vector<uint8_t> out = {mode};
  for (const char* name : kNames) {
    const std::vector<uint8_t>& b = fs.Bytes(fs.FullPath(name));
    // Low byte first, so a size of 700 goes out as 0xBC, 0x02. A size must stay below 0xFFFF,
    // which marks a missing file.
    out.push_back(static_cast<uint8_t>(b.size() & 0xFF));
    out.push_back(static_cast<uint8_t>(b.size() >> 8));
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// One patch on the baseline: file, offset, bytes.
std::vector<uint8_t> Patch(uint8_t mode, uint8_t file, uint16_t offset,
                           std::vector<uint8_t> bytes) {
  // The mode must be odd here, so that the fuzzer starts from its baseline.
  std::vector<uint8_t> out = {mode, file, static_cast<uint8_t>(offset & 0xFF),
                              static_cast<uint8_t>(offset >> 8)};
  if (!(file & 0x80)) {
    // The fuzzer adds 1 to the length byte, so four bytes are stored as 3; a patch holds 1 to 16
    // bytes.
    out.push_back(static_cast<uint8_t>(bytes.size() - 1));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: store_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  Save(dir + "/empty", Whole(0, false, 0));
  Save(dir + "/three", Whole(3, false, 0));
  Save(dir + "/deleted_writes", Whole(3, true, 2));
  // An odd mode byte with no patches after it exercises the baseline undamaged; mode 3 also sets
  // bit 1, which adds the writes.
  Save(dir + "/baseline_reads", {1});
  Save(dir + "/baseline_writes", {3});
  Save(dir + "/slot_count", Patch(1, 0, 5, {0xFF, 0xFF, 0, 0}));
  Save(dir + "/free_head", Patch(3, 0, 33, {0x07, 0, 0, 0}));
  Save(dir + "/key_root", Patch(1, 2, 0, {0x09, 0, 0, 0}));
  Save(dir + "/leaf_link", Patch(1, 3, 512 + 1, {0x01, 0, 0, 0}));
  Save(dir + "/memo_link", Patch(3, 1, 6, {0x01, 0, 0, 0}));
  // 0x82 is file 2, ADDRES.K01, with bit 7 set: a cut at offset 700, with no length or bytes
  // following.
  Save(dir + "/cut_key", Patch(1, 0x82, 700, {}));
  return 0;
}
