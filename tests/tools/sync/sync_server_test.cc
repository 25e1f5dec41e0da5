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
#include "tests/support/temp_dir.h"
#include "tools/contacts/memo_email.h"
#include "tools/session/file_set.h"
#include "tools/sync/curl_http_client.h"
#include "tools/tool.h"

namespace rollbook::tools::sync {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

bool Installed(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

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
  Process(std::vector<std::string> argv, const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      FILE* out = std::fopen(log.c_str(), "w");
      if (out != nullptr) {
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
      }
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Process() { Stop(SIGTERM); }
  void Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  bool Running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Waits for the program to end; its exit code.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

bool WaitForPort(int port, Process& p) {
  for (int i = 0; i < 200; ++i) {
    if (Accepts(port)) return true;
    if (!p.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Result {
  int code;
  std::string err;
};

class SyncServerTest : public ::testing::Test {
 protected:
  rollbook::testing::TempDir tmp;
  std::string book = tmp / "book";
  std::string phone = tmp / "phone";
  std::string password_file = tmp / "password";
  std::unique_ptr<Process> server;
  int port = 0;
  std::string url;

  void SetUp() override {
    fs::create_directories(book);
    fs::create_directories(phone);
    Spit(password_file, "s3cret\n");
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
      ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "
                             "/CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                             (tmp / "key.pem") + " -out " + (tmp / "ca.pem") + " 2>/dev/null")
                                .c_str()),
                0);
      ssl = "ssl = True\ncertificate = " + (tmp / "ca.pem") + "\nkey = " + (tmp / "key.pem") + "\n";
    }
    Spit(tmp / "users", "ann:s3cret\n");
    Spit(tmp / "radicale.conf",
         "[server]\nhosts = 127.0.0.1:" + std::to_string(port) + "\n" + ssl +
             "[auth]\ntype = htpasswd\nhtpasswd_filename = " + (tmp / "users") +
             "\nhtpasswd_encryption = plain\n[storage]\n"
             "filesystem_folder = " +
             (tmp / "store") + "\n[logging]\nlevel = warning\n");
    server = std::make_unique<Process>(
        std::vector<std::string>{"radicale", "--config", tmp / "radicale.conf"},
        tmp / "radicale.log");
    ASSERT_TRUE(WaitForPort(port, *server)) << Slurp(tmp / "radicale.log");
    url =
        std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) + "/ann/book/";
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
    ASSERT_EQ(http.Send(mkcol, &r), "");
    ASSERT_EQ(r.status, 201) << r.body;
  }

  std::string Collection() { return tmp / "store/collection-root/ann/book"; }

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
    int code = RunTool(args, env);
    return {code, err.str()};
  }

  // The phone: vdirsyncer between the folder `phone` and the server.
  void Phone() {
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
    std::string run = "HOME=" + tmp.path() + " vdirsyncer -c " + (tmp / "vdirsyncer.conf");
    ASSERT_EQ(std::system((run + " discover >/dev/null 2>&1 && " + run + " sync >" +
                           (tmp / "vdirsyncer.log") + " 2>&1")
                              .c_str()),
              0)
        << Slurp(tmp / "vdirsyncer.log");
  }

  // The phone's card that holds `text`, and its file.
  std::string PhoneCard(const std::string& text, std::string* path = nullptr) {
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

  void Local(const std::function<void(store::AddresFile&)>& work) {
    auto files = platform::NewPosixFileSystem();
    platform::SystemClock clock;
    ToolFatalHandler fatal;
    store::AddresFile f(*files, clock, fatal, DataFileName(book));
    f.Open();
    if (f.error() == store::kFileNotFound) f.Create();
    work(f);
  }

  int32_t Add(const std::string& last, const std::string& first, const std::string& phone_no) {
    int32_t slot = 0;
    Local([&](store::AddresFile& f) {
      f.ADD.Blank();
      f.COMMENTS.fill(' ');
      store::Assign(f.ADD.LNAME, last);
      store::Assign(f.ADD.FNAME, first);
      store::Assign(f.ADD.PHONE, phone_no);
      f.Add();
      slot = f.Pointer();
    });
    return slot;
  }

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

  int32_t SlotOf(const std::string& last) {
    int32_t slot = 0;
    Local([&](store::AddresFile& f) {
      for (const BookRecord& r : ReadAllRecords(f)) {
        if (store::Trim(store::View(r.record.LNAME)) == last) slot = r.number;
      }
    });
    return slot;
  }

  void Edit(const std::string& last, const std::function<void(store::AddressRecord&)>& edit) {
    int32_t slot = SlotOf(last);
    Local([&](store::AddresFile& f) {
      f.Get(slot);
      edit(f.ADD);
      f.Put();
    });
  }
};

const std::string kPhoneSmith =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-smith\r\nFN:John Smith\r\nN:Smith;John;;;\r\n"
    "TEL;TYPE=CELL:+1 416 555 1234\r\nEMAIL;TYPE=HOME:john@example.com\r\n"
    "ORG:Acme Corp.\r\nX-PHONE-ONLY;X-KEEP=yes:this stays\r\nEND:VCARD\r\n";
const std::string kPhoneBrown =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-brown\r\nFN:Bob Brown\r\nN:Brown;Bob;;;\r\n"
    "TEL:905-555-0000\r\nEND:VCARD\r\n";

TEST_F(SyncServerTest, RadicaleAndAPhoneInStep) {
  StartRadicale();
  if (HasFatalFailure() || IsSkipped()) return;
  if (!Installed("vdirsyncer")) GTEST_SKIP() << "vdirsyncer is not installed";
  Add("Smith", "John", "(416)555-1234");
  Add("Jones", "Ann", "(   )555-9999");
  Spit(phone + "/smith.vcf", kPhoneSmith);
  Spit(phone + "/brown.vcf", kPhoneBrown);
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
  brown.replace(brown.find("905-555-0000"), 12, "905-555-0001");
  Spit(brown_path, brown);
  std::string jones_path;
  std::string jones = PhoneCard("Jones", &jones_path);
  jones.replace(jones.find("555-9999"), 8, "555-7777");
  Spit(jones_path, jones);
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
  for (const char* line :
       {"EMAIL;TYPE=HOME:john@example.com", "ORG:Acme Corp.", "X-PHONE-ONLY;X-KEEP=yes:this stays",
        "TEL;TYPE=CELL:+1 416 555 1234", "UID:phone-smith"}) {
    EXPECT_THAT(smith, HasSubstr(line));
  }

  // Deletes on each side.
  fs::remove(brown_path);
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
  smith.replace(smith.find("(416)555-1234"), 13, "(416)555-0000");
  Spit(path, smith);
  Phone();
  Edit("Smith", [](store::AddressRecord& a) { store::Assign(a.PHONE, "(416)555-4321"); });
  // Jones deleted, and her slot given to Young.
  Local([&](store::AddresFile& f) {
    f.Get(SlotOf("Jones"));
    f.Delete();
  });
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
  Spit(password_file, "wrong\n");
  Result r = Sync();
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("the server refused the user name or password"));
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
  setenv("ROLLBOOK_SYNC_PASSWORD", "s3cret", 1);
  r = Sync();
  unsetenv("ROLLBOOK_SYNC_PASSWORD");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("server: added Smith, John"));
}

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
      f.ADD.Blank();
      f.COMMENTS.fill(' ');
      store::Assign(f.ADD.LNAME, "Person" + std::to_string(i));
      store::Assign(f.ADD.FNAME, "Given");
      f.Add();
    }
  });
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
  for (int i = 0; i < 2000 && cards() < 10 && tool.Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  tool.Stop(SIGKILL);
  int sent = cards();
  ASSERT_LT(sent, kRecords) << "the sync ended before it could be cut off";
  Result r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(cards(), kRecords);
  EXPECT_EQ(LocalNames().size(), static_cast<size_t>(kRecords));
  r = Sync();
  EXPECT_THAT(r.err, HasSubstr("server: 0 added, 0 changed, 0 deleted; here: 0 added"));
}

