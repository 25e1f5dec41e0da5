#include "platform/large_buffer.h"

#include <sys/mman.h>

namespace rollbook::platform {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}  // namespace

std::unique_ptr<LargeBuffer> LargeBuffer::Allocate(size_t bytes) {
  size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (size == 0) size = kHugePage;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  (void)::madvise(p, size, MADV_HUGEPAGE);  // a hint: without huge pages it works all the same
#endif
  return std::unique_ptr<LargeBuffer>(new LargeBuffer(static_cast<uint8_t*>(p), size));
}

LargeBuffer::~LargeBuffer() { ::munmap(data_, size_); }

}  // namespace rollbook::platform
