// The FileSystem of the machine: open(2), pread/pwrite, fdatasync, and open file description
// locks for DOS sharing.
//
// Sharing: kReadWriteDenyWrite takes a write lock on the whole file (F_OFD_SETLK, F_WRLCK); a lock
// held elsewhere (EAGAIN, EACCES) fails the open with a sharing violation, dos 32. kReadOnly tries
// a read lock so that no one opens the file for writing meanwhile, and opens the file even when the
// lock is refused. Open file description locks are taken rather than process locks so that two
// opens inside one process exclude each other too, and closing one descriptor does not drop the
// lock of another; where the kernel lacks them, process locks (F_SETLK) stand in.
//
// Disk errors on read, write and flush go through the critical-error handler (critical_retry.h);
// the file size limit among them, as EFBIG (SIGXFSZ is ignored).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/critical_error.h"
#include "platform/critical_retry.h"
#include "platform/file_system.h"
#include "platform/large_buffer.h"
#include "platform/nameless_file.h"

namespace rollbook::platform {

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case EINVAL:
      return 1;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EBADF:
      return 6;
    case ENOMEM:
      return 8;
    case EXDEV:
      return 17;
    case EAGAIN:
      return 32;
    case EEXIST:
      return 80;
    default:
      return 31;
  }
}

namespace {

class PosixFile;

// Threads that flush files side by side for SyncAll, read parts of files for ReadLarge and
// ReadParts and write lists of writes for WriteLists, started on first use and stopped with the
// last holder of the shared state. They only call fdatasync, pread and pwrite, and copy what they
// read; everything else (the critical-error handler, the last error) stays on the calling thread.
class SyncCrew {
 public:
  ~SyncCrew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // Readers of one ReadParts, the calling thread among them.
  static constexpr size_t kReaders = 8;

  // Runs job(i) for every i below n: job(0) on the calling thread, the others on the crew. The
  // job's i is its own while it runs: no other job of the same Run has it.
  void Run(size_t n, const std::function<void(size_t)>& job) {
    if (n == 0) return;
    // One Run at a time (the readers' rooms are the crew's): a Run on another thread waits for
    // this one to end.
    std::lock_guard<std::mutex> turn(turn_);
    if (n == 1) return job(0);  // the crew would only be woken for nothing
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (threads_.size() + 1 < n) threads_.emplace_back([this] { Work(); });
      job_ = &job;
      next_ = 1;
      end_ = n;
      left_ = n - 1;
    }
    wake_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return left_ == 0; });
    job_ = nullptr;
  }

  // At least n bytes of reading room for job `reader` of the running Run (below kReaders); null
  // when the system has none. Kept from one Run to the next up to kKeptRoom, so that a walk's
  // many reads fault no fresh pages in: taken from the system, not the heap, as heap memory
  // freed on a crew thread would stay with that thread's arena.
  uint8_t* ReadBuffer(size_t reader, size_t n) {
    std::unique_ptr<LargeBuffer>& room = rooms_[reader];
    if (!room || room->size() < n) {
      room.reset();
      room = LargeBuffer::Allocate(n, /*large_pages=*/false);
    }
    return room ? room->data() : nullptr;
  }
  // Ends job `reader`'s use of its room: given back when larger than is kept.
  void KeepReadBuffer(size_t reader) {
    if (rooms_[reader] && rooms_[reader]->size() > kKeptRoom) rooms_[reader].reset();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || (job_ != nullptr && next_ < end_); });
      if (stop_) return;
      size_t i = next_++;
      const std::function<void(size_t)>* job = job_;
      lock.unlock();
      (*job)(i);
      lock.lock();
      if (--left_ == 0) done_.notify_one();
    }
  }

  static constexpr size_t kKeptRoom = size_t{1} << 20;

  std::array<std::unique_ptr<LargeBuffer>, kReaders> rooms_;
  std::mutex turn_;  // held by the thread whose Run is under way
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t next_ = 0, end_ = 0, left_ = 0;
  bool stop_ = false;
};

