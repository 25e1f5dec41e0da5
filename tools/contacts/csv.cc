/*
 * Turns address book CSV from Google, Outlook or Thunderbird into Contact objects, and writes
 * stored records as CSV in Google's layout. On the way in, CsvContactReader holds text back until
 * the first line ends, picks a separator and has CsvParser cut the text into rows; the first row
 * settles the layout and gives each column a Role, and a RowReader turns each later row that is
 * not blank into a Contact. Parser and reader keep state between pieces, so Finish must follow the
 * last Feed. On the way out, AppendGoogleCsvRow has to fill its cells in the column order of
 * WriteGoogleCsvHeader.
 */
#include "tools/contacts/csv.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>

#include "platform/day_number.h"
#include "tools/contacts/memo_email.h"
#include "tools/contacts/phone.h"
#include "tools/text/byte_forms.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

// What a column means to RowReader, whatever its layout calls it: Outlook's "Home State" and
// Google's "Address 1 - Region" are both kRegion. A new role needs a case in TakeCell, which marks
// a cell used before its switch; without a case the cell would vanish unreported.
enum class Role {
  kDropped,  // no place in a record: listed when not empty
  kQuiet,    // a formatted copy of other columns: taken when it adds nothing
  kAddressType,
  kFull,
  kFirst,
  kMiddle,
  kLast,
  kOrganisation,
  kStreet,
  kStreet2,
  kCity,
  kRegion,
  kPostal,
  kCountry,
  kPoBox,
  kExtended,
  kPhone,
  kPhoneType,
  kEmail,
  kEmailType,
  kBirthday,
  kBirthYear,
  kBirthMonth,
  kBirthDay,
  kNotes,
  kCustomType,
  kCustomValue,
};

// A default Column is kDropped with no group, which is what the column functions return for a name
// they do not know. The group ties cells together: "Phone 2 - Type" and "Phone 2 - Value" both
// carry "2".
struct Column {
  Role role = Role::kDropped;
  std::string group;  // address, phone or custom field group ("1", "Home", "Business")
};

bool Has(const std::vector<std::string>& header, std::string_view name) {
  for (const std::string& h : header) {
    if (AsciiLower(h) == AsciiLower(name)) return true;
  }
  return false;
}

bool HasPrefix(const std::vector<std::string>& header, std::string_view prefix) {
  for (const std::string& h : header) {
    // rfind with position 0 tries only the start of the name, so a match further in does not
    // count.
    if (AsciiLower(h).rfind(AsciiLower(prefix), 0) == 0) return true;
  }
  return false;
}

// Google: "Phone 2 - Value" -> ("phone", "2", "value").
bool SplitNumbered(std::string_view name, std::string* kind, std::string* number,
                   std::string* part) {
  size_t dash = name.find(" - ");
  if (dash == std::string_view::npos) return false;
  std::string_view head = name.substr(0, dash);
  // The number follows the last blank before the dash, so a kind may hold blanks itself: "Custom
  // Field 1 - Type" gives "custom field", "1" and "type".
  size_t space = head.rfind(' ');
  if (space == std::string_view::npos) return false;
  std::string_view digits = head.substr(space + 1);
  // The outputs are written only after this last check, so a name that fails leaves them as they
  // were.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
  *kind = AsciiLower(head.substr(0, space));
  *number = std::string(digits);
  *part = AsciiLower(name.substr(dash + 3));
  return true;
}

// Whole names are looked up first, then the numbered form, whose number becomes the group that
// later pairs a type with its value. A part without a role, such as "Phone 1 - Country", comes out
// as kDropped.
Column GoogleColumn(std::string_view name) {
  std::string n = AsciiLower(name);
  static const std::map<std::string, Role> kPlain = {
      {"name", Role::kFull},          {"given name", Role::kFirst},
      {"first name", Role::kFirst},   {"additional name", Role::kMiddle},
      {"middle name", Role::kMiddle}, {"family name", Role::kLast},
      {"last name", Role::kLast},     {"birthday", Role::kBirthday},
      {"notes", Role::kNotes},        {"organization name", Role::kOrganisation},
      {"file as", Role::kQuiet},
  };
  if (auto it = kPlain.find(n); it != kPlain.end()) return {it->second, ""};
  std::string kind, number, part;
  if (!SplitNumbered(name, &kind, &number, &part)) return {};
  if (part == "type" || part == "label") {
    if (kind == "phone") return {Role::kPhoneType, number};
    if (kind == "e-mail") return {Role::kEmailType, number};
    if (kind == "custom field") return {Role::kCustomType, number};
    if (kind == "address") return {Role::kAddressType, number};
    return {};
  }
  if (kind == "phone" && part == "value") return {Role::kPhone, number};
  if (kind == "e-mail" && part == "value") return {Role::kEmail, number};
  if (kind == "custom field" && part == "value") return {Role::kCustomValue, number};
  if (kind == "organization" && part == "name") return {Role::kOrganisation, number};
  if (kind == "address") {
    static const std::map<std::string, Role> kParts = {
        {"street", Role::kStreet},
        {"city", Role::kCity},
        {"region", Role::kRegion},
        {"postal code", Role::kPostal},
        {"country", Role::kCountry},
        {"po box", Role::kPoBox},
        {"extended address", Role::kExtended},
        {"formatted", Role::kQuiet},
    };
    if (auto it = kParts.find(part); it != kParts.end()) return {it->second, number};
  }
  return {};
}

// Outlook and Thunderbird: an address column is "<Group> <part>".
Column AddressColumn(std::string_view name, const std::map<std::string, Role>& parts) {
  std::string n = AsciiLower(name);
  for (const char* group : {"home", "business", "other", "work"}) {
    std::string prefix = std::string(group) + " ";
    if (n.rfind(prefix, 0) != 0) continue;
    // The whole remainder has to be a known part: "Home Street 2" gives "street 2" in group
    // "home", while "Home Page" finds nothing and ends as kDropped.
    if (auto it = parts.find(n.substr(prefix.size())); it != parts.end()) {
      return {it->second, group};
    }
  }
  return {};
}

