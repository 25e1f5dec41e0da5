#include "tools/session/vdir_output.h"

#include "tools/session/file_set.h"

namespace rollbook::tools {
namespace {

constexpr std::string_view kListHead =
    "# The cards rollbook-tool export --format vdir wrote here\n";

// A name of the list: a plain file name of this directory, nothing that reaches elsewhere.
bool IsCardName(const std::string& name) {
  return name.size() > 4 && name.ends_with(".vcf") && name.find('/') == std::string::npos &&
         name[0] != '.';
}

}  // namespace

bool VdirOutput::Open(ToolEnv& env, const std::string& dir) {
  env_ = &env;
  dir_ = dir.empty() ? "." : dir;
  if (!env.files.IsDirectory(dir_)) {
    Complain(env, "cannot write the vdir " + dir_ + ": it is not a directory");
    return false;
  }
  const std::string list = dir_ + "/" + kVdirList;
  if (env.files.Exists(list)) {
    platform::IoStatus status = env.files.ReadWhole(list, &old_list_);
    if (!status.ok()) {
      Complain(env, "cannot read " + list + ": " + DescribeStoreError(status.dos, ""));
      return false;
    }
    size_t start = 0;
    while (start < old_list_.size()) {
      size_t end = old_list_.find('\n', start);
      if (end == std::string::npos) end = old_list_.size();
      std::string name = old_list_.substr(start, end - start);
      if (IsCardName(name)) before_.insert(name);
      start = end + 1;
    }
  }
  return true;
}

bool VdirOutput::Replace(const std::string& path, const std::string& bytes) {
  platform::IoStatus status = env_->files.ReplaceDurably(path, bytes);
  if (!status.ok()) {
    Complain(*env_, "cannot write " + path + ": " + DescribeStoreError(status.dos, ""));
    return false;
  }
  return true;
}

bool VdirOutput::Put(const std::string& name, const std::string& bytes) {
  now_.insert(name);
  const std::string path = dir_ + "/" + name;
  std::string old;
  if (env_->files.Exists(path) && env_->files.ReadWhole(path, &old).ok() && old == bytes) {
    return true;
  }
  if (!Replace(path, bytes)) return false;
  ++written_;
  return true;
}

bool VdirOutput::Close() {
  bool ok = true;
  for (const std::string& name : before_) {
    if (now_.count(name)) continue;
    const std::string path = dir_ + "/" + name;
    if (!env_->files.Exists(path)) continue;
    platform::IoStatus status = env_->files.Remove(path);
    if (!status.ok()) {
      Complain(*env_, "cannot remove " + path + ": " + DescribeStoreError(status.dos, ""));
      ok = false;
      now_.insert(name);  // still ours: the next export tries again
      continue;
    }
    ++removed_;
  }
  std::string list(kListHead);
  for (const std::string& name : now_) list += name + "\n";
  if (list != old_list_ && !Replace(dir_ + "/" + kVdirList, list)) ok = false;
  if (removed_ > 0) env_->files.SyncDirectoryOf(dir_ + "/" + kVdirList);
  return ok;
}

}  // namespace rollbook::tools
