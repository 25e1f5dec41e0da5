// The sync's decisions, against a fake server and a file set in memory.
#include "tools/sync/sync_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "platform/testing/fault_file_system.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/sync/sync_world.h"
#include "tools/tool.h"

namespace rollbook::tools::sync {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Finds a card by the start of its N property. The semicolon ends the family name, so "Jones" does
// not match "Joneson". The map is ordered by path, so with two cards of one name the first path
// wins.
std::string CardOf(World& w, const std::string& last) {
  for (const auto& [path, c] : w.server.cards) {
    if (c.text.find("N:" + last + ";") != std::string::npos) return c.text;
  }
  // Empty stands for "no such card", which some tests compare against to show that a card was
  // deleted.
  return "";
}

// Needed because a card the sync created is filed under its UID, as Jones is at /book/uid-1.vcf.
// Call it while the card is still on the server: an empty result passed to Store would create a
// card with an empty path.
std::string PathOfCard(World& w, const std::string& last) {
  for (const auto& [path, c] : w.server.cards) {
    if (c.text.find("N:" + last + ";") != std::string::npos) return path;
  }
  return "";
}

// True when a run moved, paired or postponed nothing. `skipped` is not in the sum, so cards left
// alone do not show here. The tests run it on a further sync, which shows that the state saved by
// the one before agrees with both sides.
bool NothingToDo(const SyncCounts& c) {
  return c.sent_added + c.sent_changed + c.sent_deleted + c.got_added + c.got_changed +
             c.got_deleted + c.paired + c.conflicts + c.left ==
         0;
}

// A world synced once: Smith and Jones here, Brown there; Smith on both sides (paired).
void SyncedWorld(World& w) {
  // The order matters: Smith gets slot 1 and Jones slot 2, and the tests below change and delete
  // them by these numbers.
  w.Add("Smith", "John", "(416)555-1234");
  w.Add("Jones", "Ann", "(   )555-9999");
  // Stored first, so its ETag is "e1", which a later check relies on. The number is the same as
  // the record's but written differently, so pairing has to compare more than the raw text.
  w.server.Store("/book/smith.vcf",
                 Card("s-1", "Smith", "John", "+1 416 555 1234", "EMAIL:john@example.com\r\n"));
  w.server.Store("/book/brown.vcf", Card("b-1", "Brown", "Bob", "(905) 555-0000"));
  // A failed ASSERT returns from this helper only; the calling test goes on with a world that is
  // not in step.
  ASSERT_EQ(w.Sync(), "");
}

TEST(SyncEngine, FirstSyncBothWaysPairsTheSamePerson) {
  World w;
  SyncedWorld(w);
  EXPECT_THAT(w.report, HasSubstr("paired: Smith, John (record 1) with /book/smith.vcf"));
  EXPECT_THAT(w.report, HasSubstr("server: added Jones, Ann"));
  EXPECT_THAT(w.report, HasSubstr("here: added Brown, Bob"));
  // Brown was added last but is expected first: the list is compared in order of name, not of
  // slot.
  EXPECT_THAT(w.LocalNames(), ElementsAre("Brown Bob (905)555-0000", "Jones Ann (   )555-9999",
                                          "Smith John (416)555-1234"));
  // Smith must count once. A sync that did not pair him would leave four cards here.
  EXPECT_EQ(w.server.cards.size(), 3u);
  // The first UID handed out names both the UID property and the file of the new card.
  EXPECT_THAT(CardOf(w, "Jones"), HasSubstr("UID:urn:uuid:uid-1\r\n"));
  EXPECT_TRUE(w.server.cards.count("/book/uid-1.vcf"));
  // The paired card keeps what the record does not hold, and was not rewritten.
  EXPECT_EQ(w.server.cards["/book/smith.vcf"].etag, "\"e1\"");

  // With no change on either side, the second run must find no work, which also shows that the
  // pairing was remembered.
  ASSERT_EQ(w.Sync(), "");
  EXPECT_TRUE(NothingToDo(w.counts)) << w.report;
}

TEST(SyncEngine, ChangesOnEachSideReachTheOther) {
  World w;
  SyncedWorld(w);
  // The blank area code is the record's form of a number without one; the card gets plain
  // 555-1111, as checked below.
  w.Change(2, [](store::AddressRecord& r) { store::Assign(r.PHONE, "(   )555-1111"); });
  // The path is taken first so that the new text replaces the card in place, with the same UID and
  // a new ETag. Under another path it would be a second card, not a change.
  std::string brown = PathOfCard(w, "Brown");
  w.server.Store(brown, Card("b-1", "Brown", "Robert", "(905) 555-0000"));
  ASSERT_EQ(w.Sync(), "");
  EXPECT_THAT(w.report, HasSubstr("server: changed Jones, Ann (PHONE)"));
  EXPECT_THAT(w.report, HasSubstr("here: changed Brown, Robert (FNAME)"));
  EXPECT_THAT(CardOf(w, "Jones"), HasSubstr("VOICE:555-1111\r\n"));
  EXPECT_THAT(w.LocalNames(), ElementsAre("Brown Robert (905)555-0000", "Jones Ann (   )555-1111",
                                          "Smith John (416)555-1234"));
  ASSERT_EQ(w.Sync(), "");
  EXPECT_TRUE(NothingToDo(w.counts)) << w.report;
}

TEST(SyncEngine, ACardChangedOnTheServerDuringTheRunIsMergedAgain) {
  World w;
  SyncedWorld(w);
  // The sync needs a change of its own to send, or there would be no PUT for the hook below to
  // interrupt.
  w.Change(1, [](store::AddressRecord& r) { store::Assign(r.ADDRESS, "1 Main St"); });
  // Another client changes Smith's number between the listing and the sync's PUT.
  w.server.before_put = [&w] {
    // This runs inside the PUT, before the fake compares If-Match. The setup used ETags e1 to e3,
    // so Smith's card moves from e1 to e4 and a PUT made for e1 is answered 412.
    w.server.Store("/book/smith.vcf",
                   Card("s-1", "Smith", "John", "(416) 555-7777", "EMAIL:john@example.com\r\n"));
  };
  ASSERT_EQ(w.Sync(), "");
  // The refused PUT must be merged and sent again within the same run, not put off.
  EXPECT_THAT(w.report, Not(HasSubstr("left for the next run")));
  // Both edits have to survive: the address typed here and the number the other client stored. A
  // PUT that ignored the new ETag would lose the number.
  std::string card = CardOf(w, "Smith");
  EXPECT_THAT(card, HasSubstr("1 Main St"));
  EXPECT_THAT(card, HasSubstr("(416) 555-7777"));
  EXPECT_THAT(w.LocalNames(), ::testing::Contains("Smith John (416)555-7777"));
  ASSERT_EQ(w.Sync(), "");
  EXPECT_TRUE(NothingToDo(w.counts)) << w.report;
}

// One setting of `prefer` with its result; `kept` is in the record's form, with a blank area code.
struct ConflictCase {
  Prefer prefer;
  const char* kept;  // the phone both sides hold afterwards
  const char* says;
};
constexpr ConflictCase kConflicts[] = {
    {Prefer::kRemote, "(   )555-2222", "kept the server's"},
    {Prefer::kLocal, "(   )555-1111", "kept this one"},
};

TEST(SyncEngine, TheSameFieldChangedOnBothSidesIsDecidedByPrefer) {
  // Each case starts from a new world, because the first sync settles the conflict and leaves
  // nothing to decide.
  for (const ConflictCase& c : kConflicts) {
    World w;
    SyncedWorld(w);
    w.Change(1, [](store::AddressRecord& r) {
      store::Assign(r.PHONE, "(   )555-1111");
      store::Assign(r.ADDRESS, "1 Main St");  // changed here only: always sent
    });
    // The phone now differs from the last synced value on both sides, which makes it a conflict.
    // The address differs only here, so it is none.
    w.server.Store("/book/smith.vcf",
                   Card("s-1", "Smith", "John", "555-2222", "EMAIL:john@example.com\r\n"));
    ASSERT_EQ(w.Sync(c.prefer), "");
    EXPECT_THAT(w.report, HasSubstr("conflict: Smith, John: PHONE: here \"555-1111\", on the "
                                    "server \"555-2222\"; " +
                                    std::string(c.says)));
    EXPECT_THAT(w.LocalNames(), ::testing::Contains(std::string("Smith John ") + c.kept));
    std::string card = CardOf(w, "Smith");
    EXPECT_THAT(card, HasSubstr(std::string(c.kept).substr(6)));
    // The preference is applied field by field: even when the server's phone wins, the address
    // from here still reaches the card.
    EXPECT_THAT(card, HasSubstr("1 Main St"));
    EXPECT_THAT(card, HasSubstr("EMAIL:john@example.com"));
    // The losing side must have taken the kept value, or the same conflict would be reported
    // again.
    ASSERT_EQ(w.Sync(c.prefer), "");
    EXPECT_TRUE(NothingToDo(w.counts)) << w.report;
  }
}

TEST(SyncEngine, DeletesReachTheOtherSide) {
  World w;
  SyncedWorld(w);
  w.Delete(2);  // Jones, here
  // The pair was confirmed by the first sync, so a card that is no longer listed means a deletion
  // there and not a card still to be sent.
  w.server.cards.erase(PathOfCard(w, "Brown"));
  ASSERT_EQ(w.Sync(), "");
  EXPECT_THAT(w.report, HasSubstr("server: deleted Jones, Ann"));
  EXPECT_THAT(w.report, HasSubstr("here: deleted Brown, Bob (deleted on the server)"));
  EXPECT_THAT(w.LocalNames(), ElementsAre("Smith John (416)555-1234"));
  // Only Smith's card is left. Jones was deleted by the sync and Brown by the test.
  EXPECT_EQ(w.server.cards.size(), 1u);
  ASSERT_EQ(w.Sync(), "");
  EXPECT_TRUE(NothingToDo(w.counts)) << w.report;
}

TEST(SyncEngine, ADeleteOnOneSideLosesToAChangeOnTheOther) {
  World w;
  SyncedWorld(w);
  // Jones deleted on the server, changed here; Brown deleted here, changed on the server.
  w.server.cards.erase(PathOfCard(w, "Jones"));
  // Any changed field is enough to outweigh the deletion; the phone stays 555-9999, as the list of
  // names shows afterwards.
  w.Change(2, [](store::AddressRecord& r) { store::Assign(r.ADDRESS, "2 New Rd"); });
  // The sync chose Brown's slot, so it is looked up by name. Fields are filled with blanks, hence
  // the Trim before comparing.
  int32_t brown = 0;
  for (const BookRecord& r : w.Records()) {
    if (store::Trim(store::View(r.record.LNAME)) == "Brown") brown = r.number;
  }
  w.Delete(brown);
  // The local deletion has not been synced yet, so Brown's card is still on the server and its
  // path can be found.
  w.server.Store(PathOfCard(w, "Brown"), Card("b-1", "Brown", "Bob", "(905) 555-0001"));
  ASSERT_EQ(w.Sync(), "");
  // "again" tells this case from a first add: the person was known, was deleted on one side and is
  // put back from the other.
  EXPECT_THAT(w.report, HasSubstr("server: added Jones, Ann again"));
  EXPECT_THAT(w.report, HasSubstr("here: added Brown, Bob again"));
  EXPECT_THAT(CardOf(w, "Jones"), HasSubstr("2 New Rd"));
  EXPECT_THAT(w.LocalNames(), ElementsAre("Brown Bob (905)555-0001", "Jones Ann (   )555-9999",
                                          "Smith John (416)555-1234"));
  ASSERT_EQ(w.Sync(), "");
  EXPECT_TRUE(NothingToDo(w.counts)) << w.report;
}

TEST(SyncEngine, ALocalChangeKeepsEveryOtherPropertyOfTheCardByteForByte) {
  World w;
  // Chosen to break a writer that parses and rebuilds the card: a grouped number with its label,
  // an escaped comma, a PHOTO folded over two lines, an address with a country, and a quoted colon
  // in a parameter.
  const std::string others =
      "item1.TEL;TYPE=CELL:+33 1 23 45 67 89\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
      "ORG:Acme\\, Inc.;Sales\r\nEMAIL;TYPE=WORK:ann@example.com\r\n"
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/"
      "2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkS\r\n"
      " Ew8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA\r\n"
      "ADR;TYPE=HOME:;;9 Old Rd;Oldtown;ON;K1A 0B1;Canada\r\n"
      "X-CUSTOM;X-PARAM=\"a:b\":keep me\r\n";
  std::string original = Card("a-1", "Jones", "Ann", "(416) 555-0100", others);
  w.server.Store("/book/ann.vcf", original);
  ASSERT_EQ(w.Sync(), "");
  w.Change(1, [](store::AddressRecord& r) { store::Assign(r.ADDRESS, "10 New St"); });
  ASSERT_EQ(w.Sync(), "");
  std::string after = w.server.cards["/book/ann.vcf"].text;
  std::string expected = original;
  // The 11 characters of ";;9 Old Rd;" are replaced, so only the street component differs.
  // Oldtown, the postal code and Canada in the same ADR must stay.
  expected.replace(expected.find(";;9 Old Rd;"), 11, ";;10 New St;");
  // The whole text is compared, so a property moved, refolded or escaped differently fails the
  // test as well as one that is lost.
  EXPECT_EQ(after, expected);
}

// The card's other numbers stand in the memo as lines that may wrap over two memo lines; a
// change to the memo sends the NOTE without any piece of them.
TEST(SyncEngine, TheNoteGetsNoPieceOfANumberWrappedInTheMemo) {
  World w;
  // Both lines come to 32 characters with their labels, two more than a memo line holds. The work
  // number can break at a blank; the fax number has none.
  w.server.Store("/book/ann.vcf",
                 Card("a-1", "Jones", "Ann", "(416) 555-0100",
                      "TEL;TYPE=WORK:+1 416 555 0199 ext.12\r\n"
                      "TEL;TYPE=FAX:+1-416-555-0198-ext.345\r\nNOTE:call after six\r\n"));
  ASSERT_EQ(w.Sync(), "");
  ASSERT_EQ(w.Records().size(), 1u);
  // The work number wraps before "ext.12", while the fax number moves whole to the line after its
  // label. These leftover pieces are what must stay out of the NOTE.
  EXPECT_THAT(MemoLinesUtf8(w.Records()[0].memo),
              ElementsAre("call after six", "Tel work: +1 416 555 0199", "ext.12",
                          "Tel fax:", "+1-416-555-0198-ext.345"));
  store::AddresFile f(w.fs, w.clock, w.fatal);
  f.Open();
  // Get brings in the record and its memo, so the Put below writes back the other memo lines as
  // they were.
  f.Get(1);
  std::string first = "call after seven";
  // Padded from 16 characters to the full width, so the copy replaces exactly the first memo line
  // and the number lines keep their places.
  first.resize(store::kMemoLineWidth, ' ');
  std::copy(first.begin(), first.end(), f.COMMENTS.begin());
  f.Put();
  // Closed before the next sync, since the sync is refused while a file set is held open.
  f.Close();
  ASSERT_EQ(w.Sync(), "");
  std::string card = w.server.cards["/book/ann.vcf"].text;
  // The line ends on both sides make this the complete NOTE, so a trailing "ext.12" would fail.
  EXPECT_THAT(card, HasSubstr("\r\nNOTE:call after seven\r\n")) << card;
  EXPECT_THAT(card, HasSubstr("TEL;TYPE=WORK:+1 416 555 0199 ext.12\r\n"));
  EXPECT_THAT(card, HasSubstr("TEL;TYPE=FAX:+1-416-555-0198-ext.345\r\n"));
}

// The memo's e-mail lines are the card's EMAIL properties, both ways, and never its NOTE.
TEST(SyncEngine, EmailAddressesTravelBothWaysOutsideTheNote) {
  World w;
  // Three ways to carry a label: a TYPE list, where INTERNET is not shown in the memo, an
  // X-ABLabel tied by its group, and a single TYPE.
  const std::string emails =
      "EMAIL;TYPE=INTERNET,HOME:jane@example.org\r\n"
      "item2.EMAIL:jd@example.net\r\nitem2.X-ABLabel:club\r\n"
      "EMAIL;TYPE=WORK:jane.doe@work.example.com\r\n";
  const std::string others = "NOTE:Met at the fair\r\nX-CUSTOM;X-PARAM=\"a:b\":keep me\r\n";
  w.server.Store("/book/jane.vcf", Card("j-1", "Doe", "Jane", "", emails + others));
  ASSERT_EQ(w.Sync(), "");
  ASSERT_EQ(w.Records().size(), 1u);
  const int32_t slot = w.Records()[0].number;
  // "Email work: " and its address make 37 characters, so the address goes on a line of its own
  // and has to be joined to its label when read back.
  EXPECT_THAT(
      MemoLinesUtf8(w.Records()[0].memo),
      ElementsAre("Met at the fair", "Email home: jane@example.org", "Email club: jd@example.net",
                  "Email work:", "jane.doe@work.example.com"));

  // Here: one address taken out, one added, one labelled anew; the note as it was.
  w.ChangeMemo(slot, {"Met at the fair", "Email own: jane@example.org",
                      "Email club: jd@example.net", "Email: new@example.com"});
  ASSERT_EQ(w.Sync(), "");
  std::string card = w.server.cards["/book/jane.vcf"].text;
  // The relabelled address is rewritten in place, the grouped one keeps its two lines, the work
  // address is gone, and the new one comes last without a TYPE, as it had no label.
  EXPECT_EQ(card, Card("j-1", "Doe", "Jane", "",
                       "EMAIL;TYPE=own:jane@example.org\r\n"
                       "item2.EMAIL:jd@example.net\r\nitem2.X-ABLabel:club\r\n" +
                           others + "EMAIL:new@example.com\r\n"));

  // There: an address added on the server comes to the memo; nothing goes back.
  w.server.Store("/book/jane.vcf",
                 Card("j-1", "Doe", "Jane", "", "EMAIL:first@example.com\r\n" + emails + others));
  ASSERT_EQ(w.Sync(), "");
  EXPECT_THAT(
      MemoLinesUtf8(w.Records()[0].memo),
      ElementsAre("Met at the fair", "Email: first@example.com", "Email home: jane@example.org",
                  "Email club: jd@example.net", "Email work:", "jane.doe@work.example.com"));
  ASSERT_EQ(w.Sync(), "");
  EXPECT_TRUE(NothingToDo(w.counts)) << w.report;
}

// A slot number alone does not identify a person. Taken as a change of record 2, Young would
// overwrite Jones's card under Jones's UID.
TEST(SyncEngine, ASlotReusedLocallyIsANewPerson) {
  World w;
  SyncedWorld(w);
  w.Delete(2);  // Jones
  int32_t slot = w.Add("Young", "Zoe", "(   )555-3333");
  // The premise of the test: in a slot of its own, Young would be an ordinary addition and prove
  // nothing.
  ASSERT_EQ(slot, 2);  // the slot is reused
  ASSERT_EQ(w.Sync(), "");
  EXPECT_THAT(w.report, HasSubstr("server: deleted Jones, Ann"));
  EXPECT_THAT(w.report, HasSubstr("server: added Young, Zoe"));
  EXPECT_EQ(CardOf(w, "Jones"), "");
  EXPECT_THAT(CardOf(w, "Young"), HasSubstr("VOICE:555-3333"));
  ASSERT_EQ(w.Sync(), "");
  EXPECT_TRUE(NothingToDo(w.counts)) << w.report;
}

TEST(SyncEngine, ADryRunChangesNothingOnEitherSide) {
  World w;
  SyncedWorld(w);
  // Three kinds of work are left pending: a change to send, a record to send and a deletion to
  // carry out here.
  w.Change(2, [](store::AddressRecord& r) { store::Assign(r.PHONE, "(   )555-1111"); });
  w.Add("New", "Person", "(   )555-4444");
  w.server.cards.erase(PathOfCard(w, "Brown"));
  // The copies are taken after the edits and just before the run, so a difference can only come
  // from the dry run.
  auto server = w.server.cards;
  std::string state = w.storage.bytes;
  auto data = w.fs.Bytes("/mem/ADDRES.DAT");
  // The steps are still decided and reported as in a real run, each marked as not done.
  ASSERT_EQ(w.Sync(Prefer::kRemote, /*dry_run=*/true), "");
  EXPECT_THAT(w.report, HasSubstr("server: changed Jones, Ann (PHONE) (dry run: not done)"));
  EXPECT_THAT(w.report, HasSubstr("server: added New, Person (dry run: not done)"));
  EXPECT_THAT(w.report, HasSubstr("here: deleted Brown, Bob (deleted on the server) (dry run"));
  EXPECT_EQ(w.storage.bytes, state);
  EXPECT_EQ(w.fs.Bytes("/mem/ADDRES.DAT"), data);
  // Comparing sizes finds cards the run added; the loop finds those it changed or removed, since
  // indexing a missing path gives an empty text.
  ASSERT_EQ(server.size(), w.server.cards.size());
  for (const auto& [path, c] : server) EXPECT_EQ(w.server.cards[path].text, c.text) << path;
}

TEST(SyncEngine, ACardTooLargeToFetchIsLeftAloneAndTheOthersCome) {
  World w;
  // The limit applies to a whole answer, not to one card.
  w.server.max_answer = 6000;
  for (int i = 0; i < 5; ++i) {
    w.server.Store("/book/" + std::to_string(i) + ".vcf",
                   Card("u" + std::to_string(i), "Name" + std::to_string(i), "Ann", "555-0100"));
  }
  // The note alone is over the limit, so an answer that includes this card is cut off. The five
  // others can arrive only through a request that leaves it out.
  w.server.Store("/book/big.vcf", Card("big", "Big", "Bertha", "555-0101",
                                       "NOTE:" + std::string(7000, 'x') + "\r\n"));
  // The second run must report the large card again, not take it as fetched, and must not add the
  // five others twice.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(w.Sync(), "");
    EXPECT_THAT(w.report, HasSubstr("left alone: /book/big.vcf: the server's answer is too long"));
    EXPECT_EQ(w.Records().size(), 5u);
  }
}

