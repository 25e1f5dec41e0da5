#include "platform/printer_device.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/testing/printer_memory.h"
#include "platform/tty_console.h"
#include "tests/platform/pty_session.h"

namespace rollbook::platform {
namespace {

namespace fs = std::filesystem;

// Answers the critical-error prompt from a script, after running an optional repair.
class ScriptedHandler final : public CriticalErrorHandler {
 public:
  explicit ScriptedHandler(std::vector<CriticalAction> answers) : answers_(std::move(answers)) {}
  CriticalAction Handle(const CriticalError& error) override {
    asked.push_back(error);
    if (repair) repair();
    CriticalAction action = answers_.empty() ? CriticalAction::kFail : answers_.front();
    if (!answers_.empty()) answers_.erase(answers_.begin());
    return action;
  }
  std::vector<CriticalError> asked;
  std::function<void()> repair;

 private:
  std::vector<CriticalAction> answers_;
};

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/rollbook-printer-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct SettingCase {
  const char* setting;
  bool taken;
  PrinterDestination::Kind kind;
  const char* path;
  std::vector<std::string> argv;
  bool utf8;
};

TEST(PrinterSetting, Destinations) {
  using K = PrinterDestination::Kind;
  const SettingCase cases[] = {
      {"", true, K::kFile, "ROLLBOOK.PRN", {}, false},
      {"/var/spool/listing.txt", true, K::kFile, "/var/spool/listing.txt", {}, false},
      {"|tee  -a /tmp/out ", true, K::kCommand, "", {"tee", "-a", "/tmp/out"}, false},
      {"|", false, K::kFile, "", {}, false},
      {"|   ", false, K::kFile, "", {}, false},
      {"cups", true, K::kCommand, "", {"lp", "-t", "ROLLBOOK"}, true},
      {"cups:", true, K::kCommand, "", {"lp", "-t", "ROLLBOOK"}, true},
      {"cups:office", true, K::kCommand, "", {"lp", "-d", "office", "-t", "ROLLBOOK"}, true},
      // The name stays one argument, blanks and all; an option in its place is refused.
      {"cups:a b;x", true, K::kCommand, "", {"lp", "-d", "a b;x", "-t", "ROLLBOOK"}, true},
      {"cups:-oraw", false, K::kFile, "", {}, false},
      {"cupsfile", true, K::kFile, "cupsfile", {}, false},
  };
  for (const auto& c : cases) {
    std::string error;
    auto dest = ParsePrinterSetting(c.setting, &error);
    ASSERT_EQ(dest.has_value(), c.taken) << c.setting;
    if (!dest) {
      EXPECT_FALSE(error.empty()) << c.setting;
      continue;
    }
    EXPECT_EQ(dest->kind, c.kind) << c.setting;
    EXPECT_EQ(dest->path, c.path) << c.setting;
    EXPECT_EQ(dest->argv, c.argv) << c.setting;
    EXPECT_EQ(dest->utf8, c.utf8) << c.setting;
  }
}

TEST(PrinterSetting, ListingToUtf8KeepsLineControls) {
  EXPECT_EQ(ListingToUtf8("\r\n\f"), "\r\n\f");
  EXPECT_EQ(ListingToUtf8("PAGE  1"), "PAGE  1");
  EXPECT_EQ(ListingToUtf8("\xC4\xC4"), "\u2500\u2500");  // the rule under a title
  EXPECT_EQ(ListingToUtf8("M\x81ller"), "M\u00FCller");
  EXPECT_EQ(ListingToUtf8(std::string_view("\x01\t", 2)),
            "\u263A\u25CB");  // other controls as glyphs
}

TEST(DevicePrinter, FileIsAppendedRawJobAfterJob) {
  TempDir dir;
  const std::string path = dir / "listing.prn";
  DevicePrinter printer(path);
  EXPECT_TRUE(printer.setting_error().empty());
  ASSERT_TRUE(printer.Begin().ok());
  ASSERT_TRUE(printer.Write("\r  Title\xC4\n").ok());
  ASSERT_TRUE(printer.End().ok());
  ASSERT_TRUE(printer.Begin().ok());
  ASSERT_TRUE(printer.Write("\f\r").ok());
  ASSERT_TRUE(printer.End().ok());
  EXPECT_EQ(ReadFile(path), "\r  Title\xC4\n\f\r");
}

TEST(DevicePrinter, UnopenableFileAsksAndRetrySucceedsOnceRepaired) {
  TempDir dir;
  const std::string path = dir / "missing/listing.prn";

  {  // No handler: the error comes back.
    DevicePrinter printer(path);
    IoStatus st = printer.Begin();
    EXPECT_EQ(st.dos, 2);
    EXPECT_EQ(printer.Write("x").dos, 2);
    printer.End();
  }

  ScriptedHandler handler({CriticalAction::kRetry});
  handler.repair = [&] { fs::create_directory(dir / "missing"); };
  DevicePrinter printer(path, &handler);
  ASSERT_TRUE(printer.Begin().ok());
  ASSERT_EQ(handler.asked.size(), 1u);
  EXPECT_TRUE(handler.asked[0].character_device);
  EXPECT_EQ(handler.asked[0].device, "PRN");
  EXPECT_EQ(handler.asked[0].type, CriticalType::kNotReady);
  EXPECT_EQ(handler.asked[0].sys_errno, ENOENT);
  ASSERT_TRUE(printer.Write("ok\r").ok());
  ASSERT_TRUE(printer.End().ok());
  EXPECT_EQ(ReadFile(path), "ok\r");
}

TEST(DevicePrinter, FailAndIgnoreAfterAFailedStart) {
  TempDir dir;
  const std::string path = dir / "missing/listing.prn";
  // Begin: Fail. First write: the start is tried again and ignored, the bytes are dropped as if
  // printed. Second write: Fail again.
  ScriptedHandler handler({CriticalAction::kFail, CriticalAction::kIgnore, CriticalAction::kFail});
  DevicePrinter printer(path, &handler);
  EXPECT_FALSE(printer.Begin().ok());
  EXPECT_TRUE(printer.Write("dropped").ok());
  EXPECT_FALSE(printer.Write("failed").ok());
  EXPECT_EQ(handler.asked.size(), 3u);
  EXPECT_TRUE(printer.End().ok());
  EXPECT_FALSE(fs::exists(path));
}

TEST(DevicePrinter, CommandReadsTheStreamOneRunPerJob) {
  TempDir dir;
  const std::string out = dir / "out.prn";
  DevicePrinter printer("|tee -a " + out);
  for (const char* job : {"\rfirst\r\n", "second\f\r"}) {
    ASSERT_TRUE(printer.Begin().ok());
    ASSERT_TRUE(printer.Write(job).ok());
    ASSERT_TRUE(printer.Write("\xC4").ok());
    ASSERT_TRUE(printer.End().ok());  // the command has ended: its output is complete
  }
  EXPECT_EQ(ReadFile(out), "\rfirst\r\n\xC4second\f\r\xC4");
}

TEST(DevicePrinter, CommandArgumentsAreNotInterpretedByAShell) {
  TempDir dir;
  const std::string out = dir / "a;b";
  DevicePrinter printer("|tee " + out);
  ASSERT_TRUE(printer.Begin().ok());
  ASSERT_TRUE(printer.Write("x").ok());
  ASSERT_TRUE(printer.End().ok());
  EXPECT_EQ(ReadFile(out), "x");  // one file named "a;b", no second command
}

TEST(DevicePrinter, CommandThatCannotStart) {
  DevicePrinter alone("|/nonexistent/print-command");
  EXPECT_EQ(alone.Begin().dos, 2);

  ScriptedHandler handler({CriticalAction::kRetry, CriticalAction::kFail});
  DevicePrinter printer("|/nonexistent/print-command", &handler);
  EXPECT_EQ(printer.Begin().dos, 2);
  EXPECT_EQ(handler.asked.size(), 2u);  // asked, retried, asked again
  EXPECT_TRUE(printer.End().ok());
}

TEST(DevicePrinter, FailedCommandIsRunAgainWithTheWholeListingOnRetry) {
  TempDir dir;
  const std::string out = dir / "later/out.prn";
  // tee cannot open its file until the directory exists; it reads all of its input anyway and
  // ends with status 1.
  ScriptedHandler handler({CriticalAction::kRetry});
  handler.repair = [&] { fs::create_directory(dir / "later"); };
  DevicePrinter printer("|tee " + out, &handler);
  ASSERT_TRUE(printer.Begin().ok());
  ASSERT_TRUE(printer.Write("line 1\r\n").ok());
  ASSERT_TRUE(printer.Write("line 2\f").ok());
  EXPECT_TRUE(handler.asked.empty());
  ASSERT_TRUE(printer.End().ok());
  EXPECT_EQ(handler.asked.size(), 1u);
  EXPECT_EQ(ReadFile(out), "line 1\r\nline 2\f");

  DevicePrinter unhandled("|false");
  ASSERT_TRUE(unhandled.Begin().ok());
  EXPECT_EQ(unhandled.End().dos, 31);
}

// ---- The copy of a command's job kept for running it again ----

// Sets TMPDIR for the life of the object.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

// How many of this process's open files are (or were) in `dir`.
int OpenFilesIn(const std::string& dir) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with(dir + "/")) ++count;
  }
  return count;
}

