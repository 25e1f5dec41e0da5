// The rows of the table for the listings and rollbook-tool, each command run in a process of its
// own so that its wall time and its peak resident memory (wait4) are its own:
//
//   rollbook_tool_rows --sets=DIR --bin=BUILD [--records=N] [--only=start]
//
// --only=start: the start rows alone (below), over the set of 10,000.
//
//   last-name listing of N records to a file      rollbook_listing (the listing as ROLLBOOK runs it)
//   find in N/10 and N records                    rollbook-tool find against abook --mutt-query on
//                                                 the same contacts (an abook file written from
//                                                 the set), best of three runs each
//   duplicates in N/10 records                    rollbook-tool duplicates, best of three runs
//   export of N records, JSON and vCard 4.0       rollbook-tool export -o a file
//   export of N records, vCard 4.0 and CSV,       against abook --convert of the abook file of the
//     against abook                               same contacts to vcard and csv, best of three
//                                                 each, in turn
//   start: --version, find in 10,000 records      best of 21 runs (find against abook, as above)
//   import of one contact into 10,000 records     against one sqlite3 INSERT into the same people
//                                                 (WAL, synchronous=FULL), best of 11 each, each
//                                                 into a copy of the set made for the row
//   birthdays in N records                        against a sqlite3 query of the next 30 days'
//                                                 birthdays in the same order, best of three
//   check of N records                            its time and peak memory
//   import of 10,000 and N contacts, vCard 4.0,   rollbook-tool import of the file export wrote
//     CSV and JSON                                from a set, into a new file set
//   the bytes each ordered walk reads, at N and    rchar of /proc/PID/io (the command's own reads,
//   4N records: the listings, export, birthdays,   its threads' and its children's) against the
//   find in name order                             size of the set's four files; and the time of
//                                                  export JSON at 4N against N
//
// The file sets are the benchmark's own (bench/file_sets.h); the abook files are kept beside them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/file_sets.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/file_system.h"
#include "store/addres_file.h"
#include "store/fatal.h"
#include "store/record.h"