// Records added from new cards are recorded in the state a batch at a time: when the state
// cannot be written after the adds (a crash, a full disk), the next run pairs them again.
TEST(SyncEngine, RecordsAddedButNotRecordedArePairedAgainNotDuplicated) {
  World w;
  ASSERT_EQ(w.Sync(), "");  // the address book known, nothing in it
  // One card has a phone, one only names and one a birthday, so pairing again has to work with
  // each of these sets of details.
  w.server.Store("/book/a.vcf", Card("a", "Phone", "Ann", "555-0100"));
  w.server.Store("/book/b.vcf", Card("b", "Names", "Only", ""));
  w.server.Store("/book/c.vcf", Card("c", "Birth", "Day", "", "BDAY:1959-10-31\r\n"));
  w.storage.fail = true;
  EXPECT_THAT(w.Sync(), HasSubstr("no space left on device"));
  // The records are already in the file set although the state does not know them, which is the
  // position a crash would leave.
  ASSERT_EQ(w.Records().size(), 3u);
  w.storage.fail = false;
  ASSERT_EQ(w.Sync(), "");
  // All three must be recognised as pairs; adding them as new would give six records.
  EXPECT_EQ(w.counts.paired, 3) << w.report;
  EXPECT_EQ(w.Records().size(), 3u);
  EXPECT_EQ(w.server.cards.size(), 3u);
  ASSERT_EQ(w.Sync(), "");
  EXPECT_TRUE(NothingToDo(w.counts)) << w.report;
}

