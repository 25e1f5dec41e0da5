/*
 * Maps private anonymous memory in whole pages and keeps the rounded size, which the destructor
 * needs to unmap all of it.
 */
#include "platform/large_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace rollbook::platform {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

std::unique_ptr<LargeBuffer> LargeBuffer::Allocate(size_t bytes, bool large_pages) {
  const size_t unit = large_pages ? kHugePage : static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // Rounded up to whole units: 3 MiB in 2 MiB units becomes 4 MiB. Zero bytes still take one unit,
  // as mmap refuses a length of 0.
  size_t size = (bytes + unit - 1) / unit * unit;
  if (size == 0) size = unit;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  // A hint: without huge pages it works all the same.
  if (large_pages) (void)::madvise(p, size, MADV_HUGEPAGE);
#endif
  return std::unique_ptr<LargeBuffer>(new LargeBuffer(static_cast<uint8_t*>(p), size));
}

LargeBuffer::~LargeBuffer() { ::munmap(data_, size_); }

}  // namespace rollbook::platform
