// A vdir: a directory of vCard files, one card each, as khard and vdirsyncer keep an address
// book. An export writes one file per record, named for the card's UID, and only when its bytes
// changed; a file it wrote before whose record is gone is removed. What it wrote is listed in
// the directory's file kVdirList (a name a line), so that no other file of the directory, a
// card another program put there included, is ever removed. Each file is replaced whole
// (FileSystem::ReplaceDurably): a reader sees its old bytes or its new ones.
#ifndef ROLLBOOK_TOOLS_SESSION_VDIR_OUTPUT_H_
#define ROLLBOOK_TOOLS_SESSION_VDIR_OUTPUT_H_

#include <set>
#include <string>

#include "tools/session/failure.h"
#include "tools/session/tool_env.h"

namespace rollbook::tools {

inline constexpr const char* kVdirList = ".rollbook-export";

class VdirOutput {
 public:
  // REQUIRES: nothing yet. Fails when `dir` is not a directory, or its list cannot be read.
  Status Open(ToolEnv& env, const std::string& dir);
  // The card `name` (a file name, "<uuid>.vcf") with `bytes`, written when they differ from the
  // file's.
  Status Put(const std::string& name, const std::string& bytes);
  // Removes the files of the last export that were not put, and writes the list when it
  // changed; goes on past a failure, and gives the first.
  Status Close();

 private:
  Status Replace(const std::string& path, const std::string& bytes);

  ToolEnv* env_ = nullptr;
  std::string dir_;
  std::string old_list_;          // the list file's bytes
  std::set<std::string> before_;  // names of the last export
  std::set<std::string> now_;     // names put
  int removed_ = 0;
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_SESSION_VDIR_OUTPUT_H_
