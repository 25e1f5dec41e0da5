/*
 * Models a disk that can lose power at a chosen moment: an inode keeps the bytes that reads see,
 * the bytes the disk holds and the writes in between, and the name table exists in a current and a
 * durable form. Writes, truncations, flushes and the name services that change something pass
 * through Event, which counts them and turns the power off at the armed one. Flushing a file
 * brings its pending writes to the durable bytes, and SyncDirectoryOf does the same for names.
 * Reboot then draws from a seed one state the disk may hold, and handles from before it fail.
 */
#include "platform/testing/power_cut_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <utility>

#include "platform/critical_retry.h"

namespace rollbook::platform {

// Pending writes are already in `now` but not yet in `durable`. Their order matters because a
// later one may overlap an earlier one.
struct PowerCutFileSystem::Inode {
  std::vector<uint8_t> now;      // what reads see
  std::vector<uint8_t> durable;  // what the disk holds
  struct Write {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  std::vector<Write> pending;  // since the last flush, in order
  int writers = 0;             // handles holding the write lock
  std::vector<const File*> handles;
};

// Shared by the file system and its handles, so a cut or a reboot takes effect on open files at
// once.
struct PowerCutFileSystem::State {
  // Name -> inode; a null inode in `durable` is a name the disk does not hold.
  std::map<std::string, std::shared_ptr<Inode>> now;
  std::map<std::string, std::shared_ptr<Inode>> durable;
  bool powered = true;
  uint64_t events = 0;
  uint64_t cut_at = 0;  // 0: not armed
  uint64_t boot = 0;    // handles of an earlier boot are dead
  IoStatus last_error;
  std::string fail_sync;  // FailSyncOnce's path text, while armed
  bool fail_sync_armed = false;
  uint64_t flushes = 0;        // file flushes so far
  uint64_t fail_flush_at = 0;  // FailFlush's flush, counted in `flushes`; 0: none
  uint64_t failed_flushes = 0;
  bool read_only = false;
  CriticalErrorHandler* critical = nullptr;
};

namespace {

int DosError(int sys_errno) { return DosErrorFromErrno(sys_errno); }

// The path up to the last slash, without it: "/mem/d/x" gives "/mem/d". A subdirectory compares as
// a different directory, so flushing the parent does not cover the names inside it.
std::string DirectoryOf(const std::string& full) {
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash);
}

class CutFile final : public File {
 public:
  using Inode = PowerCutFileSystem::Inode;
  using State = PowerCutFileSystem::State;

  CutFile(std::shared_ptr<State> state, std::shared_ptr<Inode> inode, std::string path,
          OpenMode mode, std::function<bool()> event)
      : state_(std::move(state)),
        inode_(std::move(inode)),
        path_(std::move(path)),
        mode_(mode),
        boot_(state_->boot),
        event_(std::move(event)) {
    inode_->handles.push_back(this);
    if (mode_ == OpenMode::kReadWriteDenyWrite) ++inode_->writers;
  }
  ~CutFile() override {
    if (mode_ == OpenMode::kReadWriteDenyWrite) --inode_->writers;
    std::erase(inode_->handles, this);
  }

  IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    *got = 0;
    if (!alive()) return Dead();
    const std::vector<uint8_t>& b = inode_->now;
    if (offset >= b.size()) return {};
    size_t take = static_cast<size_t>(std::min<uint64_t>(n, b.size() - offset));
    if (take > 0) std::memcpy(buf, b.data() + offset, take);
    *got = take;
    return {};
  }

  IoStatus WriteAt(uint64_t offset, const void* buf, size_t n) override {
    if (mode_ == OpenMode::kReadOnly) return {DosError(EBADF), EBADF};
    // alive() is asked first, so a handle of an earlier boot does not count an event. If the cut
    // is armed for this very write, Event turns the power off and nothing of the write is kept.
    if (!alive() || !event_()) return Dead();
    std::vector<uint8_t>& b = inode_->now;
    if (offset + n > b.size()) b.resize(static_cast<size_t>(offset + n), 0);
    const uint8_t* in = static_cast<const uint8_t*>(buf);
    if (n > 0) std::memcpy(b.data() + offset, in, n);
    inode_->pending.push_back({offset, std::vector<uint8_t>(in, in + n)});
    return {};
  }

