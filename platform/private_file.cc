/*
 * Opens the path once and checks the open descriptor, not the name, so the file judged is the file
 * read even if the path is replaced meanwhile.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace rollbook::platform {

PrivateFile ReadPrivateFile(const std::string& path, size_t limit) {
  PrivateFile out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    out.open_errno = errno;
    return out;
  }
  struct stat st {};
  out.regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (out.regular) {
    out.other_owner = st.st_uid != geteuid();
    out.mode = static_cast<unsigned>(st.st_mode & 07777);
    out.owners_alone = !out.other_owner && (st.st_mode & 077) == 0;
  }
  char buf[1024];
  while (out.owners_alone) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.bytes.append(buf, static_cast<size_t>(n));
    // Tested after the append, so a size above limit tells the caller of an oversized file: with
    // limit 1000, one full read leaves 1024.
    if (out.bytes.size() > limit) break;
  }
  close(fd);
  return out;
}

}  // namespace rollbook::platform
