// rollbook-tool: the address book's file set from the command line (tools/tool.h).
#include <string>
#include <vector>

#include "tools/tool.h"

int main(int argc, char** argv) {
  return rollbook::tools::RunFromShell(
      std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
