/*
 * Makes up address records from word lists, with one Random behind the draws. Next puts a person
 * together from the field helpers and keeps a pool of up to 512 earlier people, from which it
 * sometimes takes the names and phone for a twin. LocatePrefix gives the start of a made-up last
 * name to search for. As the helpers share the Random, adding, removing or moving a draw changes
 * what later calls return.
 */
#include "bench/people.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace rollbook::bench {
namespace {

// Common surnames, most common first; the weights fall off as 1 / rank.
constexpr std::string_view kCommonSurnames[] = {
    "Smith",      "Brown",     "Tremblay",  "Martin",   "Roy",      "Wilson",   "Macdonald",
    "Gagnon",     "Johnson",   "Taylor",    "Cote",     "Campbell", "Anderson", "Leblanc",
    "Lee",        "Jones",     "White",     "Williams", "Miller",   "Thompson", "Gauthier",
    "Young",      "Van Dyk",   "Morin",     "Bouchard", "Scott",    "Stewart",  "Belanger",
    "Reid",       "Pelletier", "Moore",     "Lavoie",   "King",     "Robinson", "Levesque",
    "Murphy",     "Fortin",    "Gagne",     "Wong",     "Clark",    "Johnston", "Clarke",
    "Ross",       "Walker",    "Thomas",    "Boucher",  "Landry",   "Kelly",    "Bergeron",
    "Davis",      "O'Brien",   "McDonald",  "Fraser",   "Nguyen",   "Singh",    "Chen",
    "Patel",      "Girard",    "Ouellet",   "Hebert",   "Caron",    "Wright",   "Hall",
    "Lapointe",   "Mitchell",  "Harris",    "Lewis",    "Martel",   "Chan",     "Graham",
    "de la Cruz", "St-Pierre", "Mackenzie", "Paquette", "Simard",   "Poirier",  "Hamilton",
};
// The order counts here too: FirstName draws by rank, so the first entries come up most often and
// moving a name changes its weight.
constexpr std::string_view kFirstNames[] = {
    "John",     "Mary",      "David",   "Linda",   "Michael", "Susan",    "Robert", "Karen",
    "James",    "Lisa",      "William", "Nancy",   "Richard", "Donna",    "Peter",  "Carol",
    "Paul",     "Sandra",    "Mark",    "Sharon",  "Daniel",  "Michelle", "Jean",   "Marie",
    "Pierre",   "Louise",    "Andre",   "Sylvie",  "Luc",     "Nathalie", "Kevin",  "Julie",
    "Brian",    "Catherine", "Steven",  "Heather", "Thomas",  "Anne",     "Chris",  "Diane",
    "Wei",      "Mei",       "Raj",     "Priya",   "Ahmed",   "Fatima",   "Olga",   "Ivan",
    "Francois", "Helene",    "Rene",    "Celine",  "Gord",    "Barb",     "Doug",   "Shirley",
};
// LastName joins one of these to a vowel, a coda and sometimes an ending. Van with its space, then
// a, n and son, gives Van anson.
constexpr std::string_view kOnsets[] = {"B", "Br", "C", "Ch",  "D",  "F",  "G",   "Gr", "H",   "J",
                                        "K", "Kr", "L", "M",   "N",  "P",  "R",   "S",  "St",  "T",
                                        "V", "W",  "Z", "Sch", "Th", "Mc", "Mac", "O'", "Van "};
constexpr std::string_view kVowels[] = {"a", "e", "i", "o", "u", "ou", "ie", "ea", "y", "au"};
constexpr std::string_view kCodas[] = {"n",  "r",  "l",  "s",  "t", "ck", "rd", "nd", "ng", "m",
                                       "ll", "tt", "ss", "rt", "k", "x",  "z",  "",   "",   ""};
constexpr std::string_view kEndings[] = {"son", "sen", "ski",  "wicz", "ton", "ley",  "er",  "ell",
                                         "ier", "eau", "ault", "ova",  "ini", "berg", "man", ""};
constexpr std::string_view kStreets[] = {"Main St",
                                         "King St W",
                                         "Queen St E",
                                         "Yonge St",
                                         "Rue Sainte-Catherine",
                                         "Elm Ave",
                                         "Maple Cres",
                                         "Oak Dr",
                                         "Boul. Rene-Levesque",
                                         "Lakeshore Rd",
                                         "Church St",
                                         "Wellington St",
                                         "Bay St",
                                         "Pine Rd",
                                         "Cedar Lane",
                                         "Victoria Ave",
                                         "2nd Ave",
                                         "Park Blvd"};
constexpr std::string_view kCities[] = {
    "Toronto ON",       "Montreal QC",   "Vancouver BC", "Calgary AB",     "Ottawa ON",
    "Edmonton AB",      "Quebec QC",     "Winnipeg MB",  "Hamilton ON",    "Halifax NS",
    "Victoria BC",      "Regina SK",     "Saskatoon SK", "St. John's NL",  "Moncton NB",
    "Charlottetown PE", "Sherbrooke QC", "Kingston ON",  "Thunder Bay ON", "Whitehorse YT"};
constexpr std::string_view kWords[] = {
    "call",    "after",    "lunch",  "birthday",  "card",   "sent",     "owes",  "book",
    "cottage", "summer",   "kids",   "school",    "friend", "of",       "the",   "family",
    "met",     "at",       "church", "work",      "phone",  "changed",  "moved", "new",
    "address", "remember", "gift",   "wedding",   "in",     "June",     "golf",  "club",
    "dentist", "referral", "cousin", "neighbour", "old",    "number",   "ask",   "about",
    "garden",  "recipe",   "hockey", "tickets",   "loan",   "returned", "visit", "Christmas"};

// The length comes from the array's type, so entries can be added to a list without touching the
// callers.
template <size_t N>
std::string_view Pick(Random& r, const std::string_view (&list)[N]) {
  return list[r.Below(N)];
}

// Rank r (0-based) with weight 1 / (r + 1): a Zipf draw over `n` entries.
uint32_t ZipfRank(Random& r, uint32_t n) {
  // Harmonic prefix sums would be exact; the inverse of the integral is close enough and cheap.
  double h = 0;
  // The sum of all the weights: for n = 3 it is 1 + 0.5 + 0.333 = 1.833. n must be at least 1.
  for (uint32_t i = 1; i <= n; ++i) h += 1.0 / i;
  // A point from 0 to just below h. The loop below walks the running sum until it passes that
  // point: with n = 3 and u = 1.2, the sum 1 is not enough but 1.5 is, so rank 1 is returned.
  double u = static_cast<double>(r.Below(1u << 30)) / (1u << 30) * h;
  double acc = 0;
  for (uint32_t i = 0; i < n; ++i) {
    acc += 1.0 / (i + 1);
    if (u < acc) return i;
  }
  // The loop adds the same terms as h in the same order, so it should return by itself; this
  // covers rounding at the very top of the range.
  return n - 1;
}

std::string MixCase(Random& r, std::string s) {
  // One roll settles both cases, so they cannot overlap: 0 to 5 gives capitals, 6 to 8 small
  // letters, and 9 to 99 leaves the name as it was.
  uint32_t roll = r.Below(100);
  if (roll < 6) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (roll < 9) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

// Now and then one letter becomes its code page 437 accented form.
std::string Accent(Random& r, std::string s) {
  // The percentage is drawn before the length is looked at, so a string too short to change uses
  // up a draw as well.
  if (!r.Percent(2) || s.size() < 2) return s;
  // Starts at index 1, so the first letter is left alone and Below gets at least 1. A capital, or
  // a letter without a case below, stays as it is, so fewer than 2 in 100 names change. Each
  // replacement is one byte, which keeps the length.
  size_t at = 1 + r.Below(static_cast<uint32_t>(s.size() - 1));
  switch (s[at]) {
    case 'e':
      s[at] = '\x82';
      break;  // é
    case 'u':
      s[at] = '\x81';
      break;  // ü
    case 'a':
      s[at] = '\x85';
      break;  // à
    case 'o':
      s[at] = '\x94';
      break;  // ö
    case 'c':
      s[at] = '\x87';
      break;  // ç
    default:
      break;
  }
  return s;
}

}  // namespace

PeopleGenerator::PeopleGenerator(uint64_t seed) : random_(seed) {}

std::string PeopleGenerator::LastName() {
  Random& r = random_;
  std::string name;
  if (r.Percent(45)) {
    name = std::string(kCommonSurnames[ZipfRank(r, std::size(kCommonSurnames))]);
  } else {
    name = std::string(Pick(r, kOnsets));
    name += Pick(r, kVowels);
    name += Pick(r, kCodas);
    if (r.Percent(60)) name += Pick(r, kEndings);
    // With the present lists the longest name has 4 + 2 + 2 + 4 = 12 characters, so the cut
    // matters only once longer parts are added.
    if (name.size() > 15) name.resize(15);
  }
  // Case first, accent after: toupper and tolower then work on plain letters and do not meet a
  // code page 437 byte.
  return Accent(r, MixCase(r, name));
}

std::string PeopleGenerator::FirstName() {
  return Accent(
      random_,
      MixCase(random_, std::string(kFirstNames[ZipfRank(random_, std::size(kFirstNames))])));
}

std::string PeopleGenerator::Street() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u %s", 1 + random_.Below(9999),
                std::string(Pick(random_, kStreets)).c_str());
  return buf;
}

