// rollbook-tool sync against real servers started for each test on 127.0.0.1 (Radicale with
// password authentication, Xandikos), vdirsyncer changing the server's side as a phone would,
// and a broken server for the answers no real one gives.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "store/addres_file.h"
#include "store/data_format.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sync/person_fill.h"
#include "tests/tools/sync/why.h"
#include "tools/contacts/memo_email.h"
#include "tools/session/file_set.h"
#include "tools/sync/curl_http_client.h"
#include "tools/sync/dav_xml.h"
#include "tools/tool.h"

namespace rollbook::tools::sync {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The shell's `command -v` exits with 0 when it finds the name on the PATH, and its output is
// thrown away. The name goes into a shell command as it stands, so pass a plain program name. The
// tests use the answer to skip, not fail, where a server or client is absent.
bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// `a{}` leaves sin_port 0, which asks the kernel to choose an unused port when bind runs;
// getsockname then reads back which one it was. The socket is closed before the return because the
// server under test has to bind the port itself.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A program run in the background until the object goes; its output goes to `log`.
class Process {
 public:
  // Forks, and the parent returns at once with the child's pid, before the program is known to
  // have started. A program that cannot be executed shows up later, as a child that ended with
  // 127; WaitForPort sees that through Running() and gives up.
  Process(std::vector<std::string> argv, const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      // A group of its own: Cyrus's master ends its whole group when it stops, and must not take
      // another test's server with it.
      setpgid(0, 0);
      // Standard output and standard error go to the one file, emptied first, so a failed start
      // can be shown whole with Slurp. If the log cannot be opened the child keeps the test's own
      // streams.
      FILE* out = std::fopen(log.c_str(), "w");
      if (out != nullptr) {
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
      }
      // execvp takes an array of char pointers ended by a null. The pointers lead into the strings
      // of `argv`, which must stay unchanged until the exec replaces the process.
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      // Reached only when execvp failed. _exit and not exit: the child is a copy of the test
      // process, and exit would run that process's exit handlers and flush its buffered output a
      // second time. 127 is the shell's code for a command not found.
      _exit(127);
    }
  }
  // Runs also when a failed ASSERT ends a test early, so the server goes with its fixture. It
  // waits until the child has ended, with no time limit.
  ~Process() { Stop(SIGTERM); }
  // The guard makes a second call do nothing, and it matters for kill as well: pid 0 would signal
  // the test's own process group and -1 every process it may signal. waitpid reaps the child, so
  // once Stop returns the program writes nothing more and its files can be counted.
  void Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  // With WNOHANG waitpid gives 0 while the child still runs. Once it has ended the call gives its
  // pid and reaps it, and later calls give -1, so the answer stays false.
  bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Waits for the program to end; its exit code.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Positive while there is a child to signal and reap, 0 after Stop, and -1 before the fork or
  // when fork failed. Stop and Running treat both 0 and -1 as no child.
  pid_t pid_ = -1;
};