  // The file is shorter at once for reads; the disk holds the new length from the next flush on
  // (until then a cut may leave the old length). Pending writes past the new end are cut with it.
  IoStatus Truncate(uint64_t size) override {
    if (mode_ == OpenMode::kReadOnly) return {DosError(EBADF), EBADF};
    if (!alive() || !event_()) return Dead();
    inode_->now.resize(static_cast<size_t>(size), 0);
    std::vector<Inode::Write> kept;
    // With size 100, a pending write of 40 bytes at offset 80 keeps its first 20 bytes, and one at
    // offset 120 is dropped.
    for (auto& w : inode_->pending) {
      if (w.offset >= size) continue;
      if (w.offset + w.bytes.size() > size) w.bytes.resize(static_cast<size_t>(size - w.offset));
      kept.push_back(std::move(w));
    }
    inode_->pending = std::move(kept);
    return {};
  }

  IoStatus Size(uint64_t* size) override {
    *size = 0;
    if (!alive()) return Dead();
    *size = inode_->now.size();
    return {};
  }

  // A failed flush goes to the critical-error handler, whose Retry flushes again, as on the POSIX
  // file system.
  IoStatus Sync() override {
    return WithCriticalRetry(state_->critical, /*writing=*/true, [this] { return Flush(); });
  }

  // One flush, put to no one.
  IoStatus Flush() {
    if (!alive() || !event_()) return Dead();
    // Counted only after the power check, so a flush that dies in a cut adds neither to `flushes`
    // nor to `failed_flushes`.
    ++state_->flushes;
    // The equality makes this fail a single flush: a retry is a new flush with the next number.
    bool fail = state_->fail_flush_at != 0 && state_->flushes == state_->fail_flush_at;
    if (state_->fail_sync_armed && path_.find(state_->fail_sync) != std::string::npos) {
      state_->fail_sync_armed = false;
      fail = true;
    }
    if (fail) {
      ++state_->failed_flushes;
      inode_->pending.clear();  // dropped: reads still see them, the disk never will
      return Dead();
    }
    // Replayed in order, so where two writes overlap the later one wins, as it did in `now`.
    for (const auto& w : inode_->pending) {
      std::vector<uint8_t>& d = inode_->durable;
      if (w.offset + w.bytes.size() > d.size()) d.resize(w.offset + w.bytes.size(), 0);
      std::copy(w.bytes.begin(), w.bytes.end(), d.begin() + static_cast<long>(w.offset));
    }
    inode_->pending.clear();
    // This can also lengthen the durable copy: if a failed flush dropped a write that extended the
    // file, the next good flush gives the file its full length, with zeros where the dropped bytes
    // belonged.
    inode_->durable.resize(inode_->now.size(), 0);  // a truncation reaches the disk too
    return {};
  }

  const std::string& path() const override { return path_; }
  OpenMode mode() const override { return mode_; }
  size_t size() const { return inode_->now.size(); }

