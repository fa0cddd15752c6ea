// Times ML-KEM and PBKDF2 in the OpenSSL 3.5 that Node.js 24 carries, for bench_mlkem to print
// beside our own figures. Prints one JSON object: nanoseconds per operation.
const crypto = require('node:crypto');

function nanosecondsPerCall(fn, minimumMilliseconds = 300) {
  for (let i = 0; i < 20; i++) fn();
  let calls = 0;
  const start = process.hrtime.bigint();
  let elapsed = 0n;
  while (elapsed < BigInt(minimumMilliseconds) * 1000000n) {
    for (let i = 0; i < 50; i++) fn();
    calls += 50;
    elapsed = process.hrtime.bigint() - start;
  }
  return Number(elapsed) / calls;
}

const result = { openssl: process.versions.openssl };
for (const [name, type] of [['ML-KEM-768', 'ml-kem-768'], ['ML-KEM-1024', 'ml-kem-1024']]) {
  const { publicKey, privateKey } = crypto.generateKeyPairSync(type);
  const { ciphertext } = crypto.encapsulate(publicKey);
  result[name] = {
    keygen: nanosecondsPerCall(() => crypto.generateKeyPairSync(type)),
    encaps: nanosecondsPerCall(() => crypto.encapsulate(publicKey)),
    decaps: nanosecondsPerCall(() => crypto.decapsulate(privateKey, ciphertext)),
  };
}
const salt = crypto.randomBytes(32);
let pbkdf2Calls = 0;
const start = process.hrtime.bigint();
while (pbkdf2Calls < 5) { crypto.pbkdf2Sync('correct horse', salt, 210000, 32, 'sha512'); pbkdf2Calls++; }
result.pbkdf2 = Number(process.hrtime.bigint() - start) / pbkdf2Calls;
process.stdout.write(JSON.stringify(result));
