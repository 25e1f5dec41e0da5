// DOS file services on Linux: create, open with sharing, positioned reads and writes, flush, close,
// and the last system error as a DOS error number.
//
// Sharing: "read and write, others denied writing" is an advisory write lock (fcntl F_SETLK on the
// whole file) taken at open; a second open of a locked file for writing fails with a sharing
// violation, after which the caller may fall back to read-only.
//
// Linux errors map to the DOS numbers the program shows:
//   EINVAL 1                          EBADF 6
//   ENOENT 2                          ENOMEM 8
//   ENOTDIR, ENAMETOOLONG, ELOOP 3    EXDEV 17
//   EMFILE, ENFILE 4                  EAGAIN 32, and a lock held elsewhere (sharing violation)
//   EACCES, EPERM, EROFS, EISDIR,     EEXIST 80 (shown as unknown)
//     ETXTBSY 5                       everything else (EIO, ENOSPC, EDQUOT, EFBIG, ...) 31, "general
//                                       failure" in DOS terms
#ifndef ROLLBOOK_PLATFORM_FILE_SYSTEM_H_
#define ROLLBOOK_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rollbook::platform {

class CriticalErrorHandler;

// The outcome of a file service: 0 is success, otherwise a DOS error number and the Linux errno.
struct IoStatus {
  int dos = 0;
  int sys_errno = 0;
  bool ok() const { return dos == 0; }
};

// The DOS error number for a Linux errno (the table above).
int DosErrorFromErrno(int err);

// What AppendPrivate returns for a link or a file that is not a regular one: access denied, with
// the errno of a link that O_NOFOLLOW refuses.
inline constexpr IoStatus kNotARegularFile{5, 40 /* ELOOP */};
inline bool IsNotARegularFile(IoStatus status) {
  return status.dos == kNotARegularFile.dos && status.sys_errno == kNotARegularFile.sys_errno;
}

enum class OpenMode {
  kReadWriteDenyWrite,  // read and write, other writers denied
  kReadOnly,
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at `offset`; *got receives how many were read (fewer at the end of file).
  virtual IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) = 0;
  // Writes all n bytes at `offset`, extending the file as needed.
  virtual IoStatus WriteAt(uint64_t offset, const void* buf, size_t n) = 0;
  virtual IoStatus Size(uint64_t* size) = 0;
  // Cuts the file to `size` bytes (REQUIRES: size <= its size); for the tail of a write cut
  // short. Not asked of the critical-error handler: a failure is returned as it is.
  virtual IoStatus Truncate(uint64_t size) = 0;
  // Makes everything written so far durable (fdatasync).
  virtual IoStatus Sync() = 0;
  // Starts writing bytes [offset, offset + n) to the disk and returns without waiting for them,
  // so that a later Sync has less to wait for. A hint: it makes nothing durable, and a file that
  // has no such service ignores it.
  virtual void StartSync(uint64_t /*offset*/, uint64_t /*n*/) {}
  // The full path the file was opened with.
  virtual const std::string& path() const = 0;
  virtual OpenMode mode() const = 0;
};

// A range of a file for FileSystem::ReadParts: of `file` when given (another file of the same
// file system, so that one call reads the parts of several side by side), else of the file the
// call names.
struct FilePart {
  uint64_t offset;
  size_t n;
  File* file = nullptr;
};

// A write of `n` bytes at `offset` of `file`, for FileSystem::WriteLists.
struct FileWrite {
  File* file;
  uint64_t offset;
  const uint8_t* bytes;
  size_t n;
};

