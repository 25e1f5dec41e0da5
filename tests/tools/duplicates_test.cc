/*
 * Checks the duplicate search by running small descriptions of people through the whole of it.
 * Each Person becomes a stored record by way of FitContact, DuplicateFinder proposes sets of
 * record numbers, Explain gives the reasons for a set, and OrderGroups sorts what is left. One
 * test fixes the groups, reasons and order for a hand-made table; the other wants silence from
 * many unrelated records.
 */
#include "tools/contacts/duplicates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/contacts/contact.h"

namespace rollbook::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The pointers are borrowed and must outlive the Person. An absent value is "", not null, because
// RecordOf reads the first character to tell.
struct Person {
  const char* last;
  const char* first;
  const char* phone;  // "" for none; a second number goes to the memo
  const char* phone2;
  const char* birthday;
  const char* email;
};

BookRecord RecordOf(const Person& p, int32_t number) {
  Contact c;
  c.last_name = p.last;
  c.first_name = p.first;
  if (*p.phone) c.phones.push_back({"", p.phone});
  if (*p.phone2) c.phones.push_back({"work", p.phone2});
  if (*p.birthday) c.birthday = ParseBirthday(p.birthday);
  if (*p.email) c.emails.push_back({"", p.email});
  ImportedRecord fitted = FitContact(c);
  BookRecord r;
  r.number = number;
  r.record = fitted.record;
  r.memo = fitted.memo;
  return r;
}

// Record numbers are the position in the list plus 1, which the lookup by n - 1 below and the
// numbers expected by the tests rely on.
std::vector<DuplicateGroup> GroupsOf(const std::vector<Person>& people) {
  std::vector<BookRecord> records;
  DuplicateFinder finder;
  for (size_t i = 0; i < people.size(); ++i) {
    records.push_back(RecordOf(people[i], static_cast<int32_t>(i + 1)));
    finder.Add(records.back());
  }
  std::vector<DuplicateGroup> groups;
  for (const std::vector<int32_t>& set : finder.Candidates()) {
    std::vector<BookRecord> members;
    for (int32_t n : set) members.push_back(records[static_cast<size_t>(n - 1)]);
    DuplicateGroup g = Explain(members);
    // A candidate set is only a suspicion: one that Explain finds no reason for is dropped here.
    if (!g.reasons.empty()) groups.push_back(g);
  }
  OrderGroups(&groups);
  return groups;
}

