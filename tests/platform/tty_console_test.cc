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
#include "tests/platform/pty_session.h"

namespace rollbook::platform {
namespace {

// What the console sends at the end on a terminal that did not report its cursor style.
const std::string kLeave = LeaveTerminal(-1);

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

TEST(TtyConsole, AnAnswerStillOutstandingAtTheEndIsWaitedFor) {
  // A slow link (150 ms each way) and a program that ends at once: before, the console waited
  // 200 ms at the start and then gave the terminal back, and the answer landed on the shell.
  PtySession pty;
  START_OR_SKIP(pty, [] {
    auto console = TtyConsole::Open();
    if (!console) return 100;
    console->Restore();
    // The shell's view: whatever the terminal sends now reaches the shell's command line.
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    pollfd in = {STDIN_FILENO, POLLIN, 0};
    return poll(&in, 1, 500) > 0 ? 3 : 0;
  });
  ASSERT_TRUE(pty.WaitFor(kQueryTerminal));
  usleep(300 * 1000);
  pty.Send("\x1bP1$r2 q\x1b\\\x1b[?64;1;2c");
  int status = pty.Finish();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);                      // 3: the answer was left for the shell
  EXPECT_TRUE(EndsWith(pty.output(), LeaveTerminal(2)));  // the reported style, so it was read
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
