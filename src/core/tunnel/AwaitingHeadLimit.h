#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace sorvanite {

// How many accepted connections may wait at once for what opens them: the loopback proxy's browser
// connections until their request head has arrived and passed, the built-in relay's clients until
// their handshake and command have. Each waiting connection holds a Slot; a connection accepted
// while every place is taken is closed at once, so idle connections from any local process can
// never hold the process's descriptors (the limit is far below any descriptor limit; the waits
// are bounded in time as well, see TunnelTimeouts). Thread-safe; a Slot may outlive its limit.
class AwaitingHeadLimit {
    struct Places {
        explicit Places(std::size_t capacity) : capacity(capacity) {}
        const std::size_t capacity;
        std::atomic<std::size_t> taken{0};
    };

public:
    static constexpr std::size_t defaultCapacity = 256;

    // One place, given back when released or destroyed.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { release(); }

        void release();

    private:
        friend class AwaitingHeadLimit;
        explicit Slot(std::shared_ptr<Places> places) : m_places(std::move(places)) {}

        std::shared_ptr<Places> m_places;
    };

    explicit AwaitingHeadLimit(std::size_t capacity = defaultCapacity);

    // A place, or none while `capacity` connections wait already.
    std::optional<Slot> tryTake();
    std::size_t waiting() const { return m_places->taken.load(); }

private:
    std::shared_ptr<Places> m_places;
};

} // namespace sorvanite
