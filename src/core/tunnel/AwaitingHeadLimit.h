#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace sorvanite {

// How many connections of one kind may be held at once on behalf of peers that have shown
// nothing: the loopback proxy's connections that linger after a refusal before their request head
// passed (LingeringClose). Each holds a Slot, so such connections from any local process can never
// hold the process's descriptors (the limit is far below any descriptor limit; the lingering is
// bounded in time as well, see TunnelTimeouts). Connections still waiting for their first bytes
// are held by the listener instead (LoopbackListener).
//
// A Slot taken while every place is taken gets the place of the one that was taken longest ago,
// which is evicted (its eviction handler closes it). Thread-safe; a Slot may outlive its limit.
class AwaitingHeadLimit {
    struct Places {
        explicit Places(std::size_t capacity) : capacity(capacity) {}
        const std::size_t capacity;
        std::mutex lock;
        std::uint64_t nextTicket = 0;
        // The waiting connections in the order they arrived, with what evicts each (empty until
        // its holder sets it).
        std::map<std::uint64_t, std::function<void()>> waiting;
    };

public:
    static constexpr std::size_t defaultCapacity = 256;

    // One place, given back when released or destroyed, or taken away by eviction.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { release(); }

        // What closes the connection when a newer one takes its place; it replaces any handler set
        // before and runs on the thread that accepts the newer connection, so it must only hand
        // the close to the connection's own strand. When the place was taken away already, it runs
        // at once, on the calling thread. Nothing happens for a released or empty slot.
        void onEvicted(std::function<void()> evict);
        void release();

    private:
        friend class AwaitingHeadLimit;
        Slot(std::shared_ptr<Places> places, std::uint64_t ticket) : m_places(std::move(places)), m_ticket(ticket) {}

        std::shared_ptr<Places> m_places;
        std::uint64_t m_ticket = 0;
    };

    explicit AwaitingHeadLimit(std::size_t capacity = defaultCapacity);

    // A place; while `capacity` connections wait already, the one that has waited longest is
    // evicted to make it (its handler runs here, outside the lock). None only for a capacity of 0.
    std::optional<Slot> take();
    std::size_t waiting() const;

private:
    std::shared_ptr<Places> m_places;
};

} // namespace sorvanite
