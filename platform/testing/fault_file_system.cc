/*
 * Wraps the files that the base file system opens or creates in FaultFile handles, so that reads,
 * writes and flushes can be counted and made to fail. The handles and the file system share one
 * State through a shared_ptr, so a fault armed after a file was opened still reaches it, and one
 * count runs over all of them. A read, write or flush goes through Run, which asks State whether
 * this attempt fails and otherwise calls the base file. Name services such as Remove and Rename go
 * straight to the base and only keep last_error in step.
 */
#include "platform/testing/fault_file_system.h"

#include <optional>
#include <utility>

#include "platform/critical_retry.h"

namespace rollbook::platform {

struct FaultFileSystem::State {
  std::optional<Fault> fault;
  int counted = 0;
  bool firing = false;  // a sticky fault that has reached its n-th service
  int injected = 0;

  int crash_nth = 0;
  int crash_counted = 0;
  std::function<void()> crash;
  std::string crash_path;

  uint64_t reads = 0, writes = 0, syncs = 0;
  CriticalErrorHandler* critical = nullptr;
  std::optional<IoStatus> last_error;  // the last injected failure, until the base fails again

  // `ops` is a bit mask whose services share one counter: with kWrite | kSync and nth 3, the
  // sequence write, flush, write fails at the second write.
  bool Matches(unsigned op, const std::string& path) const {
    return fault && (fault->ops & op) != 0 &&
           (fault->path_contains.empty() || path.find(fault->path_contains) != std::string::npos);
  }
  // Counts one service (the first attempt of an access) and says whether it fails.
  bool Count(unsigned op, const std::string& path) {
    if (!Matches(op, path)) return false;
    if (firing) return true;
    // With nth 3, the first two matching services bring `counted` to 1 and 2 and pass; the third
    // makes it 3 and fails.
    if (++counted < fault->nth) return false;
    if (fault->sticky) {
      firing = true;
    } else {
      // Saved before the reset, because Run asks Errno after Count has returned, when the fault is
      // gone. With the fault reset and `firing` still false, a retry goes to the base file.
      errno_of_fired = fault->sys_errno;
      fault.reset();
    }
    return true;
  }
  // A retry of a failed access: fails again only under a sticky fault.
  bool StillFails(unsigned op, const std::string& path) const {
    return firing && Matches(op, path);
  }
  int Errno() const { return fault ? fault->sys_errno : errno_of_fired; }

  int errno_of_fired = 0;
};

namespace {

class FaultFile final : public File {
 public:
  FaultFile(std::unique_ptr<File> base, std::shared_ptr<FaultFileSystem::State> state)
      : base_(std::move(base)), state_(std::move(state)) {}

  IoStatus ReadAt(uint64_t offset, void* buf, size_t n, size_t* got) override {
    ++state_->reads;
    *got = 0;
    return Run(FaultFileSystem::kRead, false, [&] { return base_->ReadAt(offset, buf, n, got); });
  }
  IoStatus WriteAt(uint64_t offset, const void* buf, size_t n) override {
    ++state_->writes;
    FaultFileSystem::State& s = *state_;
    // Counted outside Run, so a retry of this write does not count again. The increment comes last
    // in the condition, so writes to other paths leave the count alone.
    if (s.crash && (s.crash_path.empty() || path().find(s.crash_path) != std::string::npos) &&
        ++s.crash_counted == s.crash_nth) {
      // Taken out of the state before the call, since the callback may throw: by then it is
      // disarmed, and the local keeps it alive while it runs. If it returns, the write goes on.
      std::function<void()> crash = std::move(s.crash);
      s.crash = nullptr;
      crash();
    }
    return Run(FaultFileSystem::kWrite, true, [&] { return base_->WriteAt(offset, buf, n); });
  }
  IoStatus Size(uint64_t* size) override { return base_->Size(size); }
  IoStatus Truncate(uint64_t size) override {
    ++state_->writes;
    // A truncation adds to writes() but does not go through Run, so injected faults and the crash
    // count do not see it.
    return base_->Truncate(size);
  }
  IoStatus Sync() override {
    ++state_->syncs;
    return Run(FaultFileSystem::kSync, true, [&] { return base_->Sync(); });
  }
  const std::string& path() const override { return base_->path(); }
  OpenMode mode() const override { return base_->mode(); }

  // FileSystem::WriteDurably: a Retry of a failed flush writes again first.
  IoStatus SyncAfter(const std::function<IoStatus()>& write) {
    IoStatus written;
    IoStatus status = Run(
        FaultFileSystem::kSync, true,
        [&]() -> IoStatus {
          ++state_->syncs;
          return base_->Sync();
        },
        [&] {
          written = write();
          return written.ok();
        });
    // Run reports success when write() failed, so that failure has to be taken from `written`,
    // which holds the result of the latest attempt.
    if (!written.ok()) return written;
    return status;
  }

