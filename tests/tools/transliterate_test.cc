#include "tools/text/transliterate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "tools/contacts/contact.h"
#include "tools/contacts/phone.h"
#include "tools/text/glyph_folds.h"
#include "tools/text/unicode_services.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

struct Case {
  const char* utf8;
  const char* cp437;
  const char* note;  // what the substitution table says, "" for none
};

// Composition, letters the code page has, and the transliteration table.
constexpr Case kContactCases[] = {
    {"Zo\xC3\xAB", "Zo\x89", ""},           // ë precomposed
    {"Zoe\xCC\x88", "Zo\x89", ""},          // e + combining diaeresis: NFC
    {"E\xCC\x81mile", "\x90mile", ""},      // E + acute -> É (0x90)
    {"\xC3\x80 la", "A la", "\xC3\x80>A"},  // À: not in the code page
    {"\xC5\x81\xC3\xB3"
     "d\xC5\xBA",
     "L\xA2"
     "dz",
     "\xC5\x81>L \xC5\xBA>z"},         // Łódź
    {"A\xCC\x80", "A", "\xC3\x80>A"},  // decomposed À composes, then falls back
    {"\xE2\x80\x98quoted\xE2\x80\x99", "'quoted'", "\xE2\x80\x98>' \xE2\x80\x99>'"},
    {"\xE2\x80\x9Cx\xE2\x80\x9D", "\"x\"", "\xE2\x80\x9C>\" \xE2\x80\x9D>\""},
    {"a\xE2\x80\x93"
     "b\xE2\x80\x94"
     "c",
     "a-b-c", "\xE2\x80\x93>- \xE2\x80\x94>-"},
    {"\xE2\x82\xAC"
     "5",
     "EUR5", "\xE2\x82\xAC>EUR"},
    {"\xC5\x93uvre \xC5\x92", "oeuvre OE", "\xC5\x93>oe \xC5\x92>OE"},
    {"Stra\xC3\x9F"
     "e",
     "Stra\xE1"
     "e",
     ""},  // ß is in the code page
    {"\xE2\x80\xA6", "...", "\xE2\x80\xA6>..."},
    {"\xE2\x94\x80\xE2\x95\x90", "\xC4\xCD", ""},       // box drawing stands
    {"\xE2\x80\xA2 item", "* item", "\xE2\x80\xA2>*"},  // bullet: a control glyph
    {"\xE2\x99\xAA", "?", "\xE2\x99\xAA>?"},            // note: glyph of CR, never a CR
    {"\xF0\x9F\x98\x80", "?", "\xF0\x9F\x98\x80>?"},    // no glyph, no Latin spelling
    {"Lee\xC2\xADson", "Leeson", "\xC2\xAD>"},          // a soft hyphen is dropped
    {"a\tb", "a b", "\t> "},
    {"\xFF"
     "x",
     "?x", "\xEF\xBF\xBD>?"},  // malformed UTF-8
};

std::string Notes(const Cp437Text& t) {
  std::string out;
  for (const auto& s : t.substitutions) {
    if (!out.empty()) out += " ";
    out += s.from + ">" + s.to;
  }
  return out;
}

TEST(ToCp437, ContactCases) {
  for (const Case& c : kContactCases) {
    Cp437Text t = ToCp437(c.utf8);
    EXPECT_EQ(t.bytes, c.cp437) << c.utf8;
    EXPECT_EQ(Notes(t), c.note) << c.utf8;
  }
}

