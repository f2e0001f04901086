#include "platform/base/zeroed_pages.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace fil {

ZeroedPages::ZeroedPages(std::size_t bytes) : bytes_(bytes) {
  if (bytes == 0) return;
  void* start = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  start_ = start;
#ifdef MADV_HUGEPAGE
  // Only advice: without huge pages the table works the same, more slowly.
  (void)::madvise(start_, bytes_, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  // A table searched at random places touches every page soon anyway; one
  // call maps them all at once, where a fault a page would cost a trap into
  // the kernel each (and far more under some hypervisors). Where the kernel
  // cannot, the pages come a fault at a time as before.
  (void)::madvise(start_, bytes_, MADV_POPULATE_WRITE);
#endif
}

ZeroedPages::~ZeroedPages() {
  if (start_ != nullptr) (void)::munmap(start_, bytes_);
}

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : start_(std::exchange(other.start_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
  if (this != &other) {
    if (start_ != nullptr) (void)::munmap(start_, bytes_);
    start_ = std::exchange(other.start_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

}  // namespace fil