namespace rollbook::bench {
namespace {

struct Measured {
  double seconds = 0;
  double peak_mib = 0;
  int status = -1;
  uint64_t read_bytes = 0;  // rchar
};

// rchar of process `pid` (ended, not yet waited for), 0 when it cannot be read.
uint64_t BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return 0;
}

// Runs argv with its standard output to `out`; the time from start to end and the peak memory.
Measured RunCommand(const std::vector<std::string>& argv, const std::string& out = "/dev/null") {
  Measured m;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // Its reads are read once it has ended, before it is waited for (its /proc entry goes then).
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  m.read_bytes = BytesRead(pid);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

Measured Best(int runs, const std::vector<std::string>& argv) {
  Measured best;
  for (int i = 0; i < runs; ++i) {
    Measured m = RunCommand(argv);
    if (i == 0 || m.seconds < best.seconds) best = m;
  }
  return best;
}

// Runs argv through posix_spawn, its standard output to /dev/null, best of `runs`: for the rows
// of a start, where a fork of this process would be a good part of what is measured.
Measured BestSpawned(int runs, const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  Measured best;
  for (int i = 0; i < runs; ++i) {
    Measured m;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    rusage usage{};
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
      wait4(pid, &status, 0, &usage);
      m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (i == 0 || m.seconds < best.seconds) best = m;
  }
  posix_spawn_file_actions_destroy(&actions);
  return best;
}

std::string Utf8(std::string_view cp437) {
  return platform::Cp437StringToUtf8(store::TrimRight(cp437));
}

// The set's contacts as an abook file (name, phone, address, city, postal code, the memo as its
// notes), and the last name of the middle record in last-name order, to search for.
std::string WriteAbookFile(const std::string& set_dir, const std::string& path) {
  auto files = platform::NewPosixFileSystem();
  platform::SystemClock clock;
  store::StderrFatalHandler fatal;
  store::AddresFile book(*files, clock, fatal, set_dir + "/ADDRES.DAT");
  book.Open();
  const bool write = !std::filesystem::exists(path);
  std::ofstream out;
  if (write) {
    out.open(path + ".part", std::ios::binary);
    out << "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n";
  }
  std::string query;
  const uint32_t middle = book.live_count() / 2;
  uint32_t n = 0;
  book.Set(store::Key::BY_LNAME);
  while (!book.Eof()) {
    book.Next();
    if (book.error() != 0) break;
    const store::AddressRecord& a = book.ADD;
    if (n == middle) query = Utf8(store::View(a.LNAME));
    if (write) {
      std::string notes;
      for (int line = 1; line <= store::kMemoLines; ++line) {
        std::string text = Utf8(store::View(store::MemoLine(std::as_const(book.COMMENTS), line)));
        if (!text.empty()) notes += (notes.empty() ? "" : " ") + text;
      }
      out << "\n[" << n << "]\nname=" << Utf8(store::View(a.FNAME)) << " "
          << Utf8(store::View(a.LNAME)) << "\nphone=" << Utf8(store::View(a.PHONE))
          << "\naddress=" << Utf8(store::View(a.ADDRESS))
          << "\ncity=" << Utf8(store::View(a.CITY_PROV))
          << "\nzip=" << Utf8(store::View(a.POSTALCODE)) << "\nnotes=" << notes << "\n";
    }
    ++n;
  }
  book.Close();
  if (write) {
    out.close();
    std::filesystem::rename(path + ".part", path);
  }
  return query;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

void Row(const std::string& what, const std::string& ours, const std::string& theirs,
         const std::string& ratio, const std::string& goal, bool met) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", what.c_str(), ours.c_str(), theirs.c_str(),
              ratio.c_str(), goal.c_str(), met ? "yes" : "no");
}

std::string Fixed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The start of rollbook-tool: --version and a find in a set of 10,000, then the import of one
// contact against one sqlite3 INSERT, each into a copy of that set made for the row.
void StartRows(const std::string& tool, const std::string& set, const std::string& sets) {
  Measured version = BestSpawned(21, {tool, "--version"});
  Row("start: --version", Fixed("%.1f ms", version.seconds * 1000), "", "", "< 2 ms",
      version.status == 0 && version.seconds < 0.002);
  const std::string abook = set + "/abook.txt";
  const std::string query = Lower(WriteAbookFile(set, abook));
  Measured ours = BestSpawned(21, {tool, "find", query, set});
  Measured theirs = BestSpawned(21, {"/usr/bin/abook", "--datafile", abook, "--mutt-query", query});
  Row("find \"" + query + "\", 10000 records", Fixed("%.1f ms", ours.seconds * 1000),
      Fixed("%.1f ms abook --mutt-query", theirs.seconds * 1000),
      Fixed("%.2fx", theirs.seconds / ours.seconds), "ahead of abook",
      ours.status == 0 && ours.seconds < theirs.seconds);

  const std::string work = sets + "/tool-rows-import";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  for (const char* name : {"ADDRES.DAT", "ADDRES.MEM", "ADDRES.K01", "ADDRES.K02", kSqliteName}) {
    std::filesystem::copy_file(set + "/" + name, work + "/" + name);
  }
  if (std::filesystem::exists(set + "/ADDRES.JNL")) {
    std::filesystem::copy_file(set + "/ADDRES.JNL", work + "/ADDRES.JNL");
  }
  const std::string card = work + "/one.vcf";
  std::ofstream(card) << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:John Smith\r\nN:Smith;John;;;\r\n"
                         "TEL:(416)555-0100\r\nEND:VCARD\r\n";
  const std::string db = work + "/" + kSqliteName;
  RunCommand({"/usr/bin/sqlite3", db, "PRAGMA journal_mode=WAL;"});
  Measured import = BestSpawned(11, {tool, "import", card, "--quiet", work});
  Measured insert =
      BestSpawned(11, {"/usr/bin/sqlite3", db,
                       "PRAGMA synchronous=FULL; INSERT INTO addres(lname, fname, phone) "
                       "VALUES('Smith', 'John', '(416)555-0100');"});
  Row("import of one contact, 10000 records", Fixed("%.1f ms", import.seconds * 1000),
      Fixed("%.1f ms sqlite3 INSERT (WAL, FULL)", insert.seconds * 1000),
      Fixed("%.2fx", insert.seconds / import.seconds), ">= 1.0x",
      import.status == 0 && insert.status == 0 && import.seconds <= insert.seconds);
  std::filesystem::remove_all(work);
}

// rollbook-tool import of `contacts` contacts in `format` ("vcard4", "csv", "json"), written by
// export from a set of that many records (kept beside the sets), into a new file set.
Measured Import(const std::string& sets, const std::string& tool, const std::string& format,
                uint32_t contacts) {
  const std::string set = EnsureSet(sets, {contacts, 1});
  const std::string file = set + "/import." + format;
  if (!std::filesystem::exists(file)) {
    Measured exported = RunCommand({tool, "export", "--format", format, "-o", file + ".part", set});
    if (exported.status != 0) return exported;
    std::filesystem::rename(file + ".part", file);
  }
  const std::string work = sets + "/import-work";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  Measured m = RunCommand({tool, "import", file, "--report", sets + "/import-report.txt", work});
  std::filesystem::remove_all(work);
  return m;
}

// The size of the set's four files.
uint64_t SetBytes(const std::string& set) {
  uint64_t bytes = 0;
  for (const char* name : kStoreFiles) bytes += std::filesystem::file_size(set + "/" + name);
  return bytes;
}

// The rows of the bytes each ordered walk reads over `set`, at most twice the files' size; the
// time of export JSON, returned.
double WalkRows(const std::string& bin, const std::string& set, uint32_t records,
                const std::string& out) {
  const std::string tool = bin + "/rollbook-tool";
  const double files = static_cast<double>(SetBytes(set));
  struct Walk {
    const char* what;
    std::vector<std::string> argv;
  };
  const std::vector<Walk> walks = {
      {"export JSON", {tool, "export", "--format", "json", "-o", out, set}},
      {"export vCard 4.0", {tool, "export", "--format", "vcard4", "-o", out, set}},
      {"last-name listing", {bin + "/bench/rollbook_listing", set, out, "lname"}},
      {"first-name listing", {bin + "/bench/rollbook_listing", set, out, "fname"}},
      {"phone listing", {bin + "/bench/rollbook_listing", set, out, "phone"}},
      {"birthdays, a year", {tool, "birthdays", "--days", "366", set}},
      {"find \"e\" (in name order)", {tool, "find", "e", set}},
  };
  double json_seconds = 0;
  for (const Walk& w : walks) {
    Measured m = RunCommand(w.argv, out);
    if (json_seconds == 0) json_seconds = m.seconds;
    const double x = static_cast<double>(m.read_bytes) / files;
    Row(std::string("bytes read: ") + w.what + ", " + std::to_string(records) + " records",
        Fixed("%.2f GB", static_cast<double>(m.read_bytes) / 1e9) + Fixed(" (%.2f s, ", m.seconds) +
            Fixed("%.1f MiB)", m.peak_mib),
        Fixed("%.2f GB files", files / 1e9), Fixed("%.2fx", x), "<= 2x the files, <= 64 MiB",
        m.status <= 1 && m.read_bytes > 0 && x <= 2.0 && m.peak_mib <= 64);
  }
  return json_seconds;
}

}  // namespace
}  // namespace rollbook::bench

