/*
 * Writes address records as a JSON array and reads such an array back. WriteJson builds the text
 * directly, turning code page 437 bytes into UTF-8. ReadJson checks the encoding, lets Parser
 * build a tree of Values, and has RecordFrom fit each object into the fixed-width fields and the
 * memo. A fault in the structure refuses the whole file, while a value that is cut, rewritten or
 * dropped leaves a note in its record. The two directions share their key names and their
 * treatment of blanks, phone and birthday, so a change to one needs its match in the other.
 */
#include "tools/json.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/day_number.h"
#include "tools/phone.h"
#include "tools/transliterate.h"
#include "tools/utf8.h"

namespace rollbook::tools {
namespace {

// ---- Writing ------------------------------------------------------------------------------

void AppendString(std::string_view cp437, std::string* out) {
  out->push_back('"');
  // Trailing blanks are the padding of a fixed-width field, so they are left out; SetText puts
  // them back on reading. Each byte is converted by itself because the escapes are decided
  // character by character.
  for (char c : store::TrimRight(cp437)) {
    // JSON allows no raw control character inside a string, so a zero byte is written as an
    // escape.
    if (c == '\0') {
      *out += "\\u0000";
      continue;
    }
    std::string glyph = FromCp437(std::string_view(&c, 1));
    if (glyph == "\"" || glyph == "\\") out->push_back('\\');
    *out += glyph;
  }
  out->push_back('"');
}

// ---- Reading ------------------------------------------------------------------------------

struct Value {
  // A new Value is null until its kind is set. For kBool no value is stored, true and false being
  // alike to RecordFrom, which refuses both for a key it knows.
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  std::string text;                                    // kString, kNumber
  std::vector<Value> items;                            // kArray
  std::vector<std::pair<std::string, Value>> members;  // kObject, in order
};

// A recursive descent parser. pos_ is the next unread byte, and a routine that fails returns
// nullopt, which its callers pass straight up. The text is only viewed and must outlive the
// parser; the Values hold copies of their own.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Accepts one value of any kind with nothing but blanks around it. That the value is an array is
  // checked by ReadJson.
  std::optional<Value> Document() {
    Blanks();
    auto v = Parse(0);
    if (!v) return std::nullopt;
    Blanks();
    if (pos_ != text_.size()) return Error("text after the end of the array");
    return v;
  }
  const std::string& error() const { return error_; }

 private:
  // Bounds the recursion, and with it the stack a hostile or broken nesting could use. The
  // outermost value has depth 0; the array, its records and their members need no more than depth
  // 2.
  static constexpr int kMaxDepth = 64;

