#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace sorvanite {

// A byte buffer for secrets: keys, seeds, shared secrets, passphrases. Its memory is cleansed
// (OPENSSL_cleanse) when the buffer is destroyed, reassigned, resized or cleared, and it never
// reallocates behind its own back, so no stale copy is left on the heap. Copies are explicit
// (copy()); moves hand the one buffer over.
//
// Buffers come from OpenSSL's secure heap, an arena set up on first use whose pages are locked
// in memory (never swapped) and left out of core dumps. When the arena cannot be set up, is
// short of room, or the buffer is large, the buffer comes from the ordinary heap instead and is
// cleansed all the same.
class SecureBytes {
public:
    SecureBytes() = default;
    // `size` zero bytes.
    explicit SecureBytes(std::size_t size);
    // A copy of `bytes`.
    explicit SecureBytes(ByteView bytes);
    // Takes over `bytes` and cleanses the vector it came from.
    static SecureBytes adopt(Bytes&& bytes);
    // A copy of `bytes` in the ordinary heap, cleansed all the same: for bytes a peer sent that
    // hold none of our secrets, so that they leave the secure heap's room to those that do.
    static SecureBytes outsideSecureHeap(ByteView bytes);

    SecureBytes(SecureBytes&& other) noexcept;
    SecureBytes& operator=(SecureBytes&& other) noexcept;
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;
    ~SecureBytes();

    SecureBytes copy() const { return SecureBytes(view()); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint8_t* data() { return m_data.get(); }
    const std::uint8_t* data() const { return m_data.get(); }
    std::uint8_t* begin() { return data(); }
    std::uint8_t* end() { return data() + m_size; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + m_size; }
    std::uint8_t& operator[](std::size_t index) { return m_data[index]; }
    std::uint8_t operator[](std::size_t index) const { return m_data[index]; }

    ByteView view() const { return {data(), m_size}; }
    std::span<std::uint8_t> span() { return {data(), m_size}; }
    // Bytes [offset, offset + count) of this buffer, as a view.
    ByteView subview(std::size_t offset, std::size_t count) const { return view().subspan(offset, count); }

    // Keeps the first min(size, newSize) bytes; new bytes are zero. The old buffer is cleansed.
    void resize(std::size_t newSize);
    void append(ByteView bytes);
    void assign(ByteView bytes);
    void clear();

    // Compares in time that depends only on the sizes.
    bool equals(ByteView other) const;
    bool operator==(const SecureBytes& other) const { return equals(other.view()); }

private:
    // Returns a buffer to the heap it came from.
    struct Free {
        void operator()(std::uint8_t* buffer) const;
    };

    enum class Heap { secureWhenRoom, ordinary };
    SecureBytes(std::size_t size, Heap heap);
    void release();

    std::unique_ptr<std::uint8_t[], Free> m_data;
    std::size_t m_size = 0;
};

} // namespace sorvanite
