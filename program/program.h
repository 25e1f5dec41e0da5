// The running program: the machine services, the screen, the file ADDRES with its record buffer,
// the globals, the procedure table, and each procedure's variables that keep their values between
// calls. Every procedure is a function of the Program; none takes other parameters or returns a
// value.
#ifndef ROLLBOOK_PROGRAM_PROGRAM_H_
#define ROLLBOOK_PROGRAM_PROGRAM_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>

#include "platform/services.h"
#include "screen/screen.h"
#include "store/addres_file.h"
#include "store/record.h"

namespace rollbook {

class Program;

// The program-wide variables; all start as zero or spaces.
struct Globals {
  int16_t ACTION = 0;       // 1 add, 2 change, 3 delete; 0 once the update form carried it out
  store::Text<30> MESSAGE;  // message line of the update form
  int16_t REPORT_PAGE = 0;  // page counter of the printed listings
  int16_t REPORT_LINE = 0;  // line counter of the printed listings
  Globals() { MESSAGE.fill(' '); }
};

// The stop screen, filled in by the shell.
class StopScreen {
 public:
  virtual ~StopScreen() = default;
  // Shows `message` between apostrophes; returns when the user continues, or ends the program.
  virtual void SHOW_STOP(std::string_view message) = 0;
};

using Procedure = void (*)(Program&);

struct ProcedureEntry {
  const char* name;  // at most 20 characters
  Procedure entry;
};

class Program {
 public:
  Program(platform::Services& services, screen::Screen& display, store::AddresFile& addres)
      : os(services), screen(display), ADDRES(addres) {}

  platform::Services& os;
  screen::Screen& screen;
  store::AddresFile& ADDRES;
  Globals globals;
  StopScreen* stop_screen = nullptr;

  void set_procedures(std::span<const ProcedureEntry> table) { procedures_ = table; }
  std::span<const ProcedureEntry> procedures() const { return procedures_; }

  // Calls the procedure of that name in the procedure table.
  // REQUIRES: the name is in the table.
  void Call(std::string_view name);

  // The variables of a procedure that keep their values from one call to the next: one struct per
  // procedure, made with its initial values on first use and kept for the whole run.
  template <class Locals>
  Locals& LocalsOf() {
    auto& slot = locals_[&kLocalsKey<Locals>];
    if (!slot)
      slot = std::shared_ptr<void>(new Locals(), [](void* p) { delete static_cast<Locals*>(p); });
    return *static_cast<Locals*>(slot.get());
  }

 private:
  std::span<const ProcedureEntry> procedures_;
  // One distinct address per struct of locals. Not typeid: the procedures' structs live in unnamed
  // namespaces under the same name, and such type names may compare equal across files.
  template <class Locals>
  static constexpr char kLocalsKey = 0;
  std::unordered_map<const void*, std::shared_ptr<void>> locals_;
};

}  // namespace rollbook

#endif  // ROLLBOOK_PROGRAM_PROGRAM_H_
