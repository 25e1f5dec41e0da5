// The console on the user's terminal: standard input and output, in raw mode, drawn with
// TerminalRenderer and read with KeyDecoder.
//
// Life cycle:
//   Open()        saves the terminal's modes, enters raw mode and the program's terminal modes
//                 (alternate screen, no autowrap, extended key reporting), asks the terminal for
//                 its cursor style and device attributes, and blanks the screen. It does not wait
//                 for the answers: they are taken out of the keys whenever they come.
//   Restore()     waits for answers still outstanding (until kAnswerWaitMs after the questions
//                 went out), so that none lands on the shell's command line after the program,
//                 then puts the terminal back as it was (LeaveTerminal with the reported cursor
//                 style); idempotent. Call it from the Process exit hooks; the destructor,
//                 std::exit and Ctrl-Z call it too. The crash signals (SIGSEGV, SIGBUS, SIGFPE,
//                 SIGILL, SIGABRT, on an alternate stack, then re-raised) restore without the wait.
//   SIGTERM, SIGHUP, SIGINT, and a lost terminal: the signal handler only takes note; the next
//                 ReadKey or KeyWaiting calls the terminate handler, which ends the program cleanly
//                 (so a file operation under way is finished first).
//   Ctrl-Z        restores the terminal and stops the program's process group; on resume the
//                 console re-enters raw mode and repaints. SIGTSTP from outside does the same.
//   Ctrl-L        repaints.
//   SIGWINCH      repaints. While the terminal is smaller than 80 x 25 it shows a one-line notice
//                 instead of the frame; keys typed meanwhile go to Console::KeyWhileHidden (Ctrl-C,
//                 F10 and Ctrl-X quit, others are dropped with a beep). Keys typed before stay.
// One TtyConsole at a time: the signal handlers reach it through one process-wide slot.
#ifndef ROLLBOOK_PLATFORM_TTY_CONSOLE_H_
#define ROLLBOOK_PLATFORM_TTY_CONSOLE_H_

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/bell_limiter.h"
#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/terminal_renderer.h"
#include "platform/terminal_setup.h"

namespace rollbook::platform {

// True when standard input and standard output are both terminals.
bool StdioIsTerminal();

inline constexpr std::string_view kNoTerminalMessage = "ROLLBOOK needs a terminal";
inline constexpr int kNoTerminalExitCode = 255;

// Writes kNoTerminalMessage and a line end on standard error. The caller then ends with
// kNoTerminalExitCode.
void ReportNoTerminal();

class TtyConsole final : public Console {
 public:
  // How long after its questions the console waits, at the latest, for the terminal's answers
  // before it gives the terminal back: a link slower than this leaves them on the shell.
  static constexpr int kAnswerWaitMs = 1000;

  // Takes over the terminal. Null when standard input or output is not a terminal, its modes
  // cannot be read, or another TtyConsole is open.
  static std::unique_ptr<TtyConsole> Open(TerminalSetup setup = {});
  ~TtyConsole() override;

  TtyConsole(const TtyConsole&) = delete;
  TtyConsole& operator=(const TtyConsole&) = delete;

  void Present(const Frame& frame) override;
  int ReadKey() override;
  bool KeyWaiting(int* key) override;
  void Beep(int hz, int hundredths) override;

  // Waits for the answers still outstanding (see the life cycle), then RestoreNow().
  void Restore();

  // Leaves the program's terminal modes and raw mode. Does nothing when already restored. Uses
  // only write() and tcsetattr(), so that a signal handler may call it.
  void RestoreNow();

  // Called with the signal number (SIGHUP for a lost terminal) from ReadKey or KeyWaiting after a
  // request to terminate. It should end the program; if it returns, the console restores the
  // terminal and ends the process with the signal's default action.
  void SetTerminateHandler(std::function<void(int signal)> handler) {
    on_terminate_ = std::move(handler);
  }

 private:
  explicit TtyConsole(TerminalSetup setup) : renderer_(setup.colours, setup.glyphs) {}

  void EnterRaw();
  // Acts on what the signal handlers noted: terminate, stop, continue, resize.
  void Service();
  [[noreturn]] void Terminate(int signal);
  void Suspend();
  void UpdateSize();
  void Repaint();
  // Acts on a resize the signal handler noted.
  void ServiceResize();
  // Reads what the terminal has sent, waiting up to `timeout_ms` for it (-1: until something
  // comes); decodes it into keys_.
  void Poll(int timeout_ms);
  void TakeDecoded();
  // Takes the answers to the console's questions out of what the decoder has read.
  void TakeAnswers();
  // Reads the terminal until the device attributes have come or kAnswerWaitMs has passed since
  // the questions; keys read meanwhile stay in the decoder.
  void AwaitAnswers();
  void Write(std::string_view bytes);

  int in_fd_ = 0;
  int out_fd_ = 1;
  termios saved_{};                    // the terminal's modes before the program took it over
  std::atomic<bool> raw_{false};       // the program's modes are in force
  std::atomic<int> cursor_style_{-1};  // as the terminal reported it; -1 not reported
  int answers_ = 0;                    // device attribute answers received
  int64_t asked_ms_ = 0;               // when the questions went out
  bool awaiting_ = false;              // AwaitAnswers is reading
  TerminalRenderer renderer_;
  KeyDecoder decoder_;
  int64_t last_byte_ms_ = 0;  // when the decoder last got a byte, for its waits
  std::deque<int> keys_;      // decoded keys not yet read
  Frame frame_;               // the frame to show
  bool shown_ = false;        // frame_ is on display (unless a repaint is due)
  int64_t last_look_ms_ = 0;  // when KeyWaiting last read the terminal (the coarse clock)
  static constexpr int kKeyLookMs = 4;
  bool too_small_ = false;
  int rows_ = kScreenRows;
  int cols_ = kScreenCols;
  bool terminating_ = false;
  BellLimiter bell_;
  std::function<void(int)> on_terminate_;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_TTY_CONSOLE_H_
