#include "tools/contacts/vcard.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "platform/cp437.h"
#include "platform/day_number.h"
#include "tools/contacts/content_line.h"
#include "tools/contacts/memo_email.h"
#include "tools/contacts/phone.h"
#include "tools/text/byte_forms.h"
#include "tools/text/charset.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

// ---- Writing ------------------------------------------------------------------------------

// What a reader shows as the card's name: the first and last names, else (a record without
// names) the first of the address, the city, the free line and the memo's first line that is not
// blank, else "(no name)".
std::string FormattedName(const BookRecord& r) {
  const store::AddressRecord& a = r.record;
  if (std::string name = FullName(a); !name.empty()) return name;
  for (std::string text :
       {FieldUtf8(a.ADDRESS), FieldUtf8(a.CITY_PROV), FieldUtf8(a.MISCELLANEOU)}) {
    if (!store::Trim(text).empty()) return std::string(store::Trim(text));
  }
  for (const std::string& line : MemoLinesUtf8(r.memo)) {
    if (!store::Trim(line).empty()) return std::string(store::Trim(line));
  }
  return "(no name)";
}

// The vCard text of each code page byte: its glyph, escaped.
const ByteForms& EscapedGlyphs() {
  static const ByteForms forms([](uint8_t b) { return EscapeText(platform::Cp437ToUtf8(b)); });
  return forms;
}

// Appends code page 437 text without its trailing blanks as an escaped text value.
void AppendText(std::string_view cp437, std::string* out) {
  EscapedGlyphs().Append(store::TrimRight(cp437), out);
}

// "Toronto, ON" is the locality and the region: a city is split at its last ", " when neither
// part is empty or blank at an end; import joins them back the same way.
std::pair<std::string_view, std::string_view> LocalityAndRegion(std::string_view city) {
  if (size_t comma = city.rfind(", "); comma != std::string_view::npos) {
    std::string_view before = city.substr(0, comma);
    std::string_view after = city.substr(comma + 2);
    if (!before.empty() && store::Trim(before) == before && !after.empty() &&
        store::Trim(after) == after) {
      return {before, after};
    }
  }
  return {city, {}};
}

}  // namespace

namespace {

// Appends the types of an e-mail label, given as the UTF-8 text of `pieces` (each a view),
// after ";TYPE=": its words in lower case, joined by commas; nothing for a label without words.
template <typename Pieces>
void AppendEmailTypes(const Pieces& pieces, std::string* out) {
  const size_t mark = out->size();
  *out += std::string_view(";TYPE=");
  const size_t start = out->size();
  pieces([&](std::string_view piece) {
    for (char c : piece) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
        out->push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
      } else if (out->size() > start && out->back() != ',') {
        out->push_back(',');
      }
    }
  });
  while (out->size() > start && out->back() == ',') out->pop_back();
  if (out->size() == start) out->resize(mark);
}

// The EMAIL line of an address kept in the memo, from its code page 437 bytes.
void AppendStoredEmail(const StoredEmails::Email& e, std::string* out) {
  *out += std::string_view("EMAIL");
  AppendEmailTypes(
      [&](auto take) {
        for (char c : e.label) take(Cp437Glyphs().Form(static_cast<uint8_t>(c)));
      },
      out);
  out->push_back(':');
  EscapedGlyphs().Append(e.address, out);
  *out += std::string_view("\r\n");
}

}  // namespace

void AppendEmail(const MemoEmail& e, std::string* out) {
  *out += std::string_view("EMAIL");
  AppendEmailTypes([&](auto take) { take(e.label); }, out);
  out->push_back(':');
  AppendEscapedText(e.address, out);
  *out += std::string_view("\r\n");
}

