#include "tools/contacts/json.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "platform/cp437.h"
#include "platform/day_number.h"
#include "tools/contacts/phone.h"
#include "tools/text/byte_forms.h"
#include "tools/text/transliterate.h"
#include "tools/text/utf8.h"
#include "tools/text/utf8_check.h"

namespace rollbook::tools {
namespace {

// ---- Writing ------------------------------------------------------------------------------

// The inside of the JSON string of code page 437 text (without its quotes): the glyph of each
// byte, except byte 0x00 (whose glyph is a blank), which is a NUL character and so "\u0000".
// nlohmann-json does the escapes; JSON escapes one character at a time, so each byte's escaped
// form is worked out once.
void AppendStringText(std::string_view cp437, std::string* out) {
  static const ByteForms escaped([](uint8_t b) {
    std::string glyph = b == 0 ? std::string(1, '\0') : platform::Cp437ToUtf8(b);
    std::string quoted = nlohmann::json(glyph).dump();
    return quoted.substr(1, quoted.size() - 2);
  });
  escaped.Append(cp437, out);
}

// ---- Reading ------------------------------------------------------------------------------

// A member of a record as read: its key, and its value when it is a text or null.
struct Member {
  enum class Kind { kNull, kString, kOther } kind = Kind::kOther;
  std::string key;
  std::string text;
};

// Why the object cannot be a record: a known key whose value is not a text (nor null, for the
// birth date); nothing when it can.
std::optional<std::string> Refusal(const std::vector<Member>& object);
std::optional<std::string> RecordFrom(const std::vector<Member>& members, ImportedRecord* out);

// "line L, column C: what" for the reader's error in a text of `size` bytes, whose bytes `text_at`
// gives again. The position is that of the byte the reader stopped at; for an unexpected token it
// is the token's last byte, and the report names its first.
std::string PlaceSyntaxError(size_t position, const std::string& token, std::string_view what,
                             uint64_t size, const JsonTextAt& text_at) {
  auto byte_before = [&text_at](size_t offset) {
    std::string b = text_at(offset - 1, 1);
    return b.empty() ? '\0' : b[0];
  };
  auto has = [&what](std::string_view s) { return what.find(s) != std::string_view::npos; };
  size_t offset = position > 0 ? position - 1 : 0;
  std::string_view message;
  if (has("control character")) {
    message = "control character in a string";
  } else if (has("surrogate")) {
    message = "bad surrogate pair";
  } else if (has("must be followed by 4 hex digits")) {
    message = "bad \\u escape";
  } else if (has("forbidden character after backslash")) {
    message = "bad escape in a string";
  } else if (has("missing closing quote")) {
    message = "string without its closing quote";
  } else if (has("ill-formed UTF-8")) {
    message = "not UTF-8";
  } else if (has("number overflow")) {
    message = "number out of range";
    offset = position > token.size() ? position - token.size() : 0;
  } else {
    if (has("invalid literal")) {
      // At the byte that broke the word: the report names the word's first letter.
      while (offset > 0 && offset <= size &&
             std::isalpha(static_cast<unsigned char>(byte_before(offset)))) {
        --offset;
      }
    } else if (has("unexpected end of input")) {
      offset = size;
    } else if (has("unexpected number literal") || has("unexpected string literal") ||
               has("unexpected true literal") || has("unexpected false literal") ||
               has("unexpected null literal")) {
      offset = position > token.size() ? position - token.size() : 0;
    }
    message = has("; expected end of input")          ? "text after the end of the array"
              : has("while parsing array")            ? "expected \",\" or \"]\""
              : has("while parsing object key")       ? "expected a key in quotes"
              : has("while parsing object separator") ? "expected \":\""
              : has("while parsing object")           ? "expected \",\" or \"}\""
              : has("unexpected end of input")        ? "unexpected end of the text"
                                                      : "expected a value";
  }
  offset = std::min<uint64_t>(offset, size);
  int line = 1, column = 1;
  constexpr size_t kCountBytes = 1 << 16;
  for (size_t at = 0; at < offset; at += kCountBytes) {
    std::string piece = text_at(at, std::min(kCountBytes, offset - at));
    if (piece.empty()) break;
    for (char c : piece) {
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++column;
      }
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
         std::string(message);
}
// The events of nlohmann-json's reader, turned into records as they come (the document is never
// held whole). Depth 1 is the array, 2 a record, 3 and below the inside of a member's value. The
// first refusal is kept and the reading goes on, so that a syntax error anywhere in the text is
// reported before it (as reading the whole document first would).
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit RecordReader(const std::function<void(ImportedRecord&&)>& take) : take_(take) {}

  size_t records = 0;
  std::string refusal;       // "record 3: ..."
  std::string syntax_error;  // "line 1, column 7: ..."

  bool null() override { return Value(Member::Kind::kNull, nullptr); }
  bool boolean(bool) override { return Value(Member::Kind::kOther, nullptr); }
  bool number_integer(number_integer_t) override { return Value(Member::Kind::kOther, nullptr); }
  bool number_unsigned(number_unsigned_t) override { return Value(Member::Kind::kOther, nullptr); }
  bool number_float(number_float_t, const string_t&) override {
    return Value(Member::Kind::kOther, nullptr);
  }
  bool string(string_t& s) override { return Value(Member::Kind::kString, &s); }
  bool binary(binary_t&) override { return Value(Member::Kind::kOther, nullptr); }
  bool key(string_t& k) override {
    if (depth_ == 2) key_ = std::move(k);
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ != 0) Value(Member::Kind::kOther, nullptr);
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ == 1) {
      ++count_;
      members_.clear();
    } else {
      Value(Member::Kind::kOther, nullptr);
    }
    ++depth_;
    return true;
  }
  bool end_object() override {
    if (--depth_ != 1 || !refusal.empty()) return true;
    if (!take_) {  // checked and counted, not read
      if (auto error = Refusal(members_)) {
        Refuse("record " + std::to_string(count_) + ": " + *error);
      } else {
        ++records;
      }
      return true;
    }
    ImportedRecord record;
    if (auto error = RecordFrom(members_, &record)) {
      Refuse("record " + std::to_string(count_) + ": " + *error);
      return true;
    }
    ++records;
    take_(std::move(record));
    return true;
  }

