#ifndef ANKIETA_BASE_WORKERS_H_
#define ANKIETA_BASE_WORKERS_H_

// The run's one way of using the machine's cores. A step cuts its items
// into blocks, and the blocks go to whichever worker comes for the next
// one: the calling thread and one thread more per core the process may run
// on, started once for the whole run. A step of fewer items than a block
// stays on the calling thread, and where no thread can be had the calling
// thread is the one worker. Only this file knows how many workers there
// are or which one runs a block: work that needs a place of its own (a
// buffer, a table it fills) gets a state object per worker, handed to it
// with each block, and merges the states afterwards.
//
// A failure of a block is raised once every block has ended; of several,
// the one of the earliest block, as a walk in item order would meet it.
// Blocks after a failed one are not started.

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_sync.h"

namespace ankieta {

// Items [begin, end) of a step.
struct Block {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
};

class Workers {
 public:
  // Up to cores workers (at least one): the calling thread and cores - 1
  // threads, as many of them as the system gives.
  explicit Workers(unsigned cores);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs work(block) for the blocks of block_size items that cover
  // [0, count), in no set order and at once on several workers. Called from
  // within a block, it runs there, block after block.
  void ForEachBlock(std::size_t count, std::size_t block_size,
                    const std::function<void(Block)>& work);

  // The same with a state per worker: make() is called once for each
  // worker that may take a block, before any block starts, and each
  // work(state, block) gets the state of the worker running it. Returns
  // the states; which blocks went to which state is not told.
  template <typename State, typename Make, typename Work>
  std::vector<State> ForEachBlockWith(std::size_t count, std::size_t block_size,
                                      const Make& make, const Work& work) {
    const std::size_t used = WorkersFor(count, block_size);
    std::vector<State> states;
    states.reserve(used);
    for (std::size_t i = 0; i < used; ++i) states.push_back(make());
    Run(count, block_size, used,
        [&](std::size_t worker, Block block) { work(states[worker], block); });
    return states;
  }

  // Runs each task once, the tasks at once on several workers. Failures as
  // for blocks, the earliest task's first.
  void RunTogether(const std::vector<std::function<void()>>& tasks);

 private:
  using Job = std::function<void(std::size_t worker, Block block)>;

  // How many workers a step of count items in blocks of block_size keeps
  // busy: one for a single block, or inside a block.
  std::size_t WorkersFor(std::size_t count, std::size_t block_size) const;
  void Run(std::size_t count, std::size_t block_size, std::size_t used,
           const Job& job);
  // Takes blocks of the present step until none is left.
  void TakeBlocks(std::size_t worker);
  void Serve(std::size_t worker);

  std::vector<std::jthread> threads_;

  // The present step, set by Run under mutex_ and read by the workers.
  ThreadLock mutex_;
  ThreadCondition step_started_;
  ThreadCondition step_ended_;
  bool ending_ = false;           // the pool is ending
  std::uint64_t step_ = 0;        // counts the steps started
  std::size_t step_workers_ = 0;  // workers that take part
  std::size_t busy_ = 0;          // of them, not done yet
  const Job* job_ = nullptr;
  std::size_t count_ = 0;
  std::size_t block_size_ = 1;
  std::atomic<std::size_t> next_{0};     // the first item not yet handed out
  std::atomic<std::size_t> stop_at_{0};  // no block starts at or past this
  std::exception_ptr failure_;           // of the earliest failed block
  std::size_t failure_at_ = 0;
};

}  // namespace ankieta

#endif  // ANKIETA_BASE_WORKERS_H_
