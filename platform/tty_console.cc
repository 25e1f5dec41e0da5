#include "platform/tty_console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/keys.h"

namespace rollbook::platform {
namespace {

// Keys read ahead and not yet taken; more are refused with a beep, as a full PC keyboard buffer
// does.
constexpr size_t kMaxKeysAhead = 1024;

constexpr int kTerminateSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything a signal handler touches. Signal handlers receive no context, so this one object is
// the process-wide home of the open console and of what the handlers noted for it.
struct SignalState {
  std::atomic<TtyConsole*> active{nullptr};
  volatile sig_atomic_t terminate = 0;  // signal number of a request to end
  volatile sig_atomic_t stop = 0;       // SIGTSTP from outside
  volatile sig_atomic_t resumed = 0;    // SIGCONT
  volatile sig_atomic_t resized = 0;    // SIGWINCH
  int wake[2] = {-1, -1};               // self-pipe: a handler's byte ends the console's poll()
  bool stop_ignored = false;            // SIGTSTP was ignored at start: no suspending
  bool atexit_added = false;
  struct sigaction previous[NSIG] = {};
  alignas(16) char alt_stack[64 * 1024];
};
SignalState signal_state;

void Wake() {
  int saved_errno = errno;
  if (signal_state.wake[1] >= 0) {
    char byte = 0;
    ssize_t ignored = write(signal_state.wake[1], &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

void OnTerminate(int signal) {
  if (signal_state.terminate == 0) signal_state.terminate = signal;
  Wake();
}

void OnStop(int) {
  signal_state.stop = 1;
  Wake();
}

void OnContinue(int) {
  signal_state.resumed = 1;
  Wake();
}

void OnResize(int) {
  signal_state.resized = 1;
  Wake();
}

void OnCrash(int signal, siginfo_t* info, void*) {
  if (TtyConsole* console = signal_state.active.load()) console->RestoreNow();
  sigaction(signal, &signal_state.previous[signal], nullptr);
  // A fault repeats when the handler returns and meets the previous action there; a signal that
  // was sent (abort(), kill) has to be sent again.
  if (signal == SIGABRT || info == nullptr || info->si_code <= 0) raise(signal);
}

void RestoreAtExit() {
  if (TtyConsole* console = signal_state.active.load()) console->Restore();
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, &signal_state.previous[signal]);
}

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The same to a tick of the kernel's timer (a few milliseconds), read several times faster: for
// pacing the looks at the keyboard that a listing asks for after every line.
int64_t CoarseNowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Writes all of `bytes`; gives up on an error other than an interruption (a terminal gone).
void WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out = {fd, POLLOUT, 0};
        poll(&out, 1, 100);
        continue;
      }
      return;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

void DrainWakePipe() {
  char buf[64];
  while (read(signal_state.wake[0], buf, sizeof buf) > 0) {
  }
}

std::string TooSmallNotice(int rows, int cols) {
  // Short, so that it fits a narrow terminal.
  return "ROLLBOOK needs 80 x 25, not " + std::to_string(cols) + " x " + std::to_string(rows) +
         "; Ctrl-C quits";
}

}  // namespace

bool StdioIsTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

void ReportNoTerminal() {
  std::string line(kNoTerminalMessage);
  line += '\n';
  WriteAll(STDERR_FILENO, line.data(), line.size());
}

std::unique_ptr<TtyConsole> TtyConsole::Open(TerminalSetup setup) {
  if (!StdioIsTerminal() || signal_state.active.load() != nullptr) return nullptr;
  std::unique_ptr<TtyConsole> console(new TtyConsole(setup));
  if (tcgetattr(console->in_fd_, &console->saved_) != 0) return nullptr;
  if (signal_state.wake[0] < 0 && pipe2(signal_state.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    return nullptr;
  }

  signal_state.terminate = 0;
  signal_state.stop = 0;
  signal_state.resumed = 0;
  signal_state.resized = 0;
  signal_state.active.store(console.get());
  if (!signal_state.atexit_added) {
    std::atexit(RestoreAtExit);
    signal_state.atexit_added = true;
  }

  stack_t stack = {};
  stack.ss_sp = signal_state.alt_stack;
  stack.ss_size = sizeof signal_state.alt_stack;
  sigaltstack(&stack, nullptr);
  for (int signal : kCrashSignals) {
    struct sigaction action = {};
    action.sa_sigaction = OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(signal, &action, &signal_state.previous[signal]);
  }
  for (int signal : kTerminateSignals) {
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    // A signal ignored by whoever started the program (nohup) stays ignored.
    if (current.sa_handler != SIG_IGN) Install(signal, OnTerminate);
  }
  struct sigaction tstp = {};
  sigaction(SIGTSTP, nullptr, &tstp);
  signal_state.stop_ignored = tstp.sa_handler == SIG_IGN;
  if (!signal_state.stop_ignored) Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGWINCH, OnResize);

  console->EnterRaw();
  // The answers are taken out of the keys as they come; Restore waits for them should they not
  // have come by the end, so that none lands on the shell's command line.
  console->Write(kQueryTerminal);
  console->asked_ms_ = NowMs();
  console->UpdateSize();
  console->Repaint();
  return console;
}

TtyConsole::~TtyConsole() {
  Restore();
  for (int signal : kCrashSignals) sigaction(signal, &signal_state.previous[signal], nullptr);
  for (int signal : kTerminateSignals) {
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler == OnTerminate) {
      sigaction(signal, &signal_state.previous[signal], nullptr);
    }
  }
  if (!signal_state.stop_ignored) sigaction(SIGTSTP, &signal_state.previous[SIGTSTP], nullptr);
  sigaction(SIGCONT, &signal_state.previous[SIGCONT], nullptr);
  sigaction(SIGWINCH, &signal_state.previous[SIGWINCH], nullptr);
  signal_state.active.store(nullptr);
}

void TtyConsole::EnterRaw() {
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // ISIG off: Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes and the program decides what they do.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  while (tcsetattr(in_fd_, TCSANOW, &raw) != 0 && errno == EINTR) {
  }
  raw_.store(true);
  WriteAll(out_fd_, kEnterTerminal.data(), kEnterTerminal.size());
  renderer_.Invalidate();
}

