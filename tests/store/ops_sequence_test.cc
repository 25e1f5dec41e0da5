// SET, NEXT, PREVIOUS and SKIP: positions, EOF and BOF, and the place after changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/errors.h"
#include "store/operations.h"
#include "tests/store/addres_test_util.h"

namespace rollbook::store::testing {
namespace {

// Three records, added out of order: ADAMS is record 2, BAKER 3, CLARK 1.
struct Abc : Book {
  // The numbers Add returned: a is 2, b is 3 and c is 1. A walk in record order would start with
  // CLARK and fail the tests.
  int32_t a, b, c;
  Abc() {
    Create();
    c = Add("CLARK", "", "memo of clark");
    a = Add("ADAMS", "", "memo of adams");
    b = Add("BAKER", "", "memo of baker");
  }
  AddresFile& f() { return *file; }
};

TEST(OpsSequence, EmptyFileIsAtBothEnds) {
  Book book;
  book.Create();
  AddresFile& f = *book.file;
  SET(f, Key::BY_LNAME);
  // With no entries, nothing lies before or after the place, so both ends hold at once.
  EXPECT_TRUE(EOF_(f));
  EXPECT_TRUE(BOF(f));
  book.Fill("UNTOUCHED");
  NEXT(f);
  EXPECT_EQ(ERRCODE(f), 33);
  EXPECT_EQ(book.Lname(), "UNTOUCHED");
  PREVIOUS(f);
  EXPECT_EQ(ERRCODE(f), 33);
}

TEST(OpsSequence, NextReadsEveryRecordOnceAndSetsEofOnTheLast) {
  Abc t;
  AddresFile& f = t.f();
  SET(f, Key::BY_LNAME);
  EXPECT_FALSE(EOF_(f));
  EXPECT_FALSE(BOF(f));
  NEXT(f);
  EXPECT_EQ(t.Lname(), "ADAMS");
  EXPECT_EQ(t.Memo(), "memo of adams");
  EXPECT_EQ(POINTER(f), t.a);
  EXPECT_FALSE(EOF_(f));
  NEXT(f);
  EXPECT_EQ(t.Lname(), "BAKER");
  NEXT(f);
  EXPECT_EQ(t.Lname(), "CLARK");
  // EOF turns true on reading the last record, not on the failed read after it, so a loop that
  // tests EOF before each NEXT reads all three.
  EXPECT_TRUE(EOF_(f));
  NEXT(f);
  EXPECT_EQ(ERRCODE(f), 33);
  EXPECT_EQ(t.Lname(), "CLARK");  // the buffer is left as it was
  // The failed NEXT drops the current record although the buffer still shows CLARK, so a PUT here
  // would be refused.
  EXPECT_EQ(POINTER(f), 0);
  EXPECT_TRUE(EOF_(f));
  // After running off the end, PREVIOUS reads the last record again.
  PREVIOUS(f);
  EXPECT_EQ(t.Lname(), "CLARK");
}

TEST(OpsSequence, PreviousFromTheStartReadsBackwards) {
  Abc t;
  AddresFile& f = t.f();
  SET(f, Key::BY_LNAME);
  // SET without a key value serves both directions: NEXT would start at ADAMS, PREVIOUS starts at
  // CLARK.
  PREVIOUS(f);
  EXPECT_EQ(t.Lname(), "CLARK");
  EXPECT_FALSE(BOF(f));
  PREVIOUS(f);
  PREVIOUS(f);
  EXPECT_EQ(t.Lname(), "ADAMS");
  EXPECT_TRUE(BOF(f));
  PREVIOUS(f);
  EXPECT_EQ(ERRCODE(f), 33);
  EXPECT_EQ(POINTER(f), 0);
  EXPECT_TRUE(BOF(f));
  NEXT(f);  // before the first entry: the first record again
  EXPECT_EQ(t.Lname(), "ADAMS");
}

TEST(OpsSequence, ClearBufReachesBothEnds) {
  Abc t;
  AddresFile& f = t.f();
  // SET takes its key value from the buffer, so filling it with the highest bytes puts the place
  // after the last entry.
  CLEARBUF(f, 1);
  SET(f, Key::BY_LNAME, Key::BY_LNAME);
  EXPECT_TRUE(EOF_(f));
  PREVIOUS(f);
  EXPECT_EQ(t.Lname(), "CLARK");
  // Filled again because PREVIOUS has just loaded CLARK into the buffer.
  CLEARBUF(f, 1);
  SET(f, Key::BY_LNAME, Key::BY_LNAME);
  NEXT(f);
  EXPECT_EQ(ERRCODE(f), 33);

  CLEARBUF(f, -1);
  SET(f, Key::BY_LNAME, Key::BY_LNAME);
  EXPECT_TRUE(BOF(f));
  EXPECT_FALSE(EOF_(f));
  NEXT(f);
  EXPECT_EQ(t.Lname(), "ADAMS");
  CLEARBUF(f, -1);
  SET(f, Key::BY_LNAME, Key::BY_LNAME);
  PREVIOUS(f);
  EXPECT_EQ(ERRCODE(f), 33);
}

TEST(OpsSequence, SetByValueStandsBetweenOrOnEntries) {
  Abc t;
  AddresFile& f = t.f();
  t.Fill("AZ");  // between ADAMS and BAKER
  SET(f, Key::BY_LNAME, Key::BY_LNAME);
  EXPECT_FALSE(EOF_(f));
  EXPECT_FALSE(BOF(f));
  NEXT(f);
  EXPECT_EQ(t.Lname(), "BAKER");
  // NEXT loaded BAKER, so the value to search for must be put back.
  t.Fill("AZ");
  SET(f, Key::BY_LNAME, Key::BY_LNAME);
  PREVIOUS(f);
  EXPECT_EQ(t.Lname(), "ADAMS");

  t.Fill("baker");  // equal, whatever the case: both directions read it
  SET(f, Key::BY_LNAME, Key::BY_LNAME);
  PREVIOUS(f);
  EXPECT_EQ(t.Lname(), "BAKER");
  t.Fill("BAKER");
  SET(f, Key::BY_LNAME, Key::BY_LNAME);
  NEXT(f);
  EXPECT_EQ(t.Lname(), "BAKER");
  EXPECT_EQ(POINTER(f), t.b);
}

TEST(OpsSequence, SetWithRecordNumberComesBackToThatRecord) {
  Abc t;
  AddresFile& f = t.f();
  // The key order is now ADAMS 2, BAKER 3, BAKER 4, CLARK 1; equal values follow their record
  // numbers.
  int32_t twin = t.Add("BAKER");  // a second BAKER, record 4
  SET(f, Key::BY_LNAME);
  NEXT(f);
  NEXT(f);
  ASSERT_EQ(POINTER(f), t.b);
  // The value comes from the buffer, which holds BAKER from the last NEXT, and the number tells
  // the twins apart.
  SET(f, Key::BY_LNAME, Key::BY_LNAME, POINTER(f));
  NEXT(f);
  EXPECT_EQ(POINTER(f), t.b);
  SET(f, Key::BY_LNAME, Key::BY_LNAME, t.b);
  PREVIOUS(f);
  EXPECT_EQ(POINTER(f), t.b);
  t.Fill("BAKER");
  SET(f, Key::BY_LNAME, Key::BY_LNAME, twin);
  NEXT(f);
  EXPECT_EQ(POINTER(f), twin);
  t.Fill("BAKER");
  SET(f, Key::BY_LNAME, Key::BY_LNAME, twin);
  PREVIOUS(f);
  EXPECT_EQ(POINTER(f), twin);
  // The place is on record 4, so one step back gives the other BAKER.
  PREVIOUS(f);
  EXPECT_EQ(POINTER(f), t.b);
}

TEST(OpsSequence, SkipMovesWithoutReading) {
  Abc t;
  AddresFile& f = t.f();
  SET(f, Key::BY_LNAME);
  NEXT(f);
  NEXT(f);
  ASSERT_EQ(t.Lname(), "BAKER");
  // The place goes back from BAKER to ADAMS, so the following NEXT reads BAKER again. Buffer and
  // POINTER stay with the record last read.
  SKIP(f, -1);
  EXPECT_EQ(t.Lname(), "BAKER");
  EXPECT_EQ(POINTER(f), t.b);
  NEXT(f);
  EXPECT_EQ(t.Lname(), "BAKER");

  SKIP(f, -5);  // back past the first entry: at the start
  EXPECT_TRUE(BOF(f));
  EXPECT_EQ(POINTER(f), t.b);
  NEXT(f);
  EXPECT_EQ(t.Lname(), "ADAMS");
  // From ADAMS one step reaches BAKER, with CLARK still ahead; the second reaches CLARK, and EOF
  // holds.
  SKIP(f, 1);
  EXPECT_FALSE(EOF_(f));
  SKIP(f, 1);
  EXPECT_TRUE(EOF_(f));
  EXPECT_EQ(t.Lname(), "ADAMS");
  SKIP(f, 3);  // forward past the last: after it
  EXPECT_TRUE(EOF_(f));
  NEXT(f);
  EXPECT_EQ(ERRCODE(f), 33);
  PREVIOUS(f);
  EXPECT_EQ(t.Lname(), "CLARK");

  SKIP(f, 0);
  EXPECT_EQ(POINTER(f), t.c);
}

TEST(OpsSequence, DeleteLeavesThePlaceBetweenItsNeighbours) {
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "NEXT" : "PREVIOUS");
    Abc t;
    AddresFile& f = t.f();
    SET(f, Key::BY_LNAME);
    NEXT(f);
    NEXT(f);
    ASSERT_EQ(t.Lname(), "BAKER");
    DELETE(f);
    ASSERT_EQ(ERRCODE(f), 0);
    EXPECT_EQ(POINTER(f), 0);
    // Both refused calls must also leave the place alone, as the reads below depend on it.
    PUT(f);
    EXPECT_EQ(ERRCODE(f), 33);
    DELETE(f);
    EXPECT_EQ(ERRCODE(f), 33);
    if (forward) {
      // CLARK must not be skipped: the place is in the gap BAKER left, not on CLARK.
      NEXT(f);
      EXPECT_EQ(t.Lname(), "CLARK");
    } else {
      PREVIOUS(f);
      EXPECT_EQ(t.Lname(), "ADAMS");
    }
    t.ExpectClean();
  }
}