TEST(Duplicates, KnownGroupsMostCertainFirst) {
  std::vector<DuplicateGroup> groups = GroupsOf({
      /* 1 */ {"Zola", "\xC3\x89mile", "(416) 555-0100", "", "", ""},
      /* 2 */ {"EMILE", "zola", "", "", "", ""},  // swapped, accents and case
      /* 3 */ {"Smith", "Ann", "+1 604 555 0199", "", "", ""},
      /* 4 */ {"Smyth", "Annie", "604-555-0000", "604.555.0199", "", ""},  // in the memo
      /* 5 */ {"Lee", "Bo", "", "", "1970-05-04", "bo@example.org"},
      /* 6 */ {"Lee", "Robert", "", "", "", "BO@Example.org"},
      /* 7 */ {"Lee", "Bo", "", "", "1970-05-04", ""},
      /* 8 */ {"Other", "Person", "", "", "1970-05-04", ""},  // a birth date alone: no group
      /* 9 */ {"Doe", "Jane", "416-555-0111", "", "", ""},
      /* 10 */ {"Jane", "Doe", "4165550111", "", "", ""},
      /* 11 */ {"Roe", "Rick", "416-555-0122", "", "", ""},
      /* 12 */ {"Rick", "Roe", "416-555-0133", "", "", ""},  // the same name, two phones: two
      /* 13 */ {"Poe", "Ed", "416-555-0144", "", "1960-01-01", ""},
      /* 14 */ {"Poe", "Jo", "416-555-0144", "", "1962-02-02", ""},  // one home, two people
  });
  // Besides guarding the indexing below, the count shows that records 8 and 11 to 14 form no
  // group.
  ASSERT_EQ(groups.size(), 4u);
  // Records 6 and 7 share only a last name; they are joined through 5, which has the email of one
  // and the name and birthday of the other.
  EXPECT_THAT(groups[0].records, ElementsAre(5, 6, 7));
  EXPECT_EQ(groups[0].reasons[0].reason, DuplicateReason::kEmail);
  EXPECT_EQ(groups[0].reasons[0].value, "bo@example.org");
  EXPECT_EQ(groups[0].reasons[1].reason, DuplicateReason::kNameAndBirthday);
  EXPECT_EQ(groups[0].reasons.size(), 2u);  // "the same name" is said by the stronger reason
  EXPECT_THAT(groups[1].records, ElementsAre(9, 10));
  ASSERT_EQ(groups[1].reasons.size(), 1u);
  EXPECT_EQ(groups[1].reasons[0].reason, DuplicateReason::kNameAndPhone);
  // Both spellings give one value because the words are in alphabetical order, whichever field
  // held them.
  EXPECT_EQ(groups[1].reasons[0].value, "doe jane / 4165550111");
  EXPECT_THAT(groups[2].records, ElementsAre(3, 4));
  EXPECT_EQ(groups[2].reasons[0].reason, DuplicateReason::kPhone);
  // The country code 1 and the punctuation are gone, so record 3's phone equals the number in
  // record 4's memo.
  EXPECT_EQ(groups[2].reasons[0].value, "6045550199");
  EXPECT_THAT(groups[3].records, ElementsAre(1, 2));
  EXPECT_EQ(groups[3].reasons[0].reason, DuplicateReason::kName);
  EXPECT_EQ(groups[3].reasons[0].value, "emile zola");
}

TEST(Duplicates, NoGroupAmongDistinctRandomRecords) {
  // A fixed seed gives the same records on every run, so a failure can be repeated.
  std::mt19937_64 random(29);
  auto word = [&random](size_t n) {
    std::string w;
    for (size_t i = 0; i < n; ++i) w.push_back(static_cast<char>('a' + random() % 26));
    return w;
  };
  std::set<std::string> names, phones;
  std::vector<std::string> text;  // kept alive for the Person pointers
  std::vector<Person> people;
  // One slot for each of five strings a person. Without the reserve, growth would move the
  // strings, and short ones keep their characters inside the object, leaving the c_str pointers
  // dangling.
  text.reserve(5 * 20000);
  while (people.size() < 20000) {
    std::string last = word(8), first = word(6);
    // The range is 2000000000 to 9999999998, so every number has ten digits.
    std::string phone = std::to_string(2000000000 + random() % 7999999999);
    std::string email = first + "." + last + "@example.org";
    // Both word orders are taken, since a swapped name counts as the same name.
    if (!names.insert(first + " " + last).second || !names.insert(last + " " + first).second ||
        !phones.insert(phone).second) {
      continue;
    }
    char day[16];
    // Days stop at 28 so that each date exists in its month. That leaves 70 * 12 * 28 = 23520
    // dates for 20000 people, so shared birthdays are expected and must not make a group.
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", 1930 + static_cast<int>(random() % 70),
                  1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28));
    for (std::string* s : {&last, &first, &phone, &email}) text.push_back(*s);
    text.push_back(day);
    size_t k = text.size() - 5;
    // The strings were stored with the email before the day, but Person has the birthday first,
    // hence k + 4 ahead of k + 3.
    people.push_back({text[k].c_str(), text[k + 1].c_str(), text[k + 2].c_str(), "",
                      text[k + 4].c_str(), text[k + 3].c_str()});
  }
  EXPECT_THAT(GroupsOf(people), IsEmpty());
}

}  // namespace
}  // namespace rollbook::tools