// Tries 200 times with 25 ms between, about 5 seconds in all. A program that has already ended
// stops the wait at once, so a bad configuration fails quickly and the caller can print the log.
bool WaitForPort(int port, Process& p) {
  for (int i = 0; i < 200; ++i) {
    if (Accepts(port)) return true;
    if (!p.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// The whole file, byte for byte. A file that cannot be opened gives "", just as an empty one does,
// so two equal results do not prove that the file exists; tests that care use fs::exists.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the text is written out before the next line starts a program that reads it. An
// existing file keeps its permissions.
void Spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What one run of the tool left: its exit code and all it wrote on the error stream, where the
// summary and the per-card lines go. The tests expect 0 for a completed run, 1 for one that failed
// and 2 for a usage error.
struct Result {
  int code;
  std::string err;
};

// The world of one test: a file set folder, a phone folder, at most one server and the URL the
// tool is given. googletest builds a new object for each test, so nothing carries over between
// them. `server` is declared after `tmp` and so is destroyed before it: the server has stopped by
// the time its folder goes.
class SyncServerTest : public ::testing::Test {
 protected:
  rollbook::testing::TempDir tmp;
  // The folder of the file set that Sync, Local and the helpers built on them work on. A test
  // points it at another folder to play a second user of the same address book; the new folder has
  // no records and no sync state.
  std::string book = tmp / "book";
  std::string phone = tmp / "phone";
  // The file given with --password-file. Cleared, it makes Sync leave the option out, which is how
  // the password from the environment is tested.
  std::string password_file = tmp / "password";
  std::unique_ptr<Process> server;
  int port = 0;
  // The address book's URL, set by the Start methods and read afresh by each Sync and Phone. Tests
  // overwrite it to aim the next run at another path or server.
  std::string url;

  void SetUp() override {
    fs::create_directories(book);
    fs::create_directories(phone);
    // The newline is not part of the password: the servers know ann by plain "s3cret" and accept
    // what the tool reads from here.
    Spit(password_file, "s3cret\n");
    // The tool refuses a password file that others can read, and a file made under a common umask
    // is readable by them, so without this the runs that use it would stop before sending
    // anything.
    chmod(password_file.c_str(), 0600);
  }

  // Radicale with user ann (password s3cret) and her address book /ann/book/; with `tls`, over
  // https with a certificate for 127.0.0.1 made for the test (its own authority: ca.pem).
  void StartRadicale(bool tls = false) {
    if (!Installed("radicale")) GTEST_SKIP() << "radicale is not installed (scripts/deps test)";
    port = FreePort();
    std::string ssl;
    if (tls) {
      if (!Installed("openssl")) GTEST_SKIP() << "openssl is not installed";
      // The certificate is self-signed, so one file serves twice: as the server's certificate and
      // as the authority the client is given in ca.pem. The URL names an IP address, so the
      // address must stand in subjectAltName for the client to match it. -nodes leaves the key
      // without a passphrase, as nobody is there to type one.
      ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                             "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                             (tmp / "key.pem") + " -out " + (tmp / "ca.pem") + " 2>/dev/null")
                                .c_str()),
                0);
      ssl = "ssl = True\ncertificate = " + (tmp / "ca.pem") + "\nkey = " + (tmp / "key.pem") + "\n";
    }
    Spit(tmp / "users", "ann:s3cret\n");
    // The user file is in plain form, so its line is taken as written. The storage folder must
    // agree with Collection(), which reads the cards straight from disk, and the info log level
    // matters too: the idle-run test counts requests in this log.
    Spit(tmp / "radicale.conf",
         "[server]\nhosts = 127.0.0.1:" + std::to_string(port) + "\n" + ssl +
             "[auth]\ntype = htpasswd\nhtpasswd_filename = " + (tmp / "users") +
             "\nhtpasswd_encryption = plain\n[storage]\n"
             "filesystem_folder = " +
             (tmp / "store") + "\n[logging]\nlevel = info\n");
    server = std::make_unique<Process>(
        std::vector<std::string>{"radicale", "--config", tmp / "radicale.conf"},
        tmp / "radicale.log");
    ASSERT_TRUE(WaitForPort(port, *server)) << Slurp(tmp / "radicale.log");
    url =
        std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/ann/book/";
    // The store starts empty, so the address book is made here, with the tool's own HTTP client
    // but outside any sync. The resource type has to name both collection and addressbook, since
    // the tool turns away a plain collection such as /ann/.
    HttpSettings s;
    s.user = "ann";
    s.password = "s3cret";
    if (tls) s.ca_file = tmp / "ca.pem";
    CurlHttpClient http(s);
    HttpResponse r;
    HttpRequest mkcol{"MKCOL",
                      url,
                      {{"Content-Type", "application/xml"}},
                      "<?xml version=\"1.0\"?><D:mkcol xmlns:D=\"DAV:\" "
                      "xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><D:set><D:prop>"
                      "<D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>"
                      "</D:prop></D:set></D:mkcol>"};
    // Two checks, as a request can be carried out and still be refused: the first is for the
    // exchange itself, the second for the server's answer, where 201 is HTTP's Created.
    ASSERT_EQ(Why(http.Send(mkcol, &r)), "");
    ASSERT_EQ(r.status, 201) << r.body;
  }

  // Where Radicale keeps the cards of /ann/book/, one file each. Tests count them here, or plant
  // hundreds, without going through HTTP. The path follows from the storage folder in
  // radicale.conf and the path in `url`.
  std::string Collection() { return tmp / "store/collection-root/ann/book"; }

  // Cyrus IMAP's httpd with CardDAV, on a configuration and spool of its own under tmp: user ann
  // (password s3cret) in a sasldb of its own, her mailbox made by the admin over IMAP, and the
  // address book Cyrus then makes for her. It offers SCRAM, Digest, NTLM and Basic, and takes
  // Basic. Its processes run as the cyrus user: starting it needs root.
  void StartCyrus() {
    // The daemons live outside the PATH, so they are looked for by file and not with Installed.
    // python3 is needed to make the mailbox further down.
    const std::string bin = "/usr/lib/cyrus/bin/";
    if (!fs::exists(bin + "master") || !fs::exists(bin + "httpd") || !Installed("saslpasswd2") ||
        !Installed("python3")) {
      GTEST_SKIP() << "cyrus-imapd, cyrus-caldav or sasl2-bin is not installed (scripts/deps test)";
    }
    if (geteuid() != 0) GTEST_SKIP() << "Cyrus runs as the cyrus user: starting it needs root";
    const std::string c = tmp / "cyrus";
    for (const char* d : {"conf/db", "conf/proc", "conf/socket", "conf/log", "conf/msg",
                          "conf/user", "conf/quota", "conf/sieve", "spool", "run"}) {
      fs::create_directories(c + "/" + d);
    }
    // Two services, two ports: the sync talks to httpd, and IMAP is there only so the admin can
    // make ann's mailbox.
    port = FreePort();
    const int imap = FreePort();
    Spit(c + "/imapd.conf",
         "configdirectory: " + c + "/conf\npartition-default: " + c +
             "/spool\nservername: 127.0.0.1\nadmins: admin\nsasl_pwcheck_method: auxprop\n"
             "sasl_auxprop_plugin: sasldb\nsasl_sasldb_path: " +
             c + "/sasldb2\nallowplaintext: yes\nhttpmodules: carddav\nlmtpsocket: " + c +
             "/run/lmtp\nidlesocket: " + c + "/run/idle\nnotifysocket: " + c +
             "/run/notify\nsyslog_prefix: rollbook-test\nvirtdomains: off\nunixhierarchysep: no\n");
    Spit(c + "/cyrus.conf", "START {\n  recover cmd=\"" + bin + "ctl_cyrusdb -C " + c +
                                "/imapd.conf -r\"\n}\nSERVICES {\n  http cmd=\"" + bin +
                                "httpd -C " + c +
                                "/imapd.conf\" listen=\"127.0.0.1:" + std::to_string(port) +
                                "\" prefork=0 maxchild=10\n  imap cmd=\"" + bin + "imapd -C " + c +
                                "/imapd.conf\" listen=\"127.0.0.1:" + std::to_string(imap) +
                                "\" prefork=0 maxchild=4\n}\nEVENTS {\n}\n");
    for (const char* user : {"ann s3cret", "admin adminpw"}) {
      // Each entry is a name and a password with one space between. For "ann s3cret" the space is
      // at 3, so substr(4) is the password, piped in for -p to read, and substr(0, 3) the name. -c
      // creates the user.
      std::string u(user);
      ASSERT_EQ(std::system(("echo " + u.substr(u.find(' ') + 1) + " | saslpasswd2 -p -c -f " + c +
                             "/sasldb2 -u 127.0.0.1 " + u.substr(0, u.find(' ')))
                                .c_str()),
                0);
    }
    // Must come after the last file is written, sasldb2 included, and before the master starts:
    // the processes run as cyrus and have to own their configuration, databases and spool. The
    // chmod lets that user pass through the test's folder to reach them.
    ASSERT_EQ(std::system(("chown -R cyrus:mail " + c + " && chmod 755 " + tmp.path()).c_str()), 0);
    server = std::make_unique<Process>(
        std::vector<std::string>{bin + "master", "-C", c + "/imapd.conf", "-M", c + "/cyrus.conf",
                                 "-p", c + "/run/master.pid", "-D"},
        tmp / "cyrus.log");
    ASSERT_TRUE(WaitForPort(port, *server) && WaitForPort(imap, *server))
        << Slurp(tmp / "cyrus.log");
    // The assert makes python exit with an error if the server does not answer OK, which system()
    // then reports. Without the mailbox there is no user ann to have the Default address book in
    // the URL below.
    ASSERT_EQ(std::system(("python3 -c \"import imaplib; m = imaplib.IMAP4('127.0.0.1', " +
                           std::to_string(imap) +
                           "); m.login('admin', 'adminpw'); assert m.create('user.ann')[0] == "
                           "'OK'\" >/dev/null")
                              .c_str()),
              0);
    url = "http://127.0.0.1:" + std::to_string(port) + "/dav/addressbooks/user/ann/Default/";
  }

  // Xandikos, without authentication, its address book made by --defaults.
  void StartXandikos() {
    // Sync() names ann and her password here as well; this server simply asks for neither. That
    // lets the tests for every server call it the same way.
    if (!Installed("xandikos")) GTEST_SKIP() << "xandikos is not installed";
    port = FreePort();
    server = std::make_unique<Process>(
        std::vector<std::string>{"xandikos", "-d", tmp / "xandikos", "--defaults", "-l",
                                 "127.0.0.1", "-p", std::to_string(port)},
        tmp / "xandikos.log");
    ASSERT_TRUE(WaitForPort(port, *server)) << Slurp(tmp / "xandikos.log");
    url = "http://127.0.0.1:" + std::to_string(port) + "/user/contacts/addressbook/";
  }

  // The names are the parameters of SyncOnEveryServer, so a new server needs a line here and a
  // value there. An unknown name starts nothing and leaves `url` empty.
  void StartServer(const std::string& kind) {
    if (kind == "radicale") StartRadicale();
    if (kind == "xandikos") StartXandikos();
    if (kind == "cyrus") StartCyrus();
  }

  // The cards the server lists in its address book.
  int CardsListed() {
    // Asks over HTTP, so it works with every server, where ServerCards can only read Radicale's
    // folder. The answer is parsed with the tool's own multistatus parser.
    HttpSettings s;
    s.user = "ann";
    s.password = "s3cret";
    CurlHttpClient http(s);
    HttpResponse r;
    HttpRequest propfind{
        "PROPFIND", url, {{"Depth", "1"}, {"Content-Type", "application/xml"}}, EtagPropfindBody()};
    EXPECT_EQ(Why(http.Send(propfind, &r)), "");
    int n = 0;
    Multistatus ms;
    (void)ParseMultistatus(r.body, &ms);  // an answer that is none lists no card
    for (const DavResponse& d : ms.responses) {
      // With Depth 1 the answer also lists the address book itself, which is no card, so
      // collections are left out. The condition adds 1 or 0.
      n += !d.is_collection && d.href.ends_with(".vcf");
    }
    return n;
  }

  // The same steps on every server: a record sent, changed and sent again, then a second file
  // set syncing the same book receives the card (a dry run first creates nothing), and a run with
  // nothing to do.
  void SameSteps() {
    // The order matters: the second file set proves the change as well as the add, since it has no
    // other source for the new number than the server's card.
    Add("Smith", "John", "(416)555-1234");
    Result r = Sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("server: added Smith, John"));
    Edit("Smith", [](store::AddressRecord& a) { store::Assign(a.PHONE, "(416)555-0000"); });
    r = Sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("server: changed Smith, John (PHONE)"));
    // From here the helpers work on a second, empty file set with no sync state, as another
    // machine would have.
    book = tmp / "book2";
    fs::create_directories(book);
    r = Sync({"--dry-run"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("here: added Smith, John (dry run: not done)"));
    // Checked before LocalNames, because Local creates the file set when there is none and would
    // fill the folder itself.
    EXPECT_TRUE(fs::is_empty(book));
    r = Sync();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(LocalNames(), ::testing::ElementsAre("Smith (416)555-0000"));
    r = Sync();
    EXPECT_THAT(r.err, HasSubstr("server: 0 added, 0 changed, 0 deleted; here: 0 added, 0 changed, "
                                 "0 deleted; 0 pairings"));
  }

  // The cards in Radicale's folder of the address book.
  int ServerCards() {
    // directory_iterator throws on a missing folder, so that case is answered first. Names that
    // begin with a dot are the server's own files and are not counted.
    if (!fs::exists(Collection())) return 0;
    int n = 0;
    for (const auto& f : fs::directory_iterator(Collection())) {
      n += f.path().filename().string()[0] != '.';
    }
    return n;
  }

  bool progress = false;  // the error stream taken for a terminal

  // Runs the tool inside the test process, with the arguments a command line would carry; `extra`
  // goes last. --config names a file that no test writes, so the settings come from these
  // arguments. Standard input is empty. The file system and clock are the real ones, as the
  // servers are.
  Result Sync(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"sync",           url, book, "--user", "ann", "--config",
                                     tmp / "none.conf"};
    if (!password_file.empty()) args.insert(args.end(), {"--password-file", password_file});
    args.insert(args.end(), extra.begin(), extra.end());
    auto files = platform::NewPosixFileSystem();
    platform::SystemClock clock;
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{*files, clock, in, out, err};
    env.progress = progress;
    int code = RunTool(args, env);
    return {code, err.str()};
  }

  // The phone: vdirsyncer between the folder `phone` and the server.
  void Phone() {
    // The configuration is written anew on each call because `url` may have changed. The status
    // folder stays from call to call: from it vdirsyncer can tell a card deleted in one place from
    // a card new in the other. On a conflict the server's card wins.
    Spit(tmp / "vdirsyncer.conf",
         "[general]\nstatus_path = \"" + (tmp / "vstatus/") +
             "\"\n[pair book]\na = \"phone\"\nb = \"server\"\ncollections = null\n"
             "conflict_resolution = \"b wins\"\n[storage phone]\ntype = \"filesystem\"\n"
             "path = \"" +
             phone +
             "/\"\nfileext = \".vcf\"\n[storage server]\n"
             "type = \"carddav\"\nurl = \"" +
             url +
             "\"\nusername = \"ann\"\n"
             "password = \"s3cret\"\n");
    // HOME points into the test's folder, so vdirsyncer leaves the user's own files alone. It
    // wants a pair discovered before it will sync it; && keeps a failed discovery from being
    // followed by a sync.
    std::string run = "HOME=" + tmp.path() + " vdirsyncer -c " + (tmp / "vdirsyncer.conf");
    ASSERT_EQ(std::system((run + " discover >/dev/null 2>&1 && " + run + " sync >" +
                           (tmp / "vdirsyncer.log") + " 2>&1")
                              .c_str()),
              0)
        << Slurp(tmp / "vdirsyncer.log");
  }

  // The phone's card that holds `text`, and its file.
  std::string PhoneCard(const std::string& text, std::string* path = nullptr) {
    // Returns the first card that matches, in whatever order the folder lists its files, so `text`
    // should occur in one card only. With no match the result is "" and *path is left as it was; a
    // test checks a deletion by that "".
    for (const auto& f : fs::directory_iterator(phone)) {
      std::string card = Slurp(f.path());
      if (card.find(text) != std::string::npos) {
        if (path) *path = f.path();
        return card;
      }
    }
    return "";
  }

  int PhoneCards() {
    return static_cast<int>(std::distance(fs::directory_iterator(phone), fs::directory_iterator()));
  }

  // Opens the file set, or makes an empty one where there is none, and hands it to `work`. Because
  // of that, even a helper that only reads creates the files, so a test that wants the folder
  // still empty must look before calling one. `f` lives only for the call, so it is gone when the
  // next Sync runs.
  void Local(const std::function<void(store::AddresFile&)>& work) {
    auto files = platform::NewPosixFileSystem();
    platform::SystemClock clock;
    ToolFatalHandler fatal;
    store::AddresFile f(*files, clock, fatal, DataFileName(book));
    f.Open();
    if (f.error() == store::kFileNotFound) f.Create();
    work(f);
  }

  // Returns the number of the slot the record went into, read from the file's pointer after the
  // add. Slots count from 1, and a deleted record's slot is used again.
  int32_t Add(const std::string& last, const std::string& first, const std::string& phone_no) {
    int32_t slot = 0;
    Local([&](store::AddresFile& f) {
      FillPerson(f, last, first, phone_no);
      f.Add();
      slot = f.Pointer();
    });
    return slot;
  }

  // Last name and PHONE of each record, sorted so that the slot order does not matter, such as
  // "Smith (416)555-1234". Trim works on the ends of the field, so a blank area code stays: "Jones
  // (   )555-9999".
  std::vector<std::string> LocalNames() {
    std::vector<std::string> out;
    Local([&](store::AddresFile& f) {
      for (const BookRecord& r : ReadAllRecords(f)) {
        out.push_back(std::string(store::Trim(store::View(r.record.LNAME))) + " " +
                      std::string(store::Trim(store::View(r.record.PHONE))));
      }
    });
    std::sort(out.begin(), out.end());
    return out;
  }

  // The slot of the record with this last name, or 0 when there is none. If several share the name
  // the last one read wins, so tests use it with names that occur once.
  int32_t SlotOf(const std::string& last) {
    int32_t slot = 0;
    Local([&](store::AddresFile& f) {
      for (const BookRecord& r : ReadAllRecords(f)) {
        if (store::Trim(store::View(r.record.LNAME)) == last) slot = r.number;
      }
    });
    return slot;
  }

  // Finds the slot first, in an opening of its own, then loads the record with Get, lets `edit`
  // change it in memory and writes it back with Put. The record must exist, as the slot is not
  // checked.
  void Edit(const std::string& last, const std::function<void(store::AddressRecord&)>& edit) {
    int32_t slot = SlotOf(last);
    Local([&](store::AddresFile& f) {
      f.Get(slot);
      edit(f.ADD);
      f.Put();
    });
  }
};