// A listing that names a card elsewhere (another folder, another server, a path that only
// begins like the address book's) is never fetched, added, changed or deleted.
TEST(SyncEngine, HrefsOutsideTheAddressBookAreLeftAlone) {
  // The hrefs reach the sync by two routes, the plain listing and the sync-collection report, and
  // both have to be filtered.
  for (bool offers_sync : {false, true}) {
    World w;
    w.server.offers_sync = offers_sync;
    w.server.Store("/book/ok.vcf", Card("ok", "Good", "Gail", "555-0100"));
    // The fake lists each key of its map whatever its folder, so storing under such a path is
    // enough to make a listing name it.
    w.server.Store("/other/x.vcf", Card("x", "Other", "Oscar", "555-0101"));
    // Begins with "/book" but not with "/book/", so a prefix compared without the final slash
    // would let it in.
    w.server.Store("/bookish/w.vcf", Card("w", "Near", "Ned", "555-0102"));
    w.server.Store("http://evil.example:1/book/z.vcf", Card("z", "Evil", "Eve", "555-0103"));
    ASSERT_EQ(w.Sync(), "");
    for (const char* href :
         {"/other/x.vcf", "/bookish/w.vcf", "http://evil.example:1/book/z.vcf"}) {
      EXPECT_THAT(w.report, HasSubstr(std::string("left alone: ") + href +
                                      ": not in the address book /book/"));
    }
    EXPECT_THAT(w.LocalNames(), ElementsAre("Good Gail (   )555-0100"));
    // Good is the only record, in slot 1. Deleting it and adding another makes the next run send
    // both a DELETE and a PUT, so the log covers writes too.
    w.Delete(1);
    w.Add("New", "Nina");
    ASSERT_EQ(w.Sync(), "");
    EXPECT_EQ(w.server.cards.size(), 4u);  // Good deleted, New added
    // Log lines read "METHOD path". The blank before /book/ ties the match to the start of the
    // path, and the final slash shuts out /bookish/.
    for (const std::string& line : w.server.log) EXPECT_THAT(line, HasSubstr(" /book/")) << line;
  }
}

