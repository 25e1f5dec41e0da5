#include "tools/contacts/content_line.h"

namespace rollbook::tools {

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ',':
        out += "\\,";
        break;
      case ';':
        out += "\\;";
        break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out.push_back(c);
    }
  }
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