TEST(OpsSequence, AddAndPutKeepThePlaceAndRecomputeTheEnds) {
  Abc t;
  AddresFile& f = t.f();
  SET(f, Key::BY_LNAME);
  NEXT(f);
  NEXT(f);
  NEXT(f);
  ASSERT_TRUE(EOF_(f));
  t.Add("DAVIS");  // after CLARK: CLARK is no longer the last
  // The flag follows the entries as they are now, not as they were when CLARK was read.
  EXPECT_FALSE(EOF_(f));
  // Reading DAVIS shows that Add did not move the place to its own record.
  NEXT(f);
  EXPECT_EQ(t.Lname(), "DAVIS");
  EXPECT_TRUE(EOF_(f));

  // The record the place stands on moves to the front: the place follows it.
  Assign(f.ADD.LNAME, "AARON");
  PUT(f);
  ASSERT_EQ(ERRCODE(f), 0);
  EXPECT_TRUE(BOF(f));
  EXPECT_FALSE(EOF_(f));
  // The order is now AARON, ADAMS, BAKER, CLARK. Had the place stayed at the end, this NEXT would
  // fail.
  NEXT(f);
  EXPECT_EQ(t.Lname(), "ADAMS");
}

TEST(OpsSequence, SequenceOfTheOtherKey) {
  Book book;
  book.Create();
  book.Add("ZED", "ANNA");
  book.Add("ABLE", "ZOE");
  // By first name ANNA comes before ZOE, the reverse of the last names, so using the wrong key
  // would read ABLE first.
  SET(*book.file, Key::BY_FNAME);
  NEXT(*book.file);
  EXPECT_EQ(book.Lname(), "ZED");
  NEXT(*book.file);
  EXPECT_EQ(book.Lname(), "ABLE");
  EXPECT_TRUE(EOF_(*book.file));
}