// 500, 502, 503 and 504 are tried again after a growing pause, or the one the server asks for.
TEST(SyncEngine, ARequestThatFailedIsSentAgainAfterAPause) {
  struct RetryCase {
    const char* retry_after;
    int failures;
    std::vector<int> pauses;
  };
  // Without a Retry-After the pause starts at 1000 ms and doubles. A number is taken as seconds,
  // so "7" gives 7000 ms before each retry, and a day is cut to kMaxRetryPauseMs. A date is not
  // read as a number and gives the usual first pause.
  const RetryCase kCases[] = {
      {"", 1, {1000}},
      {"", 3, {1000, 2000, 4000}},
      {"7", 2, {7000, 7000}},
      {"86400", 1, {kMaxRetryPauseMs}},
      {"Wed, 21 Oct 2026 07:28:00 GMT", 1, {1000}},
  };
  for (const RetryCase& c : kCases) {
    World w;
    w.Add("Smith", "John", "(416)555-1234");
    // Repeats count as requests too: with three failures, requests 2, 3 and 4 get 503 and the
    // fifth is answered.
    w.server.fail_at = 2;  // the listing
    w.server.fail_count = c.failures;
    w.server.retry_after = c.retry_after;
    ASSERT_EQ(w.Sync(), "") << c.retry_after;
    EXPECT_EQ(w.pauses, c.pauses) << c.retry_after;
    EXPECT_THAT(w.report, HasSubstr("server: added Smith, John"));
  }
  World w;
  w.Add("Smith", "John", "(416)555-1234");
  w.server.fail_at = 2;
  // As many failures as there are attempts, so the last try fails too and the run ends with the
  // error.
  w.server.fail_count = kHttpAttempts;
  EXPECT_EQ(w.Sync(), "the server answered 503 to PROPFIND /book/ (4 times)");
}

