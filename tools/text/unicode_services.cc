#include "tools/text/unicode_services.h"

#include "platform/shared_module.h"

// Defined when the module's code is linked in (the tests); else found in the module.
extern "C" const rollbook::tools::UnicodeServices* rollbook_unicode_services()
    __attribute__((weak));

namespace rollbook::tools {

const UnicodeServices& Unicode() {
  static const UnicodeServices* const services = platform::LinkedOrLoaded(
      &rollbook_unicode_services, "rollbook-unicode.so", "rollbook_unicode_services");
  return *services;
}

}  // namespace rollbook::tools