 private:
  // `boot_` keeps the number from when the handle was opened, so once Reboot has raised the
  // state's number the handle stays dead although the power is back.
  bool alive() const { return state_->powered && boot_ == state_->boot; }
  IoStatus Dead() {
    state_->last_error = {DosError(EIO), EIO};
    return state_->last_error;
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<Inode> inode_;
  std::string path_;
  OpenMode mode_;
  uint64_t boot_;
  std::function<bool()> event_;
};

// The inode's contents as the disk may hold them after a cut (rules 1 to 3 of the header).
std::vector<uint8_t> Survivor(const PowerCutFileSystem::Inode& inode, std::mt19937_64& rng) {
  constexpr size_t kSector = PowerCutFileSystem::kSector;
  std::vector<uint8_t> out = inode.durable;
  if (inode.pending.empty()) return out;
  size_t durable_size = inode.durable.size();
  size_t size = durable_size;
  // Only a file that has grown can come back with its new length, and the added part is zeros
  // until a surviving write fills it below. A file that is now shorter keeps its old length here.
  if (inode.now.size() > durable_size && rng() % 2 == 0) size = inode.now.size();
  if (size > out.size()) out.resize(size, 0);
  std::set<uint64_t> sectors;
  for (const auto& w : inode.pending) {
    if (w.bytes.empty()) continue;
    // The -1 keeps a write that ends exactly on a sector boundary from claiming the next sector. A
    // 2-byte write at offset kSector - 1 touches sectors 0 and 1.
    for (uint64_t s = w.offset / kSector; s <= (w.offset + w.bytes.size() - 1) / kSector; ++s) {
      sectors.insert(s);
    }
  }
  for (uint64_t s : sectors) {
    uint64_t lo = s * kSector;
    uint64_t hi = lo + kSector;
    // One choice for the whole sector: old, new, or a random subset in between.
    int kind = static_cast<int>(rng() % 3);
    // Kind 0 keeps the old bytes, 1 applies the writes in order, and 2 tosses a coin for each
    // write, so a later write may survive without an earlier one. As each sector has its own kind,
    // a write across two sectors can survive in one and be lost in the other.
    for (const auto& w : inode.pending) {
      uint64_t a = std::max<uint64_t>(lo, w.offset);
      uint64_t b = std::min<uint64_t>(hi, w.offset + w.bytes.size());
      if (a >= b) continue;
      bool take = kind == 1 || (kind == 2 && rng() % 2 == 0);
      if (!take) continue;
      // If the old length was chosen, the part of the write beyond it is left out.
      uint64_t stop = std::min<uint64_t>(b, out.size());
      for (uint64_t i = a; i < stop; ++i) out[i] = w.bytes[i - w.offset];
    }
  }
  return out;
}

}  // namespace

PowerCutFileSystem::PowerCutFileSystem() : state_(std::make_shared<State>()) {}
PowerCutFileSystem::~PowerCutFileSystem() = default;

IoStatus PowerCutFileSystem::Fail(int sys_errno) {
  state_->last_error = {DosError(sys_errno), sys_errno};
  return state_->last_error;
}

bool PowerCutFileSystem::Event() {
  if (!state_->powered) return false;
  ++state_->events;
  // The armed event itself does not happen. After 7 events, CutAtEvent(3) sets cut_at to 10:
  // events 8 and 9 succeed, and the tenth finds the power gone.
  if (state_->cut_at != 0 && state_->events >= state_->cut_at) {
    state_->powered = false;
    state_->cut_at = 0;
    return false;
  }
  return true;
}

std::string PowerCutFileSystem::FullPath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return "/mem/" + path;
}

IoStatus PowerCutFileSystem::Open(const std::string& path, OpenMode mode,
                                  std::unique_ptr<File>* file) {
  file->reset();
  if (!state_->powered) return Fail(EIO);
  std::string full = FullPath(path);
  auto it = state_->now.find(full);
  if (it == state_->now.end()) return Fail(ENOENT);
  if (mode == OpenMode::kReadWriteDenyWrite && state_->read_only) return Fail(EACCES);
  if (mode == OpenMode::kReadWriteDenyWrite && it->second->writers > 0) return Fail(EAGAIN);
  *file = std::make_unique<CutFile>(state_, it->second, full, mode, [this] { return Event(); });
  return {};
}

IoStatus PowerCutFileSystem::Create(const std::string& path, std::unique_ptr<File>* file) {
  file->reset();
  if (!state_->powered) return Fail(EIO);
  std::string full = FullPath(path);
  if (state_->read_only) return Fail(EACCES);
  auto it = state_->now.find(full);
  if (it != state_->now.end() && it->second->writers > 0) return Fail(EAGAIN);
  // Asked after the refusals above, so that a call refused for another reason does not count as an
  // event.
  if (!Event()) return Fail(EIO);
  // A new inode under the name: until the directory is flushed the disk may hold the old one.
  if (!state_->durable.count(full)) state_->durable[full] = nullptr;
  auto inode = std::make_shared<Inode>();
  state_->now[full] = inode;
  *file = std::make_unique<CutFile>(state_, inode, full, OpenMode::kReadWriteDenyWrite,
                                    [this] { return Event(); });
  return {};
}

IoStatus PowerCutFileSystem::Remove(const std::string& path) {
  if (!state_->powered) return Fail(EIO);
  std::string full = FullPath(path);
  auto it = state_->now.find(full);
  if (it == state_->now.end()) return Fail(ENOENT);
  if (!Event()) return Fail(EIO);
  // Only the current table changes. The durable entry stays, so until the directory is flushed a
  // cut may bring the file back.
  state_->now.erase(it);
  return {};
}

IoStatus PowerCutFileSystem::Rename(const std::string& from, const std::string& to) {
  if (!state_->powered) return Fail(EIO);
  std::string source = FullPath(from);
  std::string target = FullPath(to);
  auto it = state_->now.find(source);
  if (it == state_->now.end()) return Fail(ENOENT);
  if (state_->read_only) return Fail(EACCES);
  if (!Event()) return Fail(EIO);
  // Holds the inode across the erase, which drops the table's own reference. Erasing first also
  // keeps the file when both names are the same.
  std::shared_ptr<Inode> inode = it->second;
  state_->now.erase(it);
  // Until the directory is flushed the disk may hold either name as it was.
  if (!state_->durable.count(target)) state_->durable[target] = nullptr;
  state_->now[target] = std::move(inode);
  return {};
}

