#include "base/Uuid.h"

#include "base/Hex.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <openssl/rand.h>
#include <pthread.h>
#include <stdexcept>

namespace sorvanite {
namespace {

constexpr std::array<std::size_t, 4> kDashPositions{8, 13, 18, 23};

// Bumped in the child of every fork, so that a child never hands out the bytes its parent
// already drew.
std::atomic<unsigned> forkGeneration{0};

// The number of live SimulatedRandomFailure objects.
std::atomic<int> simulatedFailures{0};

void watchForks()
{
    static std::once_flag once;
    std::call_once(once, [] { ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); }); });
}

// One RAND_bytes call costs about a microsecond in OpenSSL 3, far more than a UUID is worth
// checking a URL; each thread draws 4 KiB at a time and hands out 16 bytes per identifier.
// No value when the generator fails.
std::optional<std::array<std::uint8_t, 16>> randomBytes16()
{
    struct Pool {
        std::array<std::uint8_t, 4096> bytes{};
        std::size_t used = 4096;
        unsigned generation = 0;
    };
    if (simulatedFailures.load(std::memory_order_acquire) > 0)
        return std::nullopt;
    thread_local Pool pool;
    watchForks();
    unsigned generation = forkGeneration.load();
    if (pool.used + 16 > pool.bytes.size() || pool.generation != generation) {
        if (RAND_bytes(pool.bytes.data(), static_cast<int>(pool.bytes.size())) != 1)
            return std::nullopt;
        pool.used = 0;
        pool.generation = generation;
    }
    std::array<std::uint8_t, 16> out{};
    std::copy_n(pool.bytes.begin() + static_cast<std::ptrdiff_t>(pool.used), out.size(), out.begin());
    pool.used += out.size();
    return out;
}

} // namespace

std::optional<Uuid> Uuid::tryRandom()
{
    auto bytes = randomBytes16();
    if (!bytes)
        return std::nullopt;
    (*bytes)[6] = static_cast<std::uint8_t>(((*bytes)[6] & 0x0F) | 0x40);
    (*bytes)[8] = static_cast<std::uint8_t>(((*bytes)[8] & 0x3F) | 0x80);
    return Uuid(*bytes);
}

Uuid Uuid::random()
{
    auto uuid = tryRandom();
    if (!uuid)
        throw std::runtime_error(std::string(randomFailureText));
    return *uuid;
}

Uuid Uuid::randomOrNil()
{
    return tryRandom().value_or(nil());
}

Uuid::SimulatedRandomFailure::SimulatedRandomFailure()
{
    simulatedFailures.fetch_add(1, std::memory_order_acq_rel);
}

Uuid::SimulatedRandomFailure::~SimulatedRandomFailure()
{
    simulatedFailures.fetch_sub(1, std::memory_order_acq_rel);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool dash = i == kDashPositions[0] || i == kDashPositions[1] || i == kDashPositions[2]
            || i == kDashPositions[3];
        if (dash != (text[i] == '-'))
            return std::nullopt;
        if (!dash)
            digits.push_back(text[i]);
    }
    auto decoded = Hex::decode(digits);
    if (!decoded)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::copy(decoded->begin(), decoded->end(), bytes.begin());
    return Uuid(bytes);
}

std::string Uuid::string() const
{
    std::string hex = Hex::encodeUpper(m_bytes);
    for (auto position : kDashPositions)
        hex.insert(position, 1, '-');
    return hex;
}

} // namespace sorvanite
