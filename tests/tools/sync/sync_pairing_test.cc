// What must never happen whatever was lost: a card sent twice, a record added twice, or the
// server's card thrown away for a record whose names were corrected.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "store/coding.h"
#include "tests/tools/sync/sync_world.h"
#include "tools/sync/sync_state.h"

namespace rollbook::tools::sync {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each test builds a World, which joins local records, a server holding cards and the bytes of the
// sync state, and upsets one of them between two runs of Sync. It then counts cards and records on
// both sides, and most tests finish with one more run whose counters must add up to zero, since a
// sync that has settled finds no work. Sync returns an empty string on success, so tests compare
// its result with "" and look for the wording in the report. The last test needs no World and puts
// two records straight to SamePerson.
bool NothingToDo(const SyncCounts& c) {
  return c.sent_added + c.sent_changed + c.sent_deleted + c.got_added + c.got_changed +
             c.got_deleted + c.paired + c.conflicts + c.left ==
         0;
}

// Where each record of the state file starts, after the header.
std::vector<size_t> RecordStarts(const std::string& bytes) {
  std::vector<size_t> out;
  // A record's head begins with the length of its payload, so a record at pos with 100 bytes of
  // payload puts the next one at pos + kRecordHead + 100. The bound covers just the head: a last
  // record whose payload is cut short is still listed, but no head is read past the end.
  for (size_t pos = kStateHeader; pos + kRecordHead <= bytes.size();) {
    out.push_back(pos);
    pos += kRecordHead + store::coding::GetU32(reinterpret_cast<const uint8_t*>(&bytes[pos]));
  }
  return out;
}

// One way to spoil the state's bytes in place. The lambdas below capture nothing, which is what
// lets them convert to this plain function pointer.
struct Damage {
  const char* what;
  void (*apply)(std::string& bytes);
};
// The cuts use whole-number arithmetic, so 1001 bytes become 600 or 200. The cut at a record's
// start leaves nothing torn: each record still there is whole, and just the later ones are gone.
// Zeroing bytes 900 to 999 needs a state of at least 1000 bytes, which the 30 records must supply.
const Damage kDamages[] = {
    {"cut to 60 %", [](std::string& b) { b.resize(b.size() * 6 / 10); }},
    {"cut to 20 %", [](std::string& b) { b.resize(b.size() / 5); }},
    {"cut where a record ends",
     [](std::string& b) { b.resize(RecordStarts(b)[RecordStarts(b).size() / 2]); }},
    {"a bit flipped", [](std::string& b) { b[b.size() / 2] ^= 0x08; }},
    {"bytes zeroed", [](std::string& b) { std::fill(b.begin() + 900, b.begin() + 1000, 0); }},
    {"a length made large",
     [](std::string& b) {
       // The third of the length's four bytes becomes 0x7F, so the record claims at least 0x7F00,
       // or 32,512, bytes in either byte order, and the walk from record to record loses its
       // place.
       size_t at = RecordStarts(b)[RecordStarts(b).size() / 3];
       b[at + 2] = 0x7F;
     }},
};

// Sync 30 records, sync again, damage the state, sync: every record once on the server, and
// the run after has nothing to do.
TEST(SyncPairing, ADamagedStateSendsNoCardTwice) {
  // The damage is tried against a server that offers sync and one that doesn't, as both must end
  // with the same 30 cards.
  for (bool offers_sync : {true, false}) {
    for (const Damage& d : kDamages) {
      World w;
      w.server.offers_sync = offers_sync;
      for (int i = 0; i < 30; ++i) {
        w.Add("Person" + std::to_string(i), "Given", "(416)555-01" + std::to_string(10 + i));
      }
      ASSERT_EQ(w.Sync(), "");
      // The second run proves that things had settled, so whatever the run after the damage does
      // comes from the damage.
      ASSERT_EQ(w.Sync(), "");
      ASSERT_TRUE(NothingToDo(w.counts)) << w.report;
      d.apply(w.storage.bytes);
      // A damaged state is reported but is no error: the run succeeds by listing and pairing
      // everything afresh.
      ASSERT_EQ(w.Sync(), "") << d.what;
      EXPECT_THAT(w.report, HasSubstr("the sync state")) << d.what;
      EXPECT_THAT(w.report, HasSubstr("every card is listed and paired again")) << d.what;
      EXPECT_EQ(w.server.cards.size(), 30u) << d.what << "\n" << w.report;
      EXPECT_EQ(w.Records().size(), 30u) << d.what;
      ASSERT_EQ(w.Sync(), "") << d.what;
      EXPECT_TRUE(NothingToDo(w.counts)) << d.what << "\n" << w.report;
      // The warning must be gone by now, which shows that the run before left a readable state
      // behind.
      EXPECT_THAT(w.report, Not(HasSubstr("the sync state"))) << d.what;
    }
  }
}

// The server holds one person twice among others; the first sync is cut off at every write of
// its state. The next run pairs each card with one record and each record with one card.
TEST(SyncPairing, AFirstSyncCutOffBesideServerDuplicatesAddsNothingTwice) {
  // The ASSERT macros return from the function they stand in, so the lambda has to return void,
  // and a failure here leaves the lambda but not the test.
  auto world = [](World& w) {
    w.server.offers_sync = true;
    ASSERT_EQ(w.Sync(), "");  // the address book known, nothing in it
    // The twins agree in name and phone, so the content alone can't tell which record belongs to
    // which card.
    w.server.Store("/book/twin-a.vcf", Card("twin-a", "Twin", "Tom", "555-0100"));
    w.server.Store("/book/twin-b.vcf", Card("twin-b", "Twin", "Tom", "555-0100"));
    for (int i = 0; i < 6; ++i) {
      w.server.Store("/book/o" + std::to_string(i) + ".vcf",
                     Card("o" + std::to_string(i), "Other" + std::to_string(i), "Olga", ""));
    }
    w.Add("Here", "Only", "(   )555-0200");
  };
  World clean;
  world(clean);
  // A budget too large to run out turns the counter into a meter: what is missing from it
  // afterwards is the number of writes that one full sync makes.
  clean.storage.writes_left = 1 << 30;
  ASSERT_EQ(clean.Sync(), "");
  const int writes = (1 << 30) - clean.storage.writes_left;
  // Two twins, six others and the one local record make nine on each side.
  ASSERT_EQ(clean.server.cards.size(), 9u);
  ASSERT_EQ(clean.Records().size(), 9u);
  // With k writes allowed, k = 0 fails at the first write and k = writes - 1 at the last, so each
  // write of the clean run is the cut once.
  for (int k = 0; k < writes; ++k) {
    World w;
    world(w);
    // Set after the setup, whose own sync must finish and must not use up the budget.
    w.storage.writes_left = k;
    EXPECT_NE(w.Sync(), "") << "write " << k;
    // A budget of -1 lifts the limit, so the next run can finish what the cut one left.
    w.storage.writes_left = -1;
    ASSERT_EQ(w.Sync(), "") << "write " << k;
    EXPECT_EQ(w.server.cards.size(), 9u) << "write " << k << "\n" << w.report;
    EXPECT_EQ(w.Records().size(), 9u) << "write " << k << "\n" << w.report;
    ASSERT_EQ(w.Sync(), "");
    EXPECT_TRUE(NothingToDo(w.counts)) << "write " << k << "\n" << w.report;
  }
}

// Properties beyond name and phone, among them repeated ones and a custom one. The test compares
// the whole card text, so losing or rewriting any of them shows.
const std::string kRich =
    "EMAIL;TYPE=HOME:tom@example.com\r\nEMAIL;TYPE=WORK:tom@work.example.com\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD\r\nORG:Acme\r\n"
    "CATEGORIES:friends,chess\r\nADR;TYPE=HOME:;;1 Main St;Toronto;ON;M5H 2N2;\r\n"
    "ADR;TYPE=WORK:;;9 Bay St;Toronto;ON;M5J 1A1;\r\nURL:https://example.com/tom\r\n"
    "BDAY:1961-04-12\r\nX-CUSTOM:keep me\r\n";

TEST(SyncPairing, BothNamesCorrectedKeepTheCardAndItsUid) {
  World w;
  w.server.Store("/book/tom.vcf", Card("tom-1", "Smiht", "Thomsa", "(416) 555-0100", kRich));
  ASSERT_EQ(w.Sync(), "");
  ASSERT_EQ(w.Records().size(), 1u);
  // Taken after the first sync, so the comparison is with the card as the server held it just
  // before the names changed.
  const std::string before = w.server.cards["/book/tom.vcf"].text;
  w.Change(1, [](store::AddressRecord& r) {
    store::Assign(r.LNAME, "Smith");
    store::Assign(r.FNAME, "Thomas");
  });
  ASSERT_EQ(w.Sync(), "");
  EXPECT_THAT(w.report, HasSubstr("server: changed Smith, Thomas (LNAME, FNAME)"));
  EXPECT_THAT(w.report, Not(HasSubstr("taken as a new record")));
  ASSERT_EQ(w.server.cards.size(), 1u);
  std::string after = w.server.cards["/book/tom.vcf"].text;
  std::string expected = before;
  // Both old strings are 15 characters long, as are the new ones. Were one missing, find would
  // return npos and replace would throw, so a card in another form can't slip through.
  expected.replace(expected.find("FN:Thomsa Smiht"), 15, "FN:Thomas Smith");
  expected.replace(expected.find("N:Smiht;Thomsa;"), 15, "N:Smith;Thomas;");
  EXPECT_EQ(after, expected);
  ASSERT_EQ(w.Sync(), "");
  EXPECT_TRUE(NothingToDo(w.counts)) << w.report;
}

// Whether the record now in a slot is the person synced from it before.
struct PersonCase {
  const char* what;
  const char *last, *first, *phone, *address;
  int32_t birth;
  bool same;
};
// Birth date and address together carry a person through a change of both names and the phone,
// while a shared address alone does not.
constexpr PersonCase kPersons[] = {
    {"as before", "Smith", "Tom", "(416)555-0100", "1 Main St", 22000, true},
    {"one name corrected", "Smyth", "Tom", "(416)555-0100", "1 Main St", 22000, true},
    {"both names, the rest kept", "Smyth", "Thomas", "(416)555-0100", "1 Main St", 22000, true},
    {"both names and the phone", "Smyth", "Thomas", "(416)555-0199", "1 Main St", 22000, true},
    {"another person", "Young", "Zoe", "(416)555-3333", "7 Elm Ave", 30000, false},
    {"another person at the same address", "Young", "Zoe", "(416)555-3333", "1 Main St", 30000,
     false},
    {"another person, nothing else known", "Young", "Zoe", "", "", 0, false},
};

TEST(SyncPairing, TellsACorrectedNameFromAReusedSlot) {
  store::AddressRecord before;
  store::Assign(before.LNAME, "Smith");
  store::Assign(before.FNAME, "Tom");
  store::Assign(before.PHONE, "(416)555-0100");
  store::Assign(before.ADDRESS, "1 Main St");
  store::Assign(before.CITY_PROV, "Toronto, ON");
  before.BIRTHDATE = 22000;
  for (const PersonCase& c : kPersons) {
    store::AddressRecord now = before;
    store::Assign(now.LNAME, c.last);
    store::Assign(now.FNAME, c.first);
    store::Assign(now.PHONE, c.phone);
    store::Assign(now.ADDRESS, c.address);
    now.BIRTHDATE = c.birth;
    // The copy still holds the city from before, so the row with nothing else known must blank it
    // too. The 7 Elm Ave row keeps it, which shows that a shared city is not enough to make two
    // people one.
    if (!c.same && std::string(c.address).empty()) store::Assign(now.CITY_PROV, "");
    EXPECT_EQ(SamePerson(before, now), c.same) << c.what;
  }
}

}  // namespace
}  // namespace rollbook::tools::sync
