// Crash recovery on real files: a child process runs a random add/change/delete workload and logs
// each operation before it starts and once it has returned (append + fsync); the test kills it
// with SIGKILL at a random moment, or at a chosen write inside an operation (the crash hook of the
// fault file system), and then opens the same directory again. Every operation that returned must
// be there with all its fields and memo; the one cut short is there wholly or not at all; the file
// set passes the checker and takes further operations without a fatal error.
//
// ROLLBOOK_CRASH_TRIALS sets the number of trials (default 50); tools/crash-trials runs 1,000.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/testing/fault_file_system.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/record.h"
#include "store/recovery.h"
#include "store/testing/throwing_fatal_handler.h"

namespace rollbook::store {
namespace {

struct Content {
  AddressRecord record;
  Memo memo{};
  friend bool operator==(const Content&, const Content&) = default;
};

std::string Hex(const void* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  auto b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[b[i] >> 4]);
    out.push_back(kDigits[b[i] & 15]);
  }
  return out;
}

bool Unhex(const std::string& s, void* p, size_t n) {
  if (s.size() != 2 * n) return false;
  auto b = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(std::stoi(s.substr(2 * i, 2), nullptr, 16));
  return true;
}

std::string Encode(const Content& c) {
  uint8_t data[kRecordData];
  EncodeRecord(c.record, data);
  return Hex(data, kRecordData) + " " + Hex(c.memo.data(), c.memo.size());
}

Content Read(const AddresFile& f) { return Content{f.ADD, f.COMMENTS}; }

// One line of the log: "I" before an operation, "D" once it returned.
struct Entry {
  char phase;
  char op;  // 'A' add, 'C' change, 'X' delete
  uint32_t record;
  Content content;
};

std::vector<Entry> ReadLog(const std::string& path) {
  std::vector<Entry> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // a line without its newline was cut by the kill
    std::istringstream s(line);
    Entry e{};
    std::string data, memo;
    s >> e.phase >> e.op >> e.record >> data >> memo;
    uint8_t raw[kRecordData];
    if (!Unhex(data, raw, kRecordData) || !Unhex(memo, e.content.memo.data(), kMemoSize)) break;
    e.content.record = DecodeRecord(raw);
    out.push_back(e);
  }
  return out;
}

class FsyncLog {
 public:
  explicit FsyncLog(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)) {}
  ~FsyncLog() { ::close(fd_); }
  void Append(char phase, char op, uint32_t record, const Content& c) {
    std::string line =
        std::string(1, phase) + " " + op + " " + std::to_string(record) + " " + Encode(c) + "\n";
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(6);
    if (::fsync(fd_) != 0) _exit(6);
  }

 private:
  int fd_;
};

// A fatal report in the child is a failure of the trial, told by the exit code.
class ExitFatal final : public FatalHandler {
 public:
  [[noreturn]] void Fatal(int error, const std::string& text) override {
    std::fprintf(stderr, "child fatal %d %s\n", error, text.c_str());
    _exit(3);
  }
};

Content RandomContent(std::mt19937& rng) {
  static const char* kLast[] = {"Smith", "jones", "Brown", "O'Neil", "Zed", "adams"};
  static const char* kFirst[] = {"Ann", "bob", "Carl", "Dora", "Eve"};
  Content c;
  Assign(c.record.LNAME, kLast[rng() % 6]);
  Assign(c.record.FNAME, kFirst[rng() % 5]);
  Assign(c.record.PHONE, rng() % 3 ? "(416)555-" + std::to_string(1000 + rng() % 9000) : "");
  Assign(c.record.ADDRESS, std::to_string(rng() % 1000) + " Main St");
  c.record.BIRTHDATE = static_cast<int32_t>(rng() % 80000);
  size_t memo = rng() % 4 == 0 ? 0 : rng() % 211;
  std::string text;
  for (size_t i = 0; i < memo; ++i) text.push_back(static_cast<char>('a' + rng() % 26));
  c.memo.fill(' ');
  Assign(c.memo, text);
  return c;
}

// The child: the workload, until it is killed (or 3,000 operations).
[[noreturn]] void RunWorkload(const std::string& dir, uint32_t seed, int crash_at_write) {
  std::unique_ptr<platform::FileSystem> posix = platform::NewPosixFileSystem();
  platform::FaultFileSystem files(*posix);
  if (crash_at_write > 0) files.CrashAtWrite(crash_at_write, [] { ::raise(SIGKILL); });
  platform::SystemClock clock;
  ExitFatal fatal;
  FsyncLog log(dir + "/ops.log");
  AddresFile f(files, clock, fatal, dir + "/ADDRES.DAT");
  f.Open();
  if (f.error() != 0) _exit(4);
  std::vector<uint32_t> live;
  for (uint32_t n = 1; n <= f.slot_count(); ++n) {
    f.Get(static_cast<int32_t>(n));
    if (f.error() == 0) live.push_back(n);
  }
  std::mt19937 rng(seed);
  for (int i = 0; i < 3000; ++i) {
    unsigned pick = rng() % 10;
    Content c = RandomContent(rng);
    if (live.empty() || pick < 5) {
      log.Append('I', 'A', 0, c);
      f.ADD = c.record;
      f.COMMENTS = c.memo;
      f.Add();
      if (f.error() != 0) _exit(5);
      live.push_back(static_cast<uint32_t>(f.Pointer()));
      log.Append('D', 'A', static_cast<uint32_t>(f.Pointer()), c);
      continue;
    }
    size_t at = rng() % live.size();
    uint32_t n = live[at];
    f.Get(static_cast<int32_t>(n));
    if (f.error() != 0) _exit(5);
    if (pick < 8) {
      if (rng() % 2) c.memo = f.COMMENTS;  // a change of the fields alone
      log.Append('I', 'C', n, c);
      f.ADD = c.record;
      f.COMMENTS = c.memo;
      f.Put();
      if (f.error() != 0) _exit(5);
      log.Append('D', 'C', n, c);
    } else {
      Content old = Read(f);
      log.Append('I', 'X', n, old);
      f.Delete();
      if (f.error() != 0) _exit(5);
      live.erase(live.begin() + static_cast<long>(at));
      log.Append('D', 'X', n, old);
    }
  }
  f.Close();
  _exit(0);
}

