/*
 * Finds the e-mail addresses kept in a memo's lines and builds the lines that keep a new one.
 * ReadStoredEmails walks the memo once and marks the lines of each address in `taken`; the note
 * functions then go by those marks, so a line belongs either to an address or to the note. A
 * header that leads to no whole address is left unmarked and stays note text. EmailMemoLines
 * writes the form that ReadHeader and ReadAt accept, so the two sides must change together.
 */
#include "tools/contacts/memo_email.h"

#include <algorithm>
#include <cctype>

#include "tools/text/byte_forms.h"
#include "tools/text/transliterate.h"
#include "tools/text/utf8.h"

namespace rollbook::tools {
namespace {

using store::kMemoLines;
using store::kMemoLineWidth;

constexpr std::string_view kPrefix = "Email";

std::string_view LineText(const store::Memo& memo, int n) {
  return store::TrimRight(store::View(store::MemoLine(memo, n)));
}

// Code page 437 bytes that may stand in an address: no blank, no control, no byte whose glyph is
// a picture of the control range.
bool IsAddressByte(unsigned char b) { return b > 0x20 && b != 0x7F && b != 0xFF; }

bool IsAddressText(std::string_view cp437) {
  if (cp437.empty()) return false;
  for (char c : cp437) {
    if (!IsAddressByte(static_cast<unsigned char>(c))) return false;
  }
  size_t at = cp437.rfind('@');
  return at != std::string_view::npos && at > 0 && at + 1 < cp437.size();
}

struct Header {
  bool ok = false;
  std::string_view label;  // code page 437
  std::string_view rest;   // after ": ", empty in the form of several lines
};

// "Email label: address", "Email:", "E-mail home:".
Header ReadHeader(std::string_view line) {
  Header h;
  size_t skip = 0;
  if (StartsWithNoCase(line, kPrefix)) {
    skip = kPrefix.size();
  } else if (StartsWithNoCase(line, "E-mail")) {
    skip = 6;
  } else {
    return h;
  }
  size_t colon = line.find(':', skip);
  if (colon == std::string_view::npos) return h;
  std::string_view head = line.substr(skip, colon - skip);
  // The prefix must end at the colon or at a blank followed by a label: "Email:" and "Email home:"
  // pass, while "Emails:" and "Email :" are left to the note.
  if (!head.empty() && (head[0] != ' ' || store::Trim(head).empty())) return h;
  std::string_view rest = line.substr(colon + 1);
  if (!rest.empty()) {
    if (rest[0] != ' ') return h;
    rest = store::Trim(rest);
    // Text after the colon that is no address, as in "Email: ask again", leaves the line to the
    // note.
    if (!IsAddressText(rest)) return h;
  }
  h.ok = true;
  h.label = store::Trim(head);
  h.rest = rest;
  return h;
}

bool IsPiece(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsAddressByte(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The address that starts at line n (1-based), or none; an address of several lines is joined
// in out->joined.
bool ReadAt(const store::Memo& memo, int n, StoredEmails* out) {
  // Every header starts with "E" or "e": the other lines are passed at their first byte.
  if (char lead = store::MemoLine(memo, n)[0]; lead != 'E' && lead != 'e') return false;
  Header h = ReadHeader(LineText(memo, n));
  if (!h.ok) return false;
  std::string_view address = h.rest;
  int lines = 1;
  if (address.empty()) {
    // Pieces go in behind the addresses already joined. `joined_used` moves only on success, so
    // the next try overwrites a failed one; what is kept holds a memo line at most once, which is
    // why the size of `joined` is enough.
    char* const start = out->joined + out->joined_used;
    size_t size = 0;
    for (int k = n + 1; k <= kMemoLines; ++k) {
      std::string_view piece = LineText(memo, k);
      // "Email:" has no blank and so passes as a piece; after a full line it is therefore tested
      // as a header, and starts the next address instead of being joined to this one.
      if (!IsPiece(piece) || (lines > 1 && ReadHeader(piece).ok)) break;
      std::copy(piece.begin(), piece.end(), start + size);
      size += piece.size();
      ++lines;
      // A line that is not full ends the address: 45 characters lie as 30 and 15, and the 15 stop
      // the loop.
      if (piece.size() < static_cast<size_t>(kMemoLineWidth)) break;
    }
    address = std::string_view(start, size);
    if (!IsAddressText(address)) return false;
    out->joined_used += size;
  }
  StoredEmails::Email& e = out->at[static_cast<size_t>(out->count++)];
  e.label = h.label;
  e.address = address;
  e.first_line = n;
  e.lines = lines;
  for (int k = 0; k < lines; ++k) out->taken[static_cast<size_t>(n + k)] = true;
  return true;
}

}  // namespace

void ReadStoredEmails(const store::Memo& memo, StoredEmails* out) {
  out->count = 0;
  out->joined_used = 0;
  out->taken.fill(false);
  for (int n = 1; n <= kMemoLines; ++n) {
    if (ReadAt(memo, n, out)) n += out->at[static_cast<size_t>(out->count - 1)].lines - 1;
  }
}

int StoredEmails::LastNoteLine(const store::Memo& memo) const {
  for (int n = kMemoLines; n >= 1; --n) {
    if (taken[static_cast<size_t>(n)]) continue;
    const auto line = store::MemoLine(memo, n);
    if (std::any_of(line.begin(), line.end(), [](char c) { return c != ' '; })) return n;
  }
  return 0;
}

std::string_view StoredEmails::NoteLine(const store::Memo& memo, int n) {
  return LineText(memo, n);
}

std::vector<MemoEmail> MemoEmails(const store::Memo& memo) {
  StoredEmails stored;
  ReadStoredEmails(memo, &stored);
  std::vector<MemoEmail> out;
  for (int i = 0; i < stored.count; ++i) {
    const StoredEmails::Email& e = stored.at[static_cast<size_t>(i)];
    out.push_back({FromCp437(e.label), FromCp437(e.address), e.first_line, e.lines});
  }
  return out;
}

std::vector<std::string> MemoNoteLinesUtf8(const store::Memo& memo) {
  StoredEmails stored;
  ReadStoredEmails(memo, &stored);
  std::vector<std::string> lines;
  for (int n = 1; n <= kMemoLines; ++n) {
    if (stored.taken[static_cast<size_t>(n)]) continue;
    lines.emplace_back();
    Cp437Glyphs().Append(LineText(memo, n), &lines.back());
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> EmailMemoLines(std::string_view label, std::string_view address) {
  Cp437Text text = ToCp437(address);
  if (!text.substitutions.empty() || !IsAddressText(text.bytes)) return {};
  // The label on one line with the prefix: no colon, no control, blanks run together.
  std::string tag;
  for (char c : ToCp437(label).bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    if (c == ':' || b < 0x20 || b == 0x7F || c == ' ') {
      if (!tag.empty() && tag.back() != ' ') tag.push_back(' ');
      continue;
    }
    tag.push_back(c);
  }
  while (!tag.empty() && tag.back() == ' ') tag.pop_back();
  std::string head(kPrefix);
  if (!tag.empty()) head += " " + tag;
  // One place is kept for the colon: "Email " and a label of 24 characters make 30, so the head is
  // cut to 29, and blanks left at the cut go too.
  if (head.size() + 1 > static_cast<size_t>(kMemoLineWidth)) {
    head.resize(kMemoLineWidth - 1);
    while (head.back() == ' ') head.pop_back();
  }
  head += ":";
  const std::string& a = text.bytes;
  if (head.size() + 1 + a.size() <= static_cast<size_t>(kMemoLineWidth)) return {head + " " + a};
  std::vector<std::string> lines = {head};
  for (size_t i = 0; i < a.size(); i += kMemoLineWidth)
    lines.push_back(a.substr(i, kMemoLineWidth));
  // The label line and six full lines hold 180 characters; an address of 181 would need an eighth
  // line.
  if (lines.size() > static_cast<size_t>(kMemoLines)) return {};
  return lines;
}

}  // namespace rollbook::tools
