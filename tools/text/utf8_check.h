// Whether a text given in pieces is UTF-8 as IsValidUtf8 (utf8.h) tells it of the whole text: a
// sequence cut by the end of a piece is completed from the next one.
#ifndef ROLLBOOK_TOOLS_TEXT_UTF8_CHECK_H_
#define ROLLBOOK_TOOLS_TEXT_UTF8_CHECK_H_

#include <string>
#include <string_view>

namespace rollbook::tools {

class Utf8Check {
 public:
  void Feed(std::string_view piece);
  // After the last piece: whether the whole text was UTF-8.
  bool Finish();

 private:
  bool valid_ = true;
  std::string carry_;  // the start of a sequence cut by the end of a piece (at most 3 bytes)
};

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TEXT_UTF8_CHECK_H_
