// Resident memory of a program browsing a file set: opens the set in the directory given, caches
// the key as the browse does, and loads pages as a user would -- a locate by a typed prefix, then
// a few pages down and up from it -- many times over. Prints VmRSS and VmHWM of this process.
//
//   rollbook_browse_rss DIR [LOCATES]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/people.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/addres_file.h"

namespace rollbook::bench {
namespace {

using store::Key;
constexpr int kPageRows = 17;

void Status(const char* when) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0 || line.rfind("VmHWM:", 0) == 0) {
      std::printf("%s%s\n", when, line.c_str());
    }
  }
}

// The page after the one that ended with the current record: SET(key, key, n) on it, NEXT reads
// it again, then 17 more.
int PageDown(store::AddresFile& book) {
  int32_t last = book.Pointer();
  if (last == 0) return 0;
  book.Set(Key::BY_LNAME, Key::BY_LNAME, last);
  book.Next();
  int rows = 0;
  for (; rows < kPageRows; ++rows) {
    book.Next();
    if (book.error() != 0) break;
  }
  return rows;
}

int PageUp(store::AddresFile& book) {
  int32_t first = book.Pointer();
  if (first == 0) return 0;
  book.Set(Key::BY_LNAME, Key::BY_LNAME, first);
  book.Previous();
  int rows = 0;
  for (; rows < kPageRows; ++rows) {
    book.Previous();
    if (book.error() != 0) break;
  }
  return rows;
}

int Run(const std::string& dir, long locates) {
  auto files = platform::NewPosixFileSystem();
  platform::SystemClock clock;
  store::StderrFatalHandler fatal;
  store::AddresFile book(*files, clock, fatal, dir + "/ADDRES.DAT");
  book.Open();
  if (book.error() != 0) {
    std::fprintf(stderr, "open: error %d\n", book.error());
    return 1;
  }
  Status("open ");
  book.Cache(Key::BY_LNAME, 0.25);
  PeopleGenerator prefixes(0x5EED);
  long rows = 0;
  for (long i = 0; i < locates; ++i) {
    book.ClearBuf();
    store::Assign(book.ADD.LNAME, prefixes.LocatePrefix());
    book.Set(Key::BY_LNAME, Key::BY_LNAME);
    for (int r = 0; r < kPageRows; ++r) {
      book.Next();
      if (book.error() != 0) break;
      ++rows;
    }
    for (int p = 0; p < 3; ++p) rows += PageDown(book);
    rows += PageUp(book);
  }
  std::printf("note: %ld locates, 4 pages after each, %ld rows read, %u records\n", locates, rows,
              book.live_count());
  Status("");
  book.DropCache(Key::BY_LNAME);
  return 0;
}

}  // namespace
}  // namespace rollbook::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [LOCATES]\n", argv[0]);
    return 2;
  }
  long locates = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;
  return rollbook::bench::Run(argv[1], locates);
}