// A job of several buffers' worth, in pages of uneven sizes with every byte value in them.
std::string BigJob() {
  std::string job;
  for (int page = 0; job.size() < 5 * 1024 * 1024 + 12345; ++page) {
    for (int i = 0; i < 3000 + page % 7 * 1111; ++i)
      job.push_back(static_cast<char>(i * 31 + page));
    job += "\f\r";
  }
  return job;
}

// Writes `job` as a listing does: a page at a time, each page followed by a flush.
void WritePages(DevicePrinter& printer, const std::string& job) {
  size_t start = 0;
  while (start < job.size()) {
    size_t end = job.find('\f', start);
    end = end == std::string::npos ? job.size() : end + 1;
    ASSERT_TRUE(printer.Write(std::string_view(job).substr(start, end - start)).ok());
    ASSERT_TRUE(printer.Flush().ok());
    start = end;
  }
}

TEST(DevicePrinter, RetryRunsTheCommandAgainWithTheWholeJobKeptInATemporaryFile) {
  TempDir dir, tmp;
  const std::string tmp_path = tmp.path();
  ScopedTmpdir tmpdir(tmp_path);
  const std::string out = dir / "later/out.prn";
  const std::string job = BigJob();
  ScriptedHandler handler({CriticalAction::kRetry});
  int kept_in_tmp = 0;
  handler.repair = [&] {
    kept_in_tmp = OpenFilesIn(tmp_path);
    fs::create_directory(dir / "later");
  };
  DevicePrinter printer("|tee " + out, &handler);
  ASSERT_TRUE(printer.Begin().ok());
  WritePages(printer, job);
  EXPECT_TRUE(handler.asked.empty());
  ASSERT_TRUE(printer.End().ok());
  ASSERT_EQ(handler.asked.size(), 1u);  // the first run failed
  EXPECT_EQ(kept_in_tmp, 1);            // the job waited there, not in memory
  const std::string printed = ReadFile(out);
  EXPECT_EQ(printed.size(), job.size());
  EXPECT_TRUE(printed == job);  // byte for byte
  // Nothing is left of the copy: no file in the directory, none open.
  EXPECT_TRUE(fs::is_empty(tmp_path));
  EXPECT_EQ(OpenFilesIn(tmp_path), 0);
}

