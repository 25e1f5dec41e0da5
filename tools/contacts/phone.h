// Phone numbers between the stored picture "(###)###-####" and the forms other programs write.
//
// Into the picture: a number written as the picture ("(416)555-1234", as export writes it) is
// taken as it is. Any other number is reduced to its digits. Ten digits fill the picture when
// they can be a North American number (the area code and the exchange start with 2 to 9); seven
// fill it with a blank area code ("(   )555-1234"); eleven digits starting with the country code
// 1, written with a leading "+1" or "1", drop the country code. A number written with "+" and
// another country code ("+47 912 34 567"), and any other number, does not fit.
#ifndef ROLLBOOK_TOOLS_CONTACTS_PHONE_H_
#define ROLLBOOK_TOOLS_CONTACTS_PHONE_H_

#include <optional>
#include <string>
#include <string_view>

namespace rollbook::tools {

inline constexpr size_t kPhoneWidth = 13;

struct StoredPhone {
  std::string text;              // 13 characters
  bool dropped_country = false;  // "+1" was taken off
};

// The picture text for `given` (a "tel:" URI is read as TelUriToText gives it), or nullopt when
// the number does not fit: a number with an extension does not.
std::optional<StoredPhone> PhoneToPicture(std::string_view given);

// A "tel:" URI (RFC 3966) as people write a number: "tel:+1-418-656-9254;ext=102" is
// "+1-418-656-9254 ext. 102", "tel:5550100;phone-context=+1-416" is "5550100 (context +1-416)";
// any other parameter stays as written (";isub=..."). Text that is not a tel: URI is returned
// trimmed.
std::string TelUriToText(std::string_view given);

// The digits of `text`, in order.
std::string PhoneDigits(std::string_view text);

// The stored 13 characters as other programs should read them: "(416)555-1234", "555-1234" for a
// blank area code, "" for a blank number; any other stored text with its blanks trimmed.
std::string PictureToDisplay(std::string_view stored);
// The same as a part of `stored`.
std::string_view DisplayedPicture(std::string_view stored);

}  // namespace rollbook::tools

#endif  // ROLLBOOK_TOOLS_CONTACTS_PHONE_H_
