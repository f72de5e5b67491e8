// Threads for the render command's own work: a pool that runs the chunks of one task
// in parallel, and a channel that hands work from one stage of a pipeline to the next.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tools {

// The number of threads a render uses when none is asked for: the machine's cores.
int DefaultThreads();

// Starts a thread; throws std::runtime_error with a one-line reason when it cannot.
std::thread StartThread(std::function<void()> body);

// Runs task(0) .. task(count - 1) on the calling thread and the pool's helpers. Several
// threads may run tasks at once; each waits for its own. A pool of one thread has no
// helper and runs everything on the caller. Tasks must not throw.
class WorkPool {
 public:
  explicit WorkPool(int threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  int Threads() const { return static_cast<int>(helpers_.size()) + 1; }
  void Run(int count, const std::function<void(int)>& task);

 private:
  struct Job {
    const std::function<void(int)>* Task;
    int Count;
    int Next = 0;
    int Done = 0;
  };
  // Takes the next chunk of the first job with chunks left; false when there is none.
  bool Take(Job*& job, int& chunk);
  void Finish(Job& job);
  void Help();
  void Stop();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job*> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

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
