// A channel that hands work from one stage of the render pipeline to the next (the
// threads themselves are the host side's, host/Pool.h).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace tools {

// A first-in first-out hand-over between threads. Close ends the stream: Pop drains
// what is left, then returns false. Abort ends it at once: Pop and Push return false.
template <typename T>
class Channel {
 public:
  bool Push(T value) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (aborted_) return false;
      items_.push_back(std::move(value));
    }
    ready_.notify_one();
    return true;
  }
  bool Pop(T& value) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return aborted_ || closed_ || !items_.empty(); });
    if (aborted_ || items_.empty()) return false;
    value = std::move(items_.front());
    items_.pop_front();
    return true;
  }
  void Close() { End(closed_); }
  void Abort() { End(aborted_); }

 private:
  void End(bool& flag) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      flag = true;
    }
    ready_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false;
  bool aborted_ = false;
};

}  // namespace tools
