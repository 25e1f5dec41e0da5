#include "platform/nameless_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace rollbook::platform {

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

int OpenNamelessFile(const char* kind) {
  const std::string dir = TempDirectory();
  // O_EXCL: the file can never be given a name later (linkat).
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP)) {  // no O_TMPFILE on this file system
    std::string name = dir + "/rollbook-" + kind + "-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  return fd;
}

}  // namespace rollbook::platform
