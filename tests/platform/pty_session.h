// A pseudo-terminal of the test's own: a child process runs with the pty as its standard input
// and output; the test plays the terminal.
#ifndef ROLLBOOK_TESTS_PLATFORM_PTY_SESSION_H_
#define ROLLBOOK_TESTS_PLATFORM_PTY_SESSION_H_

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rollbook::platform {

inline int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class PtySession {
 public:
  // Starts `child` on a new pty of `rows` x `cols`; the child ends with the code it returns.
  bool Start(const std::function<int()>& child, int rows = 25, int cols = 80) {
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) return false;
    if (pid_ == 0) _exit(child());
    return true;
  }

  ~PtySession() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads the child's output until it contains `text` (after what was already waited for).
  bool WaitFor(std::string_view text) {
    int64_t deadline = NowMs() + 5000;
    for (;;) {
      size_t at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (NowMs() > deadline || !ReadSome(100)) return false;
    }
  }

  void Send(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Signal(int signal) { kill(pid_, signal); }
  void Resize(int rows, int cols) {
    winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
  }
  // The terminal modes the child left (the pty's modes, read through the master).
  termios Modes() {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes;
  }

  // Reads until the child has ended; returns its wait status.
  int Finish() {
    int64_t deadline = NowMs() + 5000;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (NowMs() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      ReadSome(20);
    }
    while (ReadSome(0)) {
    }
    finished_ = true;
    return status;
  }

  const std::string& output() const { return output_; }

 private:
  bool ReadSome(int timeout_ms) {
    pollfd fd = {master_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return timeout_ms > 0;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool finished_ = false;
  std::string output_;
  size_t seen_ = 0;
};

inline bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

#define START_OR_SKIP(session, ...) \
  if (!(session).Start(__VA_ARGS__)) GTEST_SKIP() << "no pseudo-terminal"

}  // namespace rollbook::platform

#endif  // ROLLBOOK_TESTS_PLATFORM_PTY_SESSION_H_
