/*
 * Hands each named instrument to one ticket at a time: ask appends a ticket, the one at the front
 * holds the name, and leave removes it and wakes the waiters. One mutex guards the queues and the
 * ticket counter.
 */
#include "station/resource_queue.h"

#include <algorithm>
#include <chrono>

ResourceQueue::Ticket ResourceQueue::ask(const QString& name) {
    std::lock_guard<std::mutex> lock(mutex);
    const Ticket ticket = next_ticket++;
    queues[name].push_back(ticket);
    return ticket;
}

bool ResourceQueue::holds(const QString& name, Ticket ticket) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = queues.constFind(name);
    return it != queues.constEnd() && !it->empty() && it->front() == ticket;
}

bool ResourceQueue::waitHeld(const QString& name, Ticket ticket, int wait_ms) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested again after each wake-up, which may concern another name.
    return changed.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
        const auto it = queues.constFind(name);
        return it != queues.constEnd() && !it->empty() && it->front() == ticket;
    });
}

void ResourceQueue::leave(const QString& name, Ticket ticket) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = queues.find(name);
        if (it == queues.end()) {
            return;
        }
        // Works for a ticket anywhere in the line, so a slot may give up while waiting.
        it->erase(std::remove(it->begin(), it->end(), ticket), it->end());
        if (it->empty()) {
            queues.erase(it);
        }
    }
    changed.notify_all();
}

int ResourceQueue::queued(const QString& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = queues.constFind(name);
    return it == queues.constEnd() ? 0 : int(it->size());
}