void TtyConsole::Restore() {
  AwaitAnswers();
  RestoreNow();
}

void TtyConsole::AwaitAnswers() {
  if (!raw_.load() || answers_ > 0 || awaiting_) return;
  awaiting_ = true;
  for (int64_t left = asked_ms_ + kAnswerWaitMs - NowMs(); answers_ == 0 && left > 0;
       left = asked_ms_ + kAnswerWaitMs - NowMs()) {
    pollfd in = {in_fd_, POLLIN, 0};
    int ready = poll(&in, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(in.revents & POLLIN)) break;  // the time is up, or the terminal is gone
    unsigned char buf[256];
    ssize_t n = read(in_fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buf[i]);
    last_byte_ms_ = NowMs();
    TakeAnswers();
  }
  awaiting_ = false;
}

void TtyConsole::RestoreNow() {
  if (!raw_.exchange(false)) return;
  char leave[kLeaveTerminalMax];
  WriteAll(out_fd_, leave, LeaveTerminal(cursor_style_.load(), leave));
  tcsetattr(in_fd_, TCSANOW, &saved_);
}

void TtyConsole::Write(std::string_view bytes) {
  if (raw_.load() && !bytes.empty()) WriteAll(out_fd_, bytes.data(), bytes.size());
}

void TtyConsole::UpdateSize() {
  winsize size = {};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    cols_ = size.ws_col;
  } else {
    rows_ = kScreenRows;  // size unknown: assume the screen fits
    cols_ = kScreenCols;
  }
  too_small_ = rows_ < kScreenRows || cols_ < kScreenCols;
}

void TtyConsole::Repaint() {
  renderer_.Invalidate();
  if (too_small_) {
    Write(renderer_.Notice(TooSmallNotice(rows_, cols_), cols_));
  } else {
    Write(renderer_.Render(frame_));
  }
}

void TtyConsole::Present(const Frame& frame) {
  // A listing presents the same frame before every look at the keyboard.
  if (shown_ && !signal_state.resized && frame.Same(frame_)) return;
  shown_ = true;
  frame_ = frame;
  if (signal_state.resized) {
    signal_state.resized = 0;
    UpdateSize();
    Repaint();
    return;
  }
  if (!too_small_) Write(renderer_.Render(frame_));
}

