#pragma once

#include <QHash>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

// Instruments the station's slots share (a reference transmitter, a power meter), by name: a
// step that uses one runs on one slot at a time, and the slots that ask meanwhile get it in the
// order they asked. Every member is safe to call from any thread.
class ResourceQueue {
public:
    using Ticket = uint64_t;

    // Joins the queue of `name`; the ticket is granted once every earlier one has left.
    Ticket ask(const QString& name);
    // True while `ticket` holds `name` (it is at the head of the queue).
    bool holds(const QString& name, Ticket ticket) const;
    // Waits up to `wait_ms` for `ticket` to hold `name`; true when it does.
    bool waitHeld(const QString& name, Ticket ticket, int wait_ms);
    // Leaves the queue of `name`, holding or still waiting; the next in line holds it then.
    void leave(const QString& name, Ticket ticket);
    // Tickets in the queue of `name`, the holder included.
    int queued(const QString& name) const;

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    QHash<QString, std::deque<Ticket>> queues;
    Ticket next_ticket = 1;
};

// A place in a resource's queue for as long as it lives; leaves on destruction.
class ResourceTurn {
public:
    ResourceTurn(ResourceQueue& queue, const QString& name)
        : queue(queue), name(name), ticket(queue.ask(name)) {}
    ~ResourceTurn() { queue.leave(name, ticket); }
    ResourceTurn(const ResourceTurn&) = delete;
    ResourceTurn& operator=(const ResourceTurn&) = delete;

    bool held() const { return queue.holds(name, ticket); }
    bool waitHeld(int wait_ms) { return queue.waitHeld(name, ticket, wait_ms); }

private:
    ResourceQueue& queue;
    const QString name;
    const ResourceQueue::Ticket ticket;
};
