#include "tools/sync/sync_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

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
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/rollbook/sync.conf";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == 0) return "";
  return std::string(home) + "/.config/rollbook/sync.conf";
}

std::map<std::string, std::string> ReadSyncConfig(const std::string& path, std::string* error) {
  static const std::set<std::string> kNames = {"url",    "user",    "password-file",
                                               "prefer", "ca-file", "allow-http"};
  std::map<std::string, std::string> out;
  error->clear();
  if (path.empty()) return out;
  std::ifstream in(path);
  if (!in) return out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.size() > 4096) {
      *error = path + ":" + std::to_string(number) + ": the line is too long";
      return {};
    }
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    size_t eq = t.find('=');
    std::string name = eq == std::string::npos ? "" : Trim(t.substr(0, eq));
    if (!kNames.count(name)) {
      *error = path + ":" + std::to_string(number) + ": not a setting: " + VisibleText(t);
      return {};
    }
    out[name] = Trim(t.substr(eq + 1));
  }
  return out;
}

std::string ReadPasswordFile(const std::string& path, std::string* password) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return "cannot read the password file " + VisibleText(path) + ": " + std::strerror(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return "the password file " + VisibleText(path) + " is not a regular file";
  }
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the password file " + VisibleText(path) + " can be read by others (mode " + mode +
           (st.st_uid != geteuid() ? ", another owner" : "") + "); make it yours alone: chmod 600";
  }
  std::string bytes;
  char buf[1024];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > kMaxPasswordBytes) break;
  }
  close(fd);
  if (bytes.size() > kMaxPasswordBytes)
    return "the password file " + VisibleText(path) + " is too long";
  size_t end = bytes.find_first_of("\r\n");
  *password = bytes.substr(0, end);
  if (password->empty()) return "the password file " + VisibleText(path) + " is empty";
  return "";
}

}  // namespace rollbook::tools::sync
