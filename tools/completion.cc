/*
 * Turns the table from Commands() into pieces of bash text and puts them in place of the markers
 * in a template. BashCompletion drives it: helpers walk the table and return joined strings, and
 * Fill substitutes each one. Nothing is kept between calls, and the output follows the order of
 * the table, so a new command or option shows up without a change here.
 */
#include "tools/completion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tools/commands/commands.h"

namespace rollbook::tools {
namespace {

// "--name" and, when it has one, "-x": how the option is written.
std::vector<std::string> Spellings(const CommandOption& option) {
  std::vector<std::string> out{"--" + option.spec.name};
  if (option.spec.short_name != 0) out.push_back(std::string("-") + option.spec.short_name);
  return out;
}

// The separator goes in only once `out` has text, so an empty list gives an empty string and there
// is none at the end.
std::string Joined(const std::vector<std::string>& words, const std::string& between) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : between) + word;
  return out;
}

// The case lines of the options, one for each set of options in the order first met.
std::string OptionLines() {
  // A vector searched in line, not a map, since a map would lose the order in which the option
  // sets were first met.
  std::vector<std::pair<std::vector<std::string>, std::string>> lines;  // names, options
  for (const Command& command : Commands()) {
    std::vector<std::string> words;
    for (const CommandOption& option : command.options) {
      for (std::string& spelling : Spellings(option)) words.push_back(std::move(spelling));
    }
    if (words.empty()) continue;
    std::string options = Joined(words, " ");
    // Sets are compared as joined text, so two commands share a line only if they list the same
    // options in the same order.
    auto same = std::find_if(lines.begin(), lines.end(),
                             [&](const auto& line) { return line.second == options; });
    if (same != lines.end()) {
      same->first.push_back(command.name);
    } else {
      lines.push_back({{command.name}, options});
    }
  }
  std::vector<std::string> out;
  for (const auto& [names, options] : lines) {
    // With pdf and text both taking only "output" and 'o', the line is: pdf | text) echo "--output
    // -o" ;;
    out.push_back("    " + Joined(names, " | ") + ") echo \"" + options + "\" ;;");
  }
  return Joined(out, "\n");
}

// One list for all commands, without repeats: a spelling that takes a value in one command is
// listed whichever command is being completed.
std::string Valued() {
  std::vector<std::string> valued;
  for (const Command& command : Commands()) {
    for (const CommandOption& option : command.options) {
      if (!option.spec.takes_value) continue;
      for (std::string& spelling : Spellings(option)) {
        if (std::find(valued.begin(), valued.end(), spelling) == valued.end()) {
          valued.push_back(std::move(spelling));
        }
      }
    }
  }
  return Joined(valued, " ");
}

std::string ValueLines() {
  std::vector<std::string> out;
  for (const Command& command : Commands()) {
    for (const CommandOption& option : command.options) {
      if (!option.spec.takes_value || option.completes == "@file") continue;
      // Keyed by command and long name, as the same option may offer different words elsewhere.
      // For sync's prefer the line is: "sync --prefer") echo "remote local" ;;
      out.push_back("    \"" + command.name + " --" + option.spec.name + "\") echo \"" +
                    option.completes + "\" ;;");
    }
  }
  return Joined(out, "\n");
}

// Replaces every occurrence. The search resumes after the inserted value, so a value holding its
// own marker can't loop forever.
void Fill(std::string& text, const std::string& marker, const std::string& value) {
  for (size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
}

}  // namespace

std::string BashCompletion(std::string text) {
  std::vector<std::string> names, file_operands;
  for (const Command& command : Commands()) {
    names.push_back(command.name);
    if (command.operands == "@file") file_operands.push_back(command.name);
  }
  // Each Fill scans the whole text, earlier insertions included, so no inserted value may contain
  // a marker that is filled later.
  Fill(text, "@COMMANDS@", Joined(names, " "));
  Fill(text, "@OPTIONS@", OptionLines());
  Fill(text, "@VALUED@", Valued());
  Fill(text, "@VALUES@", ValueLines());
  Fill(text, "@FILE_OPERANDS@", Joined(file_operands, " | "));
  return text;
}

}  // namespace rollbook::tools
