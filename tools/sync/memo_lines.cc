#include "tools/sync/memo_lines.h"

#include "tools/contacts/book_record.h"
#include "tools/contacts/contact.h"
#include "tools/contacts/memo_email.h"
#include "tools/contacts/vcard.h"

namespace rollbook::tools::sync {
namespace {

// How many lines from `at` make up `whole` as the memo wraps it (the blanks at a cut dropped);
// 0 when they do not.
size_t WrappedOver(const std::vector<std::string>& lines, const std::vector<bool>& email, size_t at,
                   const std::string& whole) {
  std::string joined = std::string(store::Trim(lines[at]));
  for (size_t n = 1;; ++n) {
    if (joined == whole) return n;
    if (at + n >= lines.size() || email[at + n] || joined.empty() ||
        joined.size() >= whole.size() || whole.compare(0, joined.size(), joined) != 0) {
      return 0;
    }
    size_t next = joined.size();
    while (next < whole.size() && whole[next] == ' ') ++next;
    joined = whole.substr(0, next) + std::string(store::Trim(lines[at + n]));
  }
}

}  // namespace

std::vector<std::string> PropertyLines(const std::string& card) {
  std::vector<std::string> out;
  std::vector<Contact> contacts = ReadVcards(card);
  if (contacts.empty()) return out;
  for (const ContactPhone& p : contacts.front().phones) out.push_back(PhoneMemoLine(p));
  return out;
}

std::vector<std::string> NoteLines(const store::Memo& memo,
                                   const std::vector<std::string>& property_lines) {
  std::vector<std::string> lines = MemoLinesUtf8(memo);
  // The e-mail lines are the card's EMAIL properties (memo_email.h); a wrapped line does not
  // run over them.
  std::vector<bool> email(lines.size(), false);
  for (const MemoEmail& e : MemoEmails(memo)) {
    for (int k = 0; k < e.lines; ++k) {
      size_t at = static_cast<size_t>(e.first_line - 1 + k);
      if (at < email.size()) email[at] = true;
    }
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size();) {
    if (email[i]) {
      ++i;
      continue;
    }
    size_t covered = 0;
    for (const std::string& p : property_lines) {
      covered = WrappedOver(lines, email, i, p);
      if (covered > 0) break;
    }
    if (covered > 0) {
      i += covered;
      continue;
    }
    out.push_back(lines[i++]);
  }
  while (!out.empty() && store::Trim(out.back()).empty()) out.pop_back();
  return out;
}

}  // namespace rollbook::tools::sync