// Names as they come from other address books, into a 15-character field: what is stored (as
// code page 437 glyphs) and the report line. A word in another script that the code page cannot
// hold whole is written whole in Latin letters; a Latin word keeps the letters the code page has.
TEST(ToCp437, NamesInManyScripts) {
  struct {
    const char* given;
    const char* stored;
    const char* report;  // "" for none
  } cases[] = {
      {"Иванов", "Ivanov", "LNAME: \"Иванов\" written as \"Ivanov\""},
      {"Щукин", "Shchukin", "LNAME: \"Щукин\" written as \"Shchukin\""},
      // Greek: the code page has α, δ, π, but the word is not a mix of scripts and "?".
      {"Παπαδόπουλος", "Papadopoulos", "LNAME: \"Παπαδόπουλος\" written as \"Papadopoulos\""},
      {"Σπύρος", "Spyros", "LNAME: \"Σπύρος\" written as \"Spyros\""},
      {"Nguyễn", "Nguyen", "LNAME: \"ễ\" written as \"e\""},
      {"Ștefănescu", "Stefanescu", "LNAME: \"Ș\" written as \"S\", \"ă\" written as \"a\""},
      {"Łódź", "Lódz", "LNAME: \"Ł\" written as \"L\", \"ź\" written as \"z\""},
      {"Yıldız", "Yildiz", "LNAME: \"ı\" written as \"i\""},
      {"Dvořák", "Dvorák", "LNAME: \"ř\" written as \"r\""},
      {"王小明", "Wang Xiao Ming", "LNAME: \"王小明\" written as \"Wang Xiao Ming\""},
      {"さとう", "Satou", "LNAME: \"さとう\" written as \"Satou\""},
      {"タナカ", "Tanaka", "LNAME: \"タナカ\" written as \"Tanaka\""},
      {"김민준", "Gimminjun", "LNAME: \"김민준\" written as \"Gimminjun\""},
      {"כהן", "Khn", "LNAME: \"כהן\" written as \"Khn\""},
      {"محمد", "Mhmd", "LNAME: \"محمد\" written as \"Mhmd\""},
      {"Հակոբյան", "Hakobyan", "LNAME: \"Հակոբյան\" written as \"Hakobyan\""},
      // Georgian is written without capitals; a name has one.
      {"ქართველი", "Kartveli", "LNAME: \"ქართველი\" written as \"Kartveli\""},
      {"გიორგი", "Giorgi", "LNAME: \"გიორგი\" written as \"Giorgi\""},
      // Arabic ʿayn: left out at the start of a word, an apostrophe inside; the word is one
      // substitution, not a report letter by letter.
      {"علي", "Ly", "LNAME: \"علي\" written as \"Ly\""},
      {"عمر", "Mr", "LNAME: \"عمر\" written as \"Mr\""},
      {"عبد", "Bd", "LNAME: \"عبد\" written as \"Bd\""},
      {"سعيد", "S'yd", "LNAME: \"سعيد\" written as \"S'yd\""},
      // Þ before small letters is "Th"; in a word of capitals, "TH".
      {"Þóra", "Thóra", "LNAME: \"Þ\" written as \"Th\""},
      {"ÞÓRA", "THORA", "LNAME: \"Þ\" written as \"TH\", \"Ó\" written as \"O\""},
      // No middle dot between т and с ("det·stva").
      {"Детства", "Detstva", "LNAME: \"Детства\" written as \"Detstva\""},
      // Greek in its modern spelling.
      {"Χρήστος", "Christos", "LNAME: \"Χρήστος\" written as \"Christos\""},
      {"Ευάγγελος", "Evangelos", "LNAME: \"Ευάγγελος\" written as \"Evangelos\""},
      {"Θεοδωράκης", "Theodorakis", "LNAME: \"Θεοδωράκης\" written as \"Theodorakis\""},
      {"αβΓπ", "avGp", "LNAME: \"αβΓπ\" written as \"avGp\""},
      {"शर्मा", "Sarma", "LNAME: \"शर्मा\" written as \"Sarma\""},
      {"สมชาย", "Smchay", "LNAME: \"สมชาย\" written as \"Smchay\""},
      {"Иванов-Smith", "Ivanov-Smith", "LNAME: \"Иванов\" written as \"Ivanov\""},
      {"Müller", "Müller", ""},
      {"Ωmega", "Ωmega", ""},  // every letter in the code page: kept as it is
      {"Александрович", "Aleksandrovich", "LNAME: \"Александрович\" written as \"Aleksandrovich\""},
      {"Константинопольский", "Konstantinopol'",
       "LNAME: \"Константинопольский\" written as \"Konstantinopol'skiy\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> notes;
    std::string stored = FitText("LNAME", c.given, 15, &notes);
    EXPECT_EQ(FromCp437(stored), c.stored) << c.given;
    if (*c.report == '\0') {
      EXPECT_THAT(notes, ::testing::IsEmpty()) << c.given;
    } else {
      ASSERT_FALSE(notes.empty()) << c.given;
      EXPECT_EQ(notes[0], c.report) << c.given;
    }
  }
}

TEST(ToCp437, ExactModeRoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string utf8 = FromCp437(all);
  // Byte 0x00 shares its glyph with the blank; JSON writes it as "\u0000", which decodes to U+0000.
  utf8.replace(0, 1, std::string(1, '\0'));
  Cp437Text back = ToCp437(utf8, Cp437Mode::kExact);
  EXPECT_EQ(back.bytes, all);
  EXPECT_TRUE(back.substitutions.empty());
}

TEST(ToCp437, SubstitutionsAreListedOnce) {
  Cp437Text t = ToCp437("\xE2\x80\x99\xE2\x80\x99\xE2\x80\x99");
  EXPECT_EQ(t.bytes, "'''");
  EXPECT_EQ(t.substitutions.size(), 1u);
}

TEST(FoldForSearch, CaseAndAccents) {
  EXPECT_EQ(FoldForSearch(DecodeUtf8("\xC3\x89mile M\xC3\x9CLLER")), U"emile muller");
  EXPECT_EQ(FoldForSearch(DecodeUtf8("E\xCC\x81")), U"e");
  EXPECT_EQ(FoldForSearch(DecodeUtf8("\xC3\x86sop Stra\xC3\x9F"
                                     "e")),
            U"aesop strasse");
}

TEST(FoldForSearch, CodePageBytesFoldOnTheirOwn) {
  // The search folds the stored bytes by a table; it must give what folding their text gives.
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  for (std::string_view text : {std::string_view(every),
                                std::string_view("M\x81LLER, \x90"
                                                 "mile"),
                                std::string_view("Stra\xE1"
                                                 "e \x92\x91 \x84\x94\x81")}) {
    std::u32string by_table;
    AppendFoldedCp437(text, &by_table);
    EXPECT_EQ(by_table, FoldForSearch(DecodeUtf8(FromCp437(text))));
  }
}

TEST(FoldForSearch, TheGlyphTableIsIcusFold) {
  // The table stands in for the transliterator: it must say what ICU says, glyph by glyph.
  for (int b = 0; b < 256; ++b) {
    std::u32string glyph(1, platform::Cp437ToUnicode(static_cast<uint8_t>(b)));
    EXPECT_EQ(std::u32string(kGlyphFolds[static_cast<size_t>(b)]),
              Unicode().Apply(Transform::kFold, glyph))
        << "byte " << b;
  }
}

TEST(VisibleText, NoGlyphOfTheCodePageIsAFormatOrPrivateCharacter) {
  // VisibleText takes a glyph for shown without asking the Unicode module.
  for (char32_t cp = 0xA0; cp <= 0x10FFFF; ++cp) {
    if (platform::UnicodeToCp437(cp) >= 0) {
      EXPECT_FALSE(Unicode().IsFormatOrPrivateUse(cp)) << "U+" << std::hex << uint32_t{cp};
    }
  }
}

TEST(Utf8, MalformedSequences) {
  struct {
    const char* bytes;
    std::u32string cps;
  } cases[] = {
      {"\xC3\xA9", U"\u00E9"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xE2\x82", U"\uFFFD\uFFFD"},            // cut short
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeUtf8(c.bytes), c.cps) << c.bytes;
}

TEST(Phone, IntoThePicture) {
  struct {
    const char* given;
    const char* stored;  // nullptr: does not fit
  } cases[] = {
      {"(416) 555-1234", "(416)555-1234"},
      {"416.555.1234", "(416)555-1234"},
      {"+1 416 555 1234", "(416)555-1234"},
      {"1-416-555-1234", "(416)555-1234"},
      {"tel:+1-416-555-1234", "(416)555-1234"},
      {"555-1234", "(   )555-1234"},
      {"+44 20 7946 0958", nullptr},
      {"416-555-1234 x22", nullptr},
      {"55512", nullptr},
      {"2 416 555 1234", nullptr},
      // Numbers of other countries that have ten digits are not North American numbers.
      {"+47 912 34 567", nullptr},
      {"+49 711 555 01", nullptr},
      {"tel:+33-1-23-45-67-8", nullptr},
      {"0711 555 123", nullptr},
      {"01 23 45 67 89", nullptr},
      {"+1 016 555 1234", nullptr},  // no area code starts with 0 or 1
      {"416 155 1234", nullptr},     // nor an exchange
      {"+4420794609", nullptr},
      // The picture as export writes it is the record's own number, taken back as it was.
      {"(012)345-6789", "(012)345-6789"},
      {"(   )155-1234", "(   )155-1234"},
      {"+1 (416) 555-1234", "(416)555-1234"},
      {"1 800 555 0100", "(800)555-0100"},
  };
  for (const auto& c : cases) {
    auto got = PhoneToPicture(c.given);
    if (c.stored == nullptr) {
      EXPECT_FALSE(got) << c.given;
    } else {
      ASSERT_TRUE(got) << c.given;
      EXPECT_EQ(got->text, c.stored) << c.given;
    }
  }
}

TEST(Phone, Display) {
  EXPECT_EQ(PictureToDisplay("(416)555-1234"), "(416)555-1234");
  EXPECT_EQ(PictureToDisplay("(   )555-1234"), "555-1234");
  EXPECT_EQ(PictureToDisplay("             "), "");
  EXPECT_EQ(PictureToDisplay("(416)555-12  "), "(416)555-12");
}

}  // namespace
}  // namespace rollbook::tools
