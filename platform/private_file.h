// Reading a file that must be its owner's alone, such as a password: a link is not followed, and
// the file is read only when it is a regular file of this user that nobody else may use.
#ifndef ROLLBOOK_PLATFORM_PRIVATE_FILE_H_
#define ROLLBOOK_PLATFORM_PRIVATE_FILE_H_

#include <cstddef>
#include <string>

namespace rollbook::platform {

struct PrivateFile {
  int open_errno = 0;         // the open failed with this (ELOOP for a link); nothing else is set
  bool regular = false;       // a regular file
  bool other_owner = false;   // owned by another user
  unsigned mode = 0;          // its permission bits (st_mode & 07777)
  bool owners_alone = false;  // regular, this user's, no permission for the group or others
  std::string bytes;          // read only when owners_alone: past `limit` by a 1 KiB read at most
};

PrivateFile ReadPrivateFile(const std::string& path, size_t limit);

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_PRIVATE_FILE_H_