Column OutlookColumn(std::string_view name) {
  std::string n = AsciiLower(name);
  static const std::map<std::string, Role> kPlain = {
      {"first name", Role::kFirst},     {"middle name", Role::kMiddle}, {"last name", Role::kLast},
      {"company", Role::kOrganisation}, {"birthday", Role::kBirthday},  {"notes", Role::kNotes},
  };
  if (auto it = kPlain.find(n); it != kPlain.end()) return {it->second, ""};
  // The column's own name serves as the group and keeps its case, because TakePhones ranks the
  // numbers by it and then uses it as the label.
  if (n.find("phone") != std::string::npos || n.find("fax") != std::string::npos || n == "pager" ||
      n == "callback" || n == "isdn" || n == "telex") {
    return {Role::kPhone, std::string(name)};
  }
  if (n == "e-mail address") return {Role::kEmail, "1"};
  if (n == "e-mail 2 address") return {Role::kEmail, "2"};
  if (n == "e-mail 3 address") return {Role::kEmail, "3"};
  static const std::map<std::string, Role> kParts = {
      {"street", Role::kStreet},          {"street 2", Role::kStreet2},
      {"street 3", Role::kStreet2},       {"city", Role::kCity},
      {"state", Role::kRegion},           {"postal code", Role::kPostal},
      {"country/region", Role::kCountry}, {"country", Role::kCountry},
      {"po box", Role::kPoBox},
  };
  return AddressColumn(name, kParts);
}

// The birthday is spread over three columns in this layout, so it has three roles that
// TakeBirthdayParts puts together once the whole row is read.
Column ThunderbirdColumn(std::string_view name) {
  std::string n = AsciiLower(name);
  static const std::map<std::string, Role> kPlain = {
      {"first name", Role::kFirst},     {"last name", Role::kLast},
      {"display name", Role::kFull},    {"organization", Role::kOrganisation},
      {"birth year", Role::kBirthYear}, {"birth month", Role::kBirthMonth},
      {"birth day", Role::kBirthDay},   {"notes", Role::kNotes},
  };
  if (auto it = kPlain.find(n); it != kPlain.end()) return {it->second, ""};
  for (const char* phone :
       {"work phone", "home phone", "fax number", "pager number", "mobile number"}) {
    if (n == phone) return {Role::kPhone, std::string(name)};
  }
  if (n == "primary email") return {Role::kEmail, "1"};
  if (n == "secondary email") return {Role::kEmail, "2"};
  static const std::map<std::string, Role> kParts = {
      {"address", Role::kStreet}, {"address 2", Role::kStreet2}, {"city", Role::kCity},
      {"state", Role::kRegion},   {"zipcode", Role::kPostal},    {"country", Role::kCountry},
  };
  return AddressColumn(name, kParts);
}

struct Address {
  std::string street, extended, city, region, postal, country, po_box;
  bool Empty() const {
    return street.empty() && extended.empty() && city.empty() && region.empty() && postal.empty() &&
           country.empty() && po_box.empty();
  }
};

// The separator goes in only between two non-empty texts, so callers can append parts that may be
// missing without leaving a stray comma.
void Append(std::string* field, std::string_view value, std::string_view sep) {
  if (value.empty()) return;
  if (!field->empty()) *field += sep;
  *field += value;
}

std::string OneLine(std::string_view text) {
  std::string out;
  for (const std::string& line : SplitLines(text)) Append(&out, store::Trim(line), ", ");
  return out;
}

// "10/31/1959" (Outlook: month, day, year; a two-digit year is 19yy), "0/0/00" for none, or the
// forms of ParseBirthday.
Birthday ParseCsvBirthday(std::string_view text) {
  text = store::Trim(text);
  if (text.find('/') == std::string_view::npos) return ParseBirthday(text);
  Birthday b;
  b.text = std::string(text);
  int m = 0, d = 0, y = 0;
  char tail = 0;
  // The %c catches trailing text: "10/31/1959" fills three values, "10/31/1959x" four, and only
  // exactly three pass. Input that fails here or in the range test below keeps its text, but no
  // date is filled in.
  if (std::sscanf(b.text.c_str(), "%d/%d/%d%c", &m, &d, &y, &tail) != 3) return b;
  if (m == 0 && d == 0) {
    b.text.clear();  // Outlook's empty date
    return b;
  }
  // The digits after the last slash decide, not the value alone: "10/31/59" has two and becomes
  // 1959, while "10/31/0059" has four and stays 59.
  if (y < 100 && b.text.size() - b.text.rfind('/') - 1 <= 2) y += 1900;
  if (m < 1 || m > 12 || d < 1 || d > 31) return b;
  b.year = y;
  b.month = m;
  b.day = d;
  return b;
}

// Google joins the values of one cell with " ::: " ("+1 555 0100 ::: +1 555 0101").
std::vector<std::string> SplitValues(const std::string& value, CsvLayout layout) {
  std::vector<std::string> out;
  if (layout != CsvLayout::kGoogle) return {value};
  size_t start = 0;
  while (true) {
    size_t sep = value.find(" ::: ", start);
    // At the last value sep is npos, so the length reaches far past the end and substr stops at
    // the end of the text. Blank values are skipped.
    std::string one(store::Trim(std::string_view(value).substr(start, sep - start)));
    if (!one.empty()) out.push_back(one);
    if (sep == std::string::npos) break;
    start = sep + 5;
  }
  return out;
}