// What makes the copy fail, what puts it right, and the errno the printer is asked about with.
struct KeepFailureCase {
  const char* what;
  std::function<void(const std::string&)> damage, repair;  // given the temporary directory
  int sys_errno;
};

TEST(DevicePrinter, ACopyThatCannotBeKeptIsAskedAboutAsAPrinterError) {
  // The file size limit stands for a full disk; it and SIGXFSZ are put back however the test ends.
  struct Restore {
    rlimit limit{};
    void (*xfsz)(int) = ::signal(SIGXFSZ, SIG_IGN);
    Restore() { ::getrlimit(RLIMIT_FSIZE, &limit); }
    ~Restore() {
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::signal(SIGXFSZ, xfsz);
    }
  } restore;
  const rlimit& limit = restore.limit;
  const KeepFailureCase cases[] = {
      {"no temporary directory", [](const std::string& tmp) { fs::remove(tmp); },
       [](const std::string& tmp) { fs::create_directory(tmp); }, ENOENT},
      {"disk full",
       [](const std::string&) {
         rlimit small = {1 << 20, RLIM_INFINITY};
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       [&](const std::string&) { ::setrlimit(RLIMIT_FSIZE, &limit); }, EFBIG},
  };
  const std::string job = BigJob();
  for (const auto& c : cases) {
    TempDir dir, tmp;
    const std::string tmp_path = tmp.path();
    ScopedTmpdir tmpdir(tmp_path);
    const std::string out = dir / "later/out.prn";
    // Retry once the cause is put right: nothing is lost from the second run.
    ScriptedHandler handler({CriticalAction::kRetry, CriticalAction::kRetry});
    int repairs = 0;
    handler.repair = [&] {
      if (repairs++ == 0) {
        c.repair(tmp_path);
      } else {
        fs::create_directory(dir / "later");
      }
    };
    c.damage(tmp_path);
    DevicePrinter printer("|tee " + out, &handler);
    ASSERT_TRUE(printer.Begin().ok()) << c.what;
    WritePages(printer, job);
    ASSERT_EQ(handler.asked.size(), 1u) << c.what;
    EXPECT_EQ(handler.asked[0].device, "PRN") << c.what;
    EXPECT_EQ(handler.asked[0].type, CriticalType::kNotReady) << c.what;
    EXPECT_EQ(handler.asked[0].sys_errno, c.sys_errno) << c.what;
    ASSERT_TRUE(printer.End().ok()) << c.what;
    EXPECT_EQ(handler.asked.size(), 2u) << c.what;
    EXPECT_TRUE(ReadFile(out) == job) << c.what;

    // Fail: the write that could not be kept says so.
    c.damage(tmp_path);
    ScriptedHandler failing({CriticalAction::kFail});
    DevicePrinter refused("|cat", &failing);
    ASSERT_TRUE(refused.Begin().ok()) << c.what;
    IoStatus st = refused.Write(job);
    EXPECT_EQ(st.sys_errno, c.sys_errno) << c.what;
    EXPECT_EQ(failing.asked.size(), 1u) << c.what;
    EXPECT_TRUE(refused.End().ok()) << c.what;
    c.repair(tmp_path);
  }
}

TEST(DevicePrinter, BrokenPipeIsAnErrorNotASignal) {
  ScriptedHandler handler({CriticalAction::kRetry, CriticalAction::kFail, CriticalAction::kIgnore});
  DevicePrinter printer("|true", &handler);
  ASSERT_TRUE(printer.Begin().ok());
  const std::string big(1 << 20, 'x');  // more than a pipe holds: the write meets the closed end
  IoStatus st = printer.Write(big);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.sys_errno, EPIPE);
  ASSERT_EQ(handler.asked.size(), 2u);  // Retry repeated the write, which broke again
  EXPECT_EQ(handler.asked[1].sys_errno, EPIPE);
  EXPECT_TRUE(printer.Write("more").ok());  // Ignore
  EXPECT_TRUE(printer.End().ok());          // true itself ended well
}

