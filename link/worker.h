#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvr {

// One long-lived thread that runs jobs one at a time, so the thread that hands them in
// stays free while a job blocks (a connect, a read, the mandated wait). Every hand-over
// goes through one mutex: what a job wrote is visible to the caller once join() returned.
class Worker {
  public:
    using Job = std::function<void()>;

    Worker();
    // Waits for the running job, then ends the thread.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Hands a job to the thread; waits first for the previous one. `finished` runs on
    // the thread right after the job (to wake whoever waits), before join() returns.
    void start(Job job, Job finished = {});
    // Blocks until the job started last, and its `finished`, have run.
    void join();
    // True from start() until the job and its `finished` have run.
    bool busy() const;

  private:
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Job job_;
    Job finished_;
    bool pending_ = false;  // a job handed in and not yet done
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace orvr
