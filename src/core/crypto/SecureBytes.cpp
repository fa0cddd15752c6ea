#include "crypto/SecureBytes.h"

#include <algorithm>
#include <new>
#include <openssl/crypto.h>
#include <utility>

namespace sorvanite {
namespace {

// The secure heap is one arena for the whole process, shared with OpenSSL's own secret
// allocations (private keys, random generator state). 1 MiB stays well inside the 8 MiB that
// RLIMIT_MEMLOCK grants an ordinary user by default; blocks are powers of two from 32 bytes.
constexpr std::size_t kArenaSize = std::size_t(1) << 20;
constexpr std::size_t kSmallestBlock = 32;
// Larger buffers (decrypted archives, bookmark lists) would crowd the arena out; they take the
// ordinary heap.
constexpr std::size_t kLargestSecureBuffer = std::size_t(64) << 10;
// OpenSSL does not fall back to the ordinary heap when the arena is full, it fails, so this much
// is left to it.
constexpr std::size_t kReservedForOpenSsl = std::size_t(256) << 10;

// Sets the arena up once, unless the program already did. OpenSSL reports 2 when the arena
// exists but could not be locked or kept out of dumps; it is used all the same.
bool secureHeapReady()
{
    static const bool ready = CRYPTO_secure_malloc_initialized() != 0
        || CRYPTO_secure_malloc_init(kArenaSize, kSmallestBlock) != 0;
    return ready;
}

// `size` (> 0) zero bytes from the secure heap when it has room, else from the ordinary heap.
// No file and line are passed, so a full arena leaves nothing on OpenSSL's error queue.
std::uint8_t* allocateZeroed(std::size_t size, bool secureWhenRoom)
{
    void* buffer = nullptr;
    if (secureWhenRoom && size <= kLargestSecureBuffer && secureHeapReady()
        && CRYPTO_secure_used() + size <= kArenaSize - kReservedForOpenSsl)
        buffer = CRYPTO_secure_zalloc(size, nullptr, 0);
    if (!buffer)
        buffer = CRYPTO_zalloc(size, nullptr, 0);
    if (!buffer)
        throw std::bad_alloc();
    return static_cast<std::uint8_t*>(buffer);
}

} // namespace

void SecureBytes::Free::operator()(std::uint8_t* buffer) const
{
    // Frees a block of either heap (a secure block is cleansed whole as it goes back).
    CRYPTO_secure_free(buffer, nullptr, 0);
}

SecureBytes::SecureBytes(std::size_t size)
    : SecureBytes(size, Heap::secureWhenRoom)
{
}

SecureBytes::SecureBytes(std::size_t size, Heap heap)
    : m_data(size ? allocateZeroed(size, heap == Heap::secureWhenRoom) : nullptr)
    , m_size(size)
{
}

SecureBytes::SecureBytes(ByteView bytes)
    : SecureBytes(bytes.size())
{
    std::ranges::copy(bytes, begin());
}

SecureBytes SecureBytes::adopt(Bytes&& bytes)
{
    SecureBytes result{ByteView(bytes)};
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
    bytes.shrink_to_fit();
    return result;
}

SecureBytes SecureBytes::outsideSecureHeap(ByteView bytes)
{
    SecureBytes result(bytes.size(), Heap::ordinary);
    std::ranges::copy(bytes, result.begin());
    return result;
}

SecureBytes::SecureBytes(SecureBytes&& other) noexcept
    : m_data(std::move(other.m_data))
    , m_size(std::exchange(other.m_size, 0))
{
}

SecureBytes& SecureBytes::operator=(SecureBytes&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::move(other.m_data);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecureBytes::~SecureBytes() { release(); }

void SecureBytes::release()
{
    if (m_data)
        OPENSSL_cleanse(m_data.get(), m_size);
    m_data.reset();
    m_size = 0;
}

void SecureBytes::resize(std::size_t newSize)
{
    if (newSize == m_size)
        return;
    SecureBytes grown(newSize);
    std::copy_n(begin(), std::min(m_size, newSize), grown.begin());
    *this = std::move(grown);
}

void SecureBytes::append(ByteView bytes)
{
    if (bytes.empty())
        return;
    SecureBytes grown(m_size + bytes.size());
    std::ranges::copy(view(), grown.begin());
    std::ranges::copy(bytes, grown.begin() + m_size);
    *this = std::move(grown);
}

void SecureBytes::assign(ByteView bytes) { *this = SecureBytes(bytes); }

void SecureBytes::clear() { release(); }

bool SecureBytes::equals(ByteView other) const
{
    if (other.size() != m_size)
        return false;
    return m_size == 0 || CRYPTO_memcmp(data(), other.data(), m_size) == 0;
}

} // namespace sorvanite
