#include "bench/abrupt_end.h"

#include <sys/wait.h>
#include <unistd.h>

#include "bench/people.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/addres_file.h"
#include "store/change_log.h"
#include "store/fatal.h"

namespace rollbook::bench {

namespace {

// In a child process: opens the file set and ADDs until `enough` (asked after every ADD) says
// so, then ends with _exit. Returns whether the child ended well.
template <typename Enough>
bool InChild(const std::string& data_path, Enough enough) {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    auto files = platform::NewPosixFileSystem();
    platform::SystemClock clock;
    store::StderrFatalHandler fatal;
    // Never destroyed: the files are left as the end of the process leaves them.
    auto* book = new store::AddresFile(*files, clock, fatal, data_path);
    book->Open();
    if (book->error() != 0) ::_exit(2);
    PeopleGenerator people(0xC07);
    for (int i = 0; !enough(*files, i); ++i) {
      Person p = people.Next();
      book->ADD = p.record;
      book->COMMENTS = p.memo;
      book->Add();
      if (book->error() != 0) ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool EndAbruptly(const std::string& data_path, int changes) {
  return InChild(data_path, [changes](platform::FileSystem&, int done) { return done >= changes; });
}

bool EndAbruptlyWithLog(const std::string& data_path, uint64_t log_bytes) {
  // An ADD logs a few kilobytes: the log is looked at every 8 of them.
  return InChild(data_path, [&](platform::FileSystem& files, int done) {
    if (done % 8 != 0) return false;
    return store::ReadLogMark(files, data_path).end >= log_bytes;
  });
}

}  // namespace rollbook::bench
