/*
 * Holds the start-up switches and the queue through which other threads hand work to a connection.
 * post queues a job and then raises the eventfd; take empties the queue in one swap, so the jobs
 * can run without the lock.
 */
#include "server/control_hub.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

std::atomic<bool> enabled{false};
std::atomic<bool> mailboxes{false};

}  // namespace

void enableControl() { enabled.store(true, std::memory_order_release); }

bool controlEnabled() { return enabled.load(std::memory_order_acquire); }

void enableMailboxes() { mailboxes.store(true, std::memory_order_release); }

bool mailboxesEnabled() { return mailboxes.load(std::memory_order_acquire) || controlEnabled(); }

struct ControlMailbox::Queue {
    std::mutex m;
    std::vector<SessionJob> jobs;
};

ControlMailbox::ControlMailbox()
    : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), q_(std::make_unique<Queue>()) {}

ControlMailbox::~ControlMailbox() {
    if (fd_ >= 0) ::close(fd_);
}

std::vector<SessionJob> ControlMailbox::take() {
    uint64_t count = 0;
    // Cleared before the queue is taken: a job posted in between leaves the fd readable, at worst
    // a wake with no jobs. The other order could clear the wake of a job still queued.
    while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(q_->m);
    std::vector<SessionJob> jobs;
    jobs.swap(q_->jobs);
    return jobs;
}

void ControlMailbox::post(SessionJob job) {
    {
        std::lock_guard<std::mutex> lock(q_->m);
        q_->jobs.push_back(std::move(job));
    }
    const uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}
