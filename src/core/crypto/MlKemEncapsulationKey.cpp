/*
 * Checks the length of an encoded encapsulation key, expands it and keeps the bytes and the
 * working form together, so a key object exists only after expansion succeeded.
 */
#include "crypto/MlKemEncapsulationKey.h"

#include "crypto/mlkem/KPke.h"
#include "crypto/mlkem/PublicKeyMaterial.h"

namespace sorvanite {

template<typename Parameters>
CryptoResult<MlKemEncapsulationKey<Parameters>> MlKemEncapsulationKey<Parameters>::fromBytes(ByteView bytes)
{
    if (bytes.size() != size)
        return cryptoFailure(CryptoError::Code::invalidLength, "ML-KEM encapsulation key has the wrong length");
    // Filled while still mutable, then held through a pointer to const, since copies of the key
    // share it.
    auto material = std::make_shared<mlkem::PublicKeyMaterial<Parameters>>();
    if (!mlkem::KPke<Parameters>::expand(bytes, *material))
        return cryptoFailure(CryptoError::Code::invalidKey, "ML-KEM encapsulation key fails the modulus check");
    return MlKemEncapsulationKey(Bytes(bytes.begin(), bytes.end()), std::move(material));
}

template class MlKemEncapsulationKey<MlKem768Parameters>;
template class MlKemEncapsulationKey<MlKem1024Parameters>;

} // namespace sorvanite
