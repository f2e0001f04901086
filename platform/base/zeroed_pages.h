#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>
#include <type_traits>
#include <utility>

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
  void Unmap() noexcept;

  void* start_ = nullptr;
  std::size_t bytes_ = 0;
  // Maps the pages of a large block while its first pages are in use.
  std::thread mapping_;
};

}  // namespace fil

namespace fil {

// An array of plain values in ZeroedPages: its memory comes at once, in
// huge pages where the system lends them, where a std::vector's would come a
// fault at a time on first use (a fault costs far more under some
// hypervisors than the copy it saves). Every element starts as zero bytes.
// It grows, when it must, into new pages of twice its capacity.
template <typename T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ZeroedArray() noexcept = default;
  explicit ZeroedArray(std::size_t capacity) { Reserve(capacity); }

  void Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    ZeroedPages grown(capacity * sizeof(T));
    if (size_ > 0) std::memcpy(grown.get(), pages_.get(), size_ * sizeof(T));
    pages_ = std::move(grown);
    capacity_ = capacity;
  }
  void push_back(const T& value) {
    if (size_ == capacity_) Reserve(capacity_ < 16 ? 16 : capacity_ * 2);
    data()[size_++] = value;
  }
  // The size becomes `size`, within the capacity; new elements are whatever
  // the memory held, zero bytes when never used.
  void resize(std::size_t size) {
    if (size > capacity_) Reserve(std::max(size, capacity_ * 2));
    size_ = size;
  }
  void clear() noexcept { size_ = 0; }

  T* data() noexcept { return static_cast<T*>(pages_.get()); }
  const T* data() const noexcept { return static_cast<const T*>(pages_.get()); }
  T& operator[](std::size_t i) noexcept { return data()[i]; }
  const T& operator[](std::size_t i) const noexcept { return data()[i]; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  T* begin() noexcept { return data(); }
  T* end() noexcept { return data() + size_; }

 private:
  ZeroedPages pages_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

}  // namespace fil
