#include "platform/printer_device.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/cp437.h"

extern char** environ;

namespace rollbook::platform {
namespace {

constexpr char kCarriageReturn = '\r', kLineFeed = '\n', kFormFeed = '\f';
constexpr int kGeneralFailure = 31;  // DOS: a command that ended with a failure

IoStatus Status(int err) { return {DosErrorFromErrno(err), err}; }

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

std::string ListingToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c == kCarriageReturn || c == kLineFeed || c == kFormFeed) {
      out += c;
    } else {
      out += Cp437ToUtf8(static_cast<uint8_t>(c));
    }
  }
  return out;
}

DevicePrinter::DevicePrinter(std::string_view setting, CriticalErrorHandler* handler) {
  set_critical_handler(handler);
  if (auto dest = ParsePrinterSetting(setting, &setting_error_)) destination_ = std::move(*dest);
  // A command that stops reading must show as a failed write (EPIPE), not end the program.
  if (destination_.kind == PrinterDestination::Kind::kCommand) std::signal(SIGPIPE, SIG_IGN);
}

DevicePrinter::~DevicePrinter() { Abandon(); }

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
  fd_ = pipe_fds[1];
  child_ = pid;
  return {};
}

IoStatus DevicePrinter::WriteAll(std::string_view bytes, size_t* done) {
  while (*done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + *done, bytes.size() - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status(errno);
    }
    *done += static_cast<size_t>(n);
  }
  return {};
}

IoStatus DevicePrinter::Finish() {
  IoStatus status;
  if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) status = Status(errno);
  fd_ = -1;
  if (child_ < 0) return status;
  int wstatus = 0;
  pid_t got;
  do {
    got = ::waitpid(child_, &wstatus, 0);
  } while (got < 0 && errno == EINTR);
  child_ = -1;
  if (got < 0) return Status(errno);
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return {kGeneralFailure, 0};
  return status;
}

void DevicePrinter::Abandon() {
  if (fd_ >= 0 || child_ >= 0) Finish();
  in_job_ = false;
  kept_.clear();
}

IoStatus DevicePrinter::Begin() {
  Abandon();
  in_job_ = true;
  return WithPrinterRetry([this] { return Start(); });
}

IoStatus DevicePrinter::Write(std::string_view bytes) {
  if (fd_ < 0) {
    in_job_ = true;
    IoStatus started = WithPrinterRetry([this] { return Start(); });
    if (!started.ok()) return started;
  }
  std::string converted;
  if (destination_.utf8) {
    converted = ListingToUtf8(bytes);
    bytes = converted;
  }
  IoStatus status;
  if (fd_ >= 0) {  // not when the start was ignored
    size_t done = 0;
    status = WithPrinterRetry([&] { return WriteAll(bytes, &done); });
  }
  if (status.ok() && destination_.kind == PrinterDestination::Kind::kCommand) kept_ += bytes;
  return status;
}

IoStatus DevicePrinter::End() {
  if (!in_job_) return {};
  in_job_ = false;
  bool running = fd_ >= 0;
  IoStatus status = Finish();
  if (running && !status.ok() && destination_.kind == PrinterDestination::Kind::kCommand) {
    // The command has ended; trying again means running it again with the whole listing.
    bool first = true;
    status = WithPrinterRetry([&] {
      if (first) {
        first = false;
        return status;
      }
      IoStatus again = Spawn();
      if (!again.ok()) return again;
      size_t done = 0;
      again = WriteAll(kept_, &done);
      IoStatus ended = Finish();
      return again.ok() ? ended : again;
    });
  }
  kept_.clear();
  return status;
}

}  // namespace rollbook::platform