// The same person as the record the test adds, with the number written another way: +1 416 555
// 1234 against (416)555-1234. Pairing must see through that. EMAIL, ORG and the X- property are
// there to be kept.
const std::string kPhoneSmith =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-smith\r\nFN:John Smith\r\nN:Smith;John;;;\r\n"
    "TEL;TYPE=CELL:+1 416 555 1234\r\nEMAIL;TYPE=HOME:john@example.com\r\n"
    "ORG:Acme Corp.\r\nX-PHONE-ONLY;X-KEEP=yes:this stays\r\nEND:VCARD\r\n";
const std::string kPhoneBrown =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-brown\r\nFN:Bob Brown\r\nN:Brown;Bob;;;\r\n"
    "TEL:905-555-0000\r\nEND:VCARD\r\n";

// One book through its whole life: first sync, a change on each side with one conflict, a deletion
// on each side, then an idle run. Each stage starts from the state the one before left, so the
// steps cannot be reordered or split.
TEST_F(SyncServerTest, RadicaleAndAPhoneInStep) {
  StartRadicale();
  // An ASSERT or a skip inside StartRadicale returns only from that method, not from the test.
  // Without this line the test would go on with no server.
  if (HasFatalFailure() || IsSkipped()) return;
  if (!Installed("vdirsyncer")) GTEST_SKIP() << "vdirsyncer is not installed";
  Add("Smith", "John", "(416)555-1234");
  Add("Jones", "Ann", "(   )555-9999");
  Spit(phone + "/smith.vcf", kPhoneSmith);
  Spit(phone + "/brown.vcf", kPhoneBrown);
  // Carries the two cards to the server, so the first sync finds Smith on both sides, Jones only
  // here and Brown only there.
  Phone();

  // First sync: Smith paired, Jones sent, Brown received.
  Result r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("paired: Smith, John"));
  EXPECT_THAT(r.err, HasSubstr("server: added Jones, Ann"));
  EXPECT_THAT(r.err, HasSubstr("here: added Brown, Bob"));
  EXPECT_THAT(LocalNames(), ::testing::ElementsAre("Brown (905)555-0000", "Jones (   )555-9999",
                                                   "Smith (416)555-1234"));
  Phone();
  EXPECT_EQ(PhoneCards(), 3);
  EXPECT_THAT(PhoneCard("Jones"), HasSubstr("555-9999"));

  // A change on each side, and a change to the same field on both (the server wins).
  std::string brown_path;
  std::string brown = PhoneCard("Brown", &brown_path);
  // Edits the card's text in place; 12 is the length of the number replaced. The file is written
  // back under the name PhoneCard found, so vdirsyncer sees a changed card and not a new one.
  brown.replace(brown.find("905-555-0000"), 12, "905-555-0001");
  Spit(brown_path, brown);
  std::string jones_path;
  std::string jones = PhoneCard("Jones", &jones_path);
  jones.replace(jones.find("555-9999"), 8, "555-7777");
  Spit(jones_path, jones);
  // The phone's changes must reach the server before Sync below. Jones then has 555-7777 there and
  // 555-8888 here, a conflict on PHONE, while Brown and Smith each changed on one side only.
  Phone();
  Edit("Smith", [](store::AddressRecord& a) { store::Assign(a.ADDRESS, "1 Main St"); });
  Edit("Jones", [](store::AddressRecord& a) { store::Assign(a.PHONE, "(   )555-8888"); });
  r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("here: changed Brown, Bob (PHONE)"));
  EXPECT_THAT(r.err, HasSubstr("server: changed Smith, John (ADDRESS)"));
  EXPECT_THAT(r.err, HasSubstr("conflict: Jones, Ann: PHONE: here \"555-8888\", on the server "
                               "\"555-7777\"; kept the server's"));
  EXPECT_THAT(LocalNames(), ::testing::ElementsAre("Brown (905)555-0001", "Jones (   )555-7777",
                                                   "Smith (416)555-1234"));
  Phone();
  // The properties the record does not hold came through the local change byte for byte.
  std::string smith = PhoneCard("Smith");
  EXPECT_THAT(smith, HasSubstr("1 Main St"));
  // TEL is in the list although the record holds a PHONE too: only ADDRESS changed here, so the
  // number must keep the phone's own spelling and not be rewritten as (416)555-1234.
  for (const char* line :
       {"EMAIL;TYPE=HOME:john@example.com", "ORG:Acme Corp.", "X-PHONE-ONLY;X-KEEP=yes:this stays",
        "TEL;TYPE=CELL:+1 416 555 1234", "UID:phone-smith"}) {
    EXPECT_THAT(smith, HasSubstr(line));
  }

  // Deletes on each side.
  fs::remove(brown_path);
  // Takes Brown off the server. Jones is deleted here next, so the run below has one deletion to
  // carry each way.
  Phone();
  Local([&](store::AddresFile& f) {
    f.Get(SlotOf("Jones"));
    f.Delete();
  });
  r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("here: deleted Brown, Bob"));
  EXPECT_THAT(r.err, HasSubstr("server: deleted Jones, Ann"));
  Phone();
  EXPECT_EQ(PhoneCards(), 1);
  EXPECT_THAT(LocalNames(), ::testing::ElementsAre("Smith (416)555-1234"));
  r = Sync();
  EXPECT_THAT(r.err, HasSubstr("server: 0 added, 0 changed, 0 deleted; here: 0 added, 0 changed, "
                               "0 deleted; 0 pairings, 0 conflicts"));
}

