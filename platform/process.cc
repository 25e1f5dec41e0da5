#include "platform/process.h"

#include <cstdlib>

namespace rollbook::platform {

void Process::RunExitHooks() {
  // A hook may end up calling Exit again (a failing close, say); take the list first so that every
  // hook runs once.
  std::vector<std::function<void()>> hooks;
  hooks.swap(hooks_);
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
}

void SystemProcess::Exit(int code) {
  RunExitHooks();
  std::exit(code);
}

}  // namespace rollbook::platform
