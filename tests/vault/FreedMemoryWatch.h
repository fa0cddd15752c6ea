#pragma once

#include "base/Bytes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface (GCC 12 ships the functions, not the header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* block);
}
#endif

namespace sorvanite::test {

namespace freedMemoryWatch {

// What the free hook looks for, shared with it by the one watch alive.
struct State {
    std::atomic<bool> watching{false};
    std::atomic<bool> seen{false};
    std::array<std::uint8_t, 64> secret{};
    std::size_t size = 0;
};
inline constinit State state{};

} // namespace freedMemoryWatch

// While alive, looks into every heap block as it is freed, on any thread, for a run of secret
// bytes: a block that still holds them was freed without being cleansed. It sees the ordinary
// heap through AddressSanitizer's free hook, so it works only in the sanitizer build (`available`).
// One watch at a time.
class FreedMemoryWatch {
public:
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool available = true;
#else
    static constexpr bool available = false;
#endif
    static constexpr std::size_t maximumSecretSize = std::tuple_size_v<decltype(freedMemoryWatch::State::secret)>;

    explicit FreedMemoryWatch(ByteView secret)
    {
        if (secret.empty() || secret.size() > maximumSecretSize)
            throw std::invalid_argument("a watched secret is 1 to 64 bytes");
        std::ranges::copy(secret, state.secret.begin());
        state.size = secret.size();
        state.seen.store(false);
        installHooks();
        state.watching.store(true);
    }
    ~FreedMemoryWatch() { state.watching.store(false); }
    FreedMemoryWatch(const FreedMemoryWatch&) = delete;
    FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

    // Whether a block freed since construction (or the last reset) held the secret.
    bool sawSecret() const { return state.seen.load(); }
    void reset() { state.seen.store(false); }

private:
    static constexpr freedMemoryWatch::State& state = freedMemoryWatch::state;

#if defined(__SANITIZE_ADDRESS__)
    static void onMalloc(const volatile void*, std::size_t) {}
    // Runs before the block is released, so it may still be read. Allocates nothing.
    static void onFree(const volatile void* block)
    {
        if (!state.watching.load())
            return;
        std::size_t size = __sanitizer_get_allocated_size(block);
        std::span bytes(static_cast<const std::uint8_t*>(const_cast<const void*>(block)), size);
        std::span secret(state.secret.data(), state.size);
        if (!std::ranges::search(bytes, secret).empty())
            state.seen.store(true);
    }
    // The runtime has no way to remove hooks, so they are installed once and stay idle between watches.
    static void installHooks()
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        if (!installed)
            throw std::runtime_error("the sanitizer runtime took no free hook");
    }
#else
    static void installHooks() {}
#endif
};

} // namespace sorvanite::test
