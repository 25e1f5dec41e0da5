/*
 * Collects a command's result in held_ and passes it to one of three places chosen by Open: a file
 * through the file system, a special file's stream, or standard output. Failures on the way are
 * only noted, in status_ or stream_failed_, and Close turns them into the message. Open must come
 * before anything is passed on.
 */
#include "tools/session/output.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "tools/session/file_set.h"

namespace rollbook::tools {
namespace {

bool IsStandardOutput(const std::string& path) { return path.empty() || path == "-"; }

// A path that names something other than a regular file (a device, a pipe; /dev/stdout is
// followed to what it stands for).
bool IsSpecial(const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  // A path that does not exist gives false, so Open goes on to create it as a regular file.
  return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

}  // namespace

Status ResultOutput::Open(ToolEnv& env, const std::string& path, Replacing replacing) {
  env_ = &env;
  path_ = path;
  label_ = path;
  if (IsStandardOutput(path)) return {};
  if (IsSpecial(path)) {
    special_.open(path, std::ios::binary | std::ios::out | std::ios::app);
    if (!special_) return Failure{"cannot write " + path + ": it cannot be opened"};
    special_open_ = true;
    return {};
  }
  if (replacing == Replacing::kAsWritten) {
    platform::IoStatus status = env.files.Create(path, &file_);
    if (!status.ok()) return Failure{"cannot write " + path, status};
    return {};
  }
  // A link is followed: the file it names is the one replaced.
  std::error_code error;
  // Renaming over the link itself would replace the link and leave its target unchanged. label_
  // keeps the path as given.
  if (std::filesystem::is_symlink(path, error)) {
    std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    if (!error) path_ = target.string();
  }
  temp_path_ = path_ + ".tmp";
  for (int n = 1; env.files.Exists(temp_path_); ++n) {
    temp_path_ = path_ + ".tmp" + std::to_string(n);
  }
  platform::IoStatus status = env.files.OpenPrivate(temp_path_, &file_);
  if (!status.ok()) {
    file_.reset();
    // With no name kept, Abandon has nothing to remove: the file was not opened by this output.
    temp_path_.clear();
    return Failure{"cannot write " + path, status};
  }
  return {};
}

void ResultOutput::Abandon() {
  // The destructor comes here as well: after Close, closed_ makes it do nothing, and without Open
  // env_ is null.
  if (!file_ || temp_path_.empty()) {
    if (env_ != nullptr && !closed_) (void)Close();
    return;
  }
  // A later Abandon, such as the destructor's, finds no file_ and goes through Close, which would
  // send text still held to standard output.
  held_.clear();
  file_.reset();
  (void)env_->files.Remove(temp_path_);
  temp_path_.clear();
}

bool ResultOutput::to_terminal() const {
  return env_ != nullptr && env_->out_is_terminal && IsStandardOutput(path_);
}

void ResultOutput::Write(std::string_view bytes) {
  held_.append(bytes);
  Pass();
}

void ResultOutput::PassOn() {
  if (held_.empty()) return;
  if (file_) {
    // After a failure nothing more is written, but held_ is still emptied below, so memory stays
    // bounded.
    if (status_.ok()) status_ = file_->WriteAt(offset_, held_.data(), held_.size());
    // The disk gets the piece while the rest is written: the flush at the close is shorter.
    if (status_.ok()) file_->StartSync(offset_, held_.size());
    offset_ += held_.size();
  } else {
    std::ostream& out = special_open_ ? static_cast<std::ostream&>(special_) : env_->out;
    out.write(held_.data(), static_cast<std::streamsize>(held_.size()));
    if (!out) stream_failed_ = true;
  }
  held_.clear();
}

Status ResultOutput::Close() {
  closed_ = true;
  PassOn();
  if (file_) {
    // The order matters: the bytes reach the disk before the rename gives them the final name, and
    // the directory is synced last to make the rename itself durable. An earlier failure skips the
    // rename.
    if (status_.ok()) status_ = file_->Sync();
    file_.reset();
    if (!temp_path_.empty()) {
      if (status_.ok()) status_ = env_->files.Rename(temp_path_, path_);
      if (status_.ok()) {
        status_ = env_->files.SyncDirectoryOf(path_);
      } else {
        (void)env_->files.Remove(temp_path_);
      }
      temp_path_.clear();
    }
    if (!status_.ok()) return Failure{"cannot write " + label_, status_};
    return {};
  }
  std::ostream& out = special_open_ ? static_cast<std::ostream&>(special_) : env_->out;
  out.flush();
  if (!out) stream_failed_ = true;
  if (special_open_) special_.close();
  if (stream_failed_) {
    return Failure{"cannot write " + (IsStandardOutput(path_) ? "standard output" : label_)};
  }
  return {};
}

}  // namespace rollbook::tools
