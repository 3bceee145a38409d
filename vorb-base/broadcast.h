#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace vorb::base {

// A bounded many-reader channel: every value sent is seen by each receiver subscribed before the
// send, in order. The channel holds the newest `capacity` values; sending never blocks and never
// waits for readers, so a receiver that falls further behind loses the oldest values and is told
// so once (`Lagged`) before it goes on with the oldest value still held. Thread-safe.
template <typename T>
class Broadcast {
 public:
  enum class Status { Value, Lagged, Timeout, Closed };
  struct Received {
    Status status;
    std::optional<T> value;  // set for Value only
  };

  class Receiver {
   public:
    // Waits at most `timeout` for the next value. Lagged: values were overwritten before this
    // receiver read them; the next call returns the oldest value still held. Closed: the channel
    // was closed and this receiver has read every value sent before that.
    Received recv_for(std::chrono::milliseconds timeout) {
      std::unique_lock lock(channel_->mutex_);
      if (!channel_->cond_.wait_for(
              lock, timeout, [&] { return next_ < channel_->next_seq_ || channel_->closed_; })) {
        return {Status::Timeout, std::nullopt};
      }
      if (next_ == channel_->next_seq_) return {Status::Closed, std::nullopt};
      std::uint64_t oldest = channel_->next_seq_ - channel_->values_.size();
      if (next_ < oldest) {
        next_ = oldest;
        return {Status::Lagged, std::nullopt};
      }
      T value = channel_->values_[next_ - oldest];
      ++next_;
      return {Status::Value, std::move(value)};
    }

   private:
    friend class Broadcast;
    Receiver(std::shared_ptr<Broadcast> channel, std::uint64_t next)
        : channel_(std::move(channel)), next_(next) {}
    std::shared_ptr<Broadcast> channel_;
    std::uint64_t next_;
  };

  // Made through create(), so that receivers can share ownership.
  static std::shared_ptr<Broadcast> create(std::size_t capacity) {
    std::shared_ptr<Broadcast> channel(new Broadcast(capacity));
    channel->self_ = channel;
    return channel;
  }

  // Stores `value` for every receiver, dropping the oldest one held when full. After close() a
  // value is dropped.
  void send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      values_.push_back(std::move(value));
      if (values_.size() > capacity_) values_.pop_front();
      ++next_seq_;
    }
    cond_.notify_all();
  }

  // A receiver of the values sent from now on.
  Receiver subscribe() {
    std::lock_guard lock(mutex_);
    return Receiver(self_.lock(), next_seq_);
  }

  // Ends the channel: waiting receivers wake and, once they have read what was sent, get Closed.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cond_.notify_all();
  }

 private:
  explicit Broadcast(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  const std::size_t capacity_;
  std::weak_ptr<Broadcast> self_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<T> values_;        // the newest values, oldest first
  std::uint64_t next_seq_ = 0;  // sequence number of the next value sent
  bool closed_ = false;
};

}  // namespace vorb::base
