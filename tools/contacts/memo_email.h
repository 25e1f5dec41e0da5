// E-mail addresses kept in the memo, as lines of one fixed form that import writes, export and
// the sync read back, and a user may type in the form's memo:
//
//   Email: jane@example.org             an address without a label, on one line
//   Email home: jane@example.org        with its label ("home", "work", "mobile phone")
//   Email work:                         when the line would pass 30 characters: the label line,
//   jane.doe@very-long-example.org      then the address alone, in lines of 30 characters (a
//                                       full line without a blank goes on in the next one)
//
// "Email" is read in any case, and "E-mail" as well; the label is any text without a colon. An
// address is stored only whole and exactly: every character in code page 437, no blank, no
// control, one "@" with text on both sides. Every other memo line is the note.
#ifndef ROLLBOOK_TOOLS_CONTACTS_MEMO_EMAIL_H_
#define ROLLBOOK_TOOLS_CONTACTS_MEMO_EMAIL_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"

namespace rollbook::tools {

struct MemoEmail {
  std::string label;    // UTF-8; may be empty
  std::string address;  // UTF-8
  int first_line = 0;   // 1 to 7
  int lines = 0;        // how many memo lines it takes
};

// The addresses of the memo as they are stored (code page 437), for the writers: nothing is
// converted, and only an address of several lines is copied (into `joined`). Not copyable: the
// views may point into `joined`.
struct StoredEmails {
  struct Email {
    std::string_view label;    // code page 437; may be empty
    std::string_view address;  // code page 437
    int first_line = 0;        // 1 to 7
    int lines = 0;
  };
  std::array<Email, store::kMemoLines> at;
  int count = 0;
  std::array<bool, store::kMemoLines + 1> taken{};  // by line, 1 to 7: an address's line
  char joined[store::kMemoLines * store::kMemoLineWidth];
  size_t joined_used = 0;

  StoredEmails() = default;
  StoredEmails(const StoredEmails&) = delete;
  StoredEmails& operator=(const StoredEmails&) = delete;

  // The last line (1 to 7) of the note (MemoNoteLinesUtf8), 0 for none.
  int LastNoteLine(const store::Memo& memo) const;
  // Memo line n without its trailing blanks, code page 437.
  static std::string_view NoteLine(const store::Memo& memo, int n);
};

void ReadStoredEmails(const store::Memo& memo, StoredEmails* out);

// The addresses of the memo, in its order.
std::vector<MemoEmail> MemoEmails(const store::Memo& memo);

// The memo's lines that are not an address's, up to the last one that is not blank, each
// without its trailing blanks, as UTF-8: what goes to a card's NOTE.
std::vector<std::string> MemoNoteLinesUtf8(const store::Memo& memo);

// The memo lines (code page 437, each at most 30 characters) that keep `address` with `label`
// (both UTF-8); none when the address cannot be kept exactly (see above), or would take more
// than the memo's 7 lines.
std::vector<std::string> EmailMemoLines(std::string_view label, std::string_view address);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_MEMO_EMAIL_H_
