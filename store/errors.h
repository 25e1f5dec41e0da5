// Error numbers of the data store and their texts (ERRCODE, ERRTEXT).
//
// 0 is success. 1 to 72 have the texts of the table in errors.cc; 2 to 18 are also the operating
// system's own error numbers, passed on unchanged when a file cannot be opened, created, read or
// written. Above 72 the text is "UNKNOWN ERROR".
#ifndef ROLLBOOK_STORE_ERRORS_H_
#define ROLLBOOK_STORE_ERRORS_H_

#include <string_view>

namespace rollbook::store {

inline constexpr int kNoError = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kDataFileDoesNotMatch = 27;
inline constexpr int kRecordNotAvailable = 33;
inline constexpr int kRecordNotFound = 35;
inline constexpr int kInvalidDataFile = 36;
inline constexpr int kFileNotOpen = 37;
inline constexpr int kInvalidKeyFile = 38;
inline constexpr int kCreatesDuplicateKey = 40;
inline constexpr int kInvalidKeyDeclaration = 42;
inline constexpr int kInvalidFilename = 45;
inline constexpr int kKeyFileMustBeRebuilt = 46;
inline constexpr int kInvalidRecordDeclaration = 47;
inline constexpr int kFileAlreadyOpen = 51;
inline constexpr int kNoCreateAttribute = 54;
inline constexpr int kInvalidMemoFile = 60;
inline constexpr int kSharingViolation = 64;
inline constexpr int kInvalidFileExtension = 66;
inline constexpr int kFileOpenedReadOnly = 67;
inline constexpr int kUserAbortedByControlBreak = 70;
inline constexpr int kCriticalErrorAbort = 71;
inline constexpr int kHighestErrorNumber = 72;

// The text of error `code`: "" for 0 and 28, the table's text for 1 to 72, "UNKNOWN ERROR" above.
std::string_view ErrorText(int code);

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_ERRORS_H_