std::string PeopleGenerator::Phone() {
  static constexpr unsigned kAreas[] = {416, 514, 604, 403, 613, 780, 418, 204, 905, 902};
  char buf[16];
  // The middle part runs from 200 to 999, and the last is padded with zeros. Area 416 with draws
  // of 34 and 7 gives (416)234-0007, which is 13 characters and fits the buffer with its
  // terminator.
  std::snprintf(buf, sizeof buf, "(%03u)%03u-%04u", kAreas[random_.Below(10)],
                200 + random_.Below(800), random_.Below(10000));
  return buf;
}

std::string PeopleGenerator::Words(size_t length) {
  std::string text;
  // Adds whole words until the text is long enough; the resize after it may cut the last one. For
  // length 5, call and after become "call ", and the trailing blank is then dropped, so the result
  // can be one shorter than asked. Length 0 gives an empty string.
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    text += Pick(random_, kWords);
  }
  text.resize(length);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string PeopleGenerator::LocatePrefix() {
  std::string name = LastName();
  // One to four characters are kept, and a shorter name stays whole. Cutting a full LastName gives
  // prefixes the same mix of case and first letters as the records.
  size_t n = 1 + random_.Below(4);
  if (n < name.size()) name.resize(n);
  return name;
}

Person PeopleGenerator::Next() {
  Random& r = random_;
  Person p;
  // Text copied in later may be shorter than the memo, or absent, so the rest has to be blank
  // already.
  p.memo.fill(' ');
  // The pool is tested first: for the first person it is empty, and Below must not be asked for an
  // entry out of none.
  if (!recent_.empty() && r.Percent(1)) {
    // The same person entered twice: names and phone equal, the rest may differ.
    const Person& twin = recent_[r.Below(static_cast<uint32_t>(recent_.size()))];
    // twin refers into recent_, so it is read here, before the end of this method changes the
    // pool. A twin with blank names and phone passes the blanks on.
    p.record.LNAME = twin.record.LNAME;
    p.record.FNAME = twin.record.FNAME;
    p.record.PHONE = twin.record.PHONE;
  } else if (r.Percent(0.2)) {
    // Last name, first name and phone all blank: in neither key.
  } else {
    store::Assign(p.record.LNAME, LastName());
    store::Assign(p.record.FNAME, FirstName());
    store::Assign(p.record.PHONE, Phone());
  }
  store::Assign(p.record.ADDRESS, Street());
  store::Assign(p.record.CITY_PROV, Pick(r, kCities));
  char postal[8];
  // Letter, digit, letter, a space, digit, letter, digit: seven characters, which with the
  // terminator fill the buffer exactly.
  std::snprintf(postal, sizeof postal, "%c%u%c %u%c%u", 'A' + r.Below(26), r.Below(10),
                'A' + r.Below(26), r.Below(10), 'A' + r.Below(26), r.Below(10));
  store::Assign(p.record.POSTALCODE, postal);
  // Born 1920-2010 (days since 28 December 1800), or no date.
  p.record.BIRTHDATE = r.Percent(30) ? 0 : static_cast<int32_t>(43465 + r.Below(33000));
  if (r.Percent(50)) store::Assign(p.record.MISCELLANEOU, Words(1 + r.Below(30)));
  if (!r.Percent(25)) {
    // The length runs from 0 to kMemoSize inclusive. Words returns no more than it is asked for,
    // so the copy below stays within a memo of that size.
    std::string text = Words(r.Below(store::kMemoSize + 1));
    std::copy(text.begin(), text.end(), p.memo.begin());
  }
  // Once 512 people are held, a new one replaces a slot drawn at random, so memory stays bounded
  // and people drop out by chance, not by age. Twins go in as well, so the same names and phone
  // can turn up a third time.
  if (recent_.size() < 512) {
    recent_.push_back(p);
  } else {
    recent_[r.Below(512)] = p;
  }
  return p;
}

}  // namespace rollbook::bench
