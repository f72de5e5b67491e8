// The host side's threads; see Pool.h.
#include "host/Pool.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>

namespace host {

namespace {

// Runs the numbered chunks of jobs on helper threads and on the thread that asked. With helpers, a
// job is queued under the pool's mutex; helpers and the owner draw chunk numbers from Next, run
// them with the mutex released and count them in Done. A job leaves the queue when its last chunk
// is drawn, and its owner waits until Done reaches Count, so a Job can live on the owner's stack.
// StartsLeft limits thread starts, with -1 for no limit.
std::atomic<int> StartsLeft{-1};

}  // namespace

int DefaultThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores > 256 ? 256 : cores);
}

void LimitThreadStarts(int starts) { StartsLeft.store(starts < 0 ? -1 : starts); }

std::thread StartThread(std::function<void()> body) {
  int left = StartsLeft.load();
  // After the loop `left` is the value before this start took its share: a limit of 2 gives 2, 1,
  // then 0, and 0 fails below.
  while (left >= 0 && !StartsLeft.compare_exchange_weak(left, left > 0 ? left - 1 : 0)) {
  }
  try {
    if (left == 0)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("cannot start a thread: ") + e.what());
  }
}

WorkPool::WorkPool(int threads) {
  try {
    for (int i = 1; i < threads; ++i) helpers_.push_back(StartThread([this] { Help(); }));
  } catch (...) {  // a thread could not be started: stop those that were
    // The destructor does not run when the constructor throws, and destroying a joinable thread
    // would end the process.
    Stop();
    throw;
  }
}

WorkPool::~WorkPool() { Stop(); }

void WorkPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
  helpers_.clear();
}

bool WorkPool::Take(Job*& job, int& chunk) {
  if (jobs_.empty()) return false;
  job = jobs_.front();
  chunk = job->Next++;
  if (job->Next == job->Count) jobs_.pop_front();
  return true;
}

void WorkPool::Finish(Job& job) {
  // All owners wait on one condition, so all are woken to check their own job. Once the mutex is
  // released after the last chunk, the job may be gone.
  if (++job.Done == job.Count) done_.notify_all();
}

void WorkPool::Run(int count, const std::function<void(int)>& task, bool first) {
  if (helpers_.empty() || count <= 1) {
    for (int i = 0; i < count; ++i) task(i);
    return;
  }
  Job job{&task, count};
  std::unique_lock<std::mutex> lock(mutex_);
  if (first) {
    jobs_.push_front(&job);
  } else {
    jobs_.push_back(&job);
  }
  // As many helpers as there are chunks for besides the caller's first.
  const size_t wanted = static_cast<size_t>(count - 1);
  Wake(wanted);
  Complete(job, lock);
}

void WorkPool::Complete(Job& job, std::unique_lock<std::mutex>& lock) {
  // The caller works through its own job's chunks, then waits for the helpers' ones.
  while (job.Next < job.Count) {
    const int chunk = job.Next++;
    // The job may be anywhere in the queue, so it is removed by address.
    if (job.Next == job.Count) std::erase(jobs_, &job);
    lock.unlock();
    (*job.Task)(chunk);
    lock.lock();
    Finish(job);
  }
  done_.wait(lock, [&] { return job.Done == job.Count; });
}

void WorkPool::Background::Start(WorkPool& pool, int count, std::function<void(int)> task) {
  Wait();
  task_ = std::move(task);
  job_ = Job{&task_, count};
  pool_ = &pool;
  if (pool.helpers_.empty() || count <= 0) return;
  {
    std::lock_guard<std::mutex> lock(pool.mutex_);
    pool.jobs_.push_back(&job_);
  }
  pool.Wake(static_cast<size_t>(count));
}

void WorkPool::Background::Wait() {
  if (pool_ == nullptr) return;
  WorkPool& pool = *pool_;
  pool_ = nullptr;
  if (pool.helpers_.empty()) {
    for (int i = 0; i < job_.Count; ++i) task_(i);
    return;
  }
  std::unique_lock<std::mutex> lock(pool.mutex_);
  pool.Complete(job_, lock);
}

// Every helper at once in one call where all are wanted: waking them one by one costs the
// caller a system call each.
void WorkPool::Wake(size_t helpers) {
  if (helpers >= helpers_.size()) {
    work_.notify_all();
    return;
  }
  for (size_t i = 0; i < helpers; ++i) work_.notify_one();
}

void WorkPool::Help() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job* job = nullptr;
    int chunk = 0;
    while (Take(job, chunk)) {
      lock.unlock();
      (*job->Task)(chunk);
      lock.lock();
      Finish(*job);
    }
  }
}

void ForRowChunks(WorkPool& pool, int32_t height, int32_t align, int32_t rowPixels,
                  const std::function<void(int32_t, int32_t)>& chunk, bool urgent) {
  if (height <= 0) return;
  if (pool.Threads() == 1) {
    chunk(0, height);
    return;
  }
  // A few chunks per thread, so that a thread that started late still gets its share,
  // but never chunks so small that handing them over costs more than they save.
  const int32_t wanted = pool.Threads() * 3;
  int32_t rows = (height + wanted - 1) / wanted;
  const int64_t width = rowPixels > 0 ? rowPixels : 1;
  const int64_t least = (LeastChunkPixels + width - 1) / width;
  // On 4 threads, 1080 rows of 1920 pixels give 90 rows a chunk (least is 35); 100 rows of 640
  // need 103, so one chunk takes them all.
  if (rows < least) rows = least > height ? height : static_cast<int32_t>(least);
  rows = (rows + align - 1) / align * align;
  const int32_t count = (height + rows - 1) / rows;
  pool.Run(
      count,
      [&](int i) {
        const int32_t first = i * rows;
        chunk(first, first + rows < height ? first + rows : height);
      },
      urgent);
}

}  // namespace host