IoStatus PowerCutFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  if (!state_->powered) return Fail(EIO);
  std::string a = FullPath(from);
  std::string b = FullPath(to);
  auto it = state_->now.find(a);
  if (it == state_->now.end()) return Fail(ENOENT);
  if (state_->now.count(b) != 0) return Fail(EEXIST);
  if (state_->read_only) return Fail(EACCES);
  if (!Event()) return Fail(EIO);
  // The null entry records that the disk does not hold this name yet. An entry already there is
  // left alone, since it is what the disk holds until SyncDirectoryOf replaces it.
  if (!state_->durable.count(b)) state_->durable[b] = nullptr;
  state_->now[b] = it->second;
  state_->now.erase(a);
  return {};
}

bool PowerCutFileSystem::Exists(const std::string& path) {
  return state_->powered && state_->now.count(FullPath(path)) != 0;
}

IoStatus PowerCutFileSystem::SyncDirectoryOf(const std::string& path) {
  if (!state_->powered || !Event()) return Fail(EIO);
  std::string dir = DirectoryOf(FullPath(path));
  // Durable names gone from the current table are dropped first, then the current ones are copied
  // over. Only names move here: a file's pending writes still need a flush of their own, so a name
  // can be durable before its contents are.
  for (auto it = state_->durable.begin(); it != state_->durable.end();) {
    if (DirectoryOf(it->first) == dir && !state_->now.count(it->first)) {
      it = state_->durable.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [name, inode] : state_->now) {
    if (DirectoryOf(name) == dir) state_->durable[name] = inode;
  }
  return {};
}

std::vector<OpenFileInfo> PowerCutFileSystem::OpenFiles() {
  std::vector<OpenFileInfo> out;
  for (const auto& [path, inode] : state_->now) {
    for (const File* f : inode->handles) out.push_back({f->path(), inode->now.size(), f->mode()});
  }
  return out;
}

IoStatus PowerCutFileSystem::last_error() const { return state_->last_error; }
void PowerCutFileSystem::set_critical_handler(CriticalErrorHandler* handler) {
  state_->critical = handler;
}

void PowerCutFileSystem::set_read_only(bool on) { state_->read_only = on; }

void PowerCutFileSystem::FailSyncOnce(std::string path_contains) {
  state_->fail_sync = std::move(path_contains);
  state_->fail_sync_armed = true;
}

void PowerCutFileSystem::FailFlush(uint64_t n) {
  // Counted from now: after 4 flushes, FailFlush(2) stores 6, and the sixth flush fails. Passing 0
  // disarms it.
  state_->fail_flush_at = n == 0 ? 0 : state_->flushes + n;
}

uint64_t PowerCutFileSystem::flushes() const { return state_->flushes; }
uint64_t PowerCutFileSystem::failed_flushes() const { return state_->failed_flushes; }

IoStatus PowerCutFileSystem::WriteDurably(File& file, const std::function<IoStatus()>& write) {
  auto* cut = dynamic_cast<CutFile*>(&file);
  if (cut == nullptr) return FileSystem::WriteDurably(file, write);
  IoStatus written;
  IoStatus status = WithCriticalRetry(state_->critical, /*writing=*/true, [&]() -> IoStatus {
    // A failed flush has dropped the pending writes, so another flush alone would succeed without
    // them; each attempt therefore writes first. If the write fails, returning success ends the
    // attempts, and the write's own status is returned at the end.
    written = write();
    if (!written.ok()) return {};
    return cut->Flush();
  });
  return written.ok() ? status : written;
}

std::vector<IoStatus> PowerCutFileSystem::SyncAllRewriting(
    const std::vector<File*>& files, const std::function<IoStatus(size_t)>& rewrite) {
  std::vector<IoStatus> out;
  for (size_t i = 0; i < files.size(); ++i) {
    // All files are checked before the first flush, so the fallback starts with nothing flushed
    // and the static_casts below hold.
    auto* cut = dynamic_cast<CutFile*>(files[i]);
    if (cut == nullptr) return FileSystem::SyncAllRewriting(files, rewrite);
  }
  // Every first flush before any is asked about, as the POSIX file system runs them side by side.
  std::vector<IoStatus> first;
  for (File* file : files) first.push_back(static_cast<CutFile*>(file)->Flush());
  for (size_t i = 0; i < files.size(); ++i) {
    auto* cut = static_cast<CutFile*>(files[i]);
    out.push_back(FinishFlushRewriting(
        state_->critical, first[i], [&] { return rewrite(i); }, [cut] { return cut->Flush(); }));
  }
  return out;
}

void PowerCutFileSystem::Cut() { state_->powered = false; }

void PowerCutFileSystem::CutAtEvent(uint64_t n) {
  state_->cut_at = n == 0 ? 0 : state_->events + n;
}

bool PowerCutFileSystem::powered() const { return state_->powered; }
uint64_t PowerCutFileSystem::events() const { return state_->events; }

void PowerCutFileSystem::Reboot(uint64_t seed) {
  // The same history and seed give the same result: names and sectors are visited in sorted order,
  // and `rebuilt`, which is keyed by address, is only looked up and not walked.
  std::mt19937_64 rng(seed);
  State& s = *state_;
  // Rule 4: each name whose entry changed comes back old or new on its own.
  std::set<std::string> names;
  for (const auto& [name, inode] : s.now) names.insert(name);
  for (const auto& [name, inode] : s.durable) names.insert(name);
  std::map<std::string, std::shared_ptr<Inode>> chosen;
  for (const std::string& name : names) {
    auto n = s.now.find(name);
    auto d = s.durable.find(name);
    std::shared_ptr<Inode> now = n == s.now.end() ? nullptr : n->second;
    std::shared_ptr<Inode> durable = d == s.durable.end() ? nullptr : d->second;
    // An unchanged name draws nothing from rng. After an unflushed rename of a to b, each name is
    // drawn separately, so the file may come back under both names, one of them or neither.
    std::shared_ptr<Inode> pick = now == durable || rng() % 2 == 0 ? durable : now;
    if (pick) chosen[name] = pick;
  }
  // Every inode becomes what its disk blocks hold; names sharing one stay together.
  std::map<const Inode*, std::shared_ptr<Inode>> rebuilt;
  s.now.clear();
  s.durable.clear();
  for (const auto& [name, inode] : chosen) {
    // Keyed by the old inode, so a file that survives under two names is drawn once and stays one
    // file. The new inode has no handles or writers, so a lock held before the reboot does not
    // block opens after it.
    std::shared_ptr<Inode>& fresh = rebuilt[inode.get()];
    if (!fresh) {
      fresh = std::make_shared<Inode>();
      fresh->durable = Survivor(*inode, rng);
      fresh->now = fresh->durable;
    }
    s.now[name] = fresh;
    s.durable[name] = fresh;
  }
  // Handles opened before this point are dead even if no cut came first.
  ++s.boot;
  s.powered = true;
  s.cut_at = 0;
}

void PowerCutFileSystem::SyncEverything() {
  State& s = *state_;
  // Brings the named files and the name table to the disk without counting an event or a flush.
  // Copying the table also drops removed names and null entries from the durable one.
  for (auto& [name, inode] : s.now) {
    inode->durable = inode->now;
    inode->pending.clear();
  }
  s.durable = s.now;
}

std::vector<uint8_t> PowerCutFileSystem::Contents(const std::string& path) const {
  // Repeats the rule of FullPath, which is not const. This works with the power off too, and a
  // missing file gives an empty vector just as an empty file does.
  auto it = state_->now.find(path.empty() || path[0] != '/' ? "/mem/" + path : path);
  return it == state_->now.end() ? std::vector<uint8_t>() : it->second->now;
}

std::vector<std::string> PowerCutFileSystem::Paths() const {
  std::vector<std::string> out;
  for (const auto& [name, inode] : state_->now) out.push_back(name);
  return out;
}

void PowerCutFileSystem::Put(const std::string& path, std::vector<uint8_t> bytes) {
  std::string full = FullPath(path);
  // The file starts out as already on the disk under its name, with no event counted. An inode
  // that had the name before is replaced and not altered, so handles open on it keep the old
  // bytes.
  auto inode = std::make_shared<Inode>();
  inode->durable = std::move(bytes);
  inode->now = inode->durable;
  state_->now[full] = inode;
  state_->durable[full] = inode;
}

}  // namespace rollbook::platform
