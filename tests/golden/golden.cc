/*
 * Compares a test's output byte for byte with a stored file and builds a readable report when the
 * two differ. MatchesGolden reads the stored bytes; on a mismatch or a missing file it saves the
 * output in the current directory, then describes the failure. With the update variable set, it
 * writes the stored file instead and succeeds without comparing.
 */
#include "tests/golden/golden.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace rollbook::testing {
namespace {

// An unopened file and an empty one both give an empty string; `found` tells them apart.
std::string ReadFile(const std::string& path, bool* found) {
  std::ifstream in(path, std::ios::binary);
  *found = static_cast<bool>(in);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that differ, numbered, expected above actual; at most 30 of them.
std::string DifferingLines(const std::string& expected, const std::string& actual) {
  std::vector<std::string> want = Lines(expected), got = Lines(actual);
  std::ostringstream out;
  int shown = 0;
  // Runs to the longer text, so a line that one side lacks shows as "(none)"; equal lines don't
  // count toward the 30.
  for (size_t i = 0; i < std::max(want.size(), got.size()) && shown < 30; ++i) {
    const std::string w = i < want.size() ? want[i] : "(none)";
    const std::string g = i < got.size() ? got[i] : "(none)";
    if (w == g) continue;
    out << "line " << i + 1 << "\n  expected: " << w << "\n  actual:   " << g << "\n";
    ++shown;
  }
  return out.str();
}

}  // namespace

::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(ROLLBOOK_GOLDEN_DIR) + "/" + name;
  const char* update = std::getenv("ROLLBOOK_UPDATE_GOLDEN");
  // An empty value counts as unset, but "0" still updates.
  if (update != nullptr && *update != '\0') {
    WriteFile(path, actual);
    return ::testing::AssertionSuccess();
  }
  bool found = false;
  const std::string expected = ReadFile(path, &found);
  if (found && expected == actual) return ::testing::AssertionSuccess();
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  std::string base = name.substr(name.rfind('/') + 1);
  const std::string actual_path = (std::filesystem::current_path() / (base + ".actual")).string();
  WriteFile(actual_path, actual);
  auto failure = ::testing::AssertionFailure();
  if (!found) return failure << path << " is missing; what was shown is in " << actual_path;
  return failure << name << " differs:\n"
                 << DifferingLines(expected, actual) << "see all: diff " << path << " "
                 << actual_path;
}

}  // namespace rollbook::testing