// What the file system and its open files share; held by both, so a file may outlive the
// FileSystem object without dangling.
struct Shared {
  IoStatus last_error;
  CriticalErrorHandler* critical = nullptr;
  std::vector<PosixFile*> open;
  SyncCrew crew;
};

// One fdatasync, repeated on EINTR.
IoStatus FlushOnce(int fd);

IoStatus Status(int err) { return {DosErrorFromErrno(err), err}; }

IoStatus FlushOnce(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return Status(errno);
  }
  return {};
}

// Takes a lock of `type` on the whole file. Returns 0 or the errno.
int LockWhole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EINVAL) return errno;
  lock.l_pid = 0;
#endif
  if (::fcntl(fd, F_SETLK, &lock) == 0) return 0;
  return errno;
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path, OpenMode mode, std::shared_ptr<Shared> shared)
      : fd_(fd), path_(std::move(path)), mode_(mode), shared_(std::move(shared)) {
    shared_->open.push_back(this);
  }
  ~PosixFile() override {
    std::erase(shared_->open, this);
    ::close(fd_);
  }

  IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    IoStatus status = WithCriticalRetry(shared_->critical, /*writing=*/false, [&]() -> IoStatus {
      size_t done = 0;
      while (done < n) {
        ssize_t r = ::pread(fd_, static_cast<char*>(buf) + done, n - done,
                            static_cast<off_t>(offset + done));
        if (r < 0) {
          if (errno == EINTR) continue;
          *got = done;
          return Status(errno);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
      }
      *got = done;
      return {};
    });
    return Note(status);
  }

  IoStatus WriteAt(uint64_t offset, const void* buf, size_t n) override {
    IoStatus status = WithCriticalRetry(shared_->critical, /*writing=*/true, [&]() -> IoStatus {
      size_t done = 0;
      while (done < n) {
        ssize_t w = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                             static_cast<off_t>(offset + done));
        if (w < 0) {
          if (errno == EINTR) continue;
          return Status(errno);
        }
        if (w == 0) return Status(ENOSPC);
        done += static_cast<size_t>(w);
      }
      return {};
    });
    return Note(status);
  }

  IoStatus Size(uint64_t* size) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      *size = 0;
      return Note(Status(errno));
    }
    *size = static_cast<uint64_t>(st.st_size);
    return {};
  }

  IoStatus Truncate(uint64_t size) override {
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return Note(Status(errno));
    }
    return {};
  }

  IoStatus Sync() override { return FinishSync(FlushOnce(fd_)); }

  void StartSync(uint64_t offset, uint64_t n) override {
    // A failure here is met again by the Sync that follows.
    (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(n),
                            SYNC_FILE_RANGE_WRITE);
  }

  // Sync, given the outcome of its first flush (made elsewhere, perhaps on another thread): a
  // failure goes to the critical-error handler, whose Retry flushes again.
  IoStatus FinishSync(IoStatus first) {
    bool tried = false;
    IoStatus status = WithCriticalRetry(shared_->critical, /*writing=*/true, [&]() -> IoStatus {
      if (!tried) {
        tried = true;
        return first;
      }
      return FlushOnce(fd_);
    });
    return Note(status);
  }
  // FileSystem::SyncAllRewriting for this file, given the outcome of its first flush.
  IoStatus FinishSyncRewriting(IoStatus first, const std::function<IoStatus()>& rewrite) {
    return Note(
        FinishFlushRewriting(shared_->critical, first, rewrite, [this] { return FlushOnce(fd_); }));
  }
  // FileSystem::WriteDurably for this file.
  IoStatus SyncAfter(const std::function<IoStatus()>& write) {
    IoStatus written;
    IoStatus status = WithCriticalRetry(shared_->critical, /*writing=*/true, [&]() -> IoStatus {
      written = write();
      if (!written.ok()) return {};  // put to the handler by the write itself
      return FlushOnce(fd_);
    });
    if (!written.ok()) return written;
    return Note(status);
  }
  int fd() const { return fd_; }

  const std::string& path() const override { return path_; }
  OpenMode mode() const override { return mode_; }

  uint64_t SizeOrZero() {
    uint64_t size = 0;
    struct stat st {};
    if (::fstat(fd_, &st) == 0) size = static_cast<uint64_t>(st.st_size);
    return size;
  }

 private:
  IoStatus Note(IoStatus status) {
    if (!status.ok()) shared_->last_error = status;
    return status;
  }

  int fd_;
  std::string path_;
  OpenMode mode_;
  std::shared_ptr<Shared> shared_;
};

