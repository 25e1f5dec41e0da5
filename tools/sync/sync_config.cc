/*
 * Works out where the sync's settings file is, reads its "name = value" lines into a map, and
 * reads the password from a file of its own. SyncConfigPath gives an empty path when the
 * environment names no place, and ReadSyncConfig takes that as having no file. Both readers report
 * trouble as a Failure that names the file, and for a bad line its number.
 */
#include "tools/sync/sync_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/private_file.h"
#include "tools/text/visible_text.h"

namespace rollbook::tools::sync {
namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::string SyncConfigPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and HOME is used instead.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/rollbook/sync.conf";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == 0) return "";
  return std::string(home) + "/.config/rollbook/sync.conf";
}

Status ReadSyncConfig(const std::string& path, std::map<std::string, std::string>* settings) {
  static const std::set<std::string> kNames = {"url",    "user",    "password-file",
                                               "prefer", "ca-file", "allow-http"};
  settings->clear();
  if (path.empty()) return {};
  std::ifstream in(path);
  if (!in) return {};
  // Filled apart from settings, so a failure halfway through leaves the caller's map empty.
  std::map<std::string, std::string> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.size() > 4096) {
      return Failure{path + ":" + std::to_string(number) + ": the line is too long"};
    }
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    // The first "=" splits the line, so a value may contain more of them. A line without one gets
    // an empty name and is refused below as no setting.
    std::string name = eq == std::string::npos ? "" : Trim(t.substr(0, eq));
    if (!kNames.count(name)) {
      return Failure{path + ":" + std::to_string(number) + ": not a setting: " + VisibleText(t)};
    }
    // A name given twice keeps its last value.
    out[name] = Trim(t.substr(eq + 1));
  }
  *settings = std::move(out);
  return {};
}

// The checks run from opening to content, so the message names the first thing that stands in the
// way. The password is set only once the file's kind, owner, mode and size have passed.
Status ReadPasswordFile(const std::string& path, std::string* password) {
  platform::PrivateFile file = platform::ReadPrivateFile(path, kMaxPasswordBytes);
  if (file.open_errno != 0) {
    return Failure{"cannot read the password file " + VisibleText(path) + ": " +
                   std::strerror(file.open_errno)};
  }
  if (!file.regular) {
    return Failure{"the password file " + VisibleText(path) + " is not a regular file"};
  }
  if (!file.owners_alone) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", file.mode);
    return Failure{"the password file " + VisibleText(path) + " can be read by others (mode " +
                   mode + (file.other_owner ? ", another owner" : "") +
                   "); make it yours alone: chmod 600"};
  }
  const std::string& bytes = file.bytes;
  if (bytes.size() > kMaxPasswordBytes) {
    return Failure{"the password file " + VisibleText(path) + " is too long"};
  }
  // Without a line break end is npos and the whole text is taken. Blanks are kept, as they may
  // belong to the password.
  size_t end = bytes.find_first_of("\r\n");
  *password = bytes.substr(0, end);
  if (password->empty()) return Failure{"the password file " + VisibleText(path) + " is empty"};
  return {};
}

}  // namespace rollbook::tools::sync