void TtyConsole::Service() {
  if (signal_state.terminate != 0 && !terminating_) Terminate(signal_state.terminate);
  if (signal_state.stop) {
    signal_state.stop = 0;
    Suspend();
  }
  if (signal_state.resumed) {
    // Stopped and continued from outside: whatever ran meanwhile may have changed the modes.
    signal_state.resumed = 0;
    if (raw_.load()) EnterRaw();
    signal_state.resized = 1;
  }
  ServiceResize();
}

void TtyConsole::ServiceResize() {
  if (signal_state.resized) {
    signal_state.resized = 0;
    UpdateSize();
    Repaint();
  }
}

void TtyConsole::Terminate(int signal) {
  // A handler that itself reads keys on a lost terminal comes back here: end without it then.
  if (!terminating_ && on_terminate_) {
    terminating_ = true;
    on_terminate_(signal);
  }
  terminating_ = true;
  Restore();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void TtyConsole::Suspend() {
  if (signal_state.stop_ignored) {
    Beep(0, 0);
    return;
  }
  Restore();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
  // The whole process group stops, so that a script that started the program stops with it.
  kill(0, SIGTSTP);
  // Continued: the shell has set the terminal as it wants it; that is what the program restores
  // at the end.
  Install(SIGTSTP, OnStop);
  tcgetattr(in_fd_, &saved_);
  signal_state.resumed = 0;
  EnterRaw();
  UpdateSize();
  Repaint();
}

void TtyConsole::TakeAnswers() {
  int style;
  if (decoder_.TakeCursorStyle(&style)) cursor_style_.store(style);
  answers_ += decoder_.TakeDeviceAttributes();
}

void TtyConsole::TakeDecoded() {
  TakeAnswers();
  int key;
  while (decoder_.Next(&key)) {
    if (key == kUnknownKey) {
      Beep(0, 0);
    } else if (key == kCtrlZ) {
      Suspend();
    } else if (key == kCtrlL) {
      UpdateSize();
      Repaint();
    } else if (too_small_) {
      KeyWhileHidden(key);
    } else if (keys_.size() >= kMaxKeysAhead) {
      Beep(0, 0);
    } else {
      keys_.push_back(key);
    }
  }
}

void TtyConsole::Poll(int timeout_ms) {
  int timeout = timeout_ms;
  int wait = decoder_.WaitMs();
  if (wait >= 0) {
    int64_t left = last_byte_ms_ + wait - NowMs();
    if (left <= 0) {
      decoder_.TimeoutPassed();
      TakeDecoded();
      return;
    }
    if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
  }

  pollfd fds[2] = {{in_fd_, POLLIN, 0}, {signal_state.wake[0], POLLIN, 0}};
  int ready = poll(fds, 2, timeout);
  if (ready < 0) return;  // interrupted: the caller looks at the signals and polls again
  if (fds[1].revents & POLLIN) DrainWakePipe();
  // A resize that came with the bytes: they are taken with the size the user saw as they typed.
  ServiceResize();
  if (fds[0].revents & POLLIN) {
    unsigned char buf[256];
    ssize_t n = read(in_fd_, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(buf[i]);
      last_byte_ms_ = NowMs();
      TakeDecoded();
      return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    Terminate(SIGHUP);  // end of input or a read error: the terminal is gone
  }
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) Terminate(SIGHUP);
  if (ready == 0 && wait >= 0 && NowMs() - last_byte_ms_ >= wait) {
    decoder_.TimeoutPassed();
    TakeDecoded();
  }
}

int TtyConsole::ReadKey() {
  for (;;) {
    Service();
    if (!too_small_ && !keys_.empty()) {
      int key = keys_.front();
      keys_.pop_front();
      return key;
    }
    Poll(-1);
  }
}

bool TtyConsole::KeyWaiting(int* key) {
  Service();
  // A listing asks after every line it prints: the terminal is read at most every kKeyLookMs
  // (give or take a timer tick) while nothing is waiting.
  const int64_t now = CoarseNowMs();
  if (!keys_.empty() || decoder_.WaitMs() >= 0 || now - last_look_ms_ >= kKeyLookMs) {
    last_look_ms_ = now;
    Poll(0);
    Service();
  }
  if (too_small_ || keys_.empty()) return false;
  if (key != nullptr) *key = keys_.front();
  return true;
}

void TtyConsole::Beep(int, int) {
  if (raw_.load() && bell_.Allow(NowMs())) WriteAll(out_fd_, "\a", 1);
}

}  // namespace rollbook::platform
