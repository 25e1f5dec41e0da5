// Memory for a whole file held in memory: taken from the system in one mapping, in 2 MiB pages
// where the system gives them (fewer page faults to fill it, fewer TLB misses to read it at
// random), and given back whole.
#ifndef ROLLBOOK_PLATFORM_LARGE_BUFFER_H_
#define ROLLBOOK_PLATFORM_LARGE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rollbook::platform {

class LargeBuffer {
 public:
  // At least `bytes` of memory, not initialised; null when the system refuses it. Without
  // `large_pages`, in pages of the usual size (a buffer of a few hundred kilobytes).
  static std::unique_ptr<LargeBuffer> Allocate(size_t bytes, bool large_pages = true);
  ~LargeBuffer();
  LargeBuffer(const LargeBuffer&) = delete;
  LargeBuffer& operator=(const LargeBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  LargeBuffer(uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t* data_;
  size_t size_;
};

}  // namespace rollbook::platform

#endif  // ROLLBOOK_PLATFORM_LARGE_BUFFER_H_