TEST(DevicePrinter, RefusedSettingFailsEveryJob) {
  DevicePrinter printer("cups:-oraw");
  EXPECT_FALSE(printer.setting_error().empty());
  EXPECT_FALSE(printer.Begin().ok());
  EXPECT_FALSE(printer.Write("x").ok());
  printer.End();
}

// ---- A command that is stuck (tests/platform/helpers/stuck_command.cc) ----

constexpr PrinterTiming kQuick = {/*stall_ms=*/200, /*exit_wait_ms=*/100};
const std::string kMoreThanAPipe(1 << 20, 'x');

std::string StuckCommand(const std::string& pid_file, bool reads) {
  return std::string("|") + STUCK_COMMAND + " " + pid_file + (reads ? " read" : "");
}

// The command's process id, once it has written it.
pid_t CommandPid(const std::string& pid_file) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(pid_file);
    int pid = 0;
    if (in >> pid && pid > 0) return pid;
    ::usleep(10000);
  }
  return -1;
}

// True when the process no longer exists (ended and reaped); otherwise it is ended here, so that
// a failed test leaves nothing behind.
bool Gone(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  ::kill(pid, SIGKILL);
  return false;
}

TEST(DevicePrinter, CommandThatTakesNoDataIsAPrinterOffLine) {
  TempDir dir;
  ScriptedHandler handler({CriticalAction::kRetry, CriticalAction::kFail});
  DevicePrinter printer(StuckCommand(dir / "pid", false), &handler, kQuick);
  ASSERT_TRUE(printer.Begin().ok());
  const int64_t start = NowMs();
  IoStatus st = printer.Write(kMoreThanAPipe);
  EXPECT_EQ(st.sys_errno, ETIMEDOUT);
  ASSERT_EQ(handler.asked.size(), 2u);  // asked, waited again on Retry, asked again
  for (const CriticalError& e : handler.asked) {
    EXPECT_EQ(e.device, "PRN");
    EXPECT_EQ(e.type, CriticalType::kNotReady);
    EXPECT_EQ(e.sys_errno, ETIMEDOUT);
  }
  pid_t pid = CommandPid(dir / "pid");
  // The job's end waits for the command to end, is answered Fail and ends it.
  EXPECT_FALSE(printer.End().ok());
  EXPECT_EQ(handler.asked.size(), 3u);
  EXPECT_LT(NowMs() - start, 5000);
  EXPECT_TRUE(Gone(pid));
}

