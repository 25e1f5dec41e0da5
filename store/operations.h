// The data store operations by the names the procedures use: NEXT(ADDRES), GET(ADDRES, n),
// SET(ADDRES, Key::BY_LNAME, Key::BY_LNAME), ERRTEXT(ADDRES). EOF is a macro of the C library, so
// its operation is spelled EOF_.
#ifndef ROLLBOOK_STORE_OPERATIONS_H_
#define ROLLBOOK_STORE_OPERATIONS_H_

#include <climits>
#include <cstdint>
#include <string_view>

#include "store/addres_file.h"

namespace rollbook::store {

inline void OPEN(AddresFile& f) { f.Open(); }
inline void CREATE(AddresFile& f) { f.Create(); }
inline void BUILD(AddresFile& f) { f.Build(); }
inline void SET(AddresFile& f, Key key) { f.Set(key); }
inline void SET(AddresFile& f, Key key, Key value_key) { f.Set(key, value_key); }
inline void SET(AddresFile& f, Key key, Key value_key, int32_t record) {
  f.Set(key, value_key, record);
}
inline void NEXT(AddresFile& f) { f.Next(); }
inline void PREVIOUS(AddresFile& f) { f.Previous(); }
inline void SKIP(AddresFile& f, int32_t count) { f.Skip(count); }
inline void GET(AddresFile& f, int32_t record) { f.Get(record); }
inline void ADD(AddresFile& f) { f.Add(); }
inline void PUT(AddresFile& f) { f.Put(); }
inline void DELETE(AddresFile& f) { f.Delete(); }
inline int32_t POINTER(const AddresFile& f) { return f.Pointer(); }
inline bool EOF_(const AddresFile& f) { return f.Eof(); }
inline bool BOF(const AddresFile& f) { return f.Bof(); }
inline int ERRCODE(const AddresFile& f) { return f.error(); }
inline std::string_view ERRTEXT(const AddresFile& f) { return f.error_text(); }
inline void CLEARBUF(AddresFile& f, int direction = 0) { f.ClearBuf(direction); }
inline void CACHE(AddresFile& f, Key key, double fraction) { f.Cache(key, fraction); }
inline void DROP_CACHE(AddresFile& f, Key key) { f.DropCache(key); }

// CLEARBUF on one variable: a text to spaces (0), 0xFF bytes (1) or 0x00 bytes (-1).
template <size_t N>
void CLEARBUF(Text<N>& text, int direction = 0) {
  text.fill(direction > 0 ? '\xFF' : direction < 0 ? '\0' : ' ');
}
// ... a 4-byte integer to 0, 2147483647 or -2147483647 (one above the type's minimum).
inline void CLEARBUF(int32_t& n, int direction = 0) {
  n = direction > 0 ? INT32_MAX : direction < 0 ? -INT32_MAX : 0;
}

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_OPERATIONS_H_