// One row into a contact. Every non-empty cell is taken into the contact, or dropped whole: a
// cell nothing took is dropped at the end.
// One CSV row read into a contact, in phases: the cells by their columns' roles, then the values
// that take several cells (a birthday in three, an address in many, a number and its type), then
// the check that every non-empty cell was stored or reported.
class RowReader {
 public:
  // Keeps references to its arguments, so it must not outlive them. cells_ is the shorter of
  // header and row, so an index below it is valid in both, and it is declared before used_ and
  // values_ because they take their sizes from it.
  RowReader(const std::vector<std::string>& header, const std::vector<Column>& columns,
            const std::vector<std::string>& row, CsvLayout layout)
      : header_(header),
        columns_(columns),
        row_(row),
        layout_(layout),
        cells_(std::min(columns.size(), row.size())),
        used_(cells_, false),
        values_(cells_) {}

  // Call it once, as the contact is moved out at the end. TakeCell has to see all cells first,
  // because the phases after it pair cells that may stand in any order; AccountForTheRest comes
  // last because it reads the marks the others set.
  Contact Read() {
    for (size_t i = 0; i < cells_; ++i) TakeCell(i);
    TakeBirthdayParts();
    TakeAddresses();
    TakePhones();
    TakeEmails();
    TakeCustomFields();
    AccountForTheRest();
    return std::move(c_);
  }

 private:
  static constexpr size_t kNone = std::string::npos;

  // An address as its columns are met. type_cell stays kNone until a type is seen, and that cell
  // is marked used only once the address proves to have a part.
  struct Grouped {
    std::string group;
    Address address;
    std::vector<size_t> cells;
    size_t type_cell = kNone;
    std::string type;
  };
  struct Phone {
    std::string group;
    std::string number;
  };

  // Finds the group's address or adds an empty one at the end, so addresses_ keeps the order in
  // which groups are first met. The reference holds only until a later call adds a group, as the
  // vector may then move.
  Grouped& AddressOf(const std::string& group) {
    for (Grouped& g : addresses_) {
      if (g.group == group) return g;
    }
    addresses_.push_back({group, {}, {}, kNone, ""});
    return addresses_.back();
  }
  // A Google cell "12 Main St ::: 5 Oak Ave" becomes "12 Main St, 5 Oak Ave", for fields that hold
  // a single line.
  std::string Joined(const std::string& value) const {
    std::string out;
    for (const std::string& v : SplitValues(value, layout_)) Append(&out, OneLine(v), ", ");
    return out;
  }
  std::string Cell(size_t i) const { return i == kNone ? std::string() : values_[i]; }
  // An address part: `field` of the column's group takes the cell.
  void AddressPart(size_t i, std::string Address::*field) {
    Grouped& g = AddressOf(columns_[i].group);
    g.address.*field = Joined(values_[i]);
    g.cells.push_back(i);
  }

  // Cell i by its column's role. A cell that only means something with others (a type, a year)
  // is marked used when its partner takes it.
  void TakeCell(size_t i) {
    std::string value(store::Trim(row_[i]));
    values_[i] = value;
    if (value.empty()) return;
    // The trimmed value is not empty here, so the raw cell has a first character to look at.
    if ((row_[i][0] == ' ' || row_[i][0] == '\t') && columns_[i].role != Role::kDropped) {
      c_.reader_notes.push_back(header_[i] + ": leading blanks of \"" + row_[i] + "\" left out");
    }
    const Column& col = columns_[i];
    // Marked in advance. A case whose cell waits for a partner clears the mark again, and a cell
    // whose mark stays clear is reported by AccountForTheRest.
    used_[i] = true;
    switch (col.role) {
      // The mark stays set because the cell is reported right here, value by value, and must not
      // be listed again at the end.
      case Role::kDropped:
        for (const std::string& v : SplitValues(value, layout_)) {
          c_.dropped.push_back(header_[i] + ": " + v);
        }
        break;
      // Set aside until all columns are read, since the cells it repeats may come later in the
      // row.
      case Role::kQuiet:
        used_[i] = false;
        copies_.push_back(i);
        break;
      case Role::kAddressType:
        AddressOf(col.group).type_cell = i;
        AddressOf(col.group).type = value;
        used_[i] = false;  // taken with its address
        break;
      // The name is stored at once and also listed as a possible copy, because only the end of the
      // row tells whether other name cells exist.
      case Role::kFull:
        c_.formatted_name = Joined(value);
        copies_.push_back(i);
        break;
      case Role::kFirst:
        c_.first_name = Joined(value);
        break;
      case Role::kMiddle:
        c_.additional_names = Joined(value);
        break;
      case Role::kLast:
        c_.last_name = Joined(value);
        break;
      case Role::kOrganisation:
        for (const std::string& v : SplitValues(value, layout_)) {
          c_.organisations.push_back({OneLine(v)});
        }
        break;
      case Role::kStreet:
      case Role::kStreet2:
        Append(&AddressOf(col.group).address.street, Joined(value), ", ");
        AddressOf(col.group).cells.push_back(i);
        break;
      case Role::kExtended:
        AddressPart(i, &Address::extended);
        break;
      case Role::kCity:
        AddressPart(i, &Address::city);
        break;
      case Role::kRegion:
        AddressPart(i, &Address::region);
        break;
      case Role::kPostal:
        AddressPart(i, &Address::postal);
        break;
      case Role::kCountry:
        AddressPart(i, &Address::country);
        break;
      case Role::kPoBox:
        AddressPart(i, &Address::po_box);
        break;
      case Role::kPhone:
        for (const std::string& v : SplitValues(value, layout_)) {
          phones_.push_back({col.group, OneLine(v)});
        }
        break;
      case Role::kPhoneType:
        phone_types_[col.group] = i;
        used_[i] = false;  // taken with its number
        break;
      case Role::kEmail:
        // Only the index is kept: TakeEmails splits the cell together with its type cell, to match
        // the two by position.
        emails_.emplace_back(col.group, i);
        break;
      case Role::kEmailType:
        email_types_[col.group] = i;
        used_[i] = false;  // taken with its address
        break;
      case Role::kBirthday:
        c_.birthday = ParseCsvBirthday(value);
        break;
      // A year alone makes no birthday. Its mark is set only when a month or day cell brings
      // TakeBirthdayParts into play, so a lone year is reported.
      case Role::kBirthYear:
        birth_year_ = i;
        used_[i] = false;  // taken with the month and day
        break;
      case Role::kBirthMonth:
        birth_month_ = i;
        break;
      case Role::kBirthDay:
        birth_day_ = i;
        break;
      case Role::kNotes:
        c_.note_lines = SplitLines(row_[i]);
        break;
      case Role::kCustomType:
        custom_types_[col.group] = i;
        used_[i] = false;  // taken with its value
        break;
      case Role::kCustomValue:
        customs_.emplace_back(col.group, i);
        break;
    }
  }

