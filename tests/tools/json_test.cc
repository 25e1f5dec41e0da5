/*
 * Pins the JSON form of address records in both directions: the exact text WriteJson gives, and
 * what ReadJson makes of that text, of hand-written text and of malformed text. Awkward and
 * EveryByte build the records for the exact comparisons. A failure of the whole document shows in
 * the result's error, while a value that had to be changed shows in its record's notes, so the
 * tests check error before they index records. ReadByteByByte puts the malformed texts through the
 * streaming reader as well.
 */
#include "tools/contacts/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/day_number.h"
#include "tools/contacts/testing/whole_text.h"

namespace rollbook::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A record that uses the corners of the format: every control-range byte, byte 0x00, quotes and
// backslashes, box drawing, a phone with a blank area code, trailing blanks inside the memo.
BookRecord Awkward() {
  BookRecord r;
  store::Assign(r.record.LNAME, std::string("A\"\\\x01\x0D\x0C", 6));
  // The length is given because the first byte is 0x00, where a plain C string would end; the
  // field gets three bytes: 0x00, "x" and 0xFF.
  store::Assign(r.record.FNAME, std::string("\0x\xFF", 3));
  store::Assign(r.record.ADDRESS, "\xC9\xCD\xCD\xBB \xB0\xB1\xB2\xDB");
  store::Assign(r.record.PHONE, "(   )555-1234");
  r.record.BIRTHDATE = *platform::DayNumber(1900, 2, 28);
  std::string memo;
  for (int b = 1; b < 32; ++b) memo.push_back(static_cast<char>(b));
  memo += "  two blanks before the end of line 2  ";
  memo.resize(150, ' ');
  memo += "line 6";
  memo.copy(r.memo.data(), memo.size());
  return r;
}

TEST(Json, WritesTheDocumentedKeys) {
  BookRecord plain;
  store::Assign(plain.record.LNAME, "Smith");
  std::string json = WriteJson({plain});
  EXPECT_EQ(json,
            "[\n  {\n    \"lname\": \"Smith\",\n    \"fname\": \"\",\n    \"address\": \"\",\n"
            "    \"city_prov\": \"\",\n    \"postalcode\": \"\",\n    \"phone\": \"\",\n"
            "    \"birthdate\": null,\n    \"misc\": \"\",\n    \"comments\": \"\"\n  }\n]\n");
  EXPECT_EQ(WriteJson({}), "[]\n");
  // 0x00 has to be escaped, while 0xFF is the no-break space of code page 437, U+00A0, and comes
  // out as the UTF-8 bytes C2 A0.
  EXPECT_THAT(WriteJson({Awkward()}), HasSubstr("\"fname\": \"\\u0000x\xC2\xA0\""));
}

// A record that holds each of the 256 bytes once, in field order, the memo taking the rest.
BookRecord EveryByte() {
  BookRecord r;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // The six text fields take 15 + 15 + 30 + 30 + 7 + 30 = 127 bytes, which leaves 129 for the
  // memo. The slices must stay contiguous, or a byte value drops out of the test.
  std::string_view v = all;
  store::Assign(r.record.LNAME, v.substr(0, 15));
  store::Assign(r.record.FNAME, v.substr(15, 15));
  store::Assign(r.record.ADDRESS, v.substr(30, 30));
  store::Assign(r.record.CITY_PROV, v.substr(60, 30));
  store::Assign(r.record.POSTALCODE, v.substr(90, 7));
  store::Assign(r.record.MISCELLANEOU, v.substr(97, 30));
  store::Assign(r.record.PHONE, "(   )555-1234");
  r.record.BIRTHDATE = *platform::DayNumber(2099, 12, 31);
  r.memo.fill(' ');
  v.substr(127).copy(r.memo.data(), 129);
  return r;
}

TEST(Json, EveryByteAsTheFixtureHasIt) {
  std::ifstream in(std::string(ROLLBOOK_TOOLS_TEST_DIR) + "/every_byte.json", std::ios::binary);
  std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A fixture that cannot be opened reads as an empty string, so the test stops here with a clear
  // cause.
  ASSERT_FALSE(fixture.empty());
  BookRecord r = EveryByte();
  EXPECT_EQ(WriteJson({r}), fixture);
  // Reading the fixture, not the writer's output, keeps a mistake shared by writer and reader from
  // cancelling out.
  JsonRecords back = ReadJson(fixture);
  ASSERT_EQ(back.error, "");
  ASSERT_EQ(back.records.size(), 1u);
  EXPECT_EQ(back.records[0].record, r.record);
  EXPECT_EQ(back.records[0].memo, r.memo);
  EXPECT_THAT(back.records[0].notes, ::testing::IsEmpty());
}

