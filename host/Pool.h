// The host side's threads: a pool that runs the chunks of one task in parallel, shared
// by every caller of a process (the command line's pipeline stages, the conversion
// services, the frei0r plug-in's instances).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

// The number of threads a pool takes when none is asked for: the machine's cores.
int DefaultThreads();

// Starts a thread; throws std::runtime_error with a one-line reason when it cannot.
std::thread StartThread(std::function<void()> body);

// For tests: the next `starts` threads start, every later one fails as the system
// would refuse it; a negative number lifts the limit.
void LimitThreadStarts(int starts);

// Runs task(0) .. task(count - 1) on the calling thread and the pool's helpers. Several
// threads may run tasks at once; each waits for its own. A pool of one thread has no
// helper and runs everything on the caller. Tasks must not throw. Idle helpers sleep.
// A task run `first` is taken ahead of those already waiting: the one whose caller
// holds up the rest of the work.
class WorkPool {
 public:
  explicit WorkPool(int threads);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  int Threads() const { return static_cast<int>(helpers_.size()) + 1; }
  void Run(int count, const std::function<void(int)>& task, bool first = false);

 private:
  struct Job {
    const std::function<void(int)>* Task;
    int Count;
    int Next = 0;
    int Done = 0;
  };

 public:
  // A task the helpers start on while the caller does other work; Wait runs the chunks
  // no helper has taken yet on the caller, and returns when all have run.
  class Background {
   public:
    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() { Wait(); }
    void Start(WorkPool& pool, int count, std::function<void(int)> task);
    void Wait();

   private:
    WorkPool* pool_ = nullptr;
    std::function<void(int)> task_;
    Job job_{nullptr, 0};
  };

 private:
  // The caller's part of a job it put in: the chunks left, then the wait for the rest.
  void Complete(Job& job, std::unique_lock<std::mutex>& lock);
  // Takes the next chunk of the first job with chunks left; false when there is none.
  bool Take(Job*& job, int& chunk);
  void Finish(Job& job);
  void Help();
  void Wake(size_t helpers);
  void Stop();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<Job*> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

// Fewest pixels a chunk of rows converts: below this, handing a chunk to another
// thread costs more than converting it, so more threads never make a frame slower.
constexpr int64_t LeastChunkPixels = 64 * 1024;

// Calls chunk(first, end) for runs of rows covering 0 .. height - 1 (rows of
// `rowPixels` pixels each), over the pool; each run starts at a multiple of `align`
// rows and holds at least LeastChunkPixels pixels where the frame has them.
void ForRowChunks(WorkPool& pool, int32_t height, int32_t align, int32_t rowPixels,
                  const std::function<void(int32_t first, int32_t end)>& chunk,
                  bool urgent = false);

}  // namespace host