TEST(SyncEngine, ACardMissingFromTheServersAnswerIsReported) {
  World w;
  w.server.Store("/book/a.vcf", Card("a", "Here", "Ann", "555-0100"));
  w.server.Store("/book/b.vcf", Card("b", "Missing", "Bob", "555-0101"));
  // The card stays in the listing and is left out only of the multiget answer, so the sync knows
  // of it but has no text.
  w.server.unanswered = {"/book/b.vcf"};
  ASSERT_EQ(w.Sync(), "");
  EXPECT_THAT(w.report,
              HasSubstr("left alone: /book/b.vcf: listed, but missing from the server's answer"));
  EXPECT_EQ(w.counts.skipped, 1);
  w.server.unanswered.clear();
  // The ETag has not changed since the last run. The card comes only if that run did not record it
  // as received.
  ASSERT_EQ(w.Sync(), "");
  EXPECT_THAT(w.LocalNames(), ElementsAre("Here Ann (   )555-0100", "Missing Bob (   )555-0101"));
}

// A disk error of the file set stops the run, wherever it strikes, and the failure names its
// cause beside the store's code, as every command says one.
TEST(SyncEngine, ADiskErrorOfTheFileSetNamesItsCause) {
  int stopped = 0;
  // Each pass moves the fault one write or sync further on, until a run finishes before reaching
  // it; 60 is only an upper bound.
  for (int nth = 1; nth < 60; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth));
    World w;
    w.Add("Smith", "John");
    w.server.Store("/book/brown.vcf", Card("b-1", "Brown", "Bob", "(905) 555-0000"));
    w.server.Store("/book/smith.vcf", Card("s-1", "Smith", "John", "555-1234"));
    // Smith was added through the plain file system, so the writes of the setup are not counted.
    platform::FaultFileSystem faulty(w.fs);
    DiskErrorNote disk_errors;
    faulty.set_critical_handler(&disk_errors);
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{faulty, w.clock, in, out, err};
    // The note that hears of the disk error is the one the tool environment reads, which lets the
    // message give the cause beside the store's code.
    env.disk_errors = &disk_errors;
    ToolFatalHandler fatal(&env);
    store::AddresFile f(faulty, w.clock, fatal);
    f.Open();
    ASSERT_EQ(f.error(), store::kNoError);
    SyncState state(w.storage);
    ASSERT_EQ(Why(state.Load()), "");
    // The engine is built by hand here because the file set has to lie on the faulty file system.
    SyncEngine engine(w.server, &f, state, {FakeCardDav::kBase, Prefer::kRemote, false}, &env);
    engine.new_uid = [] { return "uid-1"; };
    // Set after the file set is open, so `nth` counts from the start of the run. The error is
    // sticky: later writes fail as well, as on a disk that stays full.
    faulty.InjectFault({platform::FaultFileSystem::kWrite | platform::FaultFileSystem::kSync, nth,
                        ENOSPC, /*sticky=*/true, "ADDRES."});
    const std::string why = Why(Guard([&] { return engine.Run(); }));
    // Cleared before the pass ends, so that taking down the file set does not meet the error.
    faulty.ClearFault();
    // No failure means the run made fewer than `nth` writes, so later passes would not be struck
    // either.
    if (why.empty()) break;
    ++stopped;
    EXPECT_THAT(why, HasSubstr("(error 31: disk full)")) << why;
  }
  // Guards against a loop that ends at once because the fault never struck, which would check
  // nothing.
  EXPECT_GT(stopped, 0);
}

