// The sync's parts on their own: the state file, the XML answers, the escaping of messages, the
// password file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/testing/power_cut_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sync/sync_world.h"
#include "tools/sync/curl_http_client.h"
#include "tools/sync/dav_xml.h"
#include "tools/sync/sync_config.h"
#include "tools/sync/sync_merge.h"
#include "tools/sync/sync_state.h"

namespace rollbook::tools::sync {
namespace {

using ::testing::HasSubstr;

// Each part of the sync is driven here without a full run, and its outcome is read through Why,
// which gives "" for success and otherwise the message. The state tests write entries through one
// SyncState and read them back through a fresh one on the same storage, so what is checked comes
// from the stored bytes. Entry derives uid, name and memo from the href, so an entry that turns up
// in the wrong place can be recognised. The remaining tests feed good and bad input to the XML
// reader, the URL rules and the two file readers.
SyncEntry Entry(int32_t slot, const std::string& href, const std::string& card) {
  SyncEntry e;
  e.slot = slot;
  e.href = href;
  e.etag = "\"1\"";
  e.uid = "urn:uuid:" + href;
  store::Assign(e.record.LNAME, "Name " + href);
  e.record.BIRTHDATE = 58000;
  store::Assign(e.memo, "memo of " + href);
  e.card = card;
  return e;
}

TEST(SyncState, ReplaysItsLogAndItsSnapshotAlike) {
  MemoryStateStorage storage;
  {
    SyncState s(storage);
    ASSERT_EQ(Why(s.Load()), "");
    ASSERT_EQ(Why(s.SetCollection("https://example.invalid/book/")), "");
    ASSERT_EQ(Why(s.Put(Entry(1, "/a", "card a"))), "");
    ASSERT_EQ(Why(s.Put(Entry(2, "/b", "card b"))), "");
    // Entries are keyed by href, so this replaces the first one instead of adding a third, and
    // slot 1 must no longer find anything.
    ASSERT_EQ(Why(s.Put(Entry(3, "/a", "card a2"))), "");  // /a moves to slot 3
    ASSERT_EQ(Why(s.Drop("/b")), "");
    ASSERT_EQ(Why(s.SetToken("t9")), "");
  }
  // The first pass reads the log as it was appended and then compacts it. The second reads the
  // compacted form and must meet the same expectations.
  for (int compacted = 0; compacted < 2; ++compacted) {
    SyncState s(storage);
    ASSERT_EQ(Why(s.Load()), "");
    EXPECT_EQ(s.collection(), "https://example.invalid/book/");
    EXPECT_EQ(s.token(), "t9");
    ASSERT_EQ(s.entries().size(), 1u);
    const SyncEntry* a = s.FindSlot(3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->card, "card a2");
    EXPECT_EQ(a->record.BIRTHDATE, 58000);
    EXPECT_EQ(store::Trim(store::View(a->memo)), "memo of /a");
    EXPECT_EQ(s.FindSlot(1), nullptr);
    EXPECT_EQ(s.Find("/b"), nullptr);
    ASSERT_EQ(Why(s.Compact()), "");
  }
}

TEST(SyncState, ATornLastRecordIsIgnoredAndWrittenOver) {
  MemoryStateStorage storage;
  SyncState s(storage);
  ASSERT_EQ(Why(s.Load()), "");
  ASSERT_EQ(Why(s.Put(Entry(1, "/a", "card a"))), "");
  // Marks where the first record ends, so that the cut below can fall 20 bytes into the second.
  const size_t whole = storage.bytes.size();
  ASSERT_EQ(Why(s.Put(Entry(2, "/b", "card b"))), "");
  const std::string full = storage.bytes;
  // Cut inside the second record, then damage one byte of it instead.
  for (std::string bytes : {full.substr(0, whole + 20), full}) {
    // The size tells the two cases apart: the full copy gets one bit flipped three bytes from its
    // end, inside the last record, while the cut copy stays as it is.
    if (bytes.size() == full.size()) bytes[bytes.size() - 3] ^= 0x40;
    storage.bytes = bytes;
    SyncState again(storage);
    ASSERT_EQ(Why(again.Load()), "");
    // Just /a survives. A bad record at the very end counts as a write that never finished, so
    // Load drops it and reports no error.
    EXPECT_EQ(again.entries().size(), 1u);
    // The new record must start where the bad one did. Put behind it, it would be lost at the next
    // Load, which stops at the bad record; the third state finds both /a and /c.
    ASSERT_EQ(Why(again.Put(Entry(3, "/c", "card c"))), "");
    SyncState third(storage);
    ASSERT_EQ(Why(third.Load()), "");
    EXPECT_EQ(third.entries().size(), 2u);
    EXPECT_NE(third.Find("/c"), nullptr);
  }
}

TEST(SyncState, RefusesAFileThatIsNotOne) {
  MemoryStateStorage storage;
  storage.bytes = "BEGIN:VCARD\r\nsomething else entirely\r\n";
  SyncState s(storage);
  EXPECT_EQ(Why(s.Load()), "not a sync state file");
  // A record whose CRC holds but whose lengths run past it.
  SyncState good(storage);
  // Emptied so that Load starts a new state instead of refusing the foreign text put there above.
  storage.bytes.clear();
  ASSERT_EQ(Why(good.Load()), "");
  ASSERT_EQ(Why(good.Put(Entry(1, "/a", "x"))), "");
  // The file holds a single record, so everything after its head is the payload.
  std::string payload = storage.bytes.substr(kStateHeader + kRecordHead);
  // The length now claims at least 127 bytes where "/a" has 2.
  payload[4] = 0x7F;  // the href's length
  // The checksum covers a type byte, 3 here, followed by the payload, so it has to be worked out
  // over both.
  std::string typed = std::string(1, '\x03') + payload;
  uint32_t crc = Crc32(typed.data(), typed.size());
  // The checksum sits 4 bytes into the head, lowest byte first: 0x11223344 is stored as 44 33 22
  // 11.
  for (int i = 0; i < 4; ++i)
    storage.bytes[kStateHeader + 4 + i] = static_cast<char>(crc >> (8 * i));
  // The payload keeps its size, so the length in the head stays true and the href's length is the
  // one thing wrong.
  storage.bytes.replace(kStateHeader + kRecordHead, payload.size(), payload);
  SyncState bad(storage);
  // Unlike a torn tail, a record that passes its checksum and still makes no sense is an error,
  // not something to drop quietly.
  EXPECT_THAT(Why(bad.Load()), HasSubstr("damaged"));
}

TEST(SyncState, TheRealFileIsReplacedWhole) {
  testing::TempDir dir;
  std::string path = StatePathFor(dir / "ADDRES.DAT");
  EXPECT_EQ(path, dir / "ADDRES.SYN");
  auto files = platform::NewPosixFileSystem();
  auto storage = NewFileStateStorage(*files, path);
  SyncState s(*storage);
  // The directory is new, so this also shows that a state file that doesn't exist yet loads as an
  // empty state.
  ASSERT_EQ(Why(s.Load()), "");
  ASSERT_EQ(Why(s.Put(Entry(1, "/a", "card a"))), "");
  ASSERT_EQ(Why(s.Compact()), "");
  // Compact must leave no temporary file beside the real one.
  EXPECT_FALSE(std::ifstream(path + ".tmp").good());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);  // the cards are nobody else's business
  SyncState again(*storage);
  ASSERT_EQ(Why(again.Load()), "");
  EXPECT_NE(again.Find("/a"), nullptr);
}

// A power cut anywhere in a compaction loses nothing: the rewritten file replaces the old one
// whole or not at all, and neither comes back torn or empty.
TEST(SyncState, ACompactionCutByAPowerCutLeavesTheStateWhole) {
  bool compacted = false;
  // The cut moves one event later each round until Compact gets through with the power still on,
  // so the test needs no count of the events. Each cut is tried with eight reboot seeds.
  for (uint64_t cut = 1; !compacted; ++cut) {
    for (uint64_t seed = 0; seed < 8; ++seed) {
      platform::PowerCutFileSystem fs;
      auto storage = NewFileStateStorage(fs, "/mem/ADDRES.SYN");
      SyncState state(*storage);
      ASSERT_EQ(Why(state.Load()), "");
      ASSERT_EQ(Why(state.Put(Entry(1, "/a", "card a"))), "");
      ASSERT_EQ(Why(state.Put(Entry(2, "/b", "card b"))), "");
      ASSERT_EQ(Why(state.Drop("/a")), "");
      // Armed after the puts and the drop, so those finish and the cut can fall in the compaction.
      fs.CutAtEvent(cut);
      std::string why = Why(state.Compact());
      compacted = fs.powered();
      // Compact must report success exactly when the power held.
      EXPECT_EQ(why.empty(), compacted) << why;
      fs.CutAtEvent(0);
      // The power goes off in the rounds where Compact succeeded too, so a compaction reported as
      // done has to outlast a cut right after it.
      fs.Cut();
      fs.Reboot(seed);
      SyncState again(*storage);
      ASSERT_EQ(Why(again.Load()), "") << "cut at event " << cut << ", seed " << seed;
      // Old log and new file both say that /a is gone and /b is there, so the result must be the
      // same whichever of them came through.
      EXPECT_EQ(again.Find("/a"), nullptr);
      ASSERT_NE(again.Find("/b"), nullptr) << "cut at event " << cut << ", seed " << seed;
      EXPECT_EQ(again.Find("/b")->card, "card b");
    }
  }
}

struct XmlCase {
  const char* body;
  const char* error;  // "" when it reads
};
constexpr XmlCase kXml[] = {
    {"", "not well-formed"},
    {"<D:multistatus xmlns:D=\"DAV:\"><D:response>", "not well-formed"},
    {"<html><body>Welcome</body></html>", "not a WebDAV multistatus"},
    {"<multistatus><response/></multistatus>", "not a WebDAV multistatus"},  // no namespace
    // An entity that would read a local file is not expanded.
    {"<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
     "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&x;</D:href></D:response>"
     "</D:multistatus>",
     ""},
};

TEST(DavXml, MalformedAnswersAreErrors) {
  for (const XmlCase& c : kXml) {
    Multistatus ms;
    const std::string error = Why(ParseMultistatus(c.body, &ms));
    if (std::string(c.error).empty()) {
      EXPECT_EQ(error, "") << c.body;
      // The password file named in the entity normally has a line for root, so that word in an
      // href would mean the entity had been expanded.
      for (const DavResponse& r : ms.responses)
        EXPECT_THAT(r.href, ::testing::Not(HasSubstr("root")));
    } else {
      EXPECT_THAT(error, HasSubstr(c.error)) << c.body;
    }
  }
}

TEST(DavXml, ReadsResponsesPropstatsAndTheToken) {
  Multistatus ms;
  // DAV is the default namespace here, while the table above uses a prefix, so names must be
  // matched by namespace and not by how they are written.
  const Status read = ParseMultistatus(
      "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:"
      "carddav\"><response><href>/b/</href><propstat><prop><resourcetype><collection/>"
      "<C:addressbook/></resourcetype><supported-report-set><supported-report><report>"
      "<sync-collection/></report></supported-report></supported-report-set></prop><status>"
      "HTTP/1.1 200 OK</status></propstat></response><response><href>/b/x.vcf</href><propstat>"
      "<prop><getetag>\"42\"</getetag><C:address-data>BEGIN:VCARD&#13;\nEND:VCARD&#13;\n"
      "</C:address-data></prop><status>HTTP/1.1 200 OK</status></propstat><propstat><prop>"
      "<displayname/></prop><status>HTTP/1.1 404 Not Found</status></propstat></response>"
      "<response><href>/b/gone.vcf</href><status>HTTP/1.1 404 Not Found</status></response>"
      "<sync-token>http://x/sync/7</sync-token></multistatus>",
      &ms);
  ASSERT_EQ(Why(read), "");
  ASSERT_EQ(ms.responses.size(), 3u);
  EXPECT_TRUE(ms.responses[0].is_addressbook);
  EXPECT_TRUE(ms.responses[0].offers_sync_collection);
  // The quotes are part of the etag and must be kept.
  EXPECT_EQ(ms.responses[1].etag, "\"42\"");
  // This response has a 200 block and a 404 block for a property it lacks. The missing displayname
  // must not make the whole card count as not found.
  EXPECT_EQ(ms.responses[1].status, 200);
  // An XML parser turns a literal CR LF into LF, but a CR written as a character reference
  // survives, so the card keeps its line ends.
  EXPECT_EQ(ms.responses[1].address_data, "BEGIN:VCARD\r\nEND:VCARD\r\n");
  // A response with no propstat takes the status that stands directly in it, which is how a
  // deleted card is told.
  EXPECT_EQ(ms.responses[2].status, 404);
  EXPECT_EQ(ms.sync_token, "http://x/sync/7");
}

TEST(HttpRules, PlainHttpOnlyToThisMachine) {
  HttpSettings s;
  EXPECT_EQ(Why(CheckUrl("https://dav.example.com/book/", s)), "");
  // Plain http passes for the loopback host in its three forms: IPv4, name and bracketed IPv6.
  EXPECT_EQ(Why(CheckUrl("http://127.0.0.1:5232/book/", s)), "");
  EXPECT_EQ(Why(CheckUrl("http://localhost/book/", s)), "");
  EXPECT_EQ(Why(CheckUrl("http://[::1]:8000/book/", s)), "");
  EXPECT_THAT(Why(CheckUrl("http://dav.example.com/book/", s)), HasSubstr("unencrypted"));
  // Refused even over https, because the name and password are part of the URL.
  EXPECT_THAT(Why(CheckUrl("https://ann:pw@dav.example.com/", s)), HasSubstr("must not hold"));
  EXPECT_THAT(Why(CheckUrl("ftp://dav.example.com/", s)), HasSubstr("only https"));
  s.allow_http = true;
  EXPECT_EQ(Why(CheckUrl("http://dav.example.com/book/", s)), "");
  // The host is put in lower case, the default port is added and the path is dropped, so two
  // spellings of one server compare equal.
  EXPECT_EQ(Origin("https://Dav.Example.com/x"), "https://dav.example.com:443");
  // Two loopback addresses are still two origins.
  EXPECT_NE(Origin("http://127.0.0.1:5232/"), Origin("http://127.0.0.2:5232/"));
}

TEST(PasswordFile, OnlyAFileOfTheUserAlone) {
  testing::TempDir dir;
  std::string path = dir / "pw";
  std::ofstream(path) << "s3cret\nignored\n";
  std::string password;
  // The mode is set outright, so the test doesn't depend on the umask the file was created under.
  chmod(path.c_str(), 0644);
  EXPECT_THAT(Why(ReadPasswordFile(path, &password)),
              HasSubstr("can be read by others (mode 0644)"));
  // A refusal must leave the output untouched.
  EXPECT_EQ(password, "");
  chmod(path.c_str(), 0600);
  EXPECT_EQ(Why(ReadPasswordFile(path, &password)), "");
  EXPECT_EQ(password, "s3cret");
  // The link's target is the very file just accepted, so the link itself is the reason for the
  // refusal.
  ASSERT_EQ(symlink(path.c_str(), (dir / "link").c_str()), 0);
  EXPECT_THAT(Why(ReadPasswordFile(dir / "link", &password)), HasSubstr("cannot read"));
}

TEST(SyncConfig, ReadsSettingsAndRefusesOthers) {
  testing::TempDir dir;
  std::string path = dir / "sync.conf";
  // Covers a comment, a blank line and an equals sign with and without spaces round it.
  std::ofstream(path) << "# my server\nurl = https://dav.example.com/ann/book/\n\nuser=ann\n";
  std::map<std::string, std::string> c;
  EXPECT_EQ(Why(ReadSyncConfig(path, &c)), "");
  EXPECT_EQ(c["url"], "https://dav.example.com/ann/book/");
  EXPECT_EQ(c["user"], "ann");
  std::ofstream(path) << "password = s3cret\n";
  EXPECT_THAT(Why(ReadSyncConfig(path, &c)), HasSubstr(":1: not a setting"));
  // A missing file is no error, and the map, which held url and user earlier, must come back empty
  // so that no old setting lingers.
  EXPECT_EQ(Why(ReadSyncConfig(dir / "none", &c)), "");
  EXPECT_TRUE(c.empty());
}

}  // namespace
}  // namespace rollbook::tools::sync