  // Where the reader stopped, and why; placed in the text by PlaceSyntaxError.
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) override {
    syntax_error = ex.what();
    error_position = position;
    error_token = last_token;
    return false;
  }
  size_t error_position = 0;
  std::string error_token;

 private:
  // A value (or the start of an array or object) at the current depth.
  bool Value(Member::Kind kind, std::string* text) {
    if (depth_ == 0) {
      Refuse("the file is not an array of records");
    } else if (depth_ == 1) {
      ++count_;
      Refuse("record " + std::to_string(count_) + " is not an object");
    } else if (depth_ == 2) {
      Member m;
      m.kind = kind;
      m.key = std::move(key_);
      if (text != nullptr) m.text = std::move(*text);
      members_.push_back(std::move(m));
    }
    return true;
  }

  void Refuse(std::string why) {
    if (refusal.empty()) refusal = std::move(why);
  }

  const std::function<void(ImportedRecord&&)>& take_;
  int depth_ = 0;
  int count_ = 0;  // records begun
  std::string key_;
  std::vector<Member> members_;
};

std::string Quoted(std::string_view s) { return QuotedForReport(s); }

// A text member into `width` code page 437 bytes, exact where it can be.
std::string ExactText(std::string_view key, const std::string& utf8, size_t width,
                      std::vector<std::string>* notes) {
  Cp437Text text = ToCp437(utf8, Cp437Mode::kExact);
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
  if (store::TrimRight(bytes).size() <= width) return std::string(bytes.substr(0, width));
  std::string kept(bytes.substr(0, width));
  notes->push_back(std::string(key) + " cut to " + std::to_string(width) +
                   " characters: " + Quoted(FromCp437(kept)) + " (given " + Quoted(utf8) + ")");
  return kept;
}

template <size_t N>
void SetText(store::Text<N>& field, std::string_view bytes) {
  field.fill(' ');
  for (size_t i = 0; i < bytes.size() && i < N; ++i) field[i] = bytes[i];
}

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

bool IsKnownKey(const std::string& key) {
  static const char* const kKeys[] = {"lname", "fname",     "address", "city_prov", "postalcode",
                                      "phone", "birthdate", "misc",    "comments"};
  bool known = false;
  for (const char* k : kKeys) known = known || key == k;
  return known;
}

std::optional<std::string> Refusal(const std::vector<Member>& object) {
  for (const Member& value : object) {
    if (!IsKnownKey(value.key)) continue;
    if (value.kind == Member::Kind::kOther) return Quoted(value.key) + " is not a text";
    if (value.kind == Member::Kind::kNull && value.key != "birthdate") {
      return Quoted(value.key) + " is null";
    }
  }
  return std::nullopt;
}

std::optional<std::string> RecordFrom(const std::vector<Member>& object, ImportedRecord* out) {
  if (auto why = Refusal(object)) return why;
  std::map<std::string, const Member*> members;
  for (const Member& value : object) {
    if (!IsKnownKey(value.key)) {
      out->notes.push_back("dropped " + Quoted(value.key));
      continue;
    }
    members[value.key] = &value;
  }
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
  std::string memo = ExactText("COMMENTS", text("comments"), store::kMemoSize, &notes);
  out->memo.fill(' ');
  memo.copy(out->memo.data(), memo.size());

  std::string phone = ExactText("PHONE", text("phone"), 64, &notes);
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

  r.BIRTHDATE = 0;
  if (auto it = members.find("birthdate");
      it != members.end() && it->second->kind == Member::Kind::kString) {
    if (auto day = ParseIsoDate(it->second->text)) {
      r.BIRTHDATE = *day;
    } else {
      notes.push_back("BIRTHDATE: " + Quoted(it->second->text) +
                      " is not a date from 1801-01-01 to 2099-12-31; left empty");
    }
  }
  std::string last(store::Trim(FromCp437(store::View(r.LNAME))));
  std::string first(store::Trim(FromCp437(store::View(r.FNAME))));
  out->label = last.empty() ? first : first.empty() ? last : last + ", " + first;
  if (out->label.empty()) out->label = "(no name)";
  return std::nullopt;
}

}  // namespace

