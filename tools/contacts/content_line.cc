/*
 * Escapes, folds, splits and unescapes content lines, byte by byte. Order matters both ways:
 * values are escaped before FoldLine, whose line breaks must stay real, and split before Unescape,
 * which removes the backslashes that tell text from separators.
 */
#include "tools/contacts/content_line.h"

namespace rollbook::tools {

void AppendEscapedText(std::string_view text, std::string* out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* run = p;
    while (run != end && *run != '\\' && *run != ',' && *run != ';' && *run != '\r' &&
           *run != '\n') {
      ++run;
    }
    out->append(p, static_cast<size_t>(run - p));
    if (run == end) break;
    switch (*run) {
      case '\\':
        out->append("\\\\");
        break;
      case ',':
        out->append("\\,");
        break;
      case ';':
        out->append("\\;");
        break;
      case '\r':
        // Steps onto the LF, so that CRLF gives one "\n" and not two.
        if (run + 1 != end && run[1] == '\n') ++run;
        out->append("\\n");
        break;
      default:
        out->append("\\n");
    }
    p = run + 1;
  }
}

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedText(text, &out);
  return out;
}

std::string FoldLine(std::string_view line) {
  std::string out;
  out.reserve(line.size() + line.size() / kFoldOctets * 3 + 2);
  size_t limit = kFoldOctets;  // the first line has no leading blank
  size_t used = 0;
  size_t run = 0;  // where the part not yet appended starts
  size_t i = 0;
  while (i < line.size()) {
    // The lead byte tells the character's length, so a fold falls between characters; a character
    // cut short by the line's end is clipped below.
    size_t len = 1;
    auto lead = static_cast<unsigned char>(line[i]);
    if (lead >= 0xF0)
      len = 4;
    else if (lead >= 0xE0)
      len = 3;
    else if (lead >= 0xC0)
      len = 2;
    if (i + len > line.size()) len = line.size() - i;
    if (used + len > limit) {
      out.append(line.substr(run, i - run));
      out += "\r\n ";
      run = i;
      // The leading blank counts as an octet, leaving 74 for text: 100 ASCII characters fold into
      // 75 and 25.
      used = 1;
    }
    used += len;
    i += len;
  }
  out.append(line.substr(run));
  out += "\r\n";
  return out;
}

size_t ValueColon(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) return i;
  }
  return std::string_view::npos;
}

std::vector<std::string> SplitEscaped(std::string_view value, char sep) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < value.size(); ++i) {
    // An escaped pair is copied whole, so "a\,b,c" splits at ',' into "a\,b" and "c". An empty
    // value gives one empty part.
    if (value[i] == '\\' && i + 1 < value.size()) {
      out.back().push_back(value[i]);
      out.back().push_back(value[++i]);
    } else if (value[i] == sep) {
      out.emplace_back();
    } else {
      out.back().push_back(value[i]);
    }
  }
  return out;
}

std::string Unescape(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept.
    if (value[i] == '\\' && i + 1 < value.size()) {
      char c = value[++i];
      out.push_back(c == 'n' || c == 'N' ? '\n' : c);
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

}  // namespace rollbook::tools