  std::nullopt_t Error(std::string_view what) {
    if (error_.empty()) {
      int line = 1, column = 1;
      for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
          ++line;
          column = 1;
        } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
          ++column;
        }
      }
      error_ = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
               std::string(what);
    }
    return std::nullopt;
  }

  void Blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool Literal(std::string_view word) {
    // Near the end of the text substr gives a shorter piece, which does not match. What follows
    // the word is not looked at: in "nullx" the x is left for the caller to refuse.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // The caller has skipped the blanks, so the first character decides the kind. `depth` grows by
  // one for each array or object entered.
  std::optional<Value> Parse(int depth) {
    if (depth > kMaxDepth) return Error("nested too deeply");
    if (pos_ >= text_.size()) return Error("unexpected end of the text");
    Value v;
    char c = text_[pos_];
    if (c == '{') return Object(depth);
    if (c == '[') return Array(depth);
    if (c == '"') {
      auto s = String();
      if (!s) return std::nullopt;
      v.kind = Value::Kind::kString;
      v.text = std::move(*s);
      return v;
    }
    if (Literal("null")) return v;
    if (Literal("true") || Literal("false")) {
      v.kind = Value::Kind::kBool;
      return v;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t start = pos_;
      while (pos_ < text_.size() && std::strchr("+-0123456789.eE", text_[pos_]) != nullptr) ++pos_;
      // A number stays text and is not converted: no known key takes one, and RecordFrom refuses
      // it there.
      v.kind = Value::Kind::kNumber;
      v.text = std::string(text_.substr(start, pos_ - start));
      return v;
    }
    return Error("expected a value");
  }

  // Entered with pos_ on the "[". The empty array is handled before the loop, so inside the loop a
  // value must follow: "[1,]" fails in Parse with "expected a value".
  std::optional<Value> Array(int depth) {
    Value v;
    v.kind = Value::Kind::kArray;
    ++pos_;
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return v;
    }
    while (true) {
      Blanks();
      auto item = Parse(depth + 1);
      if (!item) return std::nullopt;
      v.items.push_back(std::move(*item));
      Blanks();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return v;
      }
      return Error("expected \",\" or \"]\"");
    }
  }

  // Entered with pos_ on the "{". As in Array, a comma before the closing brace is refused. A
  // repeated key is kept twice, in order, and RecordFrom chooses between them.
  std::optional<Value> Object(int depth) {
    Value v;
    v.kind = Value::Kind::kObject;
    ++pos_;
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return v;
    }
    while (true) {
      Blanks();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Error("expected a key in quotes");
      auto key = String();
      if (!key) return std::nullopt;
      Blanks();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Error("expected \":\"");
      ++pos_;
      Blanks();
      auto item = Parse(depth + 1);
      if (!item) return std::nullopt;
      v.members.emplace_back(std::move(*key), std::move(*item));
      Blanks();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return v;
      }
      return Error("expected \",\" or \"}\"");
    }
  }

  // Reads four hex digits of either case: "00e9" gives 0xE9. pos_ moves only on success, so an
  // error points at the first digit.
  std::optional<uint32_t> Hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_ + i];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    pos_ += 4;
    return v;
  }

  // Entered with pos_ on the opening quote. Bytes outside escapes are copied unchanged, which
  // relies on ReadJson having checked the UTF-8 beforehand.
  std::optional<std::string> String() {
    ++pos_;  // the opening quote
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (static_cast<unsigned char>(c) < 0x20) return Error("control character in a string");
      ++pos_;
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as a missing closing
      // quote.
      if (pos_ >= text_.size()) break;
      char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          auto cp = Hex4();
          if (!cp) return Error("bad \\u escape");
          if (*cp >= 0xD800 && *cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
            pos_ += 2;
            auto low = Hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return Error("bad surrogate pair");
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*cp >= 0xD800 && *cp <= 0xDFFF) {
            return Error("bad surrogate pair");
          }
          AppendUtf8(*cp, &out);
          break;
        }
        default:
          return Error("bad escape in a string");
      }
    }
    return Error("string without its closing quote");
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A text member into `width` code page 437 bytes, exact where it can be.
std::string ExactText(std::string_view key, const std::string& utf8, size_t width,
                      std::vector<std::string>* notes) {
  Cp437Text text = ToCp437(utf8, Cp437Mode::kExact);
  // Substitutions are noted for the whole text, before any cut, so the note may name a character
  // that the cut then removes.
  if (!text.substitutions.empty()) {
    std::string line = std::string(key) + ": ";
    for (size_t i = 0; i < text.substitutions.size(); ++i) {
      if (i > 0) line += ", ";
      line +=
          Quoted(text.substitutions[i].from) + " written as " + Quoted(text.substitutions[i].to);
    }
    notes->push_back(line);
  }
  std::string_view bytes = text.bytes;
  // Blanks beyond the width are no loss and earn no note: "Anna" with three blanks after it, in a
  // width of 5, becomes "Anna" with one. The result may be shorter than the width; the caller pads
  // it.
  if (store::TrimRight(bytes).size() <= width) return std::string(bytes.substr(0, width));
  std::string kept(bytes.substr(0, width));
  notes->push_back(std::string(key) + " cut to " + std::to_string(width) +
                   " characters: " + Quoted(FromCp437(kept)) + " (given " + Quoted(utf8) + ")");
  return kept;
}

// Fills with blanks first, so a short text leaves no remains of an older value. Bytes past N are
// ignored; ExactText has normally cut and noted them already.
template <size_t N>
void SetText(store::Text<N>& field, std::string_view bytes) {
  field.fill(' ');
  for (size_t i = 0; i < bytes.size() && i < N; ++i) field[i] = bytes[i];
}

// Takes exactly YYYY-MM-DD. Only the form is checked here: "1984-03-07" passes 1984, 3 and 7 on to
// DayNumber, and a one-digit month fails on the length.
std::optional<int32_t> ParseIsoDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  }
  auto num = [&s](size_t at, size_t len) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  return platform::DayNumber(num(0, 4), num(5, 2), num(8, 2));
}

