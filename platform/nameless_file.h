// A temporary file with no name: made in $TMPDIR (else /tmp), its owner's alone, gone with its
// last descriptor. Where the file system cannot make one (no O_TMPFILE), a named file is made
// and its name removed at once.
#ifndef ROLLBOOK_PLATFORM_NAMELESS_FILE_H_
#define ROLLBOOK_PLATFORM_NAMELESS_FILE_H_

#include <string>

namespace rollbook::platform {

// The folder temporary files go to: $TMPDIR, else /tmp.
std::string TempDirectory();

// Opens a new nameless file for reading and writing in TempDirectory(); `kind` names the brief
// named file where one must be made ("spool": rollbook-spool-XXXXXX). Returns the descriptor
// (close-on-exec), or -1 with errno set.
int OpenNamelessFile(const char* kind);

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_NAMELESS_FILE_H_
