// rollbook-tool-completion TEMPLATE: the bash completion written from the table of commands into
// TEMPLATE, on standard output. Run by the build; not installed.
#include <fstream>
#include <iostream>
#include <sstream>

#include "tools/completion.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: rollbook-tool-completion TEMPLATE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "rollbook-tool-completion: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::cout << rollbook::tools::BashCompletion(text.str());
  return std::cout.flush() ? 0 : 1;
}
