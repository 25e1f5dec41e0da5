/*
 * Keeps a job's bytes in order, in memory while they fit in one piece and otherwise in a file made
 * at the first write-out. The bytes in the file come before those in pending_, so Replay hands
 * over the file first and pending_ last. Clear empties both, and the spool can be filled again.
 */
#include "platform/job_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/nameless_file.h"

namespace rollbook::platform {
namespace {

IoStatus Status(int err) { return {DosErrorFromErrno(err), err}; }

}  // namespace

IoStatus JobSpool::Create() {
  int fd = OpenNamelessFile("spool");
  if (fd < 0) return Status(errno);
  fd_ = fd;
  return {};
}

IoStatus JobSpool::WriteOut(std::string_view bytes) {
  if (fd_ < 0) {
    IoStatus made = Create();
    if (!made.ok()) return made;
  }
  // What a failed write left past written_ is written over by the next one and never read back.
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                         static_cast<off_t>(written_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status(errno);
    done += static_cast<size_t>(n);
  }
  // Moves only when all the bytes are out, so a failed call leaves the spool's length as it was.
  written_ += bytes.size();
  return {};
}

IoStatus JobSpool::Append(std::string_view bytes) {
  if (pending_.size() + bytes.size() <= kSpoolPieceBytes) {
    if (pending_.capacity() < kSpoolPieceBytes) pending_.reserve(kSpoolPieceBytes);
    pending_.append(bytes);
    return {};
  }
  // The waiting bytes must reach the file before the new ones, or the order is lost. If that write
  // fails, pending_ is kept and the new bytes are not taken.
  if (!pending_.empty()) {
    IoStatus out = WriteOut(pending_);
    if (!out.ok()) return out;
    pending_.clear();
  }
  if (bytes.size() >= kSpoolPieceBytes) return WriteOut(bytes);
  pending_.append(bytes);
  return {};
}

IoStatus JobSpool::Replay(const std::function<IoStatus(std::string_view)>& take) const {
  if (written_ > 0) {
    std::string piece(kSpoolPieceBytes, '\0');
    uint64_t offset = 0;
    while (offset < written_) {
      const size_t want = static_cast<size_t>(
          std::min<uint64_t>(written_ - offset, static_cast<uint64_t>(piece.size())));
      // Reading at an explicit offset leaves no file position behind, so each Replay starts from
      // the first byte.
      ssize_t n = ::pread(fd_, piece.data(), want, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Status(errno);
      if (n == 0) return Status(EIO);  // shorter than what was written to it
      offset += static_cast<uint64_t>(n);
      IoStatus taken = take(std::string_view(piece.data(), static_cast<size_t>(n)));
      if (!taken.ok()) return taken;
    }
  }
  return pending_.empty() ? IoStatus{} : take(pending_);
}

void JobSpool::Clear() {
  if (fd_ >= 0) ::close(fd_);
  // Marks that there is no file, so the next WriteOut creates one instead of using the closed
  // descriptor.
  fd_ = -1;
  written_ = 0;
  pending_ = std::string();
}

}  // namespace rollbook::platform