// Puts `line` on the first memo line after the last one in use; false when none is free.
bool AppendMemoLine(store::Memo& memo, std::string_view cp437) {
  int last = 0;
  for (int n = 1; n <= store::kMemoLines; ++n) {
    if (!store::TrimRight(store::View(store::MemoLine(std::as_const(memo), n))).empty()) last = n;
  }
  if (last == store::kMemoLines) return false;
  auto line = store::MemoLine(memo, last + 1);
  for (size_t i = 0; i < line.size(); ++i) line[i] = i < cp437.size() ? cp437[i] : ' ';
  return true;
}

// Fills *out from one object. The result is the error, so nullopt means success. A wrong kind
// under a known key is an error; content that does not fit becomes a note.
std::optional<std::string> RecordFrom(const Value& object, ImportedRecord* out) {
  static const char* const kKeys[] = {"lname", "fname",     "address", "city_prov", "postalcode",
                                      "phone", "birthdate", "misc",    "comments"};
  std::map<std::string, const Value*> members;
  for (const auto& [key, value] : object.members) {
    bool known = false;
    for (const char* k : kKeys) known = known || key == k;
    // An unknown key is dropped before its value is looked at, so that value may be of any kind.
    if (!known) {
      out->notes.push_back("dropped " + Quoted(key));
      continue;
    }
    if (value.kind != Value::Kind::kString && value.kind != Value::Kind::kNull) {
      return Quoted(key) + " is not a text";
    }
    // Null stands for an empty birthday and is accepted for that key alone; the other fields show
    // emptiness by an empty text.
    if (value.kind == Value::Kind::kNull && key != "birthdate") {
      return Quoted(key) + " is null";
    }
    // When a key is repeated, the later value replaces the earlier one. The map points into
    // `object` and copies nothing.
    members[key] = &value;
  }
  // A missing key reads as an empty text, which leaves its field blank.
  auto text = [&members](const char* key) {
    auto it = members.find(key);
    return it == members.end() ? std::string() : it->second->text;
  };
  auto& r = out->record;
  auto& notes = out->notes;
  SetText(r.LNAME, ExactText("LNAME", text("lname"), r.LNAME.size(), &notes));
  SetText(r.FNAME, ExactText("FNAME", text("fname"), r.FNAME.size(), &notes));
  SetText(r.ADDRESS, ExactText("ADDRESS", text("address"), r.ADDRESS.size(), &notes));
  SetText(r.CITY_PROV, ExactText("CITY_PROV", text("city_prov"), r.CITY_PROV.size(), &notes));
  SetText(r.POSTALCODE, ExactText("POSTALCODE", text("postalcode"), r.POSTALCODE.size(), &notes));
  SetText(r.MISCELLANEOU, ExactText("MISCELLANEOU", text("misc"), r.MISCELLANEOU.size(), &notes));
  // The memo must be filled before the phone is handled, because a phone that does not fit is
  // appended to it.
  std::string memo = ExactText("COMMENTS", text("comments"), store::kMemoSize, &notes);
  out->memo.fill(' ');
  memo.copy(out->memo.data(), memo.size());

  // The limit of 64 is wider than the field on purpose: a long number reaches PhoneToPicture or
  // the memo whole instead of being cut to the field first.
  std::string phone = ExactText("PHONE", text("phone"), 64, &notes);
  // A text of exactly the field's width is stored as it stands, whatever it holds, which is how an
  // exported phone comes back unchanged. Others are put into the picture form if possible, or else
  // moved to the memo.
  if (phone.size() == kPhoneWidth || store::Trim(phone).empty()) {
    SetText(r.PHONE, phone);
  } else if (auto picture = PhoneToPicture(phone)) {
    SetText(r.PHONE, picture->text);
    notes.push_back("PHONE: " + Quoted(FromCp437(phone)) + " written as " + Quoted(picture->text));
  } else if (AppendMemoLine(out->memo, "Tel: " + phone)) {
    notes.push_back("PHONE: " + Quoted(FromCp437(phone)) +
                    " does not fit (###)###-####; kept in the memo");
  } else {
    notes.push_back("PHONE: " + Quoted(FromCp437(phone)) +
                    " does not fit (###)###-####; the memo is full, dropped");
  }

  // Zero is the empty birthday. Null and a missing key leave it so in silence; a text that is no
  // date, the empty text included, adds a note.
  r.BIRTHDATE = 0;
  if (auto it = members.find("birthdate");
      it != members.end() && it->second->kind == Value::Kind::kString) {
    if (auto day = ParseIsoDate(it->second->text)) {
      r.BIRTHDATE = *day;
    } else {
      notes.push_back("BIRTHDATE: " + Quoted(it->second->text) +
                      " is not a date from 1801-01-01 to 2099-12-31; left empty");
    }
  }
  // The label is made from the stored fields, so it shows the names after any cut: "Doe" and "Ann"
  // give "Doe, Ann", and one name alone stands without the comma.
  std::string last(store::Trim(FromCp437(store::View(r.LNAME))));
  std::string first(store::Trim(FromCp437(store::View(r.FNAME))));
  out->label = last.empty() ? first : first.empty() ? last : last + ", " + first;
  if (out->label.empty()) out->label = "(no name)";
  return std::nullopt;
}

}  // namespace