// A card with three addresses, made on the phone, through Radicale to the memo and back: each
// way all three, every other property of the card byte for byte.
TEST_F(SyncServerTest, ThreeEmailAddressesBothWaysThroughRadicale) {
  // The record has no e-mail field: the addresses live as lines in its memo, COMMENTS. The memo
  // thus answers to several properties of the card, and the test checks that a change to one line
  // touches no other.
  StartRadicale();
  if (HasFatalFailure() || IsSkipped()) return;
  if (!Installed("vdirsyncer")) GTEST_SKIP() << "vdirsyncer is not installed";
  const std::string others =
      "ORG:Acme Corp.\r\nX-PHONE-ONLY;X-KEEP=yes:this stays\r\nNOTE:Met at the fair\r\n";
  const std::string emails =
      "EMAIL;TYPE=HOME:jane@example.org\r\nEMAIL;TYPE=WORK:jd@work.example.com\r\n"
      "EMAIL:jd@example.net\r\n";
  Spit(phone + "/doe.vcf",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-doe\r\nFN:Jane Doe\r\n"
       "N:Doe;Jane;;;\r\n" +
           emails + others + "END:VCARD\r\n");
  Phone();
  Result r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  auto memo_emails = [&] {
    std::vector<std::string> out;
    Local([&](store::AddresFile& f) {
      for (const BookRecord& b : ReadAllRecords(f)) {
        for (const MemoEmail& e : MemoEmails(b.memo)) out.push_back(e.label + " " + e.address);
      }
    });
    return out;
  };
  EXPECT_THAT(memo_emails(), ::testing::ElementsAre("home jane@example.org",
                                                    "work jd@work.example.com", " jd@example.net"));

  // Here: the third address changed. The phone gets it; the other two and the rest as they were.
  const int32_t slot = SlotOf("Doe");
  Local([&](store::AddresFile& f) {
    f.Get(slot);
    std::string memo(f.COMMENTS.begin(), f.COMMENTS.end());
    size_t at = memo.find("Email: jd@example.net");
    ASSERT_NE(at, std::string::npos) << memo;
    memo.replace(at, 21, "Email: jane.d@example.net");
    memo.resize(store::kMemoSize);
    std::copy(memo.begin(), memo.end(), f.COMMENTS.begin());
    f.Put();
  });
  r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("server: changed Doe, Jane (COMMENTS)"));
  Phone();
  // The server writes cards its own way (line ends, order): each line is compared.
  std::string doe = PhoneCard("UID:phone-doe");
  for (const char* line :
       {"EMAIL;TYPE=HOME:jane@example.org\n", "EMAIL;TYPE=WORK:jd@work.example.com\n",
        "EMAIL:jane.d@example.net\n", "ORG:Acme Corp.\n", "X-PHONE-ONLY;X-KEEP=yes:this stays\n",
        "NOTE:Met at the fair\n"}) {
    EXPECT_THAT(doe, HasSubstr(line));
  }
  EXPECT_THAT(doe, Not(HasSubstr("jd@example.net")));
  EXPECT_THAT(doe, Not(HasSubstr("Email")));  // no memo line in the NOTE

  // There: a fourth address, added on the phone, comes to the memo.
  std::string path;
  doe = PhoneCard("UID:phone-doe", &path);
  // The new property has to stand inside the card, so END:VCARD, 9 characters, is replaced by the
  // property followed by END:VCARD again.
  doe.replace(doe.find("END:VCARD"), 9, "EMAIL;TYPE=OTHER:jane@club.example\r\nEND:VCARD");
  Spit(path, doe);
  Phone();
  r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(memo_emails(),
              ::testing::ElementsAre("home jane@example.org", "work jd@work.example.com",
                                     " jane.d@example.net", "other jane@club.example"));
  r = Sync();
  EXPECT_THAT(r.err, HasSubstr("server: 0 added, 0 changed, 0 deleted; here: 0 added, 0 changed, "
                               "0 deleted; 0 pairings, 0 conflicts"));
}

