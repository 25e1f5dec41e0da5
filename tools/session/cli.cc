/*
 * Sorts the words after a command name into options, positional arguments and the help flag. The
 * scan goes on after an error, so a later --help is still seen, and the first error is the one
 * kept.
 */
#include "tools/session/cli.h"

namespace rollbook::tools {

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
  ParsedArgs out;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is positional, as it can name standard input.
    if (options_ended || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      out.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      out.help = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::string value;
    bool inline_value = false;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      // Split at the first "=": "--report=a=b" gives the value "a=b".
      if (size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        inline_value = true;
      }
      for (const auto& s : specs) {
        if (s.name == name) spec = &s;
      }
    } else if (arg.size() == 2) {
      for (const auto& s : specs) {
        if (s.short_name == arg[1]) spec = &s;
      }
    }
    if (spec == nullptr) {
      if (out.error.empty()) out.error = "unknown option '" + arg + "'";
      continue;
    }
    if (spec->takes_value && !inline_value) {
      if (i + 1 >= args.size()) {
        if (out.error.empty()) out.error = "option '" + arg + "' needs a value";
        continue;
      }
      // The next word is taken whatever it is, even one starting with a dash.
      value = args[++i];
    } else if (!spec->takes_value && inline_value) {
      if (out.error.empty()) out.error = "option '--" + spec->name + "' takes no value";
      continue;
    }
    // A repeated option keeps its last value.
    out.options[spec->name] = value;
  }
  return out;
}

}  // namespace rollbook::tools