TEST(SyncCommand, RefusedWhileROLLBOOKHoldsTheFileSet) {
  World w;
  w.Add("Smith", "John");
  store::AddresFile held(w.fs, w.clock, w.fatal);
  held.Open();
  ASSERT_EQ(held.error(), store::kNoError);
  std::istringstream in;
  std::ostringstream out, err;
  ToolEnv env{w.fs, w.clock, in, out, err};
  // The missing configuration file keeps the settings of whoever runs the test out of it.
  EXPECT_EQ(RunTool({"sync", FakeCardDav::kBase, ".", "--config", "/nonexistent"}, env), 1);
  EXPECT_THAT(err.str(), HasSubstr("ROLLBOOK has the file set in . open"));
}

TEST(SyncCommand, TakesItsSettingsFromTheConfigFile) {
  testing::TempDir dir;
  World w;
  w.Add("Smith", "John");
  // Held open on purpose: a command whose settings are accepted stops at this file set, before it
  // sends a request.
  store::AddresFile held(w.fs, w.clock, w.fatal);
  held.Open();
  auto run = [&](const std::string& config, const std::vector<std::string>& words) {
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the command reads it.
    std::ofstream(dir / "sync.conf") << config;
    std::istringstream in;
    std::ostringstream out, err;
    ToolEnv env{w.fs, w.clock, in, out, err};
    std::vector<std::string> args = {"sync", "--config", dir / "sync.conf"};
    args.insert(args.end(), words.begin(), words.end());
    int code = RunTool(args, env);
    return std::make_pair(code, err.str());
  };
  // The URL from the file: the command goes as far as the held file set.
  auto [code, err] = run(std::string("url = ") + FakeCardDav::kBase + "\n", {"."});
  // The only word given was the directory, so getting as far as the file set shows that the URL
  // came from the file.
  EXPECT_EQ(code, 1);
  EXPECT_THAT(err, HasSubstr("ROLLBOOK has the file set"));
  std::tie(code, err) = run("url = http://dav.example.com/book/\n", {});
  EXPECT_EQ(code, 1);
  EXPECT_THAT(err, HasSubstr("unencrypted"));
  // A bad value in the file is a usage error, code 2, with the same message as for the option; the
  // refusals around it return 1.
  std::tie(code, err) = run("prefer = sideways\n", {FakeCardDav::kBase});
  EXPECT_EQ(code, 2);
  EXPECT_THAT(err, HasSubstr("--prefer takes remote or local, not 'sideways'"));
  std::tie(code, err) = run("user = ann\n", {FakeCardDav::kBase, "--prefer", "local"});
  EXPECT_EQ(code, 1);
  EXPECT_THAT(err, HasSubstr("no password for ann"));
}

