/*
 * Finds a module by its path from the running executable, loads it and looks up one symbol. The
 * first place that has the file decides: if loading or lookup fails there, later places are not
 * tried. LoadModuleSymbol returns the reason as text, which RequireModuleSymbol prints before
 * ending the process.
 */
#include "platform/shared_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace rollbook::platform {
namespace {

// The folder of the running program, with its final '/', or "" when unknown.
std::string ProgramFolder() {
  char path[4096];
  // readlink adds no terminating null, so n gives the length: /usr/bin/rollbook-tool yields
  // /usr/bin/.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string_view p(path, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? "" : std::string(p.substr(0, slash + 1));
}

constexpr const char* kPlaces[] = {"../lib/rollbook/", "lib/rollbook/"};

}  // namespace

void* LoadModuleSymbol(const char* name, const char* symbol, std::string* error) {
  std::string folder = ProgramFolder();
  if (folder.empty()) {
    *error = "the program's folder is not known";
    return nullptr;
  }
  error->clear();
  for (const char* place : kPlaces) {
    std::string path = folder + place + name;
    if (access(path.c_str(), F_OK) != 0) continue;
    // RTLD_NOW makes an unresolved function fail here, with a reason to report, instead of at its
    // first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      *error = why != nullptr ? why : path;
      return nullptr;
    }
    void* address = dlsym(module, symbol);
    if (address == nullptr) *error = path + " has no " + symbol;
    return address;
  }
  *error = std::string("not found in ") + folder + "../lib/rollbook/";
  return nullptr;
}

void* RequireModuleSymbol(const char* name, const char* symbol) {
  std::string error;
  void* address = LoadModuleSymbol(name, symbol, &error);
  if (address == nullptr) {
    std::fprintf(stderr, "%s: cannot load %s: %s\n", program_invocation_short_name, name,
                 error.c_str());
    std::exit(70);
  }
  return address;
}

}  // namespace rollbook::platform
