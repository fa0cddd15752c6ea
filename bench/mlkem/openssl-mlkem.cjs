// Times ML-KEM and PBKDF2 in the OpenSSL 3.5 that Node.js 24 carries, for bench_mlkem to print
// beside our own figures. Prints one JSON object: nanoseconds per operation, on one thread (the
// synchronous calls run on Node's main thread).
//
// ML-KEM is timed in the two forms bench_mlkem times ours in:
// - parsed: the keys are KeyObjects made once, outside the timing; OpenSSL keeps such a key in
//   working form (t, the expanded matrix, H(ek)), so each call is the operation alone.
// - oneShot: raw key bytes in, bytes out, every call. Encapsulation imports the 1184/1568-byte
//   key (its modulus check, H(ek) and the matrix expansion) and encapsulates. Node imports no
//   expanded decapsulation key but through PKCS#8, whose decoder would cost more than the key
//   itself; so decapsulation imports the encapsulation key embedded in the decapsulation key
//   (everything OpenSSL's parse of an expanded key does but decoding s and comparing the stored
//   H(ek)) and decapsulates with the parsed private key. That leaves out a little of OpenSSL's
//   work, never adds any. Key generation exports both keys' bytes.
const crypto = require('node:crypto');

// The median of five rounds of at least `roundMilliseconds` each, so that a busy machine
// disturbs the figure less; bench_mlkem reports its own as the median of five repetitions too.
function nanosecondsPerCall(fn, roundMilliseconds = 100) {
  for (let i = 0; i < 20; i++) fn();
  const rounds = [];
  for (let round = 0; round < 5; round++) {
    let calls = 0;
    const start = process.hrtime.bigint();
    let elapsed = 0n;
    while (elapsed < BigInt(roundMilliseconds) * 1000000n) {
      for (let i = 0; i < 20; i++) fn();
      calls += 20;
      elapsed = process.hrtime.bigint() - start;
    }
    rounds.push(Number(elapsed) / calls);
  }
  return rounds.sort((a, b) => a - b)[2];
}

const result = { openssl: process.versions.openssl, parsed: {}, oneShot: {} };
for (const [name, type] of [['ML-KEM-768', 'ml-kem-768'], ['ML-KEM-1024', 'ml-kem-1024']]) {
  const { publicKey, privateKey } = crypto.generateKeyPairSync(type);
  const { ciphertext } = crypto.encapsulate(publicKey);
  const encapsulationKey = publicKey.export({ format: 'raw-public' });
  const importEncapsulationKey = () =>
    crypto.createPublicKey({ key: encapsulationKey, format: 'raw-public', asymmetricKeyType: type });

  result.parsed[name] = {
    keygen: nanosecondsPerCall(() => crypto.generateKeyPairSync(type)),
    encaps: nanosecondsPerCall(() => crypto.encapsulate(publicKey)),
    decaps: nanosecondsPerCall(() => crypto.decapsulate(privateKey, ciphertext)),
  };
  result.oneShot[name] = {
    keygen: nanosecondsPerCall(() => {
      const pair = crypto.generateKeyPairSync(type);
      pair.publicKey.export({ format: 'raw-public' });
      pair.privateKey.export({ format: 'raw-seed' });
    }),
    encaps: nanosecondsPerCall(() => crypto.encapsulate(importEncapsulationKey())),
    decaps: nanosecondsPerCall(() => {
      importEncapsulationKey();
      crypto.decapsulate(privateKey, ciphertext);
    }),
  };
}

// PBKDF2: the median of five derivations.
const salt = crypto.randomBytes(32);
crypto.pbkdf2Sync('correct horse', salt, 1000, 32, 'sha512');
const derivations = [];
for (let round = 0; round < 5; round++) {
  const start = process.hrtime.bigint();
  crypto.pbkdf2Sync('correct horse', salt, 210000, 32, 'sha512');
  derivations.push(Number(process.hrtime.bigint() - start));
}
result.pbkdf2 = derivations.sort((a, b) => a - b)[2];
process.stdout.write(JSON.stringify(result));
