// The cost of crash safety on real files, as figures for tools/recovery-timing (disabled in the
// test run: it writes a file set of 100,000 records). Prints the time of an OPEN after a clean
// end (no session marker), an OPEN after a kill with nothing in flight (the marker of a logged
// session), and an OPEN after a fatal error that repairs a cut DELETE (the checker, the data and
// memo repairs, a rebuild of both keys).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/testing/fixed_clock.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/recovery.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook::store {
namespace {

double Seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RecoveryTiming, DISABLED_OpenWithAndWithoutMarker) {
  int records = 100000;
  if (const char* env = std::getenv("ROLLBOOK_TIMING_RECORDS")) records = std::atoi(env);
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rollbook-timing-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string name = (dir / "ADDRES.DAT").string();
  std::unique_ptr<platform::FileSystem> posix = platform::NewPosixFileSystem();
  platform::FixedClock clock{platform::DateTime{2026, 3, 5, 12, 0, 0, 0}};
  ThrowingFatalHandler fatal;
  double fill = Seconds([&] {
    AddresFile f(*posix, clock, fatal, name);
    f.Create();
    f.Close();
    // Writing 100,000 records through ADD costs four flushes each; the records go in as slots
    // and memos directly, and BUILD makes the keys, as for a converted address book.
    std::ofstream dat(name, std::ios::binary | std::ios::app);
    std::ofstream mem((dir / "ADDRES.MEM").string(), std::ios::binary | std::ios::app);
    for (int i = 1; i <= records; ++i) {
      std::string slot(149, ' ');
      slot[0] = 0x01;
      uint32_t block = i % 3 == 0 ? static_cast<uint32_t>(i / 3) : 0;
      for (int b = 0; b < 4; ++b) slot[1 + b] = static_cast<char>(block >> (8 * b));
      std::string last = "Name" + std::to_string((i * 7919) % records);
      slot.replace(5, last.size(), last);
      slot.replace(5 + 15, 3, "Ann");
      for (int b = 0; b < 4; ++b) slot[5 + 110 + b] = 0;
      dat << slot;
      if (block) {
        std::string memo(256, '\0');
        memo.replace(4, 20, "memo of the record  ");
        mem << memo;
      }
    }
    dat.close();
    mem.close();
    // The header's counts.
    std::fstream h(name, std::ios::binary | std::ios::in | std::ios::out);
    auto put = [&](std::streamoff at, uint32_t v) {
      h.seekp(at);
      for (int b = 0; b < 4; ++b) h.put(static_cast<char>(v >> (8 * b)));
    };
    put(5, static_cast<uint32_t>(records));
    put(25, static_cast<uint32_t>(records));
    put(29, 1);
    h.close();
    AddresFile g(*posix, clock, fatal, name);
    g.Build();
    ASSERT_EQ(g.error(), 0);
    ASSERT_TRUE(g.Check().empty());
  });

  double clean = Seconds([&] {
    AddresFile f(*posix, clock, fatal, name);
    f.Open();
    ASSERT_EQ(f.error(), 0);
  });
  // A kill with nothing in flight: the marker is left behind as an open session writes it (its
  // text names the change log, whose replay mends all; any other text asks for the whole-set
  // repair).
  std::string marker;
  {
    AddresFile f(*posix, clock, fatal, name);
    f.Open();
    ASSERT_EQ(f.error(), 0);
    std::ifstream in(SessionMarkerPath(name), std::ios::binary);
    marker.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    f.Close();
  }
  ASSERT_FALSE(marker.empty());
  { std::ofstream(SessionMarkerPath(name), std::ios::binary) << marker; }
  double nothing = Seconds([&] {
    AddresFile f(*posix, clock, fatal, name);
    f.Open();
    ASSERT_EQ(f.error(), 0);
  });
  // A DELETE cut after its slot prefix: the slot marked deleted, off the free chain, its memo on
  // no chain, its key entries still there.
  {
    std::fstream d(name, std::ios::binary | std::ios::in | std::ios::out);
    d.seekp(393 + 2 * 149);  // record 3
    d.put(0x11);
    for (int b = 0; b < 4; ++b) d.put(0);
  }
  // A marker of another text: a session ended by a fatal error, which asks for the repair.
  { std::ofstream(SessionMarkerPath(name)) << "ended by a fatal error\n"; }
  double repair = Seconds([&] {
    AddresFile f(*posix, clock, fatal, name);
    f.Open();
    ASSERT_EQ(f.error(), 0);
    ASSERT_TRUE(f.Check().empty());
  });
  std::printf("records %d (set up in %.2f s)\n", records, fill);
  std::printf("open after a clean end:                   %8.3f ms\n", clean * 1e3);
  std::printf("open after a kill, nothing in flight:     %8.3f ms (the log's replay)\n",
              nothing * 1e3);
  std::printf(
      "open after a fatal error, a DELETE cut:   %8.3f ms (the whole-set repair: data, "
      "memo, both keys rebuilt)\n",
      repair * 1e3);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace rollbook::store