// A scratch file (FileSystem::CreateScratch): plain reads and writes, no handler asked, and
// not among the open files of the fatal report.
class ScratchFile final : public File {
 public:
  ScratchFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~ScratchFile() override { ::close(fd_); }

  IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r =
          ::pread(fd_, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        *got = done;
        return Status(errno);
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *got = done;
    return {};
  }
  IoStatus WriteAt(uint64_t offset, const void* buf, size_t n) override {
    for (size_t done = 0; done < n;) {
      ssize_t w = ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                           static_cast<off_t>(offset + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Status(w < 0 ? errno : ENOSPC);
      done += static_cast<size_t>(w);
    }
    return {};
  }
  IoStatus Size(uint64_t* size) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Status(errno);
    *size = static_cast<uint64_t>(st.st_size);
    return {};
  }
  IoStatus Truncate(uint64_t size) override {
    while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return Status(errno);
    }
    return {};
  }
  IoStatus Sync() override { return {}; }  // scratch: nothing of it is to outlive the process
  const std::string& path() const override { return path_; }
  OpenMode mode() const override { return OpenMode::kReadWriteDenyWrite; }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string path_;
};

class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() : shared_(std::make_shared<Shared>()) {}

  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    file->reset();
    std::string full = FullPath(path);
    bool writing = mode == OpenMode::kReadWriteDenyWrite;
    int fd = ::open(full.c_str(), (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return Fail(Status(errno));
    if (writing) {
      int err = LockWhole(fd, F_WRLCK);
      if (err != 0) {
        ::close(fd);
        return Fail(LockStatus(err));
      }
    } else {
      (void)LockWhole(fd, F_RDLCK);  // a reader is let in even when someone writes
    }
    *file = std::make_unique<PosixFile>(fd, full, mode, shared_);
    return {};
  }

  IoStatus Create(const std::string& path, std::unique_ptr<File>* file) override {
    file->reset();
    std::string full = FullPath(path);
    // Lock before emptying, so that a file another writer holds is refused and left intact.
    IoStatus opened;
    int fd = OpenLockedForWriting(full, 0666, &opened);
    if (fd < 0) return opened;
    while (::ftruncate(fd, 0) != 0) {
      if (errno == EINTR) continue;
      IoStatus status = Status(errno);
      ::close(fd);
      return Fail(status);
    }
    *file = std::make_unique<PosixFile>(fd, full, OpenMode::kReadWriteDenyWrite, shared_);
    return {};
  }

  bool ReadsBesideCalls() const override { return true; }

  IoStatus CreateScratch(const std::string& near, std::unique_ptr<File>* file) override {
    (void)near;
    file->reset();
    int fd = OpenNamelessFile("walk");
    if (fd < 0) return Status(errno);
    *file = std::make_unique<ScratchFile>(fd, TempDirectory() + "/(scratch)");
    return {};
  }

  IoStatus AppendPrivate(const std::string& path, const std::string& bytes) override {
    // O_NOFOLLOW refuses a link as the last part of the path; O_NONBLOCK keeps a FIFO from
    // holding the open (without a reader it fails with ENXIO); fstat refuses the rest.
    std::string full = FullPath(path);
    int fd = ::open(full.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
      int err = errno;
      return Fail(err == ELOOP || err == EISDIR || err == ENXIO ? kNotARegularFile : Status(err));
    }
    struct stat st {};
    IoStatus status;
    if (::fstat(fd, &st) != 0) {
      status = Status(errno);
    } else if (!S_ISREG(st.st_mode)) {
      status = kNotARegularFile;
    }
    for (size_t done = 0; status.ok() && done < bytes.size();) {
      ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        status = Status(w < 0 ? errno : ENOSPC);
        break;
      }
      done += static_cast<size_t>(w);
    }
    if (status.ok()) status = FlushOnce(fd);
    ::close(fd);
    return status.ok() ? status : Fail(status);
  }

  IoStatus Remove(const std::string& path) override {
    if (::unlink(FullPath(path).c_str()) != 0) return Fail(Status(errno));
    return {};
  }

  IoStatus OpenPrivate(const std::string& path, std::unique_ptr<File>* file) override {
    file->reset();
    std::string full = FullPath(path);
    IoStatus opened;
    int fd = OpenLockedForWriting(full, 0600, &opened);
    if (fd < 0) return opened;
    *file = std::make_unique<PosixFile>(fd, full, OpenMode::kReadWriteDenyWrite, shared_);
    return {};
  }

  IoStatus Rename(const std::string& from, const std::string& to) override {
    if (::rename(FullPath(from).c_str(), FullPath(to).c_str()) != 0) return Fail(Status(errno));
    return {};
  }

  IoStatus RenameNoReplace(const std::string& from, const std::string& to) override {
    std::string a = FullPath(from);
    std::string b = FullPath(to);
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return Fail(Status(errno));
    // A file system without the flag: a second name (never replacing one), then the old one
    // dropped.
    if (::link(a.c_str(), b.c_str()) != 0) return Fail(Status(errno));
    if (::unlink(a.c_str()) != 0) return Fail(Status(errno));
    return {};
  }

  IoStatus SyncDirectoryOf(const std::string& path) override {
    std::filesystem::path dir = std::filesystem::path(FullPath(path)).parent_path();
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Fail(Status(errno));
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) return Fail(Status(err));
    return {};
  }

  bool Exists(const std::string& path) override {
    struct stat st {};
    return ::stat(FullPath(path).c_str(), &st) == 0;
  }

  bool IsLinkOrSpecial(const std::string& path) override {
    struct stat st {};
    return ::lstat(FullPath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  }

  bool IsDirectory(const std::string& path) override {
    struct stat st {};
    return ::stat(FullPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::string FullPath(const std::string& path) override {
    if (path.empty()) return path;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return abs.lexically_normal().string();
  }

  std::vector<OpenFileInfo> OpenFiles() override {
    std::vector<OpenFileInfo> out;
    for (PosixFile* f : shared_->open) out.push_back({f->path(), f->SizeOrZero(), f->mode()});
    return out;
  }

  IoStatus last_error() const override { return shared_->last_error; }

  IoStatus ReadLarge(File& file, uint64_t offset, void* buf, size_t n, size_t* got) override {
    auto* posix = dynamic_cast<PosixFile*>(&file);
    constexpr size_t kPart = size_t{8} << 20;
    constexpr size_t kReaders = 8;
    if (posix == nullptr || n < 2 * kPart) return file.ReadAt(offset, buf, n, got);
    // Parts of kPart bytes, reader r taking parts r, r + kReaders, ... Each notes how much of its
    // parts it read; a part cut short by the end of the file ends the read there.
    const size_t parts = (n + kPart - 1) / kPart;
    std::vector<size_t> read(parts, 0);
    std::vector<int> failed(parts, 0);
    shared_->crew.Run(std::min(parts, kReaders), [&](size_t r) {
      for (size_t p = r; p < parts; p += kReaders) {
        size_t want = std::min(kPart, n - p * kPart);
        char* to = static_cast<char*>(buf) + p * kPart;
        while (read[p] < want) {
          ssize_t got_now = ::pread(posix->fd(), to + read[p], want - read[p],
                                    static_cast<off_t>(offset + p * kPart + read[p]));
          if (got_now < 0) {
            if (errno == EINTR) continue;
            failed[p] = errno;
            break;
          }
          if (got_now == 0) break;
          read[p] += static_cast<size_t>(got_now);
        }
      }
    });
    size_t total = 0;
    for (size_t p = 0; p < parts; ++p) {
      // A failure, or a short part followed by more data, is read again in the plain way, where
      // the critical-error handler sees it.
      if (failed[p] != 0) return file.ReadAt(offset, buf, n, got);
      total += read[p];
      if (read[p] < std::min(kPart, n - p * kPart)) {
        for (size_t q = p + 1; q < parts; ++q) {
          if (read[q] != 0) return file.ReadAt(offset, buf, n, got);
        }
        break;
      }
    }
    *got = total;
    return {};
  }

  IoStatus ReadParts(File& file, const std::vector<FilePart>& parts,
                     const std::function<void(size_t, const uint8_t*)>& use) override {
    // An open file of this file system, or a scratch file of it (whose failures, too, are
    // handed to no one).
    auto fd_of = [](File& f) {
      if (auto* posix = dynamic_cast<PosixFile*>(&f)) return posix->fd();
      if (auto* scratch = dynamic_cast<ScratchFile*>(&f)) return scratch->fd();
      return -1;
    };
    const int fd = fd_of(file);
    if (fd < 0) return FileSystem::ReadParts(file, parts, use);
    // The parts of other files each read from their own.
    std::vector<int> fds;
    for (size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].file == nullptr) continue;
      if (fds.empty()) fds.assign(parts.size(), fd);
      fds[i] = fd_of(*parts[i].file);
      if (fds[i] < 0) return FileSystem::ReadParts(file, parts, use);
    }
    // Each reader takes the next part not taken, so that a reader held up (a busy machine) holds
    // up no one else; a part's failure is noted in its own entry and handed to no one.
    std::atomic<size_t> next{0};
    std::vector<int> failed(parts.size(), 0);
    SyncCrew& crew = shared_->crew;
    crew.Run(std::min(parts.size(), SyncCrew::kReaders), [&](size_t reader) {
      for (size_t i = next++; i < parts.size(); i = next++) {
        const FilePart& part = parts[i];
        uint8_t* bytes = crew.ReadBuffer(reader, part.n);
        if (bytes == nullptr) {
          failed[i] = ENOMEM;
          continue;
        }
        size_t got = 0;
        while (got < part.n) {
          ssize_t r = ::pread(fds.empty() ? fd : fds[i], bytes + got, part.n - got,
                              static_cast<off_t>(part.offset + got));
          if (r < 0 && errno == EINTR) continue;
          if (r < 0) failed[i] = errno;
          if (r <= 0) break;
          got += static_cast<size_t>(r);
        }
        if (got == part.n) use(i, bytes);
      }
      crew.KeepReadBuffer(reader);
    });
    for (int err : failed) {
      if (err != 0) return Status(err);
    }
    return {};
  }

  IoStatus WriteDurably(File& file, const std::function<IoStatus()>& write) override {
    auto* posix = dynamic_cast<PosixFile*>(&file);
    if (posix == nullptr) return FileSystem::WriteDurably(file, write);
    return posix->SyncAfter(write);
  }

  std::vector<IoStatus> SyncAll(const std::vector<File*>& files) override {
    std::vector<PosixFile*> posix;
    if (!OwnFiles(files, &posix)) return FileSystem::SyncAll(files);  // not ours: in turn
    const std::vector<IoStatus> first = FlushSideBySide(posix);
    std::vector<IoStatus> out;
    out.reserve(posix.size());
    for (size_t i = 0; i < posix.size(); ++i) out.push_back(posix[i]->FinishSync(first[i]));
    return out;
  }

  std::vector<IoStatus> WriteLists(const std::vector<std::vector<FileWrite>>& lists) override {
    for (const auto& list : lists) {
      for (const FileWrite& w : list) {
        if (dynamic_cast<PosixFile*>(w.file) == nullptr) return FileSystem::WriteLists(lists);
      }
    }
    // Each list written on a thread of its own as far as it goes; where one failed, the rest of
    // it is written again on the calling thread, where the failure meets the handler.
    std::vector<size_t> written(lists.size(), 0);
    shared_->crew.Run(lists.size(), [&](size_t i) {
      for (const FileWrite& w : lists[i]) {
        const int fd = static_cast<PosixFile*>(w.file)->fd();
        size_t done = 0;
        while (done < w.n) {
          ssize_t r = ::pwrite(fd, w.bytes + done, w.n - done, static_cast<off_t>(w.offset + done));
          if (r < 0 && errno == EINTR) continue;
          if (r <= 0) return;
          done += static_cast<size_t>(r);
        }
        ++written[i];
      }
    });
    std::vector<IoStatus> out(lists.size());
    for (size_t i = 0; i < lists.size(); ++i) {
      for (size_t k = written[i]; k < lists[i].size(); ++k) {
        const FileWrite& w = lists[i][k];
        out[i] = w.file->WriteAt(w.offset, w.bytes, w.n);
        if (!out[i].ok()) break;
      }
    }
    return out;
  }

  std::vector<IoStatus> SyncAllRewriting(const std::vector<File*>& files,
                                         const std::function<IoStatus(size_t)>& rewrite) override {
    std::vector<PosixFile*> posix;
    if (!OwnFiles(files, &posix)) return FileSystem::SyncAllRewriting(files, rewrite);
    const std::vector<IoStatus> first = FlushSideBySide(posix);
    std::vector<IoStatus> out;
    out.reserve(posix.size());
    for (size_t i = 0; i < posix.size(); ++i) {
      out.push_back(posix[i]->FinishSyncRewriting(first[i], [&] { return rewrite(i); }));
    }
    return out;
  }

  void set_critical_handler(CriticalErrorHandler* handler) override { shared_->critical = handler; }

 private:
  // `files` as this file system's own in *posix; false when one is not.
  static bool OwnFiles(const std::vector<File*>& files, std::vector<PosixFile*>* posix) {
    for (File* file : files) {
      auto* p = dynamic_cast<PosixFile*>(file);
      if (p == nullptr) return false;
      posix->push_back(p);
    }
    return true;
  }
  // The first flush of each of `files`, side by side on the crew.
  std::vector<IoStatus> FlushSideBySide(const std::vector<PosixFile*>& files) {
    std::vector<IoStatus> first(files.size());
    shared_->crew.Run(files.size(), [&](size_t i) { first[i] = FlushOnce(files[i]->fd()); });
    return first;
  }
  static IoStatus LockStatus(int err) {
    if (err == EAGAIN || err == EACCES) return {32, EAGAIN};  // held by another writer
    return Status(err);
  }
  IoStatus Fail(IoStatus status) {
    shared_->last_error = status;
    return status;
  }
  // Opens `full` for read and write, creating it with `mode` when missing, and takes the write
  // lock; -1 with the failure in *status when either fails.
  // A link is not followed (O_NOFOLLOW), a FIFO does not hold the open (O_NONBLOCK), and anything
  // but a regular file is refused before the caller empties or writes it.
  int OpenLockedForWriting(const std::string& full, mode_t mode, IoStatus* status) {
    int fd = ::open(full.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
      int e = errno;
      *status = Fail(e == ELOOP || e == ENXIO ? kNotARegularFile : Status(e));
      return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      *status = Fail(kNotARegularFile);
      return -1;
    }
    if (int err = LockWhole(fd, F_WRLCK); err != 0) {
      ::close(fd);
      *status = Fail(LockStatus(err));
      return -1;
    }
    return fd;
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace

std::unique_ptr<FileSystem> NewPosixFileSystem() {
  // A write past the file size limit (RLIMIT_FSIZE) raises SIGXFSZ, which ends the process
  // before the write can fail: ignored, the write fails with EFBIG, which goes where a full disk
  // goes. The process's disposition, set here because every program that writes the file set
  // writes through this file system.
  ::signal(SIGXFSZ, SIG_IGN);
  return std::make_unique<PosixFileSystem>();
}

}  // namespace rollbook::platform
