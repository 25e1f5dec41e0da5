// Command lines of rollbook-tool: options "--name value", "--name=value", "-o value", flags, and
// the positional arguments; "--" ends the options.
#ifndef ROLLBOOK_TOOLS_SESSION_CLI_H_
#define ROLLBOOK_TOOLS_SESSION_CLI_H_

#include <map>
#include <string>
#include <vector>

namespace rollbook::tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFinding = 1;  // something was found, or an input was refused
inline constexpr int kExitUsage = 2;

struct OptionSpec {
  std::string name;     // without the dashes: "format"
  char short_name = 0;  // 'o', or 0
  bool takes_value = false;
};

struct ParsedArgs {
  std::map<std::string, std::string> options;  // flags have the value ""
  std::vector<std::string> positional;
  bool help = false;
  std::string error;  // not empty: a usage error
  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::string Get(const std::string& name, const std::string& fallback = "") const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// `args` are the words after the command name. "--help" and "-h" set `help`.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_CLI_H_
