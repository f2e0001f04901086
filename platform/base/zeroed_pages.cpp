#include "platform/base/zeroed_pages.h"

#include <sys/mman.h>

#include <new>
#include <system_error>
#include <utility>

#include "platform/base/in_parallel.h"

namespace fil {
namespace {

// Smaller blocks are mapped at once: a thread costs more than their pages.
constexpr std::size_t kMappedAside = std::size_t{4} << 20;

}  // namespace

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
  // cannot, the pages come a fault at a time as before. The kernel zeroes
  // each page it maps, some tenth of a second for a large table: on another
  // thread, while this one goes on. The mapping changes no byte, so either
  // thread may come first to a page.
  const auto map_all = [start, bytes] { (void)::madvise(start, bytes, MADV_POPULATE_WRITE); };
  if (bytes >= kMappedAside) {
    try {
      mapping_ = StartQuietThread(map_all);
      return;
    } catch (const std::system_error&) {
    }
  }
  map_all();
#endif
}

void ZeroedPages::Unmap() noexcept {
  if (mapping_.joinable()) mapping_.join();
  if (start_ != nullptr) (void)::munmap(start_, bytes_);
}

ZeroedPages::~ZeroedPages() { Unmap(); }

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : start_(std::exchange(other.start_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      mapping_(std::move(other.mapping_)) {}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
  if (this != &other) {
    Unmap();
    start_ = std::exchange(other.start_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    mapping_ = std::move(other.mapping_);
  }
  return *this;
}

}  // namespace fil