  // A birthday given as year, month and day cells (Thunderbird).
  void TakeBirthdayParts() {
    if (birth_month_ == kNone && birth_day_ == kNone) return;
    // The longest text is a ten-digit year, two numbers of eleven characters, two dashes and the
    // end mark, 35 bytes in all, so any int fits.
    char text[48];
    // A missing cell reads as empty text, which atoi turns into 0. The cells 1959, 10 and 31 give
    // "1959-10-31"; without the year they give "--10-31".
    int y = std::atoi(Cell(birth_year_).c_str()), m = std::atoi(Cell(birth_month_).c_str()),
        d = std::atoi(Cell(birth_day_).c_str());
    if (y > 0) {
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    } else {
      std::snprintf(text, sizeof text, "--%02d-%02d", m, d);
    }
    c_.birthday = ParseBirthday(text);
    // The note of a birthday left empty shows the cells as given.
    c_.birthday.text = Cell(birth_year_) + "-" + Cell(birth_month_) + "-" + Cell(birth_day_);
    if (y <= 0) c_.birthday.text = "--" + Cell(birth_month_) + "-" + Cell(birth_day_);
    if (birth_year_ != kNone) used_[birth_year_] = true;
  }

  // The home address (Google: the first), else the first one given; the others are dropped.
  void TakeAddresses() {
    // end() means that none is chosen yet. The first address with a part is taken and given up
    // only for a "home" group: with "work" and then "home" filled, home wins. Google's groups are
    // numbers, so there the first one stays.
    auto chosen = addresses_.end();
    for (auto it = addresses_.begin(); it != addresses_.end(); ++it) {
      if (it->address.Empty()) continue;
      if (chosen == addresses_.end() || (it->group == "home" && chosen->group != "home"))
        chosen = it;
    }
    for (auto it = addresses_.begin(); it != addresses_.end(); ++it) {
      const Address& a = it->address;
      // An address without parts is passed over before its type cell is marked, so a type standing
      // alone is reported at the end.
      if (a.Empty()) continue;
      if (it->type_cell != kNone) used_[it->type_cell] = true;
      std::string type = it->type.empty() ? "" : " (" + it->type + ")";
      // An address that was not chosen is reported as one line, for instance "work address: 5 Oak
      // Ave, Springfield", with its type in brackets if it has one.
      if (it != chosen) {
        std::string shown;
        for (const std::string* part :
             {&a.po_box, &a.extended, &a.street, &a.city, &a.region, &a.postal, &a.country}) {
          Append(&shown, *part, ", ");
        }
        std::string group = layout_ == CsvLayout::kGoogle ? "Address " + it->group : it->group;
        c_.dropped.push_back(group + " address" + type + ": " + shown);
        continue;
      }
      // The extended part goes before the street: "Apt 4" and "12 Main St" give "Apt 4, 12 Main
      // St".
      c_.street = a.extended;
      Append(&c_.street, a.street, ", ");
      c_.locality = a.city;
      c_.region = a.region;
      c_.postal_code = a.postal;
      c_.address_label = it->type;
      if (!a.country.empty()) c_.dropped.push_back("country: " + a.country);
      if (!a.po_box.empty()) c_.dropped.push_back("PO box: " + a.po_box);
    }
  }

  // Phones: Google in their numbered order with their types; Outlook and Thunderbird the home
  // number first, then a mobile number, then the others in column order.
  void TakePhones() {
    if (layout_ != CsvLayout::kGoogle) {
      // "Home Phone" ranks 0, "Mobile Phone" 1 and "Home Fax" 2, since a fax does not count as a
      // home number. The sort below is stable because numbers of equal rank must keep their column
      // order.
      auto rank = [](const std::string& label) {
        std::string l = AsciiLower(label);
        if (l.find("home") != std::string::npos && l.find("fax") == std::string::npos) return 0;
        if (l.find("mobile") != std::string::npos) return 1;
        return 2;
      };
      std::stable_sort(phones_.begin(), phones_.end(), [&rank](const Phone& a, const Phone& b) {
        return rank(a.group) < rank(b.group);
      });
    }
    for (Phone& p : phones_) {
      std::string label = p.group;
      if (layout_ == CsvLayout::kGoogle) {
        auto type = phone_types_.find(p.group);
        // All numbers of one group share its type cell. A type whose group has no number is not
        // marked here and is reported at the end.
        label = type == phone_types_.end() ? "" : values_[type->second];
        if (type != phone_types_.end()) used_[type->second] = true;
      }
      if (label.size() > 2 && label.substr(0, 2) == "* ") label.erase(0, 2);  // Google's "* Home"
      c_.phones.push_back({label, p.number});
    }
  }

