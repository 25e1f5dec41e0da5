// CRC-32C (the Castagnoli polynomial, reflected, as in iSCSI and ext4), for checking the change
// log's records.
#ifndef ROLLBOOK_STORE_CRC32C_H_
#define ROLLBOOK_STORE_CRC32C_H_

#include <cstddef>
#include <cstdint>

namespace rollbook::store {

// Extends `crc` (0 to start) over n bytes; with the processor's instruction where it has one.
uint32_t Crc32c(uint32_t crc, const void* data, size_t n);
// The same by a table, a byte at a time: what Crc32c gives on any processor.
uint32_t Crc32cByTable(uint32_t crc, const void* data, size_t n);

}  // namespace rollbook::store

#endif  // ROLLBOOK_STORE_CRC32C_H_
