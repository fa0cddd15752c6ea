/*
 * Computes both SHA3 digests with one sponge routine: pieces are absorbed in order, then the
 * digest is squeezed once. The public overloads choose the rate and the digest size.
 */
#include "crypto/Sha3.h"

#include "crypto/KeccakSponge.h"

namespace sorvanite::Sha3 {
namespace {

// The rate must suit the digest length: 136 = 200 - 2 * 32 and 72 = 200 - 2 * 64.
void hashPieces(std::size_t rate, std::initializer_list<ByteView> pieces, std::span<std::uint8_t> digest)
{
    KeccakSponge sponge(rate, domain);
    for (ByteView piece : pieces)
        sponge.absorb(piece);
    sponge.squeeze(digest);
}

} // namespace

Digest256 hash256(ByteView input)
{
    Digest256 digest;
    hashPieces(rate256, {input}, digest);
    return digest;
}

Digest512 hash512(ByteView input)
{
    Digest512 digest;
    hashPieces(rate512, {input}, digest);
    return digest;
}

void hash256(std::initializer_list<ByteView> pieces, std::span<std::uint8_t, 32> digest)
{
    hashPieces(rate256, pieces, digest);
}

void hash512(std::initializer_list<ByteView> pieces, std::span<std::uint8_t, 64> digest)
{
    hashPieces(rate512, pieces, digest);
}

} // namespace sorvanite::Sha3
