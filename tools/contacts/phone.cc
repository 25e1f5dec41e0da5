#include "tools/contacts/phone.h"

#include <cctype>

#include "store/record.h"

namespace rollbook::tools {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `stored` is the picture with digits in it: "(ddd)ddd-dddd", the area code may be blank.
bool IsFullPicture(std::string_view stored, bool* blank_area) {
  if (stored.size() != kPhoneWidth || stored[0] != '(' || stored[4] != ')' || stored[8] != '-') {
    return false;
  }
  for (int i : {5, 6, 7, 9, 10, 11, 12}) {
    if (!IsDigit(stored[i])) return false;
  }
  std::string_view area = stored.substr(1, 3);
  *blank_area = area == "   ";
  return *blank_area || (IsDigit(area[0]) && IsDigit(area[1]) && IsDigit(area[2]));
}

}  // namespace

std::string PhoneDigits(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (IsDigit(c)) digits.push_back(c);
  }
  return digits;
}

std::string TelUriToText(std::string_view given) {
  std::string_view uri = store::Trim(given);
  if (uri.size() < 4 || (uri[0] != 't' && uri[0] != 'T') || (uri[1] != 'e' && uri[1] != 'E') ||
      (uri[2] != 'l' && uri[2] != 'L') || uri[3] != ':') {
    return std::string(uri);
  }
  uri.remove_prefix(4);
  size_t semi = uri.find(';');
  std::string out(uri.substr(0, semi));
  while (semi != std::string_view::npos) {
    uri.remove_prefix(semi + 1);
    semi = uri.find(';');
    std::string_view param = uri.substr(0, semi);
    std::string lower;
    for (char c : param.substr(0, param.find('='))) {
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    std::string_view value =
        param.find('=') == std::string_view::npos ? "" : param.substr(param.find('=') + 1);
    if (lower == "ext") {
      out += " ext. " + std::string(value);
    } else if (lower == "phone-context") {
      out += " (context " + std::string(value) + ")";
    } else {
      out += ";" + std::string(param);
    }
  }
  return out;
}

std::optional<StoredPhone> PhoneToPicture(std::string_view given) {
  std::string text = TelUriToText(given);
  std::string_view number = text;
  // Letters (an extension "x22", a word) make the number something the picture cannot hold.
  for (char c : number) {
    if (std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string_view lead = store::Trim(number);
  StoredPhone out;
  // The record's own form (what export writes) is taken as it is, whatever its digits.
  if (bool blank_area = false; IsFullPicture(lead, &blank_area)) {
    out.text = std::string(lead);
    return out;
  }
  // "+" and a country code other than 1 is a number of another country, whatever its length.
  if (lead.substr(0, 1) == "+" && PhoneDigits(lead).substr(0, 1) != "1") return std::nullopt;
  std::string digits = PhoneDigits(number);
  if (digits.size() == 11 && digits[0] == '1') {
    if (lead.substr(0, 1) != "+" && lead.substr(0, 1) != "1") return std::nullopt;
    digits.erase(0, 1);
    out.dropped_country = true;
  }
  if (digits.size() == 10) {
    // A North American area code and exchange start with 2 to 9: "0711 555 123" is a number of
    // another country.
    if (digits[0] < '2' || digits[3] < '2') return std::nullopt;
    out.text = "(" + digits.substr(0, 3) + ")" + digits.substr(3, 3) + "-" + digits.substr(6);
  } else if (digits.size() == 7) {
    out.text = "(   )" + digits.substr(0, 3) + "-" + digits.substr(3);
  } else {
    return std::nullopt;
  }
  return out;
}

std::string_view DisplayedPicture(std::string_view stored) {
  bool blank_area = false;
  if (IsFullPicture(stored, &blank_area)) return blank_area ? stored.substr(5) : stored;
  return store::Trim(stored);
}

std::string PictureToDisplay(std::string_view stored) {
  return std::string(DisplayedPicture(stored));
}

}  // namespace rollbook::tools
