#pragma once

#include <cstddef>

namespace fil {

// Memory for a large table searched at random places: fresh pages from the
// kernel, which come zeroed, so nothing has to be written ahead, and in huge
// pages where the system lends them, since otherwise nearly every search
// also waits for the page tables. Freed as a whole.
class ZeroedPages {
 public:
  ZeroedPages() noexcept = default;
  // Throws std::bad_alloc when the kernel has no memory to give.
  explicit ZeroedPages(std::size_t bytes);
  ~ZeroedPages();
  ZeroedPages(ZeroedPages&& other) noexcept;
  ZeroedPages& operator=(ZeroedPages&& other) noexcept;

  void* get() const noexcept { return start_; }

 private:
  void* start_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace fil
