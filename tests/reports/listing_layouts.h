// The expected printer bytes of the listings, built from their layout tables: page headers,
// person sections, comment lines, footers and page ends.
#ifndef ROLLBOOK_TESTS_REPORTS_LISTING_LAYOUTS_H_
#define ROLLBOOK_TESTS_REPORTS_LISTING_LAYOUTS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rollbook::reports_test {

// Builds byte strings for three listings out of a Person record. The detail functions bring each
// field to a fixed width with Pad, place it with Columns and add the line-end bytes, while the
// header functions supply the titles above them. PageEnd feeds past the unused body lines and then
// calls Footer for the page number and form feed. No function keeps state, so the caller decides
// the order of the pieces and counts the lines.
struct Person {
  Person(std::string last = "", std::string first = "", std::string phone_number = "",
         std::string street = "", std::string city_prov = "", std::string postal_code = "",
         int32_t birth_day = 0, std::string memo_text = "", std::string long_date = "")
      : lname(std::move(last)),
        fname(std::move(first)),
        phone(std::move(phone_number)),
        address(std::move(street)),
        city(std::move(city_prov)),
        postal(std::move(postal_code)),
        birth(birth_day),
        memo(std::move(memo_text)),
        birth_text(std::move(long_date)) {}
  std::string lname, fname, phone, address, city, postal;
  int32_t birth;
  std::string memo;        // up to 210 characters
  std::string birth_text;  // the long date as printed; empty: no valid date
};

inline std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }
inline std::string LFs(int n) { return std::string(static_cast<size_t>(n), '\n'); }
// Also cuts: text longer than `width` loses its end, so a long field can't push later columns to
// the right.
inline std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}
inline std::string MemoLine(const Person& p, int n) {
  size_t from = static_cast<size_t>(n - 1) * 30;
  return Pad(from < p.memo.size() ? p.memo.substr(from, 30) : "", 30);
}

// A printed line of `width` blanks with each text at its column (from 1).
inline std::string Columns(int width, const std::vector<std::pair<int, std::string>>& texts) {
  std::string line = Blanks(width);
  for (const auto& [col, text] : texts)
    line.replace(static_cast<size_t>(col - 1), text.size(), text);
  // A text that runs past the end makes replace lengthen the line; this cuts it back to `width`.
  line.resize(static_cast<size_t>(width));
  return line;
}

inline std::string PageNumber(int page) {
  std::string s = std::to_string(page);
  // Right-aligned in three places, so 7 becomes two blanks and "7". The page must have at most
  // three digits, or the blank count goes negative.
  return Blanks(3 - static_cast<int>(s.size())) + s;
}

// The footer with "PAGE" at `page_col`, and the page end before it: a carriage return and line
// feeds for the body lines left unused.
inline std::string Footer(int page_col, int page) {
  return "\n\r" + Blanks(page_col - 1) + "PAGE " + PageNumber(page) + "\r\n\r\f\r";
}
inline std::string PageEnd(int fill, int page_col, int page) {
  return "\r" + LFs(fill) + Footer(page_col, page);
}

// ---- RPT_LNAME ----
inline constexpr int kLnamePageCol = 37;

inline std::string LnameHeader() {
  return Blanks(26) + "Print Addresses and Phone Numbers\n\n\n\rNAME" + Blanks(22) +
         "ADDRESS & PHONE NUMBER\r\n\r";
}

inline std::string NameText(const Person& p) {
  std::string last = p.lname;
  while (!last.empty() && last.back() == ' ') last.pop_back();
  // A 10-letter last name gives 10 + 2 + 15 = 27 characters, so the last two places of the first
  // name are cut.
  return Pad(last + ", " + Pad(p.fname, 15), 25);
}

inline std::string BirthText(const Person& p) {
  // Without a date the comma still prints, and 15 + 1 + 5 keeps the width of 21.
  return p.birth_text.empty() ? Blanks(15) + "," + Blanks(5) : Pad(p.birth_text, 21);
}

inline std::string LnameDetail(const Person& p) {
  return Columns(
             80,
             {{1, NameText(p)}, {27, Pad(p.address, 30)}, {61, "Phone:"}, {68, Pad(p.phone, 13)}}) +
         "\n\r" + Columns(64, {{27, Pad(p.city, 30)}, {58, Pad(p.postal, 7)}}) + "\n\r" +
         Columns(58, {{27, "Birthdate:"}, {38, BirthText(p)}}) + "\n\r" +
         Columns(56, {{27, MemoLine(p, 1)}}) + "\r\n\r";
}

inline std::string LnameComment(const std::string& text) {
  // Same column and width as the memo line that ends LnameDetail, so further memo lines align
  // under it.
  return Columns(56, {{27, Pad(text, 30)}}) + "\r\n\r";
}

// ---- RPT_FNAME ----
inline constexpr int kFnamePageCol = 53;

inline std::string FnameHeader() {
  // The headings start at the columns FnameDetail uses; move both together.
  return Blanks(30) + "Print Addresses and Phone Numbers by First Name\n\n\r" +
         Columns(85, {{1, "LAST NAME"},
                      {17, "FIRST NAME"},
                      {33, "ADDRESS"},
                      {64, "PHONE NUMBER"},
                      {78, "COMMENTS"}}) +
         "\r\n\n\r";
}

inline std::string FnameDetail(const Person& p) {
  return Columns(107, {{1, Pad(p.lname, 15)},
                       {17, Pad(p.fname, 15)},
                       {33, Pad(p.address, 30)},
                       {64, Pad(p.phone, 13)},
                       {78, MemoLine(p, 1)}}) +
         "\r\n\r";
}

inline std::string FnameComment(const std::string& text) {
  return Columns(107, {{78, Pad(text, 30)}}) + "\r\n\r";
}

// ---- SHORT_PHONE ----
inline std::string PhoneHeader() {
  // The underline has 21 characters, the length of the title.
  return Blanks(30) + "List of Phone Numbers\n\r" + Blanks(30) + std::string(21, '\xC4') + "\r\n\r";
}

inline std::string PhoneDetail(const Person& p) {
  return Columns(76, {{1, Pad(p.fname, 15)},
                      {17, Pad(p.lname, 15)},
                      {33, Pad(p.phone, 13)},
                      {47, MemoLine(p, 1)}}) +
         "\r\n\r";
}

}  // namespace rollbook::reports_test

#endif  // ROLLBOOK_TESTS_REPORTS_LISTING_LAYOUTS_H_