// Two cases where a simple comparison would go wrong: a conflict that the local side wins, and a
// slot that holds another person than at the last sync.
TEST_F(SyncServerTest, PreferLocalAndASlotReusedLocally) {
  StartRadicale();
  if (HasFatalFailure() || IsSkipped()) return;
  if (!Installed("vdirsyncer")) GTEST_SKIP() << "vdirsyncer is not installed";
  Add("Smith", "John", "(416)555-1234");
  Add("Jones", "Ann", "(   )555-9999");
  ASSERT_EQ(Sync().code, 0);
  Phone();
  std::string path;
  std::string smith = PhoneCard("Smith", &path);
  // This card was made by the tool from the record, so its number is in the record's form and can
  // be searched for as (416)555-1234.
  smith.replace(smith.find("(416)555-1234"), 13, "(416)555-0000");
  Spit(path, smith);
  Phone();
  Edit("Smith", [](store::AddressRecord& a) { store::Assign(a.PHONE, "(416)555-4321"); });
  // Jones deleted, and her slot given to Young.
  Local([&](store::AddresFile& f) {
    f.Get(SlotOf("Jones"));
    f.Delete();
  });
  // Smith has slot 1 and Jones had slot 2, so Young must get 2 for the test to mean anything. The
  // state from the first sync ties slot 2 to Jones's card; the run must delete that card and add a
  // new one, not turn Jones into Young.
  ASSERT_EQ(Add("Young", "Zoe", "(   )555-3333"), 2);
  Result r = Sync({"--prefer", "local"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("kept this one"));
  EXPECT_THAT(r.err, HasSubstr("server: deleted Jones, Ann"));
  EXPECT_THAT(r.err, HasSubstr("server: added Young, Zoe"));
  Phone();
  EXPECT_THAT(PhoneCard("Smith"), HasSubstr("(416)555-4321"));
  EXPECT_EQ(PhoneCard("Jones"), "");
  EXPECT_THAT(PhoneCard("Young"), HasSubstr("555-3333"));
}

TEST_F(SyncServerTest, AWrongPasswordChangesNothing) {
  StartRadicale();
  if (HasFatalFailure() || IsSkipped()) return;
  Add("Smith", "John", "(416)555-1234");
  auto before = Slurp(book + "/ADDRES.DAT");
  // Spit keeps the file's 0600 mode, so this run gets as far as the server and is refused there.
  Spit(password_file, "wrong\n");
  Result r = Sync();
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("the server refused the user name or password"));
  // The file's content is the word "wrong", so this checks that the password is not repeated in
  // the error.
  EXPECT_THAT(r.err, Not(HasSubstr("wrong")));
  EXPECT_EQ(Slurp(book + "/ADDRES.DAT"), before);
  EXPECT_FALSE(fs::exists(book + "/ADDRES.SYN"));
  // A password file others can read is refused before anything is sent.
  chmod(password_file.c_str(), 0644);
  r = Sync();
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("can be read by others"));
  // The password from the environment instead.
  password_file.clear();
  r = Sync();
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("no password for ann: give --password-file FILE or set "
                               "ROLLBOOK_SYNC_PASSWORD"));
  // The tool runs in this process and sees the variable at once. It is taken away again right
  // after the run, before anything is checked, so that a later test does not find a password it
  // did not set.
  setenv("ROLLBOOK_SYNC_PASSWORD", "s3cret", 1);
  r = Sync();
  unsetenv("ROLLBOOK_SYNC_PASSWORD");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("server: added Smith, John"));
}