 private:
  // `before`, when given, runs ahead of every attempt; false from it ends the attempts with
  // success (its own failure is reported by it).
  IoStatus Run(unsigned op, bool writing, const std::function<IoStatus()>& real,
               const std::function<bool()>& before = nullptr) {
    FaultFileSystem::State& s = *state_;
    bool first = true;
    IoStatus status = WithCriticalRetry(s.critical, writing, [&]() -> IoStatus {
      if (before && !before()) return {};
      // Only the first attempt advances the count. The retry of a one-time fault therefore reaches
      // the base file, while a sticky fault fails again as long as it stays armed.
      bool fail = first ? s.Count(op, path()) : s.StillFails(op, path());
      first = false;
      if (fail) {
        ++s.injected;
        int err = s.Errno();
        IoStatus injected{DosErrorFromErrno(err), err};
        s.last_error = injected;
        return injected;
      }
      IoStatus real_status = real();
      // A real failure is newer than the injected one; forgetting the injected one makes
      // last_error() answer from the base again.
      if (!real_status.ok()) s.last_error.reset();
      return real_status;
    });
    return status;
  }

  std::unique_ptr<File> base_;
  std::shared_ptr<FaultFileSystem::State> state_;
};

}  // namespace

IoStatus FaultFileSystem::WriteDurably(File& file, const std::function<IoStatus()>& write) {
  auto* fault = dynamic_cast<FaultFile*>(&file);
  // A file that was not wrapped here has no State to consult, so the base handles it alone.
  if (fault == nullptr) return base_.WriteDurably(file, write);
  return fault->SyncAfter(write);
}

FaultFileSystem::FaultFileSystem(FileSystem& base)
    : base_(base), state_(std::make_shared<State>()) {}
FaultFileSystem::~FaultFileSystem() = default;

void FaultFileSystem::InjectFault(const Fault& fault) {
  // Only the count towards nth starts again; the injected() total and the last error carry over.
  state_->fault = fault;
  state_->counted = 0;
  state_->firing = false;
}
void FaultFileSystem::ClearFault() {
  state_->fault.reset();
  state_->firing = false;
}
int FaultFileSystem::injected() const { return state_->injected; }

void FaultFileSystem::CrashAtWrite(int nth, std::function<void()> crash,
                                   std::string path_contains) {
  state_->crash_nth = nth;
  state_->crash_counted = 0;
  state_->crash = std::move(crash);
  state_->crash_path = std::move(path_contains);
}

uint64_t FaultFileSystem::reads() const { return state_->reads; }
uint64_t FaultFileSystem::writes() const { return state_->writes; }
uint64_t FaultFileSystem::syncs() const { return state_->syncs; }

IoStatus FaultFileSystem::Wrap(IoStatus status, std::unique_ptr<File>* file) {
  // On failure no wrapper is made and *file stays as the base left it.
  if (!status.ok()) {
    state_->last_error.reset();
    return status;
  }
  *file = std::make_unique<FaultFile>(std::move(*file), state_);
  return status;
}

IoStatus FaultFileSystem::Open(const std::string& path, OpenMode mode,
                               std::unique_ptr<File>* file) {
  return Wrap(base_.Open(path, mode, file), file);
}
IoStatus FaultFileSystem::Create(const std::string& path, std::unique_ptr<File>* file) {
  return Wrap(base_.Create(path, file), file);
}
IoStatus FaultFileSystem::Remove(const std::string& path) {
  IoStatus status = base_.Remove(path);
  if (!status.ok()) state_->last_error.reset();
  return status;
}
IoStatus FaultFileSystem::Rename(const std::string& from, const std::string& to) {
  IoStatus status = base_.Rename(from, to);
  if (!status.ok()) state_->last_error.reset();
  return status;
}
bool FaultFileSystem::Exists(const std::string& path) { return base_.Exists(path); }
bool FaultFileSystem::IsDirectory(const std::string& path) { return base_.IsDirectory(path); }
std::string FaultFileSystem::FullPath(const std::string& path) { return base_.FullPath(path); }
std::vector<OpenFileInfo> FaultFileSystem::OpenFiles() { return base_.OpenFiles(); }
IoStatus FaultFileSystem::last_error() const {
  return state_->last_error ? *state_->last_error : base_.last_error();
}
void FaultFileSystem::set_critical_handler(CriticalErrorHandler* handler) {
  state_->critical = handler;
}

}  // namespace rollbook::platform