  // E-mail addresses in column order; Google's with their types, the n-th value of a cell of
  // several with the n-th type of its type cell.
  void TakeEmails() {
    for (const auto& [group, i] : emails_) {
      std::vector<std::string> types;
      std::vector<std::string> values = SplitValues(values_[i], layout_);
      if (auto type = email_types_.find(group); type != email_types_.end()) {
        types = SplitValues(values_[type->second], layout_);
        used_[type->second] = true;
        // Types beyond the last value belong to no address: one value with three types reports the
        // second and the third.
        for (size_t k = values.size(); k < types.size(); ++k) {
          c_.dropped.push_back(header_[type->second] + ": " + types[k]);
        }
      }
      for (size_t k = 0; k < values.size(); ++k) {
        // With fewer types than values the last type serves the rest: "Home" and "Work" for three
        // addresses give Home, Work, Work.
        std::string label = types.empty() ? "" : types[std::min(k, types.size() - 1)];
        label = std::string(store::Trim(label));
        if (label.size() > 2 && label.substr(0, 2) == "* ") label.erase(0, 2);
        c_.emails.push_back({label, OneLine(values[k])});
      }
    }
  }

  // Custom fields: one named "misc" fills the misc line; the others are dropped with their names.
  void TakeCustomFields() {
    for (auto& [group, i] : customs_) {
      auto type = custom_types_.find(group);
      std::string name = type == custom_types_.end() ? "" : values_[type->second];
      if (type != custom_types_.end()) used_[type->second] = true;
      // Only the first "misc" field fits, as c_.misc must still be empty; a second one is reported
      // like other custom fields. A field without a name goes by its group, as in "Custom Field 2:
      // text".
      if (AsciiLower(name) == "misc" && c_.misc.empty()) {
        c_.misc = OneLine(values_[i]);
      } else {
        c_.dropped.push_back((name.empty() ? "Custom Field " + group : name) + ": " + values_[i]);
      }
    }
  }

  // Formatted copies ("Address 1 - Formatted", "File As", a "Name" beside the given and family
  // names) are taken when they add nothing; every other cell nothing took is reported whole.
  void AccountForTheRest() {
    std::vector<std::string> taken;
    for (size_t i = 0; i < cells_; ++i) {
      // The full name is left out because it may itself be under test below and would match
      // itself. Dropped cells are in, so a copy of text that was already reported counts as adding
      // nothing.
      if (used_[i] && columns_[i].role != Role::kFull) taken.push_back(values_[i]);
    }
    bool named = !c_.first_name.empty() || !c_.last_name.empty() || !c_.additional_names.empty();
    for (size_t i : copies_) {
      if (columns_[i].role == Role::kFull && !named) continue;  // the name itself
      used_[i] = true;
      if (!IsCopyOf(values_[i], taken)) c_.dropped.push_back(header_[i] + ": " + values_[i]);
    }
    // What is left here are cells whose partner did not come, such as a phone type without a
    // number.
    for (size_t i = 0; i < cells_; ++i) {
      if (!used_[i] && !values_[i].empty()) c_.dropped.push_back(header_[i] + ": " + values_[i]);
    }
    // A row longer than the header: its cells have no column.
    for (size_t i = cells_; i < row_.size(); ++i) {
      // Cells are counted from 1 in the report: under a header of 5 columns the sixth cell has
      // index 5 and is shown as "cell 6".
      if (std::string_view value = store::Trim(row_[i]); !value.empty()) {
        c_.dropped.push_back("cell " + std::to_string(i + 1) + " (the header has " +
                             std::to_string(columns_.size()) + " columns): " + std::string(value));
      }
    }
  }

  const std::vector<std::string>& header_;
  const std::vector<Column>& columns_;
  const std::vector<std::string>& row_;
  const CsvLayout layout_;
  const size_t cells_;
  // One mark per cell, set when the cell is stored or reported.
  std::vector<bool> used_;
  std::vector<std::string> values_;
  Contact c_;
  std::vector<Grouped> addresses_;                            // by group, in column order
  std::map<std::string, size_t> phone_types_, custom_types_;  // group -> cell
  std::vector<Phone> phones_;
  std::map<std::string, size_t> email_types_;            // group -> cell
  std::vector<std::pair<std::string, size_t>> emails_;   // group, cell
  std::vector<std::pair<std::string, size_t>> customs_;  // group, cell
  std::vector<size_t> copies_;                           // cells checked at the end
  size_t birth_year_ = kNone, birth_month_ = kNone, birth_day_ = kNone;
};

Contact RowToContact(const std::vector<std::string>& header, const std::vector<Column>& columns,
                     const std::vector<std::string>& row, CsvLayout layout) {
  return RowReader(header, columns, row, layout).Read();
}

}  // namespace

std::string_view CsvLayoutName(CsvLayout layout) {
  switch (layout) {
    case CsvLayout::kGoogle:
      return "Google";
    case CsvLayout::kOutlook:
      return "Outlook";
    case CsvLayout::kThunderbird:
      return "Thunderbird";
    case CsvLayout::kUnknown:
      break;
  }
  return "unknown";
}

// The callback gets each row as it ends, from inside Feed or Finish, and may move from it.
CsvParser::CsvParser(char separator, std::function<void(std::vector<std::string>&&)> take)
    : separator_(separator), take_(std::move(take)) {}

// A line with nothing on it gives no row, which also covers a line break at the end of the text.
// any_ tells it from a line holding only a pair of quotes or one separator, which do give a row,
// of one and two empty cells.
void CsvParser::EndRow() {
  if (any_ || !field_.empty()) {
    row_.push_back(std::move(field_));
    take_(std::move(row_));
  }
  // A moved-from string or vector has unspecified content, so both are cleared before the next
  // row.
  row_.clear();
  field_.clear();
  any_ = false;
}

