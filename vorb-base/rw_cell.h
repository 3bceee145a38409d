#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace vorb::base {

// A value behind a read-write lock that is only ever copied out or replaced whole, so no lock is
// held while a caller works with what it read. Thread-safe.
template <typename T>
class RwCell {
 public:
  RwCell() = default;
  explicit RwCell(T value) : value_(std::move(value)) {}

  // A copy of the value, taken under the read lock.
  T get() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

  // Stores `value` under the write lock and returns the value it replaced.
  T replace(T value) {
    std::unique_lock lock(mutex_);
    std::swap(value_, value);
    return value;
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace vorb::base
