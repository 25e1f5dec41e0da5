#include "program/program.h"

#include <cstdio>
#include <cstdlib>

namespace rollbook {

void Program::Call(std::string_view name) {
  for (const ProcedureEntry& p : procedures_) {
    if (name == p.name) {
      p.entry(*this);
      return;
    }
  }
  // A call names an entry of the table; a missing one is a fault of the program itself.
  std::fprintf(stderr, "procedure not in the table: %.*s\n", static_cast<int>(name.size()),
               name.data());
  std::abort();
}

}  // namespace rollbook