struct OpenFileInfo {
  std::string path;
  uint64_t size = 0;
  OpenMode mode = OpenMode::kReadOnly;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  // Creates the file, replacing one of the same name, open for read and write, others denied
  // writing. A symbolic link or anything but a regular file at `path` is refused
  // (kNotARegularFile) and left as it is.
  virtual IoStatus Create(const std::string& path, std::unique_ptr<File>* file) = 0;
  virtual IoStatus Remove(const std::string& path) = 0;
  // Gives the file at `from` the name `to`, which must not exist (EEXIST, dos 80, if it does:
  // nothing is replaced). Durable once the directory is flushed (SyncDirectoryOf). The default
  // copies the file to a new one of that name and removes the old one.
  virtual IoStatus RenameNoReplace(const std::string& from, const std::string& to);
  virtual bool Exists(const std::string& path) = 0;
  // Whether `path` is a directory. A file system without directories (one in memory) holds
  // files under any name: the default is true.
  virtual bool IsDirectory(const std::string& path) {
    (void)path;
    return true;
  }
  // Whether `path` is a symbolic link, or anything but a regular file (a directory, a FIFO, a
  // device): for the files the program keeps beside the set (the change log, the session marker,
  // the lists and work files of a key rebuild), which it never reads or writes through a link.
  // Create never follows a link either: it refuses one with kNotARegularFile. A file system
  // without links holds none: the default is false.
  virtual bool IsLinkOrSpecial(const std::string& path) {
    (void)path;
    return false;
  }
  // Makes the directory entry of `path` (a file just created) durable. Without directories on a
  // disk there is nothing to flush: the default does nothing.
  virtual IoStatus SyncDirectoryOf(const std::string& path) {
    (void)path;
    return {};
  }
  // Reads as file.ReadAt(offset, buf, n, got) does, for reads of many megabytes (a whole file
  // into memory). A file system may read parts side by side; a disk error is still put to the
  // critical-error handler on the calling thread. The default is ReadAt.
  virtual IoStatus ReadLarge(File& file, uint64_t offset, void* buf, size_t n, size_t* got) {
    return file.ReadAt(offset, buf, n, got);
  }
  // Reads each of `parts` of `file` whole and hands its bytes to use(i, bytes), valid until use
  // returns. A file system may read parts side by side, on threads of its own and in no
  // order: then `use` runs on those threads, must touch only what belongs to part i, and a part
  // that fails or comes short is not handed over and its failure is put to no one (neither the
  // critical-error handler nor the last error): a read of it in the plain way meets it again.
  // Returns the first failure met, or success. The default reads the parts in turn on the
  // calling thread with ReadAt (whose failures go to the handler as usual) and ends at the first
  // failure; a part that comes short is left out.
  virtual IoStatus ReadParts(File& file, const std::vector<FilePart>& parts,
                             const std::function<void(size_t, const uint8_t*)>& use);
  // Whether ReadParts, and the reads of a scratch file (CreateScratch), may be called on another
  // thread than the caller's while the caller goes on using this file system (ReadParts calls
  // from two threads then take their turns). The default: no, every call on one thread.
  virtual bool ReadsBesideCalls() const { return false; }
  // A file of scratch bytes for this process alone (a long walk's records laid out ahead of it),
  // gone when it is closed: what cannot be kept there is done without it. The POSIX file system
  // makes it in $TMPDIR (or /tmp) with no name, and returns its failures as they are, never put
  // to the critical-error handler; the default creates `near` with Create (whose files may ask
  // the handler) and removes it when the file is closed.
  virtual IoStatus CreateScratch(const std::string& near, std::unique_ptr<File>* file);
  // Flushes each of `files` (open files of this file system) as its Sync does and returns one
  // status per file, in order. A file system may run the flushes side by side; a disk error is
  // still put to the critical-error handler on the calling thread, file after file. The default
  // flushes them in turn.
  virtual std::vector<IoStatus> SyncAll(const std::vector<File*>& files) {
    std::vector<IoStatus> out;
    out.reserve(files.size());
    for (File* file : files) out.push_back(file->Sync());
    return out;
  }
  // Flushes each of `files` as SyncAll does, for a caller that holds what it wrote since their
  // last flush (a log's after-images, a created file's bytes): when a flush fails and the
  // critical-error handler answers Retry, rewrite(i) writes file i again before it is flushed
  // again (a failed flush may have dropped those pages: see WriteDurably), and an Ignore counts
  // as the failure it answers. Returns one status per file, in order. The default runs
  // WriteDurably file after file (where Ignore passes as success).
  virtual std::vector<IoStatus> SyncAllRewriting(const std::vector<File*>& files,
                                                 const std::function<IoStatus(size_t)>& rewrite);
  // Writes each of `lists` (the writes of one file each) as WriteAt does, a list's writes in
  // their order, and returns one status per list, in order: the first failure of its writes,
  // which ends the list. A file system may write the lists side by side on threads of its own; a
  // failed write is still put to the critical-error handler on the calling thread, list after
  // list (it is made again there with WriteAt, and the writes after it too), so that Retry,
  // Ignore and Fail answer it as they answer any write. The default writes list after list.
  virtual std::vector<IoStatus> WriteLists(const std::vector<std::vector<FileWrite>>& lists);
  // Appends `bytes` to the file at `path` and flushes it; a missing file is created readable and
  // writable by its owner alone (mode 0600). For a file that others must not redirect, such as
  // the dump of the fatal report: a symbolic link, or anything but a regular file (a directory, a
  // FIFO, a device), at `path` is not followed and not written; that is refused with
  // kNotARegularFile. The default appends through Open and Create, for file systems without
  // links.
  virtual IoStatus AppendPrivate(const std::string& path, const std::string& bytes);
  // Runs `write` (writes to `file`), then flushes `file`; succeeds only when a flush that followed
  // the write succeeded. A failed flush may have dropped the written pages, after which the next
  // flush reports success for data that never reached the disk: so when the critical-error
  // handler answers a failed flush with Retry, `write` runs again before the next flush. A write
  // that fails is returned as it is (its own failure was put to the handler). The default writes
  // and flushes once.
  virtual IoStatus WriteDurably(File& file, const std::function<IoStatus()>& write) {
    IoStatus status = write();
    if (status.ok()) status = file.Sync();
    return status;
  }
  // The whole file at `path` into *bytes (read-only, as Open with kReadOnly).
  IoStatus ReadWhole(const std::string& path, std::string* bytes);
  // Opens the file at `path` for read and write, others denied writing, keeping its bytes; a
  // missing file is created empty, readable and writable by its owner alone (mode 0600). The
  // default opens, and creates on ENOENT, for file systems without modes.
  virtual IoStatus OpenPrivate(const std::string& path, std::unique_ptr<File>* file);
  // Gives the file `from` the name `to`, replacing a file of that name in one step (rename(2)).
  // The new entries are durable once SyncDirectoryOf has flushed them.
  virtual IoStatus Rename(const std::string& from, const std::string& to) = 0;
  // Replaces the file at `path` with `bytes` so that, whenever the machine stops, it holds either
  // its old bytes or all the new ones: writes them to `path` + ".tmp" (opened as OpenPrivate
  // does, emptied first), flushes it, renames it over `path` and flushes the directory. A failure
  // leaves `path` as it was and removes the temporary file; *failed (when given) says which step
  // failed.
  enum class ReplaceStep { kWrite, kRename, kSyncDirectory };
  IoStatus ReplaceDurably(const std::string& path, const std::string& bytes,
                          ReplaceStep* failed = nullptr);
  // The absolute path of `path` (relative names are taken from the current directory).
  virtual std::string FullPath(const std::string& path) = 0;
  // Every file that is open now, for the dump file of the fatal report.
  virtual std::vector<OpenFileInfo> OpenFiles() = 0;
  // The last failed service's status; "sharing violation" is dos 32.
  virtual IoStatus last_error() const = 0;
  // The handler asked when a write, flush or read fails with a disk error (EROFS, EIO, ENOSPC,
  // EDQUOT). Without one, the failure is returned as it is.
  virtual void set_critical_handler(CriticalErrorHandler* handler) = 0;
};

// The real file system of the machine.
std::unique_ptr<FileSystem> NewPosixFileSystem();

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_FILE_SYSTEM_H_