namespace {

// ---- Reading ------------------------------------------------------------------------------

struct Property {
  std::string group;
  std::string name;                                // upper case
  std::multimap<std::string, std::string> params;  // names upper case, values as given
  std::string raw;                                 // the value as written
  bool Has(const std::string& param, std::string_view value) const {
    auto [lo, hi] = params.equal_range(param);
    for (auto it = lo; it != hi; ++it) {
      if (AsciiUpper(it->second) == AsciiUpper(value)) return true;
    }
    return false;
  }
  std::string Param(const std::string& param) const {
    auto it = params.find(param);
    return it == params.end() ? "" : it->second;
  }
};

bool IsQuotedPrintable(std::string_view line) {
  size_t colon = ValueColon(line);
  return colon != std::string_view::npos &&
         AsciiUpper(line.substr(0, colon)).find("QUOTED-PRINTABLE") != std::string::npos;
}

std::optional<Property> ParseLine(std::string_view line) {
  size_t colon = ValueColon(line);
  if (colon == std::string_view::npos) return std::nullopt;
  Property p;
  p.raw = std::string(line.substr(colon + 1));
  std::string_view head = line.substr(0, colon);
  // Split the head at semicolons outside quotes.
  std::vector<std::string> parts;
  std::string part;
  bool quoted = false;
  for (char c : head) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  std::string name = parts[0];
  if (size_t dot = name.find('.'); dot != std::string::npos) {
    p.group = AsciiUpper(name.substr(0, dot));
    name = name.substr(dot + 1);
  }
  p.name = AsciiUpper(name);
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view param = parts[i];
    size_t eq = param.find('=');
    if (eq == std::string_view::npos) {
      // vCard 2.1: a parameter given by its value alone.
      std::string value = AsciiUpper(param);
      if (value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "8BIT" || value == "7BIT") {
        p.params.emplace("ENCODING", value);
      } else {
        p.params.emplace("TYPE", std::string(param));
      }
      continue;
    }
    std::string pname = AsciiUpper(param.substr(0, eq));
    std::string_view values = param.substr(eq + 1);
    // A list of values, each perhaps quoted.
    std::string value;
    quoted = false;
    for (char c : values) {
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      // TYPE="work,voice" is a list too (RFC 6350 section 5.6).
      if (c == ',' && (!quoted || pname == "TYPE")) {
        p.params.emplace(pname, value);
        value.clear();
      } else {
        value.push_back(c);
      }
    }
    p.params.emplace(pname, value);
  }
  return p;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string DecodeQuotedPrintable(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '=' && i + 2 < raw.size()) {
      int hi = HexValue(raw[i + 1]);
      int lo = HexValue(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(raw[i]);
  }
  return out;
}

// The value's bytes as UTF-8, after its transfer encoding and character set.
std::string DecodeValue(const Property& p, std::vector<std::string>* notes) {
  std::string bytes = p.raw;
  if (p.Has("ENCODING", "QUOTED-PRINTABLE")) bytes = DecodeQuotedPrintable(bytes);
  std::string charset = AsciiUpper(p.Param("CHARSET"));
  if (charset.empty() || charset == "UTF-8" || charset == "UTF8" || charset == "US-ASCII") {
    if (IsValidUtf8(bytes)) return bytes;
    notes->push_back(p.name + ": the value is not " + (charset.empty() ? "UTF-8" : charset) +
                     "; read as Windows-1252");
    return Windows1252ToUtf8(bytes);
  }
  if (charset == "ISO-8859-1" || charset == "LATIN1" || charset == "ISO_8859-1") {
    return Latin1ToUtf8(bytes);
  }
  if (charset == "WINDOWS-1252" || charset == "CP1252") return Windows1252ToUtf8(bytes);
  // Any other character set ICU knows (Shift_JIS from old Japanese phones, KOI8-R, Big5, ...).
  if (std::optional<Converted> text = CharsetToUtf8(p.Param("CHARSET"), bytes)) {
    if (!text->exact) {
      notes->push_back(p.name + ": the value is not " + charset + " throughout; what is not was " +
                       "read as U+FFFD");
    }
    return std::move(text->utf8);
  }
  notes->push_back(p.name + ": character set " + charset + " is not known; read as " +
                   (IsValidUtf8(bytes) ? "UTF-8" : "Windows-1252"));
  return IsValidUtf8(bytes) ? bytes : Windows1252ToUtf8(bytes);
}

// A structured component: its list values (separated by unescaped commas) joined by `join`.
std::string Component(const std::vector<std::string>& components, size_t i,
                      std::string_view join = " ") {
  if (i >= components.size()) return "";
  std::string out;
  for (const std::string& v : SplitEscaped(components[i], ',')) {
    std::string text(store::Trim(Unescape(v)));
    if (text.empty()) continue;
    if (!out.empty()) out += join;
    out += text;
  }
  return out;
}

// Notes a value that fills a field and starts with blanks: the field holds it without them.
void NoteLeadingBlanks(std::string_view name, std::string_view text,
                       std::vector<std::string>* notes) {
  if (text.empty() || (text[0] != ' ' && text[0] != '\t') || store::Trim(text).empty()) return;
  notes->push_back(std::string(name) + ": leading blanks of \"" + std::string(text) +
                   "\" left out");
}

// The same for each list value of the components `which`.
void NoteLeadingBlanks(std::string_view name, const std::vector<std::string>& components,
                       std::initializer_list<size_t> which, std::vector<std::string>* notes) {
  for (size_t i : which) {
    if (i >= components.size()) continue;
    for (const std::string& v : SplitEscaped(components[i], ',')) {
      NoteLeadingBlanks(name, Unescape(v), notes);
    }
  }
}

std::string OneLine(std::string_view text) {
  std::string out;
  for (const std::string& line : SplitLines(text)) {
    std::string_view t = store::Trim(line);
    if (t.empty()) continue;
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

// Properties that describe the card itself, not the person: taken without a note.
bool IsCardProperty(std::string_view name) {
  static constexpr std::string_view kNames[] = {"BEGIN", "END",     "VERSION",   "PRODID", "UID",
                                                "REV",   "KIND",    "PROFILE",   "SOURCE", "NAME",
                                                "CLASS", "X-ABUID", "X-ABSHOWAS"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Parameters that say how the value is written, read with it: never a note of their own.
bool IsReadingParameter(std::string_view name) {
  return name == "ENCODING" || name == "CHARSET" || name == "VALUE";
}

// The property's name with the parameters a note must carry, as written: "EMAIL;TYPE=work".
std::string Described(const Property& p) {
  std::string out = p.name;
  for (const auto& [name, value] : p.params) {
    if (IsReadingParameter(name)) continue;
    out += ";" + name + "=" + value;
  }
  return out;
}

// The TYPE values of `p` that say more than what it is: all but "pref", empty ones and `plain`
// (the kind of value every such property is: "voice" for a phone, "internet" for an address).
std::string TypeLabel(const Property& p, std::string_view plain) {
  std::string label;
  auto [lo, hi] = p.params.equal_range("TYPE");
  for (auto it = lo; it != hi; ++it) {
    std::string t = AsciiLower(it->second);
    if (t == plain || t == "pref" || t.empty()) continue;
    if (!label.empty()) label += " ";
    label += t;
  }
  return label;
}

std::string PhoneLabel(const Property& p) { return TypeLabel(p, "voice"); }
std::string EmailLabel(const Property& p) { return TypeLabel(p, "internet"); }

// 1 for the most preferred (PREF=1 or TYPE=pref), larger for less; 101 when not preferred.
int Preference(const Property& p) {
  if (p.Has("TYPE", "PREF")) return 1;
  std::string pref = p.Param("PREF");
  if (pref.empty() || pref.size() > 3 ||
      pref.find_first_not_of("0123456789") != std::string::npos) {
    return 101;
  }
  return std::max(1, std::stoi(pref));
}

// "_$!<Mobile>!$_" -> "Mobile".
std::string CleanAppleLabel(std::string label) {
  if (label.size() > 8 && label.substr(0, 4) == "_$!<" &&
      label.substr(label.size() - 4) == ">!$_") {
    return label.substr(4, label.size() - 8);
  }
  return label;
}

class CardReader {
 public:
  void Take(const Property& p) {
    std::vector<std::string>& notes = contact_.reader_notes;
    if (p.name == "X-ABLABEL") {
      labels_[p.group] = CleanAppleLabel(Unescape(DecodeValue(p, &notes)));
      return;
    }
    // A group's card (Apple, Nextcloud, and KIND:group of RFC 6350) names a list of people.
    if ((p.name == "KIND" || p.name == "X-ADDRESSBOOKSERVER-KIND") &&
        AsciiUpper(store::Trim(p.raw)) == "GROUP") {
      contact_.group = true;
      return;
    }
    if (IsCardProperty(p.name)) return;
    if (p.Has("ENCODING", "BASE64") || p.Has("ENCODING", "B")) {
      contact_.dropped.push_back(Described(p) + ": binary data of " + std::to_string(p.raw.size()) +
                                 " characters");
      return;
    }
    std::string value = DecodeValue(p, &notes);
    if (p.name == "N" && !have_n_) {
      have_n_ = true;
      auto parts = SplitEscaped(value, ';');
      contact_.last_name = Component(parts, 0);
      contact_.first_name = Component(parts, 1);
      contact_.additional_names = Component(parts, 2);
      prefix_ = Component(parts, 3);
      suffix_ = Component(parts, 4);
      NoteLeadingBlanks("N", parts, {0, 1, 2}, &notes);
      if (!prefix_.empty()) contact_.dropped.push_back("N honorific prefix: " + prefix_);
      if (!suffix_.empty()) contact_.dropped.push_back("N honorific suffix: " + suffix_);
      for (size_t i = 5; i < parts.size(); ++i) {
        if (std::string more = Component(parts, i); !more.empty()) {
          contact_.dropped.push_back("N component " + std::to_string(i + 1) + ": " + more);
        }
      }
      NoteParameters(p);
    } else if (p.name == "FN" && !have_fn_) {
      have_fn_ = true;
      contact_.formatted_name = OneLine(Unescape(value));
      NoteLeadingBlanks("FN", Unescape(value), &notes);
      NoteParameters(p);
    } else if (p.name == "ORG") {
      std::vector<std::string> units;
      for (const std::string& unit : SplitEscaped(value, ';')) {
        units.push_back(OneLine(Unescape(unit)));
      }
      while (!units.empty() && units.back().empty()) units.pop_back();
      if (!units.empty()) contact_.organisations.push_back(std::move(units));
      NoteParameters(p);
    } else if (p.name == "ADR") {
      addresses_.push_back({Preference(p), PhoneLabel(p), SplitEscaped(value, ';'), p});
    } else if (p.name == "TEL") {
      phones_.push_back({p.group, Preference(p), {PhoneLabel(p), OneLine(Unescape(value))}});
      NoteParameters(p);
    } else if (p.name == "EMAIL") {
      emails_.push_back({p.group, Preference(p), {EmailLabel(p), OneLine(Unescape(value))}});
      NoteParameters(p);
    } else if (p.name == "BDAY" && contact_.birthday.text.empty()) {
      contact_.birthday = ParseBirthday(Unescape(value));
      NoteParameters(p);
    } else if (p.name == "NOTE") {
      for (std::string& line : SplitLines(Unescape(value))) {
        contact_.note_lines.push_back(std::move(line));
      }
      NoteParameters(p);
    } else if (p.name == "X-ROLLBOOK-MISC" && !have_misc_) {
      have_misc_ = true;
      contact_.misc = OneLine(Unescape(value));
      NoteLeadingBlanks(p.name, Unescape(value), &notes);
      NoteParameters(p);
    } else {
      std::string text = Unescape(value);
      contact_.dropped.push_back(Described(p) + (store::Trim(text).empty() ? "" : ": " + text));
    }
  }

  // A content line of a card nested in this one (a 2.1 AGENT), kept for the AGENT's note.
  void TakeNested(std::string_view line) {
    if (StartsWithNoCase(line, "VERSION:")) return;
    if (!agent_.empty()) agent_ += " / ";
    agent_ += line;
  }
  void EndNested() {
    // The AGENT property that opened the card was dropped with an empty value.
    auto it = std::find(contact_.dropped.rbegin(), contact_.dropped.rend(), "AGENT");
    std::string text = "card: " + agent_;
    if (it != contact_.dropped.rend()) {
      *it += " " + text;
    } else {
      contact_.dropped.push_back("AGENT " + text);
    }
    agent_.clear();
  }

  Contact Finish() {
    // The preferred number first, then the others in the card's order.
    std::stable_sort(
        phones_.begin(), phones_.end(),
        [](const GroupedPhone& a, const GroupedPhone& b) { return a.preference < b.preference; });
    std::map<std::string, bool> labelled;  // groups whose label went to a number
    for (GroupedPhone& g : phones_) {
      if (!g.group.empty()) {
        labelled[g.group] = true;
        // The group's label names the number; its own types follow when they say more.
        if (auto it = labels_.find(g.group); it != labels_.end()) {
          std::string types = g.phone.label;
          g.phone.label = it->second;
          if (!types.empty() && AsciiLower(types) != AsciiLower(it->second))
            g.phone.label += " " + types;
        }
      }
      contact_.phones.push_back(std::move(g.phone));
    }
    // The addresses the same way: the preferred first, a group's label naming its address.
    std::stable_sort(
        emails_.begin(), emails_.end(),
        [](const GroupedEmail& a, const GroupedEmail& b) { return a.preference < b.preference; });
    for (GroupedEmail& g : emails_) {
      if (!g.group.empty()) {
        labelled[g.group] = true;
        if (auto it = labels_.find(g.group); it != labels_.end()) g.email.label = it->second;
      }
      contact_.emails.push_back(std::move(g.email));
    }
    for (const auto& [group, label] : labels_) {
      if (!labelled.count(group))
        contact_.dropped.push_back("X-ABLabel of " + group + ": " + label);
    }
    TakeAddresses();
    // A formatted name beside the family and given names is their copy; what it adds is noted.
    std::string fn(store::Trim(contact_.formatted_name));
    bool named = !store::Trim(contact_.last_name).empty() ||
                 !store::Trim(contact_.first_name).empty() ||
                 !store::Trim(contact_.additional_names).empty();
    if (named && !fn.empty()) {
      std::vector<std::string> sources = {contact_.last_name, contact_.first_name,
                                          contact_.additional_names, prefix_, suffix_};
      if (!IsCopyOf(fn, sources)) contact_.dropped.push_back("FN: " + fn);
    }
    return std::move(contact_);
  }

 private:
  struct GroupedPhone {
    std::string group;
    int preference = 101;
    ContactPhone phone;
  };
  struct GroupedEmail {
    std::string group;
    int preference = 101;
    ContactEmail email;
  };
  struct GivenAddress {
    int preference = 101;
    std::string label;
    std::vector<std::string> parts;  // still escaped
    Property property;
  };

  // Parameters of a property whose value is taken that the record has no place for. TYPE and
  // PREF are read for a phone, an e-mail address (its label, its order) and an address.
  void NoteParameters(const Property& p) {
    bool typed = p.name == "TEL" || p.name == "EMAIL" || p.name == "ADR";
    for (const auto& [name, value] : p.params) {
      if (IsReadingParameter(name) || (typed && (name == "TYPE" || name == "PREF"))) continue;
      contact_.dropped.push_back(p.name + " parameter " + name + "=" + value);
    }
  }

  // The most preferred address (the first of them); every other one is dropped whole.
  void TakeAddresses() {
    if (addresses_.empty()) return;
    size_t kept = 0;
    for (size_t i = 1; i < addresses_.size(); ++i) {
      if (addresses_[i].preference < addresses_[kept].preference) kept = i;
    }
    for (size_t i = 0; i < addresses_.size(); ++i) {
      const GivenAddress& a = addresses_[i];
      if (i != kept) {
        std::string whole;
        for (size_t k = 0; k < a.parts.size(); ++k) {
          std::string part(store::Trim(Unescape(a.parts[k])));
          if (part.empty()) continue;
          if (!whole.empty()) whole += ", ";
          whole += part;
        }
        contact_.dropped.push_back(Described(a.property) + (whole.empty() ? "" : ": " + whole));
        continue;
      }
      const auto& parts = a.parts;
      contact_.street = OneLine(Component(parts, 1, ", ") + "\n" + Component(parts, 2, ", "));
      contact_.locality = OneLine(Component(parts, 3, ", "));
      contact_.region = OneLine(Component(parts, 4, ", "));
      contact_.postal_code = OneLine(Component(parts, 5, ", "));
      contact_.address_label = a.label;
      NoteLeadingBlanks("ADR", parts, {1, 2, 3, 4, 5}, &contact_.reader_notes);
      NoteParameters(a.property);
      if (std::string box = Component(parts, 0, ", "); !box.empty()) {
        contact_.dropped.push_back("ADR post office box: " + box);
      }
      if (std::string country = Component(parts, 6, ", "); !country.empty()) {
        contact_.dropped.push_back("ADR country: " + country);
      }
      for (size_t k = 7; k < parts.size(); ++k) {
        if (std::string more = Component(parts, k, ", "); !more.empty()) {
          contact_.dropped.push_back("ADR component " + std::to_string(k + 1) + ": " + more);
        }
      }
    }
  }

  Contact contact_;
  std::vector<GroupedPhone> phones_;
  std::vector<GroupedEmail> emails_;
  std::vector<GivenAddress> addresses_;
  std::map<std::string, std::string> labels_;
  std::string prefix_, suffix_;
  std::string agent_;  // the lines of a nested card read so far
  bool have_n_ = false, have_fn_ = false, have_misc_ = false;
};

}  // namespace

void AppendVcard(const BookRecord& r, std::string_view uid, VcardVersion version,
                 std::string* out_ptr) {
  const bool v4 = version == VcardVersion::k40;
  const store::AddressRecord& a = r.record;
  std::string& out = *out_ptr;
  // Not folded: abook, for one, drops what a folded line continues with. RFC 6350 asks for 75
  // octets as a SHOULD; the longest line written (the memo's 210 characters, escaped) stays
  // well under the 998 of a mail line.
  constexpr std::string_view kEnd = "\r\n";
  out += v4 ? std::string_view("BEGIN:VCARD\r\nVERSION:4.0\r\n")
            : std::string_view("BEGIN:VCARD\r\nVERSION:3.0\r\n");
  out += std::string_view("PRODID:-//rollbook//rollbook-tool//EN\r\nUID:");
  out += uid;
  out += kEnd;
  std::string_view last = store::TrimRight(store::View(a.LNAME));
  std::string_view first = store::TrimRight(store::View(a.FNAME));
  out += std::string_view("FN:");
  if (!first.empty() || !last.empty()) {
    AppendText(first, &out);
    if (!first.empty() && !last.empty()) out.push_back(' ');
    AppendText(last, &out);
  } else {
    out += EscapeText(FormattedName(r));
  }
  out += std::string_view("\r\nN:");
  AppendText(last, &out);
  out.push_back(';');
  AppendText(first, &out);
  out += std::string_view(";;;\r\n");
  if (std::string_view phone = DisplayedPicture(store::View(a.PHONE)); !phone.empty()) {
    out += v4 ? std::string_view("TEL;VALUE=text;TYPE=home,voice:")
              : std::string_view("TEL;TYPE=HOME,VOICE:");
    AppendEscapedText(phone, &out);  // the stored bytes as they are
    out += kEnd;
  }
  std::string_view street = store::TrimRight(store::View(a.ADDRESS));
  std::string_view code = store::TrimRight(store::View(a.POSTALCODE));
  std::string_view city = store::TrimRight(store::View(a.CITY_PROV));
  if (!street.empty() || !city.empty() || !code.empty()) {
    out += std::string_view("ADR:;;");
    AppendText(street, &out);
    out.push_back(';');
    if (city.find('\0') == std::string_view::npos) {
      // Split on the bytes: only byte 0x00 has a blank for its glyph, so without it the blanks and
      // commas of the text are the bytes' own.
      auto [locality, region] = LocalityAndRegion(city);
      AppendText(locality, &out);
      out.push_back(';');
      AppendText(region, &out);
    } else {
      std::string text = FieldUtf8(a.CITY_PROV);
      auto [locality, region] = LocalityAndRegion(text);
      out += EscapeText(locality);
      out.push_back(';');
      out += EscapeText(region);
    }
    out.push_back(';');
    AppendText(code, &out);
    out += std::string_view(";\r\n");
  }
  if (auto date = platform::DateOfDay(a.BIRTHDATE); date && a.BIRTHDATE != 0) {
    out += std::string_view("BDAY:");
    AppendDate(*date, v4 ? 0 : '-', &out);
    out += kEnd;
  }
  // The memo's e-mail addresses (memo_email.h), then its other lines up to the last one that is
  // not blank, joined by escaped line breaks.
  StoredEmails emails;
  ReadStoredEmails(r.memo, &emails);
  for (int i = 0; i < emails.count; ++i) AppendStoredEmail(emails.at[static_cast<size_t>(i)], &out);
  if (int last_line = emails.LastNoteLine(r.memo); last_line > 0) {
    out += std::string_view("NOTE:");
    bool first_line = true;
    for (int n = 1; n <= last_line; ++n) {
      if (emails.taken[static_cast<size_t>(n)]) continue;
      if (!first_line) out += std::string_view("\\n");
      first_line = false;
      AppendText(StoredEmails::NoteLine(r.memo, n), &out);
    }
    out += kEnd;
  }
  if (std::string_view misc = store::TrimRight(store::View(a.MISCELLANEOU)); !misc.empty()) {
    out += std::string_view("X-ROLLBOOK-MISC:");
    AppendText(misc, &out);
    out += kEnd;
  }
  out += std::string_view("END:VCARD\r\n");
}

std::string WriteVcard(const BookRecord& r, std::string_view uid, VcardVersion version) {
  std::string out;
  AppendVcard(r, uid, version, &out);
  return out;
}

bool LooksLikeVcard(std::string_view text) {
  text = StripBom(text);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return StartsWithNoCase(text, "BEGIN:VCARD");
}

// Physical lines to content lines, as the pieces come: a line that starts with a blank or a tab
// continues the one before it (the blank is taken off); a quoted-printable value ending in "="
// continues on the next line. A content line is complete when the next one starts, or at the
// end of the text. Of the cards, BEGIN:VCARD and END:VCARD are followed; a card nested in a 2.1
// AGENT is the AGENT's dropped value, its lines as written.
struct VcardReader::State {
  std::function<void(Contact&&)> take;
  size_t cards = 0;
  std::string physical;   // the physical line read so far
  bool after_cr = false;  // a CR ended the last line: a LF that follows belongs to it
  std::string content;    // the content line read so far
  bool any_content = false;
  bool soft_break = false;
  bool in_card = false;
  std::optional<CardReader> card;
  int depth = 0;

  void Physical(std::string_view p) {
    // Files joined with cat keep the byte order mark each began with.
    if (p.substr(0, 3) == "\xEF\xBB\xBF") p.remove_prefix(3);
    if (soft_break && any_content) {
      content.pop_back();  // the "="
      content += p;
    } else if (!p.empty() && (p[0] == ' ' || p[0] == '\t') && any_content) {
      content += p.substr(1);
    } else if (!p.empty()) {
      if (any_content) Content(content);
      content.assign(p);
      any_content = true;
    } else {
      soft_break = false;
      return;
    }
    soft_break = IsQuotedPrintable(content) && !content.empty() && content.back() == '=';
  }

  void Content(std::string_view line) {
    // Counting, only the lines that begin and end cards are read.
    if (!take && !StartsWithNoCase(line, "BEGIN") && !StartsWithNoCase(line, "END")) return;
    std::optional<Property> p = ParseLine(line);
    if (!p) return;
    if (p->name == "BEGIN" && AsciiUpper(store::Trim(p->raw)) == "VCARD") {
      if (in_card) {
        ++depth;
        if (card && depth > 1) card->TakeNested(line);
      } else {
        in_card = true;
        if (take) card.emplace();
      }
      return;
    }
    if (p->name == "END" && AsciiUpper(store::Trim(p->raw)) == "VCARD") {
      if (depth > 0) {
        --depth;
        if (card) depth == 0 ? card->EndNested() : card->TakeNested(line);
      } else if (in_card) {
        EndCard();
      }
      return;
    }
    if (card && depth == 0) card->Take(*p);
    if (card && depth > 0) card->TakeNested(line);
  }

  // `whole`: the card's END:VCARD was read (not the end of the text).
  void EndCard(bool whole = true) {
    ++cards;
    in_card = false;
    depth = 0;
    if (card) {
      Contact c = card->Finish();
      if (!whole) {
        c.reader_notes.push_back(
            "the file ends inside this card (no END:VCARD): it may have been cut short");
      }
      card.reset();
      take(std::move(c));
    }
  }
};

VcardReader::VcardReader(std::function<void(Contact&&)> take) : state_(std::make_unique<State>()) {
  state_->take = std::move(take);
}

VcardReader::~VcardReader() = default;

void VcardReader::Feed(std::string_view piece) {
  State& s = *state_;
  while (!piece.empty()) {
    if (s.after_cr) {
      s.after_cr = false;
      if (piece[0] == '\n') piece.remove_prefix(1);
      continue;
    }
    size_t end = 0;
    while (end < piece.size() && piece[end] != '\r' && piece[end] != '\n') ++end;
    if (end == piece.size()) {
      s.physical.append(piece);
      return;
    }
    s.physical.append(piece.substr(0, end));
    s.Physical(s.physical);
    s.physical.clear();
    s.after_cr = piece[end] == '\r';
    piece.remove_prefix(end + 1);
  }
}

void VcardReader::Finish() {
  State& s = *state_;
  if (!s.physical.empty()) s.Physical(s.physical);
  s.physical.clear();
  if (s.any_content) s.Content(s.content);
  s.any_content = false;
  if (s.in_card) s.EndCard(/*whole=*/false);
}

size_t VcardReader::cards() const { return state_->cards; }

std::vector<Contact> ReadVcards(std::string_view text) {
  std::vector<Contact> contacts;
  VcardReader reader([&contacts](Contact&& c) { contacts.push_back(std::move(c)); });
  reader.Feed(StripBom(text));
  reader.Finish();
  return contacts;
}

}  // namespace rollbook::tools