int main(int argc, char** argv) {
  using namespace rollbook::bench;
  std::string sets, bin, only;
  uint32_t records = 1000000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--sets=", 0) == 0) sets = a.substr(7);
    if (a.rfind("--bin=", 0) == 0) bin = a.substr(6);
    if (a.rfind("--records=", 0) == 0) records = static_cast<uint32_t>(std::stoul(a.substr(10)));
    if (a.rfind("--only=", 0) == 0) only = a.substr(7);
  }
  if (sets.empty() || bin.empty() || (!only.empty() && only != "start")) {
    std::fputs("usage: rollbook_tool_rows --sets=DIR --bin=BUILD [--records=N] [--only=start]\n",
               stderr);
    return 2;
  }
  if (only == "start") {  // the start rows alone, over the set of 10,000
    std::printf(
        "\nrollbook-tool's start\n\n| operation | ROLLBOOK | compared with | ratio | goal | "
        "met |\n|---|---|---|---|---|---|\n");
    StartRows(bin + "/rollbook-tool", EnsureSet(sets, {10000, 1}), sets);
    return 0;
  }
  const std::string large = EnsureSet(sets, {records, 1});
  const std::string small = EnsureSet(sets, {records / 10, 1});
  const std::string tool = bin + "/rollbook-tool", out = sets + "/tool-rows.out";

  std::printf("\nROLLBOOK listings and rollbook-tool, %u records (peak: resident memory)\n\n",
              records);
  std::printf("| operation | ROLLBOOK | compared with | ratio | goal | met |\n");
  std::printf("|---|---|---|---|---|---|\n");

  Measured listing = RunCommand({bin + "/bench/rollbook_listing", large, out, "lname"});
  Row("last-name listing to a file",
      Fixed("%.2f s", listing.seconds) + ", " + Fixed("%.1f MiB", listing.peak_mib), "", "",
      "<= 2 s, <= 64 MiB", listing.status == 0 && listing.seconds <= 2.0 && listing.peak_mib <= 64);

  for (const std::string& set : {small, large}) {
    const std::string abook = set + "/abook.txt";
    const std::string query = Lower(WriteAbookFile(set, abook));
    const bool is_large = set == large;
    Measured ours = Best(3, {tool, "find", query, set});
    Measured theirs = Best(3, {"/usr/bin/abook", "--datafile", abook, "--mutt-query", query});
    const double limit = is_large ? 1.0 : 0.1;
    Row("find \"" + query + "\", " + std::to_string(is_large ? records : records / 10) + " records",
        Fixed("%.0f ms", ours.seconds * 1000),
        Fixed("%.0f ms abook --mutt-query", theirs.seconds * 1000),
        Fixed("%.2fx", theirs.seconds / ours.seconds),
        is_large ? "<= 1 s, ahead of abook" : "<= 100 ms, ahead of abook",
        ours.status == 0 && ours.seconds <= limit && ours.seconds < theirs.seconds);
  }

  {
    // The groups of likely duplicates of N/10 records: keys hashed, no pair compared.
    Measured m = Best(3, {tool, "duplicates", small});
    Row("duplicates, " + std::to_string(records / 10) + " records",
        Fixed("%.0f ms", m.seconds * 1000) + ", " + Fixed("%.1f MiB", m.peak_mib), "", "",
        "<= 1 s at 100,000", (m.status == 0 || m.status == 1) && m.seconds <= 1.0);
  }

  for (const char* format : {"json", "vcard4"}) {
    Measured m = RunCommand({tool, "export", "--format", format, "-o", out, large});
    const double rate = records / m.seconds;
    const bool json = std::strcmp(format, "json") == 0;
    Row(std::string("export ") + (json ? "JSON" : "vCard 4.0"),
        Fixed("%.2f s", m.seconds) + " (" + Fixed("%.0f", rate / 1000) + "k/s), " +
            Fixed("%.1f MiB", m.peak_mib),
        "", "", json ? ">= 200k/s, <= 64 MiB" : ">= 100k/s, <= 64 MiB",
        m.status == 0 && rate >= (json ? 200000 : 100000) && m.peak_mib <= 64);
  }
  {
    // vCard 4.0 and CSV against abook's conversion of its own file of the same people (written
    // for the find rows above), best of three each, in turn. abook writes no file that is there
    // already: its output is removed before each of its runs.
    const std::string abook = large + "/abook.txt", theirs_out = sets + "/abook-rows.out";
    struct {
      const char* name;
      const char* ours;
      const char* theirs;
    } const formats[] = {{"vCard 4.0", "vcard4", "vcard"}, {"CSV", "csv", "csv"}};
    for (const auto& f : formats) {
      Measured ours, theirs;
      for (int i = 0; i < 3; ++i) {
        Measured m = RunCommand({tool, "export", "--format", f.ours, "-o", out, large});
        if (i == 0 || m.seconds < ours.seconds) ours = m;
        std::filesystem::remove(theirs_out);
        Measured t = RunCommand({"/usr/bin/abook", "--convert", "--informat", "abook", "--infile",
                                 abook, "--outformat", f.theirs, "--outfile", theirs_out});
        if (i == 0 || t.seconds < theirs.seconds) theirs = t;
      }
      std::filesystem::remove(theirs_out);
      Row(std::string("export ") + f.name + " against abook", Fixed("%.2f s", ours.seconds),
          Fixed("%.2f s abook --convert", theirs.seconds),
          Fixed("%.2fx", theirs.seconds / ours.seconds), ">= 1.5x abook",
          ours.status == 0 && theirs.status == 0 && theirs.seconds >= 1.5 * ours.seconds);
    }
  }
  StartRows(tool, EnsureSet(sets, {10000, 1}), sets);
  const std::string sqlite = large + "/" + kSqliteName;
  Measured birthdays = Best(3, {tool, "birthdays", large});
  // The next 30 days' birthdays (day of the year against today's, 29 February as it falls),
  // nearest first, then by names; the day numbers are days from 1800-12-28.
  Measured query = Best(3, {"/usr/bin/sqlite3", sqlite,
                            "SELECT lname, fname, born FROM (SELECT lname, fname, "
                            "date(birthdate + 2378857.5) AS born, (CAST(strftime('%j', "
                            "date(birthdate + 2378857.5)) AS INTEGER) - CAST(strftime('%j', "
                            "'now') AS INTEGER) + 366) % 366 AS away FROM addres WHERE "
                            "birthdate <> 0) WHERE away < 30 ORDER BY away, lname, fname;"});
  Row("birthdays, next 30 days",
      Fixed("%.2f s", birthdays.seconds) + ", " + Fixed("%.1f MiB", birthdays.peak_mib),
      Fixed("%.2f s sqlite3 query", query.seconds),
      Fixed("%.2fx", query.seconds / birthdays.seconds), ">= 2x, <= 64 MiB",
      birthdays.status == 0 && birthdays.seconds * 2 <= query.seconds && birthdays.peak_mib <= 64);
  Measured check = RunCommand({tool, "check", large});
  Row("check", Fixed("%.2f s", check.seconds) + ", " + Fixed("%.1f MiB", check.peak_mib), "", "",
      "<= 64 MiB", check.status == 0 && check.peak_mib <= 64);

  // Import: 1,000,000 contacts in 20 s or less, the time per contact no more than half as much
  // again as at 10,000 (linear), the peak memory flat.
  constexpr uint32_t kSmallImport = 10000;
  for (const char* format : {"vcard4", "csv", "json"}) {
    const std::string name = std::strcmp(format, "vcard4") == 0 ? "vCard 4.0"
                             : std::strcmp(format, "csv") == 0  ? "CSV"
                                                                : "JSON";
    Measured few = Import(sets, tool, format, kSmallImport);
    Measured many = Import(sets, tool, format, records);
    const double per_few = few.seconds / kSmallImport, per_many = many.seconds / records;
    Row("import " + name + ", " + std::to_string(records) + " contacts",
        Fixed("%.2f s", many.seconds) + " (" + Fixed("%.0f", records / many.seconds / 1000) +
            "k/s), " + Fixed("%.1f MiB", many.peak_mib),
        std::to_string(kSmallImport) + ": " + Fixed("%.2f s", few.seconds) + ", " +
            Fixed("%.1f MiB", few.peak_mib),
        Fixed("%.2fx per contact", per_many / per_few), "<= 20 s, linear, <= 64 MiB",
        few.status == 0 && many.status == 0 && many.seconds <= 20.0 * records / 1000000 &&
            per_many <= 1.5 * per_few && many.peak_mib <= 64);
  }

  // The ordered walks at N and 4N records: what each reads, and export JSON's time as the set
  // grows.
  const std::string four = EnsureSet(sets, {4 * records, 1});
  const double at_n = WalkRows(bin, large, records, out);
  const double at_4n = WalkRows(bin, four, 4 * records, out);
  Measured check_4n = RunCommand({tool, "check", four});
  Row("check, " + std::to_string(4 * records) + " records",
      Fixed("%.2f s", check_4n.seconds) + ", " + Fixed("%.1f MiB", check_4n.peak_mib), "", "",
      "<= 64 MiB", check_4n.status == 0 && check_4n.peak_mib <= 64);
  Row("export JSON, " + std::to_string(4 * records) + " against " + std::to_string(records) +
          " records",
      Fixed("%.2f s", at_4n), Fixed("%.2f s", at_n), Fixed("%.2fx", at_4n / at_n), "<= 4.5x",
      at_n > 0 && at_4n / at_n <= 4.5);
  std::filesystem::remove(out);
  return 0;
}
