// Text written byte by byte through a table: the form of each of the 256 code page bytes in an
// output format (its UTF-8 glyph, escaped as the format asks). A byte whose form is the byte
// itself is copied with its neighbours in one piece; the others are looked up one at a time.
// The table is worked out once from the format's own per-byte function, so that a text written
// through it is exactly the concatenation of that function's results.
#ifndef ROLLBOOK_TOOLS_TEXT_BYTE_FORMS_H_
#define ROLLBOOK_TOOLS_TEXT_BYTE_FORMS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rollbook::tools {

class ByteForms {
 public:
  // `form(b)` gives the text written for byte b.
  template <typename Form>
  explicit ByteForms(Form form) {
    for (int b = 0; b < 256; ++b) {
      forms_[b] = form(static_cast<uint8_t>(b));
      itself_[b] = forms_[b].size() == 1 && static_cast<uint8_t>(forms_[b][0]) == b;
    }
  }

  // The text written for byte b.
  std::string_view Form(uint8_t b) const { return forms_[b]; }

  void Append(std::string_view bytes, std::string* out) const {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end) {
      const char* run = p;
      while (run != end && itself_[static_cast<uint8_t>(*run)]) ++run;
      out->append(p, static_cast<size_t>(run - p));
      if (run == end) break;
      out->append(forms_[static_cast<uint8_t>(*run)]);
      p = run + 1;
    }
  }

 private:
  std::array<std::string, 256> forms_;
  std::array<bool, 256> itself_{};
};

// The UTF-8 glyphs of code page 437 (the same bytes as FromCp437).
const ByteForms& Cp437Glyphs();

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_TEXT_BYTE_FORMS_H_