// The same server is refused without --ca-file and accepted with it. The first run must leave no
// ADDRES.SYN, so the second is a true first sync.
TEST_F(SyncServerTest, HttpsChecksTheServersCertificate) {
  StartRadicale(/*tls=*/true);
  if (HasFatalFailure() || IsSkipped()) return;
  Add("Smith", "John", "(416)555-1234");
  Result r = Sync();  // the certificate is signed by no authority the system knows
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("certificate"));
  EXPECT_FALSE(fs::exists(book + "/ADDRES.SYN"));
  r = Sync({"--ca-file", tmp / "ca.pem"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("server: added Smith, John"));
}

// The client killed in the middle of its first sync, then run again: every record once on the
// server, none twice here.
TEST_F(SyncServerTest, ASyncKilledMidwayIsFinishedByTheNextRun) {
  StartRadicale();
  if (HasFatalFailure() || IsSkipped()) return;
  constexpr int kRecords = 60;
  Local([&](store::AddresFile& f) {
    for (int i = 0; i < kRecords; ++i) {
      FillPerson(f, "Person" + std::to_string(i), "Given");
      f.Add();
    }
  });
  // The built tool as a separate process, as SIGKILL would take the test along if the sync ran
  // through RunTool.
  Process tool({ROLLBOOK_TOOL_BINARY, "sync", url, book, "--user", "ann", "--password-file",
                password_file, "--config", tmp / "none.conf"},
               tmp / "tool.log");
  auto cards = [&] {
    if (!fs::exists(Collection())) return 0;
    int n = 0;
    for (const auto& f : fs::directory_iterator(Collection())) {
      n += f.path().extension() == ".vcf" || f.path().filename().string()[0] != '.';
    }
    return n;
  };
  // Looks every 2 ms, at most 2000 times, until ten cards have arrived. A tool that ended by
  // itself also ends the wait.
  for (int i = 0; i < 2000 && cards() < 10 && tool.Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // SIGKILL cannot be caught, so the tool gets no chance to tidy up: the state file stays as the
  // last write left it. Stop also waits for the process to end, so the count below is final.
  tool.Stop(SIGKILL);
  int sent = cards();
  // A sync that got all 60 cards out leaves nothing for the next run to finish, so the test fails
  // here instead of passing without having tested anything.
  ASSERT_LT(sent, kRecords) << "the sync ended before it could be cut off";
  Result r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  // Exactly 60: a card that was sent before the kill must be recognised as its record's own and
  // not sent again.
  EXPECT_EQ(cards(), kRecords);
  EXPECT_EQ(LocalNames().size(), static_cast<size_t>(kRecords));
  r = Sync();
  EXPECT_THAT(r.err, HasSubstr("server: 0 added, 0 changed, 0 deleted; here: 0 added"));
}

// The steps every server passes alike.
class SyncOnEveryServer : public SyncServerTest,
                          public ::testing::WithParamInterface<const char*> {};

// The last argument names each instance after its server, so a result reads .../cyrus and not
// .../2. The same string reaches StartServer through GetParam.
INSTANTIATE_TEST_SUITE_P(Servers, SyncOnEveryServer,
                         ::testing::Values("radicale", "xandikos", "cyrus"),
                         [](const auto& server) { return std::string(server.param); });

TEST_P(SyncOnEveryServer, TheSameSteps) {
  StartServer(GetParam());
  // Each instance skips for itself: a machine without Cyrus still runs the steps on the others.
  if (HasFatalFailure() || IsSkipped()) return;
  SameSteps();
}

TEST_P(SyncOnEveryServer, ADamagedStateSendsNoCardTwice) {
  StartServer(GetParam());
  if (HasFatalFailure() || IsSkipped()) return;
  constexpr int kRecords = 40;
  Local([&](store::AddresFile& f) {
    for (int i = 0; i < kRecords; ++i) {
      // The numbers run from (416)555-0110 to (416)555-0149: starting at 10 keeps the last part at
      // two digits, and no two records share a name or a number.
      FillPerson(f, "Person" + std::to_string(i), "Given", "(416)555-01" + std::to_string(10 + i));
      f.Add();
    }
  });
  for (int run = 0; run < 2; ++run) {
    Result r = Sync();
    ASSERT_EQ(r.code, 0) << r.err;
  }
  std::string state = Slurp(book + "/ADDRES.SYN");
  // Keeps the first 60 percent of the bytes, so 5000 would become 3000. The pairs in the rest are
  // lost, though their records and cards still exist on both sides.
  Spit(book + "/ADDRES.SYN", state.substr(0, state.size() * 6 / 10));
  Result r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  // A short state is reported but does not stop the run. "server: 0 added" then shows that records
  // without a pair were matched to the cards already there, where a plain first look would have
  // sent them again.
  EXPECT_THAT(r.err, HasSubstr("the sync state ends early"));
  EXPECT_THAT(r.err, HasSubstr("server: 0 added"));
  EXPECT_EQ(CardsListed(), kRecords);
  EXPECT_EQ(LocalNames().size(), static_cast<size_t>(kRecords));
  r = Sync();
  EXPECT_THAT(r.err, HasSubstr("server: 0 added, 0 changed, 0 deleted; here: 0 added, 0 changed, "
                               "0 deleted; 0 pairings"));
}

// The server holds one person twice among 400 others; the first sync is killed while it adds
// them here, after the twins (listed first) and before their pairs reach the state. The next
// run pairs every card with one record.
TEST_F(SyncServerTest, AFirstSyncKilledBesideServerDuplicatesAddsNothingTwice) {
  StartRadicale();
  if (HasFatalFailure() || IsSkipped()) return;
  // The loop makes 402 cards: c0 to c399 for the others, then a-twin400 and a-twin401, which hold
  // the same name and number. The "a" puts the twins ahead of every "c" in name order.
  constexpr int kOthers = 400;
  for (int i = 0; i < kOthers + 2; ++i) {
    bool twin = i >= kOthers;
    std::string uid = twin ? "a-twin" + std::to_string(i) : "c" + std::to_string(i);
    // Written straight into the server's folder, which spares 402 requests.
    Spit(Collection() + "/" + uid + ".vcf",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:x\r\nN:" +
             (twin ? std::string("Twin;Tom") : "Other" + std::to_string(i) + ";Olga") +
             ";;;\r\nTEL:555-0100\r\nEND:VCARD\r\n");
  }
  Add("Here", "Only", "(   )555-0200");
  // Whole slots in the data file, from its size. The error_code form gives 0 while the file does
  // not exist yet, where the other form would throw and end the test.
  const auto records_size = [&] {
    std::error_code ec;
    auto n = fs::file_size(book + "/ADDRES.DAT", ec);
    return ec ? 0 : static_cast<int>(n / store::kSlotSize);
  };
  Process tool({ROLLBOOK_TOOL_BINARY, "sync", url, book, "--user", "ann", "--password-file",
                password_file, "--config", tmp / "none.conf"},
               tmp / "tool.log");
  // At most 20000 looks, 200 microseconds apart. A hundred slots are enough for the twins to be
  // in, and leave about 300 cards still to come.
  for (int i = 0; i < 20000 && records_size() < 100 && tool.Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  tool.Stop(SIGKILL);
  ASSERT_LT(records_size(), kOthers) << "the sync ended before it could be cut off";
  Result r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  // 400 others, two twins and Here, which goes from the file set to the server: 403 on each side.
  // A twin dropped or a card added twice would change one of the counts.
  EXPECT_EQ(ServerCards(), kOthers + 3);
  EXPECT_EQ(LocalNames().size(), static_cast<size_t>(kOthers + 3));
  r = Sync();
  EXPECT_THAT(r.err, HasSubstr("server: 0 added, 0 changed, 0 deleted; here: 0 added"));
}

// Both names of a record corrected: the phone's card keeps every property the record does not
// hold, and its UID.
TEST_F(SyncServerTest, BothNamesCorrectedKeepThePhonesCard) {
  StartRadicale();
  if (HasFatalFailure() || IsSkipped()) return;
  if (!Installed("vdirsyncer")) GTEST_SKIP() << "vdirsyncer is not installed";
  const std::vector<std::string> kept = {"EMAIL;TYPE=HOME:tom@example.com",
                                         "EMAIL;TYPE=WORK:tom@work.example.com",
                                         "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ",
                                         "ORG:Acme",
                                         "CATEGORIES:friends,chess",
                                         "ADR;TYPE=WORK:;;9 Bay St;Toronto;ON;M5J 1A1;",
                                         "URL:https://example.com/tom",
                                         "X-CUSTOM:keep me",
                                         "UID:phone-tom"};
  // The names are misspelt on purpose, "Smiht" and "Thomsa", for the record to be corrected later.
  // UID is written here, as are the fields the record does hold.
  std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-tom\r\nFN:Thomsa Smiht\r\nN:Smiht;Thomsa;;;\r\n"
      "TEL;TYPE=CELL:+1 416 555 0100\r\nADR;TYPE=HOME:;;1 Main St;Toronto;ON;M5H 2N2;\r\n"
      "BDAY:1961-04-12\r\n";
  // Stops one short of the end: the last entry of `kept` is the UID, already in the card's head,
  // and must not appear twice.
  for (size_t i = 0; i + 1 < kept.size(); ++i) card += kept[i] + "\r\n";
  Spit(phone + "/tom.vcf", card + "END:VCARD\r\n");
  Phone();
  ASSERT_EQ(Sync().code, 0);
  // With both names changed, the name no longer leads from the record to its card; the pair kept
  // from the first sync has to. A run that lost it would delete one card and add another, without
  // the phone's own properties.
  Edit("Smiht", [](store::AddressRecord& a) {
    store::Assign(a.LNAME, "Smith");
    store::Assign(a.FNAME, "Thomas");
  });
  Result r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("server: changed Smith, Thomas (LNAME, FNAME)"));
  Phone();
  ASSERT_EQ(PhoneCards(), 1);
  std::string after = PhoneCard("Smith");
  EXPECT_THAT(after, HasSubstr("N:Smith;Thomas;"));
  for (const std::string& line : kept) EXPECT_THAT(after, HasSubstr(line));
}

// A run with nothing to do is one request, with the credentials: none answered 401 first.
TEST_F(SyncServerTest, AnIdleRunIsOneRequest) {
  StartRadicale();
  if (HasFatalFailure() || IsSkipped()) return;
  Add("Smith", "John", "(416)555-1234");
  ASSERT_EQ(Sync().code, 0);
  ASSERT_EQ(Sync().code, 0);  // lists what the first run's own PUT changed, and takes its token
  // Counts the lines in which Radicale logs a request. The log holds the earlier runs too, so the
  // test compares the count before and after.
  auto requests = [&] {
    std::istringstream log(Slurp(tmp / "radicale.log"));
    int n = 0;
    for (std::string line; std::getline(log, line);) n += line.find(" request for ") != line.npos;
    return n;
  };
  const int before = requests();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Sync().code, 0);
  // One request for each of the five runs. A client that waited to be asked for its credentials
  // would make two for each, ten in all.
  EXPECT_EQ(requests() - before, 5) << Slurp(tmp / "radicale.log");
}