TEST_F(SyncServerTest, XandikosAsASecondServer) {
  if (!Installed("xandikos")) GTEST_SKIP() << "xandikos is not installed";
  port = FreePort();
  server = std::make_unique<Process>(
      std::vector<std::string>{"xandikos", "-d", tmp / "xandikos", "--defaults", "-l", "127.0.0.1",
                               "-p", std::to_string(port)},
      tmp / "xandikos.log");
  ASSERT_TRUE(WaitForPort(port, *server)) << Slurp(tmp / "xandikos.log");
  url = "http://127.0.0.1:" + std::to_string(port) + "/user/contacts/addressbook/";
  Add("Smith", "John", "(416)555-1234");
  Result r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("server: added Smith, John"));
  Edit("Smith", [](store::AddressRecord& a) { store::Assign(a.PHONE, "(416)555-0000"); });
  r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("server: changed Smith, John (PHONE)"));
  // A second file set syncing the same book receives the card as changed; a dry run first
  // creates nothing.
  book = tmp / "book2";
  fs::create_directories(book);
  r = Sync({"--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("here: added Smith, John (dry run: not done)"));
  EXPECT_TRUE(fs::is_empty(book));
  r = Sync();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(LocalNames(), ::testing::ElementsAre("Smith (416)555-0000"));
}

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
                               std::to_string(port)},
      tmp / "broken.log");
  ASSERT_TRUE(WaitForPort(port, *server)) << Slurp(tmp / "broken.log");
  Add("Smith", "John", "(416)555-1234");
  const std::string before = Slurp(book + "/ADDRES.DAT");
  for (const BrokenCase& c : kBroken) {
    url = "http://127.0.0.1:" + std::to_string(port) + "/" + c.fault + "/";
    fs::remove(book + "/ADDRES.SYN");
    Result r = Sync();
    EXPECT_EQ(r.code, 1) << c.fault;
    EXPECT_THAT(r.err, HasSubstr(c.says)) << c.fault;
    EXPECT_THAT(r.err, HasSubstr("sync stopped: ")) << c.fault;
    EXPECT_EQ(Slurp(book + "/ADDRES.DAT"), before) << c.fault;
  }
  // Control bytes in cards reach neither the report nor the file set as controls.
  url = "http://127.0.0.1:" + std::to_string(port) + "/control/";
  fs::remove(book + "/ADDRES.SYN");
  Result r = Sync({"--dry-run"});
  EXPECT_EQ(r.code, 0) << r.err;
  for (char c : r.err) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
  }
  EXPECT_THAT(r.err, HasSubstr("here: added Evil"));
  EXPECT_EQ(Slurp(book + "/ADDRES.DAT"), before);
}

}  // namespace
}  // namespace rollbook::tools::sync
