// The layer rule: the table under "The layer rule" in docs/ARCHITECTURE.md says what each layer's
// files may include; every #include "..." of the source tree is held to it. A file and a header
// belong to the longest layer their path starts with; an include of the file's own layer is always
// allowed, and one of a path no layer holds (a test's own fixture, a system header) is not checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace rollbook::testing {
namespace {

// Layer name -> the layers its files may include.
using LayerTable = std::map<std::string, std::set<std::string>>;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in backquotes of one table cell, in order.
std::vector<std::string> QuotedNames(std::string_view cell) {
  std::vector<std::string> names;
  for (size_t open = cell.find('`'); open != std::string_view::npos; open = cell.find('`', open)) {
    size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    names.emplace_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

// The rows "| `layer` | `below`, `below` |" of the section "## The layer rule".
LayerTable ParseLayerTable(const std::string& page) {
  LayerTable table;
  size_t section = page.find("\n## The layer rule\n");
  if (section == std::string::npos) return table;
  size_t end = page.find("\n## ", section + 1);
  std::istringstream lines(page.substr(section, end - section));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    size_t split = line.find('|', 1);
    std::vector<std::string> layer = QuotedNames(std::string_view(line).substr(0, split));
    if (layer.size() != 1 || split == std::string::npos) continue;
    std::vector<std::string> below = QuotedNames(std::string_view(line).substr(split));
    table[layer[0]] = std::set<std::string>(below.begin(), below.end());
  }
  return table;
}

// The longest layer `path` lies in, or "" when none holds it.
std::string LayerOf(const LayerTable& table, std::string_view path) {
  std::string best;
  for (const auto& [layer, below] : table) {
    bool holds = path == layer || (path.size() > layer.size() && path.starts_with(layer) &&
                                   path[layer.size()] == '/');
    if (holds && layer.size() > best.size()) best = layer;
  }
  return best;
}

// The includes of `text` (a file at `path`, relative to the tree) its layer may not make, each as
// "store/x.cc includes screen/screen.h".
std::vector<std::string> Breaches(const LayerTable& table, const std::string& path,
                                  const std::string& text) {
  std::vector<std::string> breaches;
  std::string layer = LayerOf(table, path);
  if (layer.empty()) return breaches;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    constexpr std::string_view kInclude = "#include \"";
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, kInclude.size(), kInclude) != 0) continue;
    size_t start = at + kInclude.size();
    std::string header = line.substr(start, line.find('"', start) - start);
    std::string target = LayerOf(table, header);
    if (target.empty() || target == layer || table.at(layer).contains(target)) continue;
    breaches.push_back(path + " includes " + header);
  }
  return breaches;
}

const std::filesystem::path kRoot = ROLLBOOK_SOURCE_DIR;

LayerTable TheTable() { return ParseLayerTable(ReadAll(kRoot / "docs/ARCHITECTURE.md")); }

// Every C++ file of the tree, relative to it, outside the build trees and the version control's.
std::vector<std::string> SourceFiles() {
  std::vector<std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(kRoot);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
      it.disable_recursion_pending();
      continue;
    }
    std::string ext = it->path().extension().string();
    if (it->is_regular_file() && (ext == ".cc" || ext == ".h")) {
      files.push_back(std::filesystem::relative(it->path(), kRoot).string());
    }
  }
  return files;
}

TEST(LayerRule, TheTableNamesEveryLayerAndEveryLayerItNames) {
  LayerTable table = TheTable();
  ASSERT_GE(table.size(), 10u) << "docs/ARCHITECTURE.md has no layer table";
  for (const auto& [layer, below] : table) {
    for (const std::string& other : below) {
      EXPECT_TRUE(table.contains(other)) << layer << " may include " << other << ", not a layer";
    }
  }
  // A folder of code that no row holds would go unchecked: every file outside tests/, bench/ and
  // fuzz/ lies in a layer.
  for (const std::string& file : SourceFiles()) {
    if (file.starts_with("tests/") || file.starts_with("bench/") || file.starts_with("fuzz/")) {
      continue;
    }
    EXPECT_NE(LayerOf(table, file), "") << file << " lies in no layer of the table";
  }
}

TEST(LayerRule, EveryIncludeOfTheTreeIsOneItsLayerMayMake) {
  LayerTable table = TheTable();
  ASSERT_FALSE(table.empty());
  std::vector<std::string> breaches;
  for (const std::string& file : SourceFiles()) {
    for (std::string& breach : Breaches(table, file, ReadAll(kRoot / file))) {
      breaches.push_back(std::move(breach));
    }
  }
  EXPECT_THAT(breaches, ::testing::IsEmpty());
}

// The table read from the page, and includes planted in files of the layers.
TEST(LayerRule, AnIncludeUpOrAcrossIsABreach) {
  LayerTable table = TheTable();
  struct Case {
    const char* file;
    const char* header;
    bool allowed;
  };
  const Case kCases[] = {
      {"store/record.cc", "screen/screen.h", false},
      {"store/record.cc", "platform/file_system.h", true},
      {"store/record.cc", "store/testing/throwing_fatal_handler.h", false},
      {"platform/posix_file_system.cc", "store/record.h", false},
      {"screen/accept.cc", "store/record.h", false},
      {"program/program.cc", "browse/browse_engine.h", false},
      {"shell/main.cc", "program/version.h", true},
      {"tools/text/utf8.cc", "tools/contacts/vcard.h", false},
      {"tools/contacts/vcard.cc", "tools/session/file_set.h", false},
      {"tools/sync/sync_engine.cc", "tools/session/file_set.h", true},
      {"tools/sync/sync_engine.cc", "tools/commands/commands.h", false},
      {"tools/sync/sync_engine.cc", "tools/tool.h", false},
      {"tools/sync/sync_engine.cc", "screen/screen.h", false},
      {"tools/commands/sync_command.cc", "tools/sync/sync_engine.h", true},
      {"tools/tool.cc", "program/version.h", true},
      {"tools/tool.cc", "program/program.h", false},
      {"tests/store/anything_test.cc", "screen/screen.h", true},
  };
  for (const Case& c : kCases) {
    std::string text =
        std::string("// a file\n#include <vector>\n\n#include \"") + c.header + "\"  // why\n";
    EXPECT_EQ(Breaches(table, c.file, text).empty(), c.allowed) << c.file << " -> " << c.header;
  }
}

}  // namespace
}  // namespace rollbook::testing
