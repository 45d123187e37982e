/*
 * Runs handed-in jobs on the one thread created with the object, with the single pending_ flag as
 * the hand-over. start(), join() and the destructor wait under the mutex for it to clear. The loop
 * takes the job while it is set and clears it only after both the job and its finished callback
 * have run. Each change is announced to all waiters on changed_.
 */
#include "link/worker.h"

namespace orvr {

Worker::Worker() : thread_([this] { loop(); }) {}

Worker::~Worker() {
    {
        std::unique_lock lock(mutex_);
        // A handed-in job is never dropped: stop_ is set only once it has run, and loop() returns
        // at its next wait because pending_ is then false.
        changed_.wait(lock, [this] { return !pending_; });
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Worker::start(Job job, Job finished) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        job_ = std::move(job);
        finished_ = std::move(finished);
        pending_ = true;
    }
    changed_.notify_all();
}

void Worker::join() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
}

bool Worker::busy() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

void Worker::loop() {
    for (;;) {
        Job job;
        Job finished;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return pending_ || stop_; });
            if (!pending_) {
                return;
            }
            job = std::move(job_);
            finished = std::move(finished_);
        }
        // A job that throws must not take the thread, and the waiter with it, down.
        try {
            if (job) {
                job();
            }
        } catch (...) {
        }
        try {
            if (finished) {
                finished();
            }
        } catch (...) {
        }
        {
            std::lock_guard lock(mutex_);
            pending_ = false;
        }
        changed_.notify_all();
    }
}

}  // namespace orvr
