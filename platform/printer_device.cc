#include "platform/printer_device.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/cp437.h"

extern char** environ;

namespace rollbook::platform {
namespace {

constexpr char kCarriageReturn = '\r', kLineFeed = '\n', kFormFeed = '\f';
constexpr int kGeneralFailure = 31;  // DOS: a command that ended with a failure

IoStatus Status(int err) { return {DosErrorFromErrno(err), err}; }

constexpr int kWaitSliceMs = 50;   // the wait hook is called at least this often
constexpr int kTermGraceMs = 500;  // after SIGTERM, before SIGKILL

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reaps `child` if it has ended; true then, with its status in *wstatus.
bool Reaped(pid_t child, int* wstatus) {
  pid_t got;
  do {
    got = ::waitpid(child, wstatus, WNOHANG);
  } while (got < 0 && errno == EINTR);
  return got == child || (got < 0 && errno == ECHILD);
}

// Waits up to `ms` for `child` to end; true when it was reaped.
bool ReapWithin(pid_t child, int ms, int* wstatus) {
  const int64_t deadline = NowMs() + ms;
  for (;;) {
    if (Reaped(child, wstatus)) return true;
    if (NowMs() >= deadline) return false;
    ::poll(nullptr, 0, 10);
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> SplitOnBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::optional<PrinterDestination> ParsePrinterSetting(std::string_view setting,
                                                      std::string* error) {
  PrinterDestination dest;
  if (setting.empty()) {
    dest.path = kDefaultPrinterFile;
    return dest;
  }
  if (setting.front() == '|') {
    dest.kind = PrinterDestination::Kind::kCommand;
    dest.argv = SplitOnBlanks(setting.substr(1));
    if (dest.argv.empty()) {
      if (error) *error = "no command after '|'";
      return std::nullopt;
    }
    return dest;
  }
  constexpr std::string_view kCups = "cups";
  if (setting == kCups || setting.starts_with("cups:")) {
    dest.kind = PrinterDestination::Kind::kCommand;
    dest.utf8 = true;
    dest.argv = {"lp"};
    std::string_view name = setting.substr(kCups.size());
    if (!name.empty()) name.remove_prefix(1);  // the colon
    if (!name.empty()) {
      if (name.front() == '-') {
        if (error) *error = "a printer name may not start with '-'";
        return std::nullopt;
      }
      dest.argv.insert(dest.argv.end(), {"-d", std::string(name)});
    }
    dest.argv.insert(dest.argv.end(), {"-t", "ROLLBOOK"});
    return dest;
  }
  dest.path = std::string(setting);
  return dest;
}

void AppendListingUtf8(std::string_view bytes, std::string* out) {
  for (char c : bytes) {
    if (c == kCarriageReturn || c == kLineFeed || c == kFormFeed) {
      out->push_back(c);
    } else {
      AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), out);
    }
  }
}

DevicePrinter::DevicePrinter(std::string_view setting, CriticalErrorHandler* handler,
                             PrinterTiming timing)
    : timing_(timing) {
  set_critical_handler(handler);
  if (auto dest = ParsePrinterSetting(setting, &setting_error_)) destination_ = std::move(*dest);
  // A command that stops reading must show as a failed write (EPIPE), not end the program.
  if (destination_.kind == PrinterDestination::Kind::kCommand) std::signal(SIGPIPE, SIG_IGN);
}

DevicePrinter::~DevicePrinter() { Shutdown(); }

IoStatus DevicePrinter::Start() {
  if (!setting_error_.empty()) return Status(EINVAL);
  if (destination_.kind == PrinterDestination::Kind::kCommand) return Spawn();
  int fd =
      ::open(destination_.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return Status(errno);
  fd_ = fd;
  return {};
}

IoStatus DevicePrinter::Spawn() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Status(errno);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  // The command starts with SIGPIPE at its default and no signals blocked, whatever this program
  // has set for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  for (std::string& arg : destination_.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[0]);
  if (rc != 0) {
    ::close(pipe_fds[1]);
    return Status(rc);
  }
  // Our end never blocks: a full pipe is waited for in WriteAll, with the wait hook.
  ::fcntl(pipe_fds[1], F_SETFL, ::fcntl(pipe_fds[1], F_GETFL) | O_NONBLOCK);
  fd_ = pipe_fds[1];
  child_ = pid;
  return {};
}

IoStatus DevicePrinter::WriteAll(std::string_view bytes, size_t* done) {
  int64_t progress_ms = NowMs();
  while (*done < bytes.size() && !cancelled_) {
    ssize_t n = ::write(fd_, bytes.data() + *done, bytes.size() - *done);
    if (n >= 0) {
      *done += static_cast<size_t>(n);
      progress_ms = NowMs();
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Status(errno);
    if (NowMs() - progress_ms >= timing_.stall_ms) return Status(ETIMEDOUT);
    pollfd out = {fd_, POLLOUT, 0};
    ::poll(&out, 1, kWaitSliceMs);  // a broken pipe shows as the next write's EPIPE
    if (WaitHookCancels()) cancelled_ = true;
  }
  return {};
}

IoStatus DevicePrinter::AwaitChild(int* wstatus) {
  const int64_t deadline = NowMs() + timing_.stall_ms;
  for (;;) {
    if (ReapWithin(child_, kWaitSliceMs, wstatus)) return {};
    if (WaitHookCancels()) {
      cancelled_ = true;
      return {};
    }
    if (NowMs() >= deadline) return Status(ETIMEDOUT);
  }
}

IoStatus DevicePrinter::Finish() {
  IoStatus status;
  if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) status = Status(errno);
  fd_ = -1;
  if (child_ < 0) return status;
  int wstatus = 0;
  IoStatus waited = WithPrinterRetry([&] { return AwaitChild(&wstatus); });
  if (!waited.ok() || cancelled_) {  // given up on: it is not waited for any longer
    Stop(0);
    return waited;
  }
  child_ = -1;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return {kGeneralFailure, 0};
  return status;
}

void DevicePrinter::Stop(int wait_ms) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (child_ < 0) return;
  int wstatus = 0;
  if (!ReapWithin(child_, wait_ms, &wstatus)) {
    ::kill(child_, SIGTERM);
    if (!ReapWithin(child_, kTermGraceMs, &wstatus)) {
      ::kill(child_, SIGKILL);
      ReapWithin(child_, kTermGraceMs, &wstatus);
    }
  }
  child_ = -1;
}

void DevicePrinter::Shutdown() {
  Stop(timing_.exit_wait_ms);
  in_job_ = false;
  cancelled_ = false;
  held_.clear();
  kept_.Clear();
}

IoStatus DevicePrinter::Begin() {
  Shutdown();
  in_job_ = true;
  return WithPrinterRetry([this] { return Start(); });
}

IoStatus DevicePrinter::Write(std::string_view bytes) {
  if (cancelled_) return {};
  if (fd_ < 0) {
    in_job_ = true;
    IoStatus started = WithPrinterRetry([this] { return Start(); });
    if (!started.ok()) return started;
    if (fd_ < 0) return {};  // the start was ignored: the bytes go nowhere
  }
  if (destination_.utf8) {
    AppendListingUtf8(bytes, &held_);
  } else {
    held_.append(bytes);
  }
  return held_.size() >= kPrinterBufferBytes ? Flush() : IoStatus{};
}

IoStatus DevicePrinter::Flush() {
  if (fd_ < 0 || held_.empty()) return {};
  size_t done = 0;
  IoStatus status = WithPrinterRetry([&] { return WriteAll(held_, &done); });
  // Passed on, failed and given up (Fail, Ignore) or cancelled: the bytes are not held any more.
  if (status.ok() && !cancelled_ && destination_.kind == PrinterDestination::Kind::kCommand) {
    // Passed on: the copy for a second run gets them, or the printer is asked about it.
    bool kept = false;
    status = WithPrinterRetry([&] {
      IoStatus appended = kept_.Append(held_);
      kept = appended.ok();
      return appended;
    });
    if (!kept) kept_.DropPending();
  }
  held_.clear();
  return status;
}

IoStatus DevicePrinter::End() {
  if (!in_job_) return {};
  IoStatus flushed = Flush();
  in_job_ = false;
  bool running = fd_ >= 0;
  IoStatus status = cancelled_ ? IoStatus{} : Finish();
  if (cancelled_) Stop(0);
  cancelled_ = false;
  const bool command_failed = status.dos == kGeneralFailure && status.sys_errno == 0;
  if (running && command_failed && destination_.kind == PrinterDestination::Kind::kCommand) {
    // The command has ended with a failure; trying again means running it again with the whole
    // listing.
    bool first = true;
    status = WithPrinterRetry([&] {
      if (first) {
        first = false;
        return status;
      }
      IoStatus again = Spawn();
      if (!again.ok()) return again;
      again = kept_.Replay([this](std::string_view piece) {
        size_t done = 0;
        return WriteAll(piece, &done);
      });
      IoStatus ended = Finish();
      return again.ok() ? ended : again;
    });
    cancelled_ = false;
  }
  kept_.Clear();
  return flushed.ok() ? status : flushed;
}

}  // namespace rollbook::platform