TEST(DevicePrinter, CancelWhileACommandIsStuckDropsTheRestOfTheJob) {
  TempDir dir;
  ScriptedHandler handler({});
  DevicePrinter printer(StuckCommand(dir / "pid", false), &handler, {60000, 100});
  int looks = 0;
  printer.set_wait_hook([&] { return ++looks >= 3; });  // the user presses Ctrl-Esc
  ASSERT_TRUE(printer.Begin().ok());
  const int64_t start = NowMs();
  EXPECT_TRUE(printer.Write(kMoreThanAPipe).ok());
  EXPECT_TRUE(printer.Write("the page footer\f").ok());
  EXPECT_TRUE(printer.End().ok());
  EXPECT_LT(NowMs() - start, 3000);
  EXPECT_EQ(looks, 3);
  EXPECT_TRUE(handler.asked.empty());
  EXPECT_TRUE(Gone(CommandPid(dir / "pid")));
}

TEST(DevicePrinter, CommandThatNeverEndsIsAskedAboutThenEnded) {
  TempDir dir;
  {
    ScriptedHandler handler({CriticalAction::kRetry, CriticalAction::kFail});
    DevicePrinter printer(StuckCommand(dir / "pid", true), &handler, kQuick);
    ASSERT_TRUE(printer.Begin().ok());
    ASSERT_TRUE(printer.Write("a short listing\f").ok());
    EXPECT_EQ(printer.End().sys_errno, ETIMEDOUT);  // read it all, then did not end
    EXPECT_EQ(handler.asked.size(), 2u);
    EXPECT_TRUE(Gone(CommandPid(dir / "pid")));
  }
  // The program's exit asks no one: it gives the command exit_wait_ms, then ends it.
  ::unlink((dir / "pid").c_str());
  DevicePrinter printer(StuckCommand(dir / "pid", true), nullptr, {60000, 100});
  ASSERT_TRUE(printer.Begin().ok());
  ASSERT_TRUE(printer.Write("half a listing").ok());
  ASSERT_TRUE(printer.Flush().ok());
  pid_t pid = CommandPid(dir / "pid");
  const int64_t start = NowMs();
  printer.Shutdown();
  EXPECT_LT(NowMs() - start, 2000);
  EXPECT_TRUE(Gone(pid));
}

TEST(DevicePrinter, HangUpWhileACommandIsStuckEndsTheProgram) {
  TempDir dir;
  const std::string pid_file = dir / "pid";
  PtySession pty;
  START_OR_SKIP(pty, [&] {
    auto console = TtyConsole::Open();
    DevicePrinter printer(StuckCommand(pid_file, false), nullptr, {60000, 100});
    // As the program does: the console looked at while the printer waits; a hang-up ends the
    // program there, and its exit ends the command.
    printer.set_wait_hook([&] { return console->KeyWaiting(nullptr) && false; });
    console->SetTerminateHandler([&](int) { printer.Shutdown(); });
    printer.Begin();
    printer.Write(kMoreThanAPipe);
    return 1;  // not reached: the write waits until the hang-up
  });
  pid_t pid = CommandPid(pid_file);
  ASSERT_GT(pid, 0);
  ::usleep(200000);  // the child is waiting for the full pipe
  const int64_t start = NowMs();
  pty.Signal(SIGHUP);
  int status = pty.Finish();
  EXPECT_LT(NowMs() - start, 3000);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  EXPECT_TRUE(Gone(pid));
}

TEST(MemoryPrinter, FailsTheChosenWriteAndAsks) {
  ScriptedHandler handler({CriticalAction::kRetry, CriticalAction::kFail});
  MemoryPrinter printer;
  printer.set_critical_handler(&handler);
  printer.FailWrite(2, 2);
  ASSERT_TRUE(printer.Begin().ok());
  EXPECT_TRUE(printer.Write("a").ok());
  EXPECT_FALSE(printer.Write("b").ok());  // Retry failed again, then Fail
  EXPECT_TRUE(printer.Write("c").ok());
  printer.End();
  EXPECT_EQ(printer.bytes(), "ac");
  EXPECT_EQ(handler.asked.size(), 2u);
  EXPECT_EQ(printer.jobs_ended(), 1);
}

}  // namespace
}  // namespace rollbook::platform
