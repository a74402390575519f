#include "base/workers.h"

#include <algorithm>
#include <system_error>

namespace ankieta {

namespace {

// Set while a thread runs a block, so that a step started from within one
// runs in place instead of waiting for workers that may all be busy.
thread_local bool in_block = false;

struct InBlock {
  InBlock() { in_block = true; }
  ~InBlock() { in_block = false; }
};

}  // namespace

Workers::Workers(unsigned cores) {
  const unsigned threads = std::max(cores, 1u) - 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      const std::size_t worker = i + 1;
      threads_.emplace_back([this, worker] { Serve(worker); });
    } catch (const std::system_error&) {
      break;  // fewer workers, as many as the system gave
    }
  }
}

Workers::~Workers() {
  // A flag under the mutex rather than the threads' stop tokens: waits on
  // those lost their wake-up now and then under MinGW and Wine, and the
  // pool's end hung.
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  step_started_.notify_all();
  // Joined here, while the mutex and the conditions they wait on still
  // stand (members end in reverse order, threads_ last).
  threads_.clear();
}

std::size_t Workers::WorkersFor(std::size_t count,
                                std::size_t block_size) const {
  if (in_block) return 1;
  const std::size_t blocks = (count + block_size - 1) / std::max<std::size_t>(block_size, 1);
  return std::clamp<std::size_t>(blocks, 1, threads_.size() + 1);
}

void Workers::ForEachBlock(std::size_t count, std::size_t block_size,
                           const std::function<void(Block)>& work) {
  Run(count, block_size, WorkersFor(count, block_size),
      [&](std::size_t, Block block) { work(block); });
}

void Workers::RunTogether(const std::vector<std::function<void()>>& tasks) {
  ForEachBlock(tasks.size(), 1, [&](Block block) { tasks[block.begin](); });
}

void Workers::Run(std::size_t count, std::size_t block_size, std::size_t used,
                  const Job& job) {
  block_size = std::max<std::size_t>(block_size, 1);
  if (used <= 1) {
    // One worker: the blocks in order, here; the first failure ends them.
    const bool outer = !in_block;
    for (std::size_t begin = 0; begin < count; begin += block_size) {
      const Block block{begin, std::min(count, begin + block_size)};
      if (outer) {
        const InBlock mark;
        job(0, block);
      } else {
        job(0, block);
      }
    }
    return;
  }
  {
    std::lock_guard lock(mutex_);
    job_ = &job;
    count_ = count;
    block_size_ = block_size;
    next_.store(0, std::memory_order_relaxed);
    stop_at_.store(count, std::memory_order_relaxed);
    failure_ = nullptr;
    failure_at_ = count;
    step_workers_ = used;
    busy_ = used;
    ++step_;
  }
  step_started_.notify_all();
  TakeBlocks(0);
  std::exception_ptr failure;
  {
    std::unique_lock lock(mutex_);
    step_ended_.wait(lock, [&] { return busy_ == 0; });
    job_ = nullptr;
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

void Workers::TakeBlocks(std::size_t worker) {
  {
    const InBlock mark;
    for (;;) {
      const std::size_t begin =
          next_.fetch_add(block_size_, std::memory_order_relaxed);
      if (begin >= stop_at_.load(std::memory_order_relaxed)) break;
      const Block block{begin, std::min(count_, begin + block_size_)};
      try {
        (*job_)(worker, block);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (begin < failure_at_) {
          failure_at_ = begin;
          failure_ = std::current_exception();
          // Blocks before this one still run: one of them may fail first.
          stop_at_.store(begin, std::memory_order_relaxed);
        }
      }
    }
  }
  std::lock_guard lock(mutex_);
  if (--busy_ == 0) step_ended_.notify_one();
}

void Workers::Serve(std::size_t worker) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      step_started_.wait(lock, [&] {
        return ending_ || (step_ != seen && worker < step_workers_);
      });
      if (ending_) return;
      seen = step_;
    }
    TakeBlocks(worker);
  }
}

}  // namespace ankieta