// Walks the text once with flags that outlive the call, so a CR LF pair, a doubled quote or a
// quoted cell may be split between two pieces.
void CsvParser::Feed(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The CR already ended the row, so an LF right behind it is skipped. A lone CR ends a row as
    // well.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;
    }
    // A quote inside quotes is settled by the character after it: another quote means one literal
    // quote, while a different character closes the quotes and is then handled as unquoted text
    // below.
    if (quote_in_quotes_) {
      quote_in_quotes_ = false;
      if (c == '"') {
        field_.push_back('"');
        continue;
      }
      quoted_ = false;
    }
    if (quoted_) {
      // Copies up to the next quote in one go; separators and line breaks on the way are content.
      // The loop's own step then passes the quote.
      size_t quote = text.find('"', i);
      if (quote == std::string_view::npos) quote = text.size();
      field_.append(text.substr(i, quote - i));
      i = quote;
      if (quote < text.size()) quote_in_quotes_ = true;  // a quote doubled, or the end of quotes
      continue;
    }
    // A quote opens quotes even in the middle of a cell: ab"c,d"e is read as the single cell
    // abc,de.
    if (c == '"') {
      quoted_ = true;
      any_ = true;
    } else if (c == separator_) {
      row_.push_back(std::move(field_));
      field_.clear();
      any_ = true;
    } else if (c == '\r' || c == '\n') {
      after_cr_ = c == '\r';
      EndRow();
    } else {
      field_.push_back(c);
      any_ = true;
    }
  }
}

// Ends the last row, which need not have a line break. Text ending in "abc" leaves both quoted_
// and quote_in_quotes_ set, and that is a complete cell; quoted_ without the other means the
// quotes are still open.
void CsvParser::Finish() {
  after_cr_ = false;
  if (quoted_ && !quote_in_quotes_) {
    // The text ends inside quotes: the quote opened nothing. It is read as a quote mark, the rest
    // of its line as the cell, and the lines after it as rows again.
    std::string rest = std::move(field_);
    // Take an open quote followed by abc, a line break and d,e. The first row is one cell, abc
    // with the quote mark in front; the line break fed next adds no row; then d and e come out as
    // two cells.
    size_t end = rest.find_first_of("\r\n");
    field_ = "\"" + rest.substr(0, end);
    quoted_ = false;
    // Set only while EndRow hands over this one row, so the receiver has to ask unclosed_quote()
    // from within its callback.
    unclosed_quote_ = true;
    EndRow();
    unclosed_quote_ = false;
    if (end != std::string::npos) {
      // The text fed again may hold another unclosed quote, so Finish runs again. This comes to an
      // end because each round has at least one quote mark fewer.
      Feed(std::string_view(rest).substr(end));
      Finish();
      return;
    }
  }
  quote_in_quotes_ = false;
  quoted_ = false;
  EndRow();
}

namespace {

// A field as it is written: quoted, its quotes doubled, when it holds a separator, a quote or a
// line break.
void AppendCsvField(std::string_view f, std::string* out) {
  bool quoted = std::any_of(f.begin(), f.end(),
                            [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
  if (!quoted) {
    out->append(f);
    return;
  }
  out->push_back('"');
  // Each round copies up to and including a quote, adds a second one and cuts that stretch off f:
  // a"b comes out as "a""b".
  for (size_t quote; (quote = f.find('"')) != std::string_view::npos; f.remove_prefix(quote + 1)) {
    out->append(f.substr(0, quote + 1));
    out->push_back('"');
  }
  out->append(f);
  out->push_back('"');
}

}  // namespace

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendCsvField(fields[i], &out);
  }
  out += "\r\n";
  return out;
}

// The first test that matches wins, so a header with both "Given Name" and "E-mail Address" counts
// as Google. "First Name" and "Home Phone", which Outlook and Thunderbird share, are not tested; a
// header with only those stays kUnknown, and CsvContactReader takes no contacts from it.
CsvLayout DetectCsvLayout(const std::vector<std::string>& header) {
  if (Has(header, "Given Name") || Has(header, "Family Name") || HasPrefix(header, "Phone 1 - ") ||
      HasPrefix(header, "Address 1 - ") || HasPrefix(header, "E-mail 1 - ")) {
    return CsvLayout::kGoogle;
  }
  if (Has(header, "Primary Email") || Has(header, "Display Name") || Has(header, "Birth Year") ||
      Has(header, "Home ZipCode") || Has(header, "Mobile Number")) {
    return CsvLayout::kThunderbird;
  }
  if (Has(header, "Home Street") || Has(header, "Business Street") ||
      Has(header, "E-mail Address") || Has(header, "Home Postal Code") ||
      Has(header, "Business Phone") || Has(header, "Mobile Phone")) {
    return CsvLayout::kOutlook;
  }
  return CsvLayout::kUnknown;
}

// Has to equal the number of "E-mail n" column pairs in WriteGoogleCsvHeader, or rows and header
// would differ in length.
constexpr size_t kCsvEmailGroups = 3;

// Twenty columns, in the order in which AppendGoogleCsvRow writes its cells. A change here needs
// the same change there.
std::string WriteGoogleCsvHeader() {
  return CsvRow({"Name",
                 "Given Name",
                 "Family Name",
                 "Birthday",
                 "Notes",
                 "Phone 1 - Type",
                 "Phone 1 - Value",
                 "Address 1 - Type",
                 "Address 1 - Formatted",
                 "Address 1 - Street",
                 "Address 1 - City",
                 "Address 1 - Postal Code",
                 "Custom Field 1 - Type",
                 "Custom Field 1 - Value",
                 "E-mail 1 - Type",
                 "E-mail 1 - Value",
                 "E-mail 2 - Type",
                 "E-mail 2 - Value",
                 "E-mail 3 - Type",
                 "E-mail 3 - Value"});
}

