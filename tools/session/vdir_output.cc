/*
 * Brings a directory of card files in line with one export, using a list file to know which files
 * are its own. Open reads the last list into before_, Put notes each name in now_ and writes
 * changed bytes, and Close removes the names found only in before_ and then stores the new list.
 * Open must come first, as the others use the environment and directory it sets.
 */
#include "tools/session/vdir_output.h"

#include "tools/session/file_set.h"

namespace rollbook::tools {
namespace {

constexpr std::string_view kListHead =
    "# The cards rollbook-tool export --format vdir wrote here\n";

// A name of the list: a plain file name of this directory, nothing that reaches elsewhere.
bool IsCardName(const std::string& name) {
  // Close joins these names to the directory and removes the files, so a line such as "../a.vcf"
  // must be dropped here. The list's heading fails the ".vcf" test and is dropped as well.
  return name.size() > 4 && name.ends_with(".vcf") && name.find('/') == std::string::npos &&
         name[0] != '.';
}

}  // namespace

Status VdirOutput::Open(ToolEnv& env, const std::string& dir) {
  env_ = &env;
  dir_ = dir.empty() ? "." : dir;
  if (!env.files.IsDirectory(dir_)) {
    return Failure{"cannot write the vdir " + dir_ + ": it is not a directory"};
  }
  const std::string list = dir_ + "/" + kVdirList;
  if (env.files.Exists(list)) {
    platform::IoStatus status = env.files.ReadWhole(list, &old_list_);
    if (!status.ok()) return Failure{"cannot read " + list, status};
    size_t start = 0;
    while (start < old_list_.size()) {
      size_t end = old_list_.find('\n', start);
      if (end == std::string::npos) end = old_list_.size();
      std::string name = old_list_.substr(start, end - start);
      if (IsCardName(name)) before_.insert(name);
      start = end + 1;
    }
  }
  return {};
}

Status VdirOutput::Replace(const std::string& path, const std::string& bytes) {
  platform::IoStatus status = env_->files.ReplaceDurably(path, bytes);
  if (!status.ok()) return Failure{"cannot write " + path, status};
  return {};
}

Status VdirOutput::Put(const std::string& name, const std::string& bytes) {
  // Noted before the write, so that when the write fails Close keeps the old file and its place in
  // the list.
  now_.insert(name);
  const std::string path = dir_ + "/" + name;
  std::string old;
  // A file that cannot be read counts as changed and is written again.
  if (env_->files.Exists(path) && env_->files.ReadWhole(path, &old).ok() && old == bytes) {
    return {};
  }
  if (Status replaced = Replace(path, bytes); !replaced.ok()) return replaced;
  return {};
}

Status VdirOutput::Close() {
  Status first;
  for (const std::string& name : before_) {
    if (now_.count(name)) continue;
    const std::string path = dir_ + "/" + name;
    if (!env_->files.Exists(path)) continue;
    platform::IoStatus status = env_->files.Remove(path);
    if (!status.ok()) {
      if (first.ok()) first = Failure{"cannot remove " + path, status};
      now_.insert(name);  // still ours: the next export tries again
      continue;
    }
    ++removed_;
  }
  std::string list(kListHead);
  for (const std::string& name : now_) list += name + "\n";
  if (list != old_list_) {
    if (Status replaced = Replace(dir_ + "/" + kVdirList, list); !replaced.ok() && first.ok()) {
      first = replaced;
    }
  }
  if (removed_ > 0) env_->files.SyncDirectoryOf(dir_ + "/" + kVdirList);
  return first;
}

}  // namespace rollbook::tools
