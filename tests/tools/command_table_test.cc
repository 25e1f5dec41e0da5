// The table of commands against what is written from it by hand: the manual page's line of each
// command (what it takes, its options and their fixed values) and each command's help text; and
// the bash completion written from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/commands/commands.h"
#include "tools/completion.h"

namespace rollbook::tools {
namespace {

using ::testing::HasSubstr;

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(ROLLBOOK_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A command's line under COMMANDS in the manual page: ".TP" then ".BR name ...", with the roff
// escapes of the dashes taken out.
std::map<std::string, std::string> ManPageLines() {
  std::map<std::string, std::string> lines;
  std::string page = ReadSource("tools/rollbook-tool.1");
  size_t from = page.find("\n.SH COMMANDS\n");
  std::istringstream in(page.substr(from, page.find("\n.SH ", from + 1) - from));
  std::string previous;
  for (std::string line; std::getline(in, line); previous = line) {
    if (previous != ".TP" || line.rfind(".BR ", 0) != 0) continue;
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    std::string name = line.substr(4, line.find(' ', 4) - 4);
    lines[name] = line.substr(4);
  }
  return lines;
}

// The options a text names: "--name" and "-x" words.
std::set<std::string> OptionsNamed(const std::string& text) {
  std::set<std::string> names;
  std::regex option(R"((^|[^\w-])(--[a-z][a-z-]*|-[a-z])(?![\w-]))");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
    names.insert((*it)[2]);
  }
  return names;
}

// Every way the table's options of `command` are written, and the one each stands for.
std::map<std::string, const CommandOption*> Spellings(const Command& command) {
  std::map<std::string, const CommandOption*> out;
  for (const CommandOption& option : command.options) {
    out["--" + option.spec.name] = &option;
    if (option.spec.short_name != 0) out[std::string("-") + option.spec.short_name] = &option;
  }
  return out;
}

TEST(CommandTable, TheManualPageGivesEachCommandWithTheTablesOptions) {
  std::map<std::string, std::string> lines = ManPageLines();
  std::set<std::string> in_table;
  for (const Command& command : Commands()) {
    in_table.insert(command.name);
    SCOPED_TRACE(command.name);
    ASSERT_TRUE(lines.count(command.name)) << "no entry in the manual page";
    const std::string& line = lines[command.name];
    std::map<std::string, const CommandOption*> spellings = Spellings(command);
    std::set<const CommandOption*> given;
    for (const std::string& named : OptionsNamed(line)) {
      auto it = spellings.find(named);
      EXPECT_NE(it, spellings.end()) << "the manual page gives " << named;
      if (it != spellings.end()) given.insert(it->second);
    }
    for (const CommandOption& option : command.options) {
      EXPECT_TRUE(given.count(&option)) << "the manual page leaves out --" << option.spec.name;
      // A fixed set of values, where the page lists them: "--prefer " remote|local]".
      std::smatch values;
      std::regex listed("--" + option.spec.name + R"( " ([a-z0-9]+(\|[a-z0-9]+)+))");
      if (std::regex_search(line, values, listed)) {
        EXPECT_EQ(std::regex_replace(values[1].str(), std::regex(R"(\|)"), " "), option.completes)
            << "--" << option.spec.name;
      }
    }
  }
  for (const auto& [name, line] : lines) {
    EXPECT_TRUE(in_table.count(name)) << "the manual page has " << name << ", the table not";
  }
}

TEST(CommandTable, EachHelpTextNamesTheCommandsOptionsAndNoOthers) {
  const std::set<std::string> kEveryCommands = {"--help", "-h", "--quiet"};
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    EXPECT_THAT(command.help, ::testing::StartsWith("Usage: rollbook-tool " + command.name));
    std::map<std::string, const CommandOption*> spellings = Spellings(command);
    std::set<const CommandOption*> given;
    for (const std::string& named : OptionsNamed(command.help)) {
      if (kEveryCommands.count(named)) continue;
      auto it = spellings.find(named);
      EXPECT_NE(it, spellings.end()) << "the help names " << named;
      if (it != spellings.end()) given.insert(it->second);
    }
    for (const CommandOption& option : command.options) {
      EXPECT_TRUE(given.count(&option)) << "the help leaves out --" << option.spec.name;
    }
  }
}

TEST(CommandTable, TheCompletionOffersEveryCommandAndOption) {
  std::string completion = BashCompletion(ReadSource("tools/rollbook-tool.bash.in"));
  EXPECT_EQ(completion.find("@COMMANDS@"), std::string::npos);
  EXPECT_EQ(completion.find("@OPTIONS@"), std::string::npos);
  std::smatch names;
  ASSERT_TRUE(
      std::regex_search(completion, names, std::regex("_rollbook_tool_commands=\"([^\"]*)\"")));
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    EXPECT_THAT(" " + names[1].str() + " ", HasSubstr(" " + command.name + " "));
    std::smatch line;
    std::string options;
    std::regex case_line("\n    ([a-z |]*\\b" + command.name +
                         "\\b[a-z |]*)\\) echo \"(-[^\"]*)\"");
    if (std::regex_search(completion, line, case_line)) options = line[2];
    for (const auto& [spelling, option] : Spellings(command)) {
      EXPECT_THAT(" " + options + " ", HasSubstr(" " + spelling + " "));
    }
  }
}

}  // namespace
}  // namespace rollbook::tools
