// The program's own shared modules: the parts that need a large library (Unicode tables, PDF
// rendering, HTTP and XML) are built as modules, loaded only by the commands that use them, so
// that the others start without mapping those libraries.
//
// A module is looked for beside the program, in lib/rollbook/ of the prefix it was installed
// under (/usr/bin/rollbook-tool: /usr/lib/rollbook/), then in lib/rollbook/ of the build tree
// (BUILD/rollbook-tool: BUILD/lib/rollbook/). Once loaded it stays loaded for the life of the
// process.
#ifndef ROLLBOOK_PLATFORM_SHARED_MODULE_H_
#define ROLLBOOK_PLATFORM_SHARED_MODULE_H_

#include <string>

namespace rollbook::platform {

// The address of `symbol` in the module file `name` ("rollbook-unicode.so"), or nullptr with
// what went wrong in `error`.
void* LoadModuleSymbol(const char* name, const char* symbol, std::string* error);

// LoadModuleSymbol, for a module the program cannot do without: on failure it writes
// "PROGRAM: cannot load NAME: WHY" to standard error and ends the process with status 70 (an
// installation that lacks a part of itself).
void* RequireModuleSymbol(const char* name, const char* symbol);

// A module's table of functions: from `linked` when the module's code is linked into the program
// (a weak symbol, null otherwise: the tests), else from the entry function `symbol` of the module
// file `name`, as RequireModuleSymbol finds it.
template <class Table>
const Table* LinkedOrLoaded(const Table* (*linked)(), const char* name, const char* symbol) {
  if (linked != nullptr) return linked();
  using Entry = const Table* (*)();
  return reinterpret_cast<Entry>(RequireModuleSymbol(name, symbol))();
}

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_SHARED_MODULE_H_
