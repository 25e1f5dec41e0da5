// The terminal console on a pseudo-terminal of the test's own: a child process runs the console
// with the pty as its standard input and output; the test plays the terminal.
#include "platform/tty_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/keys.h"

namespace rollbook::platform {
namespace {

int64_t NowMs() {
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

// What the console sends at the end on a terminal that did not report its cursor style.
const std::string kLeave = LeaveTerminal(-1);

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A child that reads `count` keys and returns 0 when they are `expected`, else the index + 1 of
// the first that is not.
std::function<int()> ExpectKeys(std::vector<int> expected) {
  return [expected] {
    auto console = TtyConsole::Open();
    if (!console) return 100;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (console->ReadKey() != expected[i]) return static_cast<int>(i) + 1;
    }
    return 0;
  };
}

#define START_OR_SKIP(session, ...) \
  if (!(session).Start(__VA_ARGS__)) GTEST_SKIP() << "no pseudo-terminal"

TEST(TtyConsole, ReadsKeysAndRestoresTheTerminal) {
  PtySession pty;
  START_OR_SKIP(pty, ExpectKeys({kUp, 's', kEsc, kCtrlEsc, kCtrlEnter, 0x82}));
  ASSERT_TRUE(pty.WaitFor(kEnterTerminal));
  pty.Send("\x1b[As");
  pty.Send("\x1b");  // a lone Esc, taken as Esc after its wait
  usleep(100 * 1000);
  pty.Send("\x1b[27;5u\x13\xc3\xa9");
  int status = pty.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(EndsWith(pty.output(), kLeave));
  // The pty's own modes are back: line editing, echo, signals, output processing.
  termios after = pty.Modes();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_TRUE(after.c_lflag & ISIG);
  EXPECT_TRUE(after.c_oflag & OPOST);
}

TEST(TtyConsole, KeyWaitingLeavesTheKeyWaiting) {
  PtySession pty;
  START_OR_SKIP(pty, [] {
    auto console = TtyConsole::Open();
    int key = 0;
    while (!console->KeyWaiting(&key)) usleep(1000);
    if (key != 'x' || !console->KeyWaiting(nullptr)) return 1;
    return console->ReadKey() == 'x' && !console->KeyWaiting(nullptr) ? 0 : 2;
  });
  ASSERT_TRUE(pty.WaitFor(kEnterTerminal));
  pty.Send("x");
  int status = pty.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TtyConsole, UnknownSequenceBeepsAndIsNotEchoed) {
  PtySession pty;
  START_OR_SKIP(pty, ExpectKeys({'z'}));
  ASSERT_TRUE(pty.WaitFor(kEnterTerminal));
  pty.Send("\x1b[99~z");
  int status = pty.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string after_start = pty.output().substr(pty.output().find(kEnterTerminal));
  EXPECT_NE(after_start.find('\a'), std::string::npos);
  EXPECT_EQ(after_start.find("99~"), std::string::npos);
}

TEST(TtyConsole, TerminateSignalReachesTheHandlerAtTheNextKeyRead) {
  PtySession pty;
  START_OR_SKIP(pty, [] {
    auto console = TtyConsole::Open();
    TtyConsole* raw = console.get();
    console->SetTerminateHandler([raw](int signal) {
      raw->Restore();
      _exit(signal == SIGTERM ? 40 : 41);
    });
    console->ReadKey();
    return 1;
  });
  ASSERT_TRUE(pty.WaitFor(kEnterTerminal));
  pty.Signal(SIGTERM);
  int status = pty.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 40);
  EXPECT_TRUE(EndsWith(pty.output(), kLeave));
}

TEST(TtyConsole, WithoutAHandlerTerminateEndsByTheSignal) {
  PtySession pty;
  START_OR_SKIP(pty, [] {
    auto console = TtyConsole::Open();
    console->ReadKey();
    return 1;
  });
  ASSERT_TRUE(pty.WaitFor(kEnterTerminal));
  pty.Signal(SIGHUP);
  int status = pty.Finish();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
  EXPECT_TRUE(EndsWith(pty.output(), kLeave));
}

TEST(TtyConsole, CrashRestoresTheTerminalAndReRaises) {
  PtySession pty;
  START_OR_SKIP(pty, [] {
    auto console = TtyConsole::Open();
    std::abort();
    return 1;
  });
  int status = pty.Finish();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_NE(pty.output().find(kLeave), std::string::npos);
  EXPECT_TRUE(pty.Modes().c_lflag & ICANON);
}

TEST(TtyConsole, ExitWithoutDestructorRestoresTheTerminal) {
  PtySession pty;
  START_OR_SKIP(pty, [] {
    auto console = TtyConsole::Open();
    std::exit(9);  // the console's destructor never runs
    return 1;
  });
  int status = pty.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  EXPECT_TRUE(EndsWith(pty.output(), kLeave));
}

TEST(TtyConsole, ReportedCursorStyleIsRestoredAndKeysTypedBeforeTheAnswerKept) {
  PtySession pty;
  START_OR_SKIP(pty, ExpectKeys({'a', kDown, 'b'}));
  ASSERT_TRUE(pty.WaitFor(kQueryTerminal));
  pty.Send("a\x1b[B");  // typed before the terminal answered
  pty.Send("\x1bP1$r2 q\x1b\\\x1b[?64;1c");
  pty.Send("b");
  int status = pty.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(EndsWith(pty.output(), LeaveTerminal(2)));
}

TEST(TtyConsole, SmallTerminalShowsANoticeAndDropsKeys) {
  PtySession pty;
  START_OR_SKIP(
      pty,
      [] {
        auto console = TtyConsole::Open();
        Frame frame;
        frame.at(1, 1).ch = 'M';
        console->Present(frame);
        // The test types a key now; it is dropped.
        for (int i = 0; i < 200; ++i) {
          if (console->KeyWaiting(nullptr)) return 1;
          usleep(1000);
        }
        console->Beep(150, 16);  // tells the test to make the terminal larger
        return console->ReadKey() == 'j' ? 0 : 2;
      },
      20, 60);
  ASSERT_TRUE(pty.WaitFor("ROLLBOOK needs 80 x 25, not 60 x 20; Ctrl-C quits"));
  pty.Send("\x1b[3~");  // Del, unseen: dropped with a beep
  ASSERT_TRUE(pty.WaitFor("\a"));
  ASSERT_TRUE(pty.WaitFor("\a"));
  pty.Resize(25, 80);
  ASSERT_TRUE(pty.WaitFor("M"));  // the frame, once the terminal is large enough
  pty.Send("j");
  int status = pty.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TtyConsole, QuitKeysOnTheNoticeReachTheQuitHandler) {
  for (std::string_view quit : {"\x03", "\x18", "\x1b[21~"}) {  // Ctrl-C, Ctrl-X, F10
    PtySession pty;
    START_OR_SKIP(
        pty,
        [] {
          auto console = TtyConsole::Open();
          console->SetQuitHandler([] { _exit(30); });
          console->ReadKey();
          return 1;
        },
        24, 80);
    ASSERT_TRUE(pty.WaitFor("ROLLBOOK needs 80 x 25"));
    pty.Send(quit);
    int status = pty.Finish();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 30);
  }
}

TEST(TtyConsole, BeepsAreRateLimited) {
  PtySession pty;
  START_OR_SKIP(pty, [] {
    auto console = TtyConsole::Open();
    for (int i = 0; i < 50; ++i) console->Beep(150, 16);
    return 0;
  });
  int status = pty.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  size_t bells = 0;
  for (char c : pty.output()) bells += c == '\a';
  EXPECT_EQ(bells, 1u);
}

}  // namespace
}  // namespace rollbook::platform
