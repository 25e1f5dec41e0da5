// Names of the file set: the data file name as declared, resolved, and the companion names taken
// from it by replacing the extension.
//
//   data   "ADDRES.DAT"  (a name without an extension gets ".DAT")
//   memo   "ADDRES.MEM"
//   keys   "ADDRES.K01", "ADDRES.K02"  (key_file.h: KeyFileName)
//   rebuild listing "ADDRES.BLD", rebuild work file "ADDRES.K01" -> "ADDRES.KTP"
//
// Extensions that belong to companion files cannot name a data file: ".MEM", ".M00", ".LOG",
// ".T00", and ".K" or ".I" followed by a digit and a digit from 1 to 9 (letters in any case).
#ifndef ROLLBOOK_STORE_FILE_NAME_H_
#define ROLLBOOK_STORE_FILE_NAME_H_

#include <string>

namespace rollbook::store {

// The data file name with ".DAT" added when it has no extension. Returns 0; 45 for a name that is
// not a valid file name (empty, a NUL byte, a directory name, a part longer than 255 bytes);
// 66 for a companion file's extension.
int ResolveDataName(const std::string& name, std::string* resolved);

// `path` with its extension (from the last dot of the last part) replaced by `extension`
// (".MEM"); added when it has none.
std::string WithExtension(const std::string& path, const std::string& extension);

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_FILE_NAME_H_