namespace {

// Whether `cell` holds a comma, a quote, a CR or an LF: eight bytes at a time, each compared
// with the four at once (a byte equal to one of them gives a zero byte of x ^ pattern).
bool HasSpecial(std::string_view cell) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  // Subtracting 1 from a zero byte borrows and sets its high bit, while ~x rules out bytes whose
  // high bit was set before. The result is nonzero exactly when some byte of x is zero.
  auto has_zero = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
  size_t i = 0;
  for (; i + 8 <= cell.size(); i += 8) {
    uint64_t x;
    // memcpy reads the eight bytes without needing an aligned address. Byte order does not matter,
    // as the question is only whether such a byte occurs.
    std::memcpy(&x, cell.data() + i, 8);
    if (has_zero(x ^ (kOnes * ',')) || has_zero(x ^ (kOnes * '"')) ||
        has_zero(x ^ (kOnes * '\r')) || has_zero(x ^ (kOnes * '\n'))) {
      return true;
    }
  }
  // The last bytes, fewer than eight: a cell of 13 is one block and five single tests.
  for (; i < cell.size(); ++i) {
    char c = cell[i];
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// A row written cell by cell into the output itself: each cell, once written, is put in quotes
// in place when it holds a comma, a quote or a line break (AppendCsvField).
class RowWriter {
 public:
  // One writer serves one row, since its count of cells decides where a comma goes. The caller
  // adds the line end.
  explicit RowWriter(std::string* out) : out_(*out) {}

  // What is appended to the output between Begin and End is the cell, so the two must come in
  // pairs. The comma goes in before start_ is taken and so stays outside the quotes.
  void Begin() {
    if (cells_++ > 0) out_.push_back(',');
    start_ = out_.size();
  }
  void End() {
    if (!HasSpecial(std::string_view(out_).substr(start_))) return;
    size_t quotes = 0;
    for (size_t i = start_; i < out_.size(); ++i) quotes += out_[i] == '"' ? 1 : 0;
    const size_t old_end = out_.size();
    // Room for the two outer quotes and one more for each quote inside: a"b grows from 3 bytes to
    // 6.
    out_.resize(old_end + 2 + quotes);
    char* d = out_.data();
    size_t w = out_.size();
    d[--w] = '"';
    // Working from the back keeps w ahead of r, so no byte is overwritten before it is read. The
    // gap is one plus the quotes still to be doubled, and the opening quote fills the last place,
    // at start_.
    for (size_t r = old_end; r > start_;) {
      char c = d[--r];
      d[--w] = c;
      if (c == '"') d[--w] = '"';
    }
    d[--w] = '"';
  }
  void Cell(std::string_view text) {
    Begin();
    out_.append(text);
    End();
  }
  // Code page 437 bytes as their UTF-8 glyphs.
  void Glyphs(std::string_view cp437) {
    Begin();
    Cp437Glyphs().Append(cp437, &out_);
    End();
  }
  std::string& out() { return out_; }

 private:
  std::string& out_;
  size_t start_ = 0;
  size_t cells_ = 0;
};

}  // namespace

void AppendGoogleCsvRow(const BookRecord& r, std::string* out) {
  const store::AddressRecord& a = r.record;
  const std::string_view last = store::TrimRight(store::View(a.LNAME));
  const std::string_view first = store::TrimRight(store::View(a.FNAME));
  const std::string_view street = store::TrimRight(store::View(a.ADDRESS));
  const std::string_view city = store::TrimRight(store::View(a.CITY_PROV));
  const std::string_view code = store::TrimRight(store::View(a.POSTALCODE));
  const std::string_view misc = store::TrimRight(store::View(a.MISCELLANEOU));
  const std::string_view phone = DisplayedPicture(store::View(a.PHONE));
  const ByteForms& glyphs = Cp437Glyphs();
  RowWriter row(out);
  row.Begin();
  glyphs.Append(first, out);
  if (!first.empty() && !last.empty()) out->push_back(' ');
  glyphs.Append(last, out);
  row.End();
  row.Glyphs(first);
  row.Glyphs(last);
  row.Begin();
  // A day number of 0 counts as no birthday, and one without a date from DateOfDay also leaves the
  // cell empty.
  if (auto date = platform::DateOfDay(a.BIRTHDATE); date && a.BIRTHDATE != 0) {
    AppendDate(*date, '-', out);
  }
  row.End();
  StoredEmails emails;
  // Has to come before the notes, because the lines marked in taken stay out of the Notes cell.
  ReadStoredEmails(r.memo, &emails);
  row.Begin();
  bool first_line = true;
  // Lines are numbered from 1, and taken is indexed by that number. The line break goes in front
  // of each line but the first one written, so skipped lines leave no gap.
  for (int n = 1, last_line = emails.LastNoteLine(r.memo); n <= last_line; ++n) {
    if (emails.taken[static_cast<size_t>(n)]) continue;
    if (!first_line) out->push_back('\n');
    first_line = false;
    glyphs.Append(StoredEmails::NoteLine(r.memo, n), out);
  }
  row.End();
  row.Cell(phone.empty() ? "" : "Main");
  row.Cell(phone);
  const bool has_address = !street.empty() || !city.empty() || !code.empty();
  row.Cell(has_address ? "Home" : "");
  // The street, then on a line of its own the city and the postal code.
  row.Begin();
  glyphs.Append(street, out);
  if (!street.empty() && (!city.empty() || !code.empty())) out->push_back('\n');
  glyphs.Append(city, out);
  if (!city.empty() && !code.empty()) out->push_back(' ');
  glyphs.Append(code, out);
  row.End();
  row.Glyphs(street);
  row.Glyphs(city);
  row.Glyphs(code);
  // "Misc" is the name TakeCustomFields looks for, in any case, so the field lands in misc again
  // when the row is read back.
  row.Cell(misc.empty() ? "" : "Misc");
  row.Glyphs(misc);
  // The addresses in three groups; a fourth and later join the third, as Google joins the values
  // of one cell.
  const size_t count = static_cast<size_t>(emails.count);
  const bool joined = count > kCsvEmailGroups;
  for (size_t g = 0; g < kCsvEmailGroups; ++g) {
    // With 5 addresses the groups run from 0 to 1, 1 to 2 and 2 to 5. With 1 address the second
    // and third are empty, but their cells are still written to keep the column count.
    const size_t from = g, to = g + 1 < kCsvEmailGroups ? std::min(g + 1, count) : count;
    row.Begin();
    // An empty label in a joined cell would be lost on reading, as SplitValues skips blank values,
    // and the types after it would move up by one.
    for (size_t i = from; i < to; ++i) {
      if (i > from) *out += std::string_view(" ::: ");
      const StoredEmails::Email& e = emails.at[i];
      // In a joined cell every value needs its type, so that the n-th type is the n-th value's.
      if (e.label.empty() && joined && g + 1 == kCsvEmailGroups) {
        *out += std::string_view("Other");
      } else {
        glyphs.Append(e.label, out);
      }
    }
    row.End();
    row.Begin();
    for (size_t i = from; i < to; ++i) {
      if (i > from) *out += std::string_view(" ::: ");
      glyphs.Append(emails.at[i].address, out);
    }
    row.End();
  }
  *out += std::string_view("\r\n");
}

struct CsvContactReader::Columns {
  std::vector<Column> list;
};

CsvContactReader::CsvContactReader(std::function<void(Contact&&)> take)
    : take_(std::move(take)), columns_(std::make_unique<Columns>()) {}

// Has to stand where Columns is complete, since the smart pointer deletes it here.
CsvContactReader::~CsvContactReader() = default;

// The piece that completes the first line may hold many rows: Start hands the whole buffer to the
// parser, and later pieces go there directly.
void CsvContactReader::Feed(std::string_view piece) {
  if (parser_) {
    parser_->Feed(piece);
    return;
  }
  first_line_.append(piece);
  if (first_line_.find_first_of("\r\n") != std::string::npos) Start();
}

// Text without any line break has not been started yet, so that happens here. With no text at all
// the parser gives no row.
void CsvContactReader::Finish() {
  if (!parser_) Start();
  parser_->Finish();
}

void CsvContactReader::Start() {
  std::string_view text = first_line_;
  std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  // The semicolon is used only when the line has one and no comma: "First Name;Last Name" is cut
  // at the semicolon, "Name,Notes;x" at the comma.
  char separator =
      line.find(',') == std::string_view::npos && line.find(';') != std::string_view::npos ? ';'
                                                                                           : ',';
  // The callback keeps this, so the reader must stay at its address from here on. parser_ is set
  // before text is fed because Row asks it for unclosed_quote().
  parser_ = std::make_unique<CsvParser>(
      separator, [this](std::vector<std::string>&& row) { Row(std::move(row)); });
  parser_->Feed(text);
  // text and line look into this buffer, so it can be emptied only after the feed.
  first_line_.clear();
  first_line_.shrink_to_fit();
}

// Each cell that is not UTF-8 read as Windows-1252 (separators, quotes and line breaks are the
// same bytes in both); the header's names of those cells, or "" when every cell was UTF-8.
std::string CsvContactReader::ToUtf8(std::vector<std::string>* row) const {
  std::string converted;
  for (size_t i = 0; i < row->size(); ++i) {
    std::string& cell = (*row)[i];
    if (IsValidUtf8(cell)) continue;
    cell = Windows1252ToUtf8(cell);
    if (!converted.empty()) converted += ", ";
    // While the header row itself is converted, header_ is still empty and cells go by number; Row
    // ignores that result.
    converted +=
        i < header_.size() ? std::string(store::Trim(header_[i])) : "cell " + std::to_string(i + 1);
  }
  return converted;
}

void CsvContactReader::Row(std::vector<std::string>&& row) {
  if (!header_read_) {
    header_read_ = true;
    ToUtf8(&row);
    header_ = std::move(row);
    layout_ = DetectCsvLayout(header_);
    if (layout_ == CsvLayout::kUnknown) return;
    // One Column for each header name, in order, so that a cell's index finds both.
    for (const std::string& name : header_) {
      std::string n(store::Trim(name));
      columns_->list.push_back(layout_ == CsvLayout::kGoogle    ? GoogleColumn(n)
                               : layout_ == CsvLayout::kOutlook ? OutlookColumn(n)
                                                                : ThunderbirdColumn(n));
    }
    return;
  }
  if (layout_ == CsvLayout::kUnknown) return;
  bool blank = std::all_of(row.begin(), row.end(),
                           [](const std::string& f) { return store::Trim(f).empty(); });
  if (blank) return;
  // Counted before the test of take_, so a reader with an empty callback still counts contacts,
  // without the work of building them.
  ++contacts_;
  if (!take_) return;
  std::string converted = ToUtf8(&row);
  Contact c = RowToContact(header_, columns_->list, row, layout_);
  if (!converted.empty()) {
    c.reader_notes.push_back("not UTF-8, read as Windows-1252: " + converted);
  }
  if (parser_->unclosed_quote()) {
    c.reader_notes.push_back(
        "a quote in this row is not closed before the end of the file: it was read as a quote "
        "mark, the lines after it as rows (the file may have been cut short)");
  }
  take_(std::move(c));
}

CsvContacts ReadCsvContacts(std::string_view text) {
  CsvContacts out;
  // The byte order mark goes first, or it would stick to the first header name and keep it from
  // matching.
  text = StripBom(text);
  CsvContactReader reader([&out](Contact&& c) { out.contacts.push_back(std::move(c)); });
  reader.Feed(text);
  reader.Finish();
  out.layout = reader.layout();
  return out;
}

}  // namespace rollbook::tools