// The same changes on both sides, with the run cut off at request n: the server answering 503,
// or acting and the answer lost. The next run finishes the work with nothing twice and nothing
// lost.
void ChangedWorld(World& w) {
  // Gives the run work in both directions: a change, an addition and a deletion here, a change and
  // an addition there. Four people remain: Brown, Jones, New and Other.
  SyncedWorld(w);
  w.Change(2, [](store::AddressRecord& r) { store::Assign(r.PHONE, "(   )555-1111"); });
  // Added before Smith is deleted, because New would otherwise take over the freed slot 1.
  w.Add("New", "Person", "(   )555-4444");
  w.Delete(1);
  w.server.Store(PathOfCard(w, "Brown"), Card("b-1", "Brown", "Robert", "(905) 555-0000"));
  w.server.Store("/book/other.vcf", Card("o-1", "Other", "Olga", "555-5555"));
}

TEST(SyncEngine, ARunCutOffAtAnyRequestIsFinishedByTheNext) {
  World clean;
  ChangedWorld(clean);
  // The setup has already made requests, so they are subtracted to get the length of the
  // interrupted run alone.
  int requests_before = clean.server.requests;
  ASSERT_EQ(clean.Sync(), "");
  const int requests = clean.server.requests - requests_before;
  const auto expected = clean.LocalNames();
  ASSERT_EQ(expected.size(), 4u);
  for (int lose = 0; lose < 2; ++lose) {
    // Cuts the run at each request in turn, first refused and then done with the answer lost.
    // Numbers are counted from the end of the setup, so n = 1 is the first request of the run
    // under test.
    for (int n = 1; n <= requests; ++n) {
      World w;
      ChangedWorld(w);
      (lose ? w.server.lose_answer_at : w.server.fail_at) = w.server.requests + n;
      w.server.fail_count = kHttpAttempts;  // answered 503 as often as it is tried
      EXPECT_NE(w.Sync(), "") << "request " << n;
      // The fault is used up by now, as the counter has passed it, so this run meets a working
      // server.
      ASSERT_EQ(w.Sync(), "") << "request " << n;
      EXPECT_EQ(w.LocalNames(), expected) << "request " << n << (lose ? " (answer lost)" : "");
      // A PUT that was done but never confirmed must be recognised here; sent again as a new card,
      // it would make five.
      EXPECT_EQ(w.server.cards.size(), 4u) << "request " << n;
      EXPECT_EQ(CardOf(w, "Smith"), "");
      EXPECT_THAT(CardOf(w, "Jones"), HasSubstr("555-1111"));
      ASSERT_EQ(w.Sync(), "");
      EXPECT_TRUE(NothingToDo(w.counts)) << "request " << n << "\n" << w.report;
    }
  }
}

}  // namespace
}  // namespace rollbook::tools::sync
