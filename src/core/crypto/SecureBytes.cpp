#include "crypto/SecureBytes.h"

#include <algorithm>
#include <openssl/crypto.h>
#include <utility>

namespace sorvanite {

SecureBytes::SecureBytes(std::size_t size)
    : m_data(size ? std::make_unique<std::uint8_t[]>(size) : nullptr)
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