// Cyrus offers SCRAM, Digest, NTLM and Basic: a wrong password is refused on each.
TEST_F(SyncServerTest, CyrusRefusesAWrongPassword) {
  StartCyrus();
  if (HasFatalFailure() || IsSkipped()) return;
  Add("Smith", "John", "(416)555-1234");
  Spit(password_file, "wrong\n");
  Result r = Sync();
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("the server refused the user name or password"));
  // Running again would not mend a wrong password, so the message must not suggest it.
  EXPECT_THAT(r.err, Not(HasSubstr("run sync again")));
}

// Logging in: a server that offers several schemes and takes only Basic (as Cyrus IMAP's httpd
// may), and one that takes Digest alone. Every request of the run carries the credentials: with
// Basic none is answered 401.
TEST_F(SyncServerTest, LogsInWithASchemeTheServerTakes) {
  if (!Installed("python3")) GTEST_SKIP() << "python3 is not installed";
  port = FreePort();
  const std::string log = tmp / "requests.log";
  // One scripted server plays both parts: the first part of the URL's path, auth or digest-only,
  // picks how it behaves. It writes a line for each request to the log named as its last argument.
  server = std::make_unique<Process>(
      std::vector<std::string>{"python3", ROLLBOOK_SYNC_TEST_DIR "/broken_dav_server.py",
                               std::to_string(port), log},
      tmp / "broken.log");
  ASSERT_TRUE(WaitForPort(port, *server)) << Slurp(tmp / "broken.log");
  for (const std::string fault : {"auth", "digest-only"}) {
    // A file set of its own for each scheme, so that both start with a first sync and have one
    // card to send.
    book = tmp / ("book-" + fault);
    fs::create_directories(book);
    Add("Smith", "John", "(416)555-1234");
    url = "http://127.0.0.1:" + std::to_string(port) + "/" + fault + "/";
    // Removed before the run so that the counts below cover this run alone.
    fs::remove(log);
    Result r = Sync();
    ASSERT_EQ(r.code, 0) << fault << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr("server: 1 added")) << fault;
    std::istringstream lines(Slurp(log));
    int requests = 0, refused = 0;
    for (std::string line; std::getline(lines, line);) {
      ++requests;
      // A log line ends with the answer's status and has the login scheme between spaces, which is
      // what the two checks look for.
      refused += line.ends_with(" 401");
      if (fault == "auth") {
        EXPECT_THAT(line, HasSubstr(" Basic ")) << line;
      }
    }
    EXPECT_GE(requests, 4) << fault;  // PROPFIND twice, the multiget, the PUT
    // Only Basic is held to no refusals. Digest needs a nonce from the server before it can
    // answer, and the server hands that out with a 401.
    if (fault == "auth") {
      EXPECT_EQ(refused, 0) << Slurp(log);
    }
  }
}