TEST(OpsSequence, WithoutSequenceOrClosedFile) {
  Abc t;
  AddresFile& f = t.f();
  NEXT(f);  // no SET yet
  EXPECT_EQ(ERRCODE(f), 33);
  EXPECT_TRUE(EOF_(f));
  f.Close();
  NEXT(f);
  EXPECT_EQ(ERRCODE(f), 33);
  EXPECT_TRUE(EOF_(f));
  EXPECT_TRUE(BOF(f));
  EXPECT_EQ(POINTER(f), 0);
  // On a closed file SKIP does nothing and reports 0, where NEXT reports 33.
  SKIP(f, 1);
  EXPECT_EQ(ERRCODE(f), 0);
  // SET opens a closed file.
  SET(f, Key::BY_LNAME);
  EXPECT_TRUE(f.is_open());
  NEXT(f);
  EXPECT_EQ(t.Lname(), "ADAMS");
}

TEST(OpsSequence, BlankKeyedRecordIsInNoKey) {
  Book book;
  book.Create();
  book.Add("");
  book.Add("SMITH");
  SET(*book.file, Key::BY_LNAME);
  NEXT(*book.file);
  EXPECT_EQ(book.Lname(), "SMITH");
  EXPECT_TRUE(EOF_(*book.file));
  // The blank record is live and can be reached by number, but no walk returns it.
  EXPECT_EQ(book.file->live_count(), 2u);
  // The checker must accept a live record without key entries.
  book.ExpectClean();
}

}  // namespace
}  // namespace rollbook::store::testing