using Model = std::map<uint32_t, Content>;

Model ReadAll(AddresFile& f) {
  Model m;
  for (uint32_t n = 1; n <= f.slot_count(); ++n) {
    f.Get(static_cast<int32_t>(n));
    if (f.error() == 0) m[n] = Read(f);
  }
  return m;
}

class CrashRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("rollbook-crash-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<AddresFile> OpenBook() {
    auto f = std::make_unique<AddresFile>(*posix_, clock_, fatal_, (dir_ / "ADDRES.DAT").string());
    return f;
  }

  // After a kill: the log against the file set. Returns the model of what is there now.
  void Verify(const Model& before, Model* after, int trial, bool killed) {
    std::vector<Entry> log = ReadLog((dir_ / "ops.log").string());
    Model expected = before;
    std::optional<Entry> cut;
    for (const Entry& e : log) {
      if (e.phase == 'I') {
        cut = e;
        continue;
      }
      cut.reset();
      if (e.op == 'X')
        expected.erase(e.record);
      else
        expected[e.record] = e.content;
    }
    auto f = OpenBook();
    f->Open();
    ASSERT_EQ(f->error(), 0) << "trial " << trial;
    if (killed) {
      EXPECT_TRUE(std::filesystem::exists(SessionMarkerPath(f->data_path())));
    }
    for (const Finding& finding : f->Check())
      ADD_FAILURE() << "trial " << trial << " " << finding.file << ": " << finding.message;
    Model actual = ReadAll(*f);
    int extra = 0;
    for (const auto& [n, content] : actual) {
      auto want = expected.find(n);
      bool cut_here = cut && cut->record == n;
      if (want == expected.end()) {
        bool added = cut && cut->op == 'A' && content == cut->content && extra++ == 0;
        EXPECT_TRUE(added) << "trial " << trial << ": record " << n << " was never added";
      } else if (!(content == want->second)) {
        // A change cut short: the memo is rewritten in its own block before the record, so its
        // fields and its memo are each the old or the new ones.
        bool fields = content.record == want->second.record ||
                      (cut_here && content.record == cut->content.record);
        bool memo =
            content.memo == want->second.memo || (cut_here && content.memo == cut->content.memo);
        EXPECT_TRUE(cut_here && cut->op == 'C' && fields && memo)
            << "trial " << trial << ": record " << n << " differs from what was written";
      }
    }
    for (const auto& [n, content] : expected) {
      if (!actual.count(n)) {
        EXPECT_TRUE(cut && cut->op == 'X' && cut->record == n)
            << "trial " << trial << ": record " << n << " is lost";
      }
    }
    // Later operations work without a fatal error.
    f->ClearBuf();
    Assign(f->ADD.LNAME, "After");
    Assign(f->COMMENTS, "a memo after the crash");
    f->Add();
    EXPECT_EQ(f->error(), 0);
    f->Get(f->Pointer());
    Assign(f->COMMENTS, "");
    f->Put();
    EXPECT_EQ(f->error(), 0);
    f->Delete();
    EXPECT_EQ(f->error(), 0);
    for (const Finding& finding : f->Check())
      ADD_FAILURE() << "trial " << trial << " after: " << finding.file << ": " << finding.message;
    *after = ReadAll(*f);
    f->Close();
    EXPECT_FALSE(std::filesystem::exists(SessionMarkerPath(f->data_path())));
    std::filesystem::remove(dir_ / "ops.log");
  }

  std::filesystem::path dir_;
  std::unique_ptr<platform::FileSystem> posix_ = platform::NewPosixFileSystem();
  platform::SystemClock clock_;
  ThrowingFatalHandler fatal_;
};

TEST_F(CrashRecovery, EveryReturnedOperationSurvivesAKill) {
  int trials = 50;
  if (const char* env = std::getenv("ROLLBOOK_CRASH_TRIALS")) trials = std::atoi(env);
  {
    auto f = OpenBook();
    f->Create();
    ASSERT_EQ(f->error(), 0);
  }
  std::mt19937 rng(20260305);
  Model model;
  int recovered = 0;
  for (int trial = 0; trial < trials && !HasFailure(); ++trial) {
    // Half the trials die at a chosen write inside an operation, half at a random moment.
    bool at_write = trial % 2 == 1;
    int crash_at = at_write ? static_cast<int>(1 + rng() % 400) : 0;
    uint32_t seed = rng();
    int delay_us = static_cast<int>(500 + rng() % 20000);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RunWorkload(dir_.string(), seed, crash_at);
    if (!at_write) {
      ::usleep(static_cast<useconds_t>(delay_us));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "trial " << trial << ": the workload failed with status " << status;
    recovered += killed;
    Model after;
    Verify(model, &after, trial, killed);
    model = after;
  }
  std::printf("crash trials: %d, killed inside the workload: %d, records at the end: %zu\n", trials,
              recovered, model.size());
}

}  // namespace
}  // namespace rollbook::store