void AppendJsonRecord(const BookRecord& record, bool first, std::string* out_ptr) {
  std::string& out = *out_ptr;
  const store::AddressRecord& a = record.record;
  // `head` is what comes before the member's text, up to its opening quote; `tail` its closing
  // quote and what follows.
  auto member = [&out](std::string_view head, std::string_view cp437,
                       std::string_view tail = "\",\n") {
    out += head;
    AppendStringText(store::TrimRight(cp437), &out);
    out += tail;
  };
  member(first ? std::string_view("[\n  {\n    \"lname\": \"")
               : std::string_view(",\n  {\n    \"lname\": \""),
         store::View(a.LNAME));
  member("    \"fname\": \"", store::View(a.FNAME));
  member("    \"address\": \"", store::View(a.ADDRESS));
  member("    \"city_prov\": \"", store::View(a.CITY_PROV));
  member("    \"postalcode\": \"", store::View(a.POSTALCODE));
  std::string_view phone = store::View(a.PHONE);
  out += std::string_view("    \"phone\": \"");
  // The stored 13 characters, trailing blanks included; "" when blank.
  if (!store::Trim(phone).empty()) AppendStringText(phone, &out);
  auto date = platform::DateOfDay(a.BIRTHDATE);
  if (a.BIRTHDATE != 0 && date) {
    out += std::string_view("\",\n    \"birthdate\": \"");
    AppendDate(*date, '-', &out);
    out += std::string_view("\",\n");
  } else {
    out += std::string_view("\",\n    \"birthdate\": null,\n");
  }
  member("    \"misc\": \"", store::View(a.MISCELLANEOU));
  member("    \"comments\": \"", store::View(record.memo), "\"\n  }");
}

void EndJson(bool any, std::string* out) { *out += any ? "\n]\n" : "[]\n"; }

bool LooksLikeJson(std::string_view text) {
  text = StripBom(text);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return !text.empty() && text.front() == '[';
}

namespace {

// The pieces, each checked to be UTF-8 as it comes.
class PieceSource {
 public:
  explicit PieceSource(const JsonPieces& next) : next_(next) {}

  // The next piece that is not empty; false after the last.
  bool Next(std::string_view* piece) {
    do {
      if (!next_(piece)) return false;
    } while (piece->empty());
    check_.Feed(*piece);
    size_ += piece->size();
    return true;
  }
  // Reads the pieces the reader left, to check the whole text.
  void Drain() {
    std::string_view piece;
    while (Next(&piece)) {
    }
  }
  bool utf8() { return check_.Finish(); }
  uint64_t size() const { return size_; }

 private:
  const JsonPieces& next_;
  Utf8Check check_;
  uint64_t size_ = 0;
};

// The bytes of the pieces one after the other, as the reader takes its input; the default one is
// the end.
class PieceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  PieceIterator() = default;
  explicit PieceIterator(PieceSource* source) : source_(source) { Fill(); }

  const char& operator*() const { return *at_; }
  PieceIterator& operator++() {
    if (++at_ == end_) Fill();
    return *this;
  }
  bool operator==(const PieceIterator& other) const { return at_ == other.at_; }
  bool operator!=(const PieceIterator& other) const { return at_ != other.at_; }

 private:
  void Fill() {
    std::string_view piece;
    if (source_->Next(&piece)) {
      at_ = piece.data();
      end_ = at_ + piece.size();
    } else {
      at_ = end_ = nullptr;
    }
  }

  PieceSource* source_ = nullptr;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
};

}  // namespace

JsonStreamed ReadJsonPieces(const JsonPieces& next, const JsonTextAt& text_at,
                            const std::function<void(ImportedRecord&&)>& take) {
  JsonStreamed out;
  PieceSource source(next);
  RecordReader reader(take);
  nlohmann::json::sax_parse(PieceIterator(&source), PieceIterator(), &reader);
  source.Drain();
  if (!source.utf8()) {
    out.error = "the file is not UTF-8";
  } else if (!reader.syntax_error.empty()) {
    out.error = PlaceSyntaxError(reader.error_position, reader.error_token, reader.syntax_error,
                                 source.size(), text_at);
  } else if (!reader.refusal.empty()) {
    out.error = reader.refusal;
  }
  out.records = reader.records;
  return out;
}

}  // namespace rollbook::tools
