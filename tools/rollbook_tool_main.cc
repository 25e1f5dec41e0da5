// rollbook-tool: the address book's file set from the command line (tools/tool.h).
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "tools/printstream.h"
#include "tools/tool.h"

int main(int argc, char** argv) {
  std::unique_ptr<rollbook::platform::FileSystem> files = rollbook::platform::NewPosixFileSystem();
  rollbook::platform::SystemClock clock;
  rollbook::tools::ToolEnv env{*files, clock, std::cin, std::cout, std::cerr};
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = rollbook::tools::RunTool(args, env);
  rollbook::tools::ReleaseFontCaches();
  return code;
}