std::string WriteJson(const std::vector<BookRecord>& records) {
  if (records.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < records.size(); ++i) {
    const store::AddressRecord& a = records[i].record;
    // Writes one key with its trimmed text. `last` leaves out the comma, which JSON does not allow
    // after the final member.
    auto member = [&out](const char* key, std::string_view cp437, bool last = false) {
      out += "    \"";
      out += key;
      out += "\": ";
      AppendString(cp437, &out);
      out += last ? "\n" : ",\n";
    };
    out += "  {\n";
    member("lname", store::View(a.LNAME));
    member("fname", store::View(a.FNAME));
    member("address", store::View(a.ADDRESS));
    member("city_prov", store::View(a.CITY_PROV));
    member("postalcode", store::View(a.POSTALCODE));
    // The phone bypasses `member`, which would trim it. "555-1234" goes out with its five trailing
    // blanks, 13 characters in all, so RecordFrom stores it as is; trimmed, it would be sent
    // through PhoneToPicture.
    std::string_view phone = store::View(a.PHONE);
    out += "    \"phone\": ";
    if (store::Trim(phone).empty()) {
      out += "\"\"";
    } else {
      // The stored 13 characters, trailing blanks included.
      out.push_back('"');
      for (char c : phone) {
        if (c == '\0') {
          out += "\\u0000";
          continue;
        }
        std::string glyph = FromCp437(std::string_view(&c, 1));
        if (glyph == "\"" || glyph == "\\") out.push_back('\\');
        out += glyph;
      }
      out.push_back('"');
    }
    out += ",\n";
    out += "    \"birthdate\": ";
    // Null is written for day 0 and also for a number DateOfDay has no date for.
    auto date = platform::DateOfDay(a.BIRTHDATE);
    if (a.BIRTHDATE != 0 && date) {
      char text[16];
      std::snprintf(text, sizeof text, "\"%04d-%02d-%02d\"", date->year, date->month, date->day);
      out += text;
    } else {
      out += "null";
    }
    out += ",\n";
    member("misc", store::View(a.MISCELLANEOU));
    // The memo is one text without separators between its lines. Only blanks at its very end are
    // dropped, so on reading each line falls back into its place.
    member("comments", store::View(records[i].memo), true);
    out += i + 1 < records.size() ? "  },\n" : "  }\n";
  }
  out += "]\n";
  return out;
}

// A guess from the first character that is not white space. Only "[" counts, because the export
// form is an array; a file starting with "{" is not taken for JSON.
bool LooksLikeJson(std::string_view text) {
  text = StripBom(text);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return !text.empty() && text.front() == '[';
}

JsonRecords ReadJson(std::string_view text) {
  JsonRecords out;
  text = StripBom(text);
  // Checked once for the whole text, since Parser copies string bytes without looking at their
  // encoding.
  if (!IsValidUtf8(text)) {
    out.error = "the file is not UTF-8";
    return out;
  }
  Parser parser(text);
  auto doc = parser.Document();
  if (!doc) {
    out.error = parser.error();
    return out;
  }
  if (doc->kind != Value::Kind::kArray) {
    out.error = "the file is not an array of records";
    return out;
  }
  for (size_t i = 0; i < doc->items.size(); ++i) {
    const Value& item = doc->items[i];
    if (item.kind != Value::Kind::kObject) {
      out.error = "record " + std::to_string(i + 1) + " is not an object";
      // The records already converted are thrown away, so a caller never receives part of a file
      // along with an error.
      out.records.clear();
      return out;
    }
    ImportedRecord record;
    if (auto error = RecordFrom(item, &record)) {
      out.error = "record " + std::to_string(i + 1) + ": " + *error;
      out.records.clear();
      return out;
    }
    out.records.push_back(std::move(record));
  }
  return out;
}

}  // namespace rollbook::tools
