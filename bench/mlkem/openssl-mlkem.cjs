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

// Each figure is the fastest of 30 rounds of at least 10 ms, as bench_mlkem takes its own: the
// cost of the work itself, which other programs on a busy machine disturb least that way. The
// rounds of all operations take turns, so each operation's rounds are spread over the whole run.
const kRounds = 30;
const kRoundNanoseconds = 10000000n;

function nanosecondsPerCallInRound(fn) {
  let calls = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < kRoundNanoseconds) {
    fn();
    calls++;
    elapsed = process.hrtime.bigint() - start;
  }
  return Number(elapsed) / calls;
}

const result = { openssl: process.versions.openssl, parsed: {}, oneShot: {} };
const timed = []; // [form, parameter set, operation, fn]
for (const [name, type] of [['ML-KEM-768', 'ml-kem-768'], ['ML-KEM-1024', 'ml-kem-1024']]) {
  const { publicKey, privateKey } = crypto.generateKeyPairSync(type);
  const { ciphertext } = crypto.encapsulate(publicKey);
  const encapsulationKey = publicKey.export({ format: 'raw-public' });
  const importEncapsulationKey = () =>
    crypto.createPublicKey({ key: encapsulationKey, format: 'raw-public', asymmetricKeyType: type });

  timed.push(['parsed', name, 'keygen', () => crypto.generateKeyPairSync(type)]);
  timed.push(['parsed', name, 'encaps', () => crypto.encapsulate(publicKey)]);
  timed.push(['parsed', name, 'decaps', () => crypto.decapsulate(privateKey, ciphertext)]);
  timed.push(['oneShot', name, 'keygen', () => {
    const pair = crypto.generateKeyPairSync(type);
    pair.publicKey.export({ format: 'raw-public' });
    pair.privateKey.export({ format: 'raw-seed' });
  }]);
  timed.push(['oneShot', name, 'encaps', () => crypto.encapsulate(importEncapsulationKey())]);
  timed.push(['oneShot', name, 'decaps', () => {
    importEncapsulationKey();
    crypto.decapsulate(privateKey, ciphertext);
  }]);
}
for (const [form, name, operation, fn] of timed) {
  for (let i = 0; i < 20; i++) fn();
  result[form][name] ??= {};
  result[form][name][operation] = Infinity;
}
for (let round = 0; round < kRounds; round++) {
  for (const [form, name, operation, fn] of timed) {
    const figures = result[form][name];
    figures[operation] = Math.min(figures[operation], nanosecondsPerCallInRound(fn));
  }
}

// PBKDF2: the fastest of five derivations.
const salt = crypto.randomBytes(32);
crypto.pbkdf2Sync('correct horse', salt, 1000, 32, 'sha512');
const derivations = [];
for (let round = 0; round < 5; round++) {
  const start = process.hrtime.bigint();
  crypto.pbkdf2Sync('correct horse', salt, 210000, 32, 'sha512');
  derivations.push(Number(process.hrtime.bigint() - start));
}
result.pbkdf2 = Math.min(...derivations);
process.stdout.write(JSON.stringify(result));