// What stops a run before it begins says what to mend, not to run again, and leaves no empty
// file set behind.
TEST_F(SyncServerTest, AFailureBeforeTheRunSaysWhatToMend) {
  StartRadicale();
  if (HasFatalFailure() || IsSkipped()) return;
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  struct MendCase {
    std::string url;
    const char* password;
    const char* says;
  };
  // Built after the server has started, as the entries need its port, and each holds its own copy
  // of the URL because the loop overwrites `url`. The last entry uses a port where nothing
  // listens, so the connection itself fails.
  const MendCase kCases[] = {
      {url, "wrong", "the server refused the user name or password"},
      {base + "/ann/nothing/", "s3cret", "there is nothing at"},
      {base + "/ann/", "s3cret", "is not a CardDAV address book; give the address book's own URL"},
      {"http://127.0.0.1:" + std::to_string(FreePort()) + "/ann/book/", "s3cret",
       "check the URL and that the server is running"},
  };
  for (const MendCase& c : kCases) {
    url = c.url;
    Spit(password_file, std::string(c.password) + "\n");
    Result r = Sync();
    EXPECT_EQ(r.code, 1) << c.url;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.url;
    EXPECT_THAT(r.err, Not(HasSubstr("run sync again"))) << c.url;
    EXPECT_THAT(r.err, Not(HasSubstr("server: 0 added"))) << c.url;
    // This test adds no record, so the folder starts out empty and must stay so: a run that fails
    // this early creates neither the data file nor ADDRES.SYN.
    EXPECT_TRUE(fs::is_empty(book)) << c.url;
  }
  // A URL that is not one to use is a usage error.
  url = "ftp://127.0.0.1/ann/book/";
  Result r = Sync();
  EXPECT_EQ(r.code, 2);
  EXPECT_THAT(r.err, HasSubstr("only https and http URLs are served"));
}

// The summary comes first; on the error stream the per-card lines stop after 100, with --report
// every line is in its file and the error stream has the summary; a terminal sees the progress.
TEST_F(SyncServerTest, TheSummaryFirstAndEveryLineInTheReport) {
  StartRadicale();
  if (HasFatalFailure() || IsSkipped()) return;
  Local([&](store::AddresFile& f) {
    for (int i = 0; i < 150; ++i) {
      FillPerson(f, "Person" + std::to_string(i));
      f.Add();
    }
  });
  Result r = Sync({"--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  // rfind with position 0 can match only at the start, so this asks whether the summary is the
  // very first text.
  EXPECT_EQ(r.err.rfind("dry run, nothing was changed: server: 150 added", 0), 0u) << r.err;
  // 150 lines less the 100 shown leaves 50.
  EXPECT_THAT(r.err, HasSubstr("... and 50 more lines: give --report FILE to keep them all\n"));
  // The dry run sent nothing, so the next run again has 150 records to add, now with the error
  // stream treated as a terminal.
  progress = true;
  r = Sync({"--report", tmp / "report.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string report = Slurp(tmp / "report.txt");
  EXPECT_EQ(report.rfind("server: 150 added", 0), 0u) << report;
  // One line for each of the 150 records and one for the summary.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 151);
  // The carriage return takes the terminal back to the start of the line, so each progress text
  // overwrites the last.
  EXPECT_THAT(r.err, HasSubstr("\rsync, pairing: "));
  EXPECT_THAT(r.err, HasSubstr("server: 150 added"));
  // "server: added" begins a per-card line, while the summary has a number between the two words,
  // so this finds only per-card lines.
  EXPECT_THAT(r.err, Not(HasSubstr("server: added")));
}

// `fault` is the first part of the path, by which the scripted server chooses what to do wrong;
// `says` is a piece of the error the tool must give. A new entry needs a matching fault in that
// server.
struct BrokenCase {
  const char* fault;
  const char* says;
};
constexpr BrokenCase kBroken[] = {
    {"malformed", "not well-formed XML"},
    {"redirect-away", "redirects to another host"},
    {"redirect-loop", "redirects more than 5 times"},
    {"huge", "passes 64 MiB"},
    {"fail-multiget", "answered 503"},
};

TEST_F(SyncServerTest, ABrokenServerGivesAClearErrorAndChangesNothing) {
  if (!Installed("python3")) GTEST_SKIP() << "python3 is not installed";
  port = FreePort();
  server = std::make_unique<Process>(
      std::vector<std::string>{"python3", ROLLBOOK_SYNC_TEST_DIR "/broken_dav_server.py",
                               std::to_string(port), tmp / "requests.log"},
      tmp / "broken.log");
  ASSERT_TRUE(WaitForPort(port, *server)) << Slurp(tmp / "broken.log");
  Add("Smith", "John", "(416)555-1234");
  const std::string before = Slurp(book + "/ADDRES.DAT");
  for (const BrokenCase& c : kBroken) {
    url = "http://127.0.0.1:" + std::to_string(port) + "/" + c.fault + "/";
    // Each fault meets a first sync, with no state left over from the case before.
    fs::remove(book + "/ADDRES.SYN");
    Result r = Sync();
    EXPECT_EQ(r.code, 1) << c.fault;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.fault;
    EXPECT_THAT(r.err, HasSubstr("sync stopped: ")) << c.fault;
    EXPECT_EQ(Slurp(book + "/ADDRES.DAT"), before) << c.fault;
  }
  // Cards outside the address book, and one listed but left out of the answer: left alone, with
  // a report line, and no request goes outside the address book.
  for (const char* fault : {"outside", "missing"}) {
    url = "http://127.0.0.1:" + std::to_string(port) + "/" + fault + "/";
    fs::remove(book + "/ADDRES.SYN");
    // A dry run, so the good card is reported but not stored, and the data file can still be
    // compared with `before` at the end.
    Result r = Sync({"--dry-run"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("here: added Gooda, Ann")) << fault;
    EXPECT_THAT(r.err, Not(HasSubstr("Foreign"))) << fault;
    if (std::string(fault) == "outside") {
      EXPECT_THAT(r.err, HasSubstr("left alone: /other/x.vcf: not in the address book /outside/"));
      EXPECT_THAT(r.err, HasSubstr("left alone: http://127.0.0.2:1/outside/y.vcf: not in the "
                                   "address book /outside/"));
      EXPECT_THAT(Slurp(tmp / "requests.log"), Not(HasSubstr("/other/")));
    } else {
      EXPECT_THAT(r.err,
                  HasSubstr("left alone: /missing/b.vcf: listed, but missing from the server's "
                            "answer"));
    }
  }
  // Control bytes in cards reach neither the report nor the file set as controls.
  url = "http://127.0.0.1:" + std::to_string(port) + "/control/";
  fs::remove(book + "/ADDRES.SYN");
  Result r = Sync({"--dry-run"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Newline is the only byte below 0x20 allowed. The cast matters where char is signed: the bytes
  // of UTF-8 letters, 0x80 and up, would be negative and fail the comparison.
  for (char c : r.err) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  }
  EXPECT_THAT(r.err, HasSubstr("here: added Evil"));
  EXPECT_EQ(Slurp(book + "/ADDRES.DAT"), before);
}

}  // namespace
}  // namespace rollbook::tools::sync
