#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace sorvanite {

// Ends one observation when destroyed. Safe to keep after the observed value is gone.
class ObservationToken {
public:
    ObservationToken() = default;
    explicit ObservationToken(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    ObservationToken(ObservationToken&& other) noexcept : m_cancel(std::exchange(other.m_cancel, nullptr)) {}
    ObservationToken& operator=(ObservationToken&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, nullptr);
        }
        return *this;
    }
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;
    ~ObservationToken() { cancel(); }

    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, nullptr))
            cancel();
    }

private:
    std::function<void()> m_cancel;
};

enum class NotifyPolicy {
    WhenChanged, // observers hear only of a value different from the stored one
    Always,      // observers hear of every assignment
};

// A value that tells its observers when it is assigned. Single-threaded: it lives on the thread
// that owns the user-interface state. Observers may add or end observations, and assign the value
// again, from inside a notification; one added during a notification hears only later ones.
template<typename T>
class Observable {
public:
    using Observer = std::function<void(const T&)>;

    explicit Observable(T initial = T{}, NotifyPolicy policy = NotifyPolicy::WhenChanged)
        : m_value(std::move(initial))
        , m_policy(policy)
        , m_observers(std::make_shared<Observers>())
    {
    }
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return m_value; }
    const T* operator->() const { return &m_value; }

    // Stores `value`; notifies unless the policy is WhenChanged and the value equals the old one.
    void set(T value)
    {
        if (m_policy == NotifyPolicy::WhenChanged) {
            if constexpr (requires(const T& a, const T& b) { a == b; }) {
                if (m_value == value)
                    return;
            }
        }
        m_value = std::move(value);
        notify();
    }

    // Changes the value in place and notifies as an assignment would.
    template<typename Change>
    void modify(Change&& change)
    {
        T copy = m_value;
        change(copy);
        set(std::move(copy));
    }

    // Calls `observer` after every notifying assignment until the token is destroyed.
    [[nodiscard]] ObservationToken observe(Observer observer)
    {
        auto entry = std::make_shared<Entry>(Entry{std::move(observer), true});
        m_observers->push_back(entry);
        std::weak_ptr<Observers> weakList = m_observers;
        std::weak_ptr<Entry> weakEntry = entry;
        return ObservationToken([weakList, weakEntry] {
            auto list = weakList.lock();
            auto current = weakEntry.lock();
            if (!list || !current)
                return;
            current->active = false;
            std::erase(*list, current);
        });
    }

    std::size_t observerCount() const { return m_observers->size(); }

private:
    struct Entry {
        Observer observer;
        bool active;
    };
    using Observers = std::vector<std::shared_ptr<Entry>>;

    void notify()
    {
        // A snapshot, so that observers may change the list while it is walked.
        auto snapshot = *m_observers;
        auto value = m_value;
        for (auto& entry : snapshot) {
            if (entry->active)
                entry->observer(value);
        }
    }

    T m_value;
    NotifyPolicy m_policy;
    std::shared_ptr<Observers> m_observers;
};

} // namespace sorvanite
