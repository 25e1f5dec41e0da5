// The progress line of long runs: its text, and that it reaches a terminal and nothing else.
#include "tools/session/progress.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/tool.h"

namespace rollbook::tools {
namespace {

TEST(Progress, Text) {
  struct Case {
    uint64_t done, total;
    int64_t elapsed_ms;
    const char* text;
  };
  const Case cases[] = {
      {0, 100000, 0, "import: 0 of 100000 records"},
      {41200, 100000, 100, "import: 41200 of 100000 records"},  // too soon to tell the rate
      {3000, 100000, 1000, "import: 3000 of 100000 records, 3000 a second, 0:33 left"},
      {1000, 100000, 10000, "import: 1000 of 100000 records, 100 a second, 16:30 left"},
      {1, 100000, 60000, "import: 1 of 100000 records, 0 a second, 1666:39:00 left"},
      {100000, 100000, 35000, "import: 100000 of 100000 records, 2857 a second, 0:00 left"},
      {12, 10, 1000, "import: 12 of 12 records, 12 a second, 0:00 left"},  // a total passed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText("import", c.done, c.total, c.elapsed_ms), c.text);
  }
}

// Runs rollbook-tool as the shell starts it, in a child whose standard error is a pseudo-terminal
// (`terminal`) or a pipe; returns what reached standard error.
std::string ErrorStreamOf(const std::vector<std::string>& args, bool terminal) {
  int fd = -1;
  int pipe_fds[2] = {-1, -1};
  pid_t pid;
  if (terminal) {
    pid = forkpty(&fd, nullptr, nullptr, nullptr);
  } else {
    if (pipe(pipe_fds) != 0) return "no pipe";
    pid = fork();
    fd = pipe_fds[0];
  }
  if (pid < 0) return "no child";
  if (pid == 0) {
    if (!terminal) dup2(pipe_fds[1], STDERR_FILENO);
    int code = RunFromShell(args);
    std::cout.flush();
    std::cerr.flush();
    _exit(code);
  }
  if (!terminal) close(pipe_fds[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;  // the child has ended (EOF, or EIO on the pty)
    out.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(fd);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    out += "[exit " + std::to_string(status) + "]";
  return out;
}

TEST(Progress, ShownOnlyOnATerminalAndErasedAtTheEnd) {
  testing::TempDir dir;
  {
    std::ofstream cards(dir / "cards.vcf");
    for (int i = 0; i < 50; ++i) {
      cards << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Name" << i << ";Ann;;;\r\nEND:VCARD\r\n";
    }
  }
  const std::string set = dir / "set";
  ASSERT_EQ(mkdir(set.c_str(), 0700), 0);

  std::string shown = ErrorStreamOf({"import", dir / "cards.vcf", set}, true);
  size_t line = shown.find("\rimport: ");
  ASSERT_NE(line, std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 50 records\x1b[K", line), std::string::npos) << shown;
  // The report's first line comes before the progress line; the line is erased before the
  // report's last line, which starts on a clean line.
  EXPECT_EQ(shown.compare(0, dir.path().size(), dir.path()), 0) << shown;
  size_t erase = shown.rfind("\r\x1b[K");
  ASSERT_NE(erase, std::string::npos);
  const std::string last = "50 records added to " + set + "/ADDRES.DAT";
  EXPECT_EQ(shown.compare(erase + 4, last.size(), last), 0) << shown;

  for (bool terminal : {false, true}) {
    std::vector<std::string> args = {"import", dir / "cards.vcf", set};
    if (terminal) args.push_back("--quiet");
    std::string quiet = ErrorStreamOf(args, terminal);
    EXPECT_NE(quiet.find("50 records added"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("\x1b"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("import: "), std::string::npos) << quiet;
  }

  // check and export too; check --repair rebuilds a missing key file with its own line.
  ASSERT_EQ(unlink((set + "/ADDRES.K02").c_str()), 0);
  std::string repair = ErrorStreamOf({"check", "--repair", set}, true);
  EXPECT_NE(repair.find("\rrepair: 150 of 150 records\x1b[K"), std::string::npos) << repair;
  EXPECT_NE(repair.find("\rcheck: 150 of 150 records\x1b[K"), std::string::npos) << repair;
  std::string exported =
      ErrorStreamOf({"export", "--format", "csv", "-o", dir / "out.csv", set}, true);
  EXPECT_NE(exported.find("\rexport: "), std::string::npos) << exported;
  EXPECT_EQ(exported.substr(exported.size() - 4), "\r\x1b[K");
  // The records written to the same terminal: no line among them.
  std::string records = ErrorStreamOf({"export", "--format", "csv", set}, true);
  EXPECT_NE(records.find("Name49"), std::string::npos) << records;
  EXPECT_EQ(records.find("export: "), std::string::npos) << records;
  EXPECT_EQ(records.find("\x1b"), std::string::npos) << records;
}

}  // namespace
}  // namespace rollbook::tools
