#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace sorvanite {

template<typename Signature>
class OnceCompletion;

// The completion of an operation that several paths may end (the answer, an error, the time
// limit), each possibly on another thread: the first claim() takes the completion, every later
// one gets an empty function. The claimer does its own clean-up, then calls what it took, so the
// completion runs exactly once and never under a lock.
template<typename Result, typename... Args>
class OnceCompletion<Result(Args...)> final {
public:
    using Function = std::move_only_function<Result(Args...)>;

    OnceCompletion() = default;
    explicit OnceCompletion(Function completion)
        : m_completion(std::move(completion))
    {
    }
    OnceCompletion(const OnceCompletion&) = delete;
    OnceCompletion& operator=(const OnceCompletion&) = delete;

    // The completion for the first caller; an empty function for every other.
    Function claim()
    {
        if (m_claimed.exchange(true, std::memory_order_acq_rel))
            return {};
        return std::move(m_completion);
    }

    // True once a caller has claimed the completion (the operation is over).
    bool isClaimed() const { return m_claimed.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_claimed{false};
    Function m_completion;
};

} // namespace sorvanite
