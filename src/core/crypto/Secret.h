#pragma once

#include <openssl/crypto.h>
#include <type_traits>

namespace sorvanite {

// A fixed-size secret kept by value (on the stack or inside another object) that is cleansed
// when it goes out of scope: intermediate keys, seeds, secret polynomials.
template<typename T>
class Secret {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Secret() = default;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { OPENSSL_cleanse(&m_value, sizeof(T)); }

    T& get() { return m_value; }
    const T& get() const { return m_value; }
    T* operator->() { return &m_value; }
    const T* operator->() const { return &m_value; }

private:
    T m_value{};
};

} // namespace sorvanite