TEST(Json, RoundTripIsExact) {
  std::vector<BookRecord> records = {Awkward(), BookRecord()};
  std::string json = WriteJson(records);
  JsonRecords back = ReadJson(json);
  ASSERT_EQ(back.error, "");
  ASSERT_EQ(back.records.size(), 2u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(back.records[i].record, records[i].record) << i;
    EXPECT_EQ(back.records[i].memo, records[i].memo) << i;
    // The streamed message is evaluated only when the check fails, so notes[0] is not touched on
    // an empty list.
    EXPECT_TRUE(back.records[i].notes.empty()) << back.records[i].notes[0];
  }
  std::vector<BookRecord> again(2);
  for (size_t i = 0; i < 2; ++i) {
    again[i].record = back.records[i].record;
    again[i].memo = back.records[i].memo;
  }
  EXPECT_EQ(WriteJson(again), json);
}

TEST(Json, HandWrittenValuesAreFittedAndReported) {
  // The note on the unknown key comes first although the key stands last in the text; the fields'
  // notes follow it.
  JsonRecords r = ReadJson(
      "[{\"lname\": \"Featherstonehaugh\", \"phone\": \"416-555-1234\", "
      "\"birthdate\": \"1959-02-30\", \"email\": \"x@y\"}]");
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.records.size(), 1u);
  EXPECT_EQ(store::View(r.records[0].record.PHONE), "(416)555-1234");
  EXPECT_THAT(r.records[0].notes,
              ElementsAre("dropped \"email\"",
                          "LNAME cut to 15 characters: \"Featherstonehau\" (given "
                          "\"Featherstonehaugh\")",
                          "PHONE: \"416-555-1234\" written as \"(416)555-1234\"",
                          "BIRTHDATE: \"1959-02-30\" is not a date from 1801-01-01 to 2099-12-31; "
                          "left empty"));
}

// The text handed to the streaming reader a byte at a time.
JsonStreamed ReadByteByByte(std::string_view text) {
  size_t at = 0;
  // One-byte pieces split escapes, keywords and UTF-8 sequences at each possible place. The pieces
  // are views into text, which must outlive the call; the second callback hands back any stretch
  // by its offset.
  return ReadJsonPieces(
      [&](std::string_view* piece) {
        if (at == text.size()) return false;
        *piece = text.substr(at++, 1);
        return true;
      },
      [&](uint64_t offset, size_t n) { return std::string(text.substr(offset, n)); });
}

TEST(Json, RefusedInputs) {
  // Lines and columns count from 1, and columns count characters, not bytes: in the case with
  // \xC3\xA9 the stray x is at column 16, though it is the 17th byte.
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{}", "the file is not an array of records"},
      {"[1]", "record 1 is not an object"},
      {"[{\"lname\": 5}]", "record 1: \"lname\" is not a text"},
      {"[{\"lname\": \"x\"", "line 1, column 15: expected \",\" or \"}\""},
      {"[\n{\"lname\": \"a\nb\"}]", "line 2, column 13: control character in a string"},
      {"[] x", "line 1, column 4: text after the end of the array"},
      {"", "line 1, column 1: unexpected end of the text"},
      {"[1,]", "line 1, column 4: expected a value"},
      {"[{\"lname\" 1}]", "line 1, column 11: expected \":\""},
      {"[{\"lname\": \"a\",}]", "line 1, column 16: expected a key in quotes"},
      {"[{} {}]", "line 1, column 5: expected \",\" or \"]\""},
      {"[{\"lname\": \"a\" \"fname\": \"b\"}]", "line 1, column 16: expected \",\" or \"}\""},
      {"[{\"lname\": tru}]", "line 1, column 12: expected a value"},
      {"[{\"lname\": \"\\ud800\"}]", "line 1, column 19: bad surrogate pair"},
      {"[{\"lname\": \"\\x\"}]", "line 1, column 14: bad escape in a string"},
      {"[{\"lname\": \"\\u12g4\"}]", "line 1, column 17: bad \\u escape"},
      {"[{\"lname\": \"abc", "line 1, column 16: string without its closing quote"},
      {"[{\"lname\": \"\xC3\xA9\" x}]", "line 1, column 16: expected \",\" or \"}\""},
      {"  \n  [\n  5 6]", "line 3, column 5: expected \",\" or \"]\""},
      {"[{\"lname\": null}]", "record 1: \"lname\" is null"},
      {"[{\"lname\": [\"a\"]}]", "record 1: \"lname\" is not a text"},
      {"[{}, 1, {", "line 1, column 10: expected a key in quotes"},  // the syntax first
      {"[\"\xFF\"]", "the file is not UTF-8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadJson(c.text).error, c.error) << c.text;
    EXPECT_EQ(ReadByteByByte(c.text).error, c.error) << c.text;
  }
}

}  // namespace
}  // namespace rollbook::tools
