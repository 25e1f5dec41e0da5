// The browses with the update form, and the main menu with everything it calls, driven by fuzzed
// keys over a file set of twelve records (in one mode holding every byte value in its fields).
//
// Input: a mode byte (bit 0: hostile records; bits 1-2: SHO_LNAME, SHO_FNAME, MAIN), then one key
// per byte: below 32 a named key, from 32 on the character of that code. Every frame goes
// through the terminal renderer into a strict terminal model; a procedure must read a key within
// a bounded number of frames; afterwards the file set must pass the checker.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/testing/checking_console.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/headless_console.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/printer_memory.h"
#include "platform/testing/test_process.h"
#include "program/program.h"
#include "screen/screen.h"
#include "shell/rollbook.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/record.h"
#include "store/testing/throwing_fatal_handler.h"

namespace {

using namespace rollbook;
using namespace rollbook::platform;

constexpr int kNamedKeys[32] = {
    kEsc,       kEnter,    kBackspace, kTab,       kShiftTab, kHome,  kUp,        kPgUp,
    kLeft,      kRight,    kEnd,       kDown,      kPgDn,     kIns,   kDel,       kCtrlEsc,
    kCtrlEnter, kCtrlPgUp, kCtrlLeft,  kCtrlRight, kCtrlPgDn, kCtrlQ, kF1,        kEnter,
    kDown,      kUp,       kEnter,     kEsc,       kPgDn,     kPgUp,  kCtrlEnter, kDel,
};
constexpr const char* kFiles[4] = {"ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01", "ADDRES.K02"};
constexpr const char* kProcedures[4] = {"SHO_LNAME", "SHO_FNAME", "MAIN", "SHO_LNAME"};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "screens: %s\n", what.c_str());
  std::abort();
}

class QuietStop final : public StopScreen {
 public:
  void SHOW_STOP(std::string_view) override {}
};

template <size_t N>
void Fill(store::Text<N>& field, int k) {
  for (size_t j = 0; j < N; ++j) field[j] = static_cast<char>((k * static_cast<int>(N) + j) & 0xFF);
}

// The two file sets, made once: plain names, and every byte value.
const std::vector<std::vector<uint8_t>>& Baseline(bool hostile) {
  static const auto make = [](bool bytes) {
    MemoryFileSystem fs;
    FixedClock clock{DateTime{2026, 3, 5, 14, 30, 0, 0}};
    store::ThrowingFatalHandler fatal;
    store::AddresFile f(fs, clock, fatal);
    f.Create();
    const char* names[] = {"Smith", "jones", "Brown", "SMITH", "Adams", "zed"};
    for (int k = 0; k < 12; ++k) {
      f.ClearBuf();
      if (bytes) {
        Fill(f.ADD.LNAME, k);
        Fill(f.ADD.FNAME, k + 1);
        Fill(f.ADD.PHONE, k + 2);
        Fill(f.ADD.ADDRESS, k + 3);
        Fill(f.COMMENTS, k);
        f.ADD.BIRTHDATE = k * 123457 - 300000;
      } else {
        store::Assign(f.ADD.LNAME, names[k % 6]);
        store::Assign(f.ADD.FNAME, names[(k + 2) % 6]);
        store::Assign(f.ADD.PHONE, "(416)555-1212");
        store::Assign(f.COMMENTS, k % 2 ? "a memo" : "");
        f.ADD.BIRTHDATE = 36528 + k * 400;
      }
      f.Add();
    }
    f.Close();
    std::vector<std::vector<uint8_t>> out;
    for (const char* name : kFiles) out.push_back(fs.Bytes(fs.FullPath(name)));
    return out;
  };
  static const std::vector<std::vector<uint8_t>> plain = make(false);
  static const std::vector<std::vector<uint8_t>> bytes = make(true);
  return hostile ? bytes : plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  MemoryFileSystem files;
  const auto& base = Baseline(mode & 1);
  for (int k = 0; k < 4; ++k) files.Bytes(files.FullPath(kFiles[k])) = base[static_cast<size_t>(k)];

  testing::CheckingConsole term;
  term.set_compare_each_frame(false);
  unsigned checks = 0;
  FixedClock clock{DateTime{2026, 3, 5, 14, 30, 0, 0}};
  MemoryPrinter printer;
  TestProcess process;
  Services os;
  os.console = &term;
  os.clock = &clock;
  os.files = &files;
  os.printer = &printer;
  os.process = &process;
  store::ThrowingFatalHandler fatal;
  screen::Screen scr(term, clock);
  store::AddresFile addres(files, clock, fatal);
  QuietStop stop;
  Program program(os, scr, addres);
  program.set_procedures(ProcedureTable());
  program.stop_screen = &stop;
  addres.Open();
  if (addres.error() != 0) Die("the baseline does not open");

  for (size_t i = 1; i < size; ++i) term.Press(data[i] < 32 ? kNamedKeys[data[i]] : data[i]);
  const char* procedure = kProcedures[(mode >> 1) & 3];
  try {
    while (term.keys_left() > 0) {
      size_t before = term.keys_left();
      try {
        program.Call(procedure);
      } catch (const ProgramExit&) {
      }
      if (++checks % 16 == 0) term.CompareNow();  // and at the end
      if (!term.problem().empty()) Die(term.problem());
      if (term.keys_left() == before) Die("the procedure returned without reading a key");
    }
  } catch (const ScriptExhausted&) {
  } catch (const store::FatalError& e) {
    Die("fatal report " + std::to_string(e.error) + " " + e.text);
  }
  term.CompareNow();
  if (!term.problem().empty()) Die(term.problem());
  for (const store::Finding& f : addres.Check()) Die("checker: " + f.file + ": " + f.message);
  return 0;
}
