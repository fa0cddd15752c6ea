// An independent HxTPv1 peer for the tunnel tests, written from the protocol description alone:
// ML-KEM-1024 from @noble/post-quantum, X25519, HKDF-SHA512, AES-256-GCM and SHA-256 from
// node:crypto. It never shares code with the C++ implementation.
//
// SORVANITE_PEER_MODULES names the node_modules folder that holds @noble/post-quantum.
//
//   node hxtp-peer.mjs mlkem --seed HEX --message HEX
//       prints {"pk","ct","ss"} of ML-KEM-1024 for the 64-byte seed d||z and the 32-byte message
//   node hxtp-peer.mjs vector --relay-seed HEX --relay-x25519 HEX --message HEX --client-x25519 HEX --nonce HEX
//       prints the deterministic handshake: relay keys, fingerprint, packet, both session keys and
//       the sealed "PING\n" frame at sequence 0
//   node hxtp-peer.mjs relay [--fault close-after-handshake|err-connect|flip-bit-after-ok|reset-after-ok]
//       an HxTPv1 relay on 127.0.0.1 with fresh keys; prints "PROFILE <json>" then "LISTENING <port>"
//   node hxtp-peer.mjs client --profile JSON --command ping|connect [--target host:port] [--send N]
//       one tunnel to the relay of the profile; prints "RESULT <json>" and exits 0, or "ERROR <text>"
//       and exits 1. With connect it sends N pattern bytes, then an end-of-stream frame, and reads
//       until the relay's end-of-stream frame.
import crypto from 'node:crypto';
import net from 'node:net';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// The test peers' node_modules folder (build/peers/node_modules), given by the tests: ES modules
// do not search NODE_PATH.
const modulesFolder = process.env.SORVANITE_PEER_MODULES;
if (!modulesFolder) {
  console.error('hxtp-peer.mjs: SORVANITE_PEER_MODULES names no node_modules folder');
  process.exit(2);
}
const { ml_kem1024 } = await import(pathToFileURL(path.join(modulesFolder, '@noble/post-quantum/ml-kem.js')).href);

const MAGIC = Buffer.from('HxTPv1', 'ascii');
const HANDSHAKE_LENGTH = 1622;
const MAX_FRAME = 65600;

function args() {
  const out = {};
  const list = process.argv.slice(3);
  for (let i = 0; i < list.length; i += 2) out[list[i].replace(/^--/, '')] = list[i + 1];
  return out;
}

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const sha256 = (...parts) => crypto.createHash('sha256').update(Buffer.concat(parts.map((p) => Buffer.from(p)))).digest();

// X25519 through node:crypto, keys in their raw 32-byte form.
const PKCS8_X25519 = Buffer.from('302e020100300506032b656e04220420', 'hex');
const SPKI_X25519 = Buffer.from('302a300506032b656e032100', 'hex');
function x25519Private(raw) {
  return crypto.createPrivateKey({ key: Buffer.concat([PKCS8_X25519, Buffer.from(raw)]), format: 'der', type: 'pkcs8' });
}
function x25519PublicRaw(privateKey) {
  return Buffer.from(crypto.createPublicKey(privateKey).export({ format: 'jwk' }).x, 'base64url');
}
function x25519Shared(privateKey, peerRaw) {
  const publicKey = crypto.createPublicKey({ key: Buffer.concat([SPKI_X25519, Buffer.from(peerRaw)]), format: 'der', type: 'spki' });
  return crypto.diffieHellman({ privateKey, publicKey });
}

function deriveKeys(mlkemShared, x25519SharedSecret, fingerprint, clientPub, nonce) {
  const ikm = Buffer.concat([Buffer.from(mlkemShared), x25519SharedSecret, fingerprint, Buffer.from(clientPub)]);
  const salt = Buffer.concat([Buffer.from('KDFmix-Lane', 'ascii'), Buffer.from(nonce)]);
  const c2s = Buffer.from(crypto.hkdfSync('sha512', ikm, salt, Buffer.from('HxTPv1-C2S'), 32));
  const s2c = Buffer.from(crypto.hkdfSync('sha512', ikm, salt, Buffer.from('HxTPv1-S2C'), 32));
  return { c2s, s2c };
}

function seqBytes(sequence) {
  const out = Buffer.alloc(8);
  out.writeBigUInt64BE(BigInt(sequence));
  return out;
}
function nonceFor(c2s, sequence) {
  return Buffer.concat([Buffer.from(c2s ? 'C2S\0' : 'S2C\0', 'latin1'), seqBytes(sequence)]);
}
function sealFrame(key, sequence, c2s, plaintext) {
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonceFor(c2s, sequence));
  cipher.setAAD(Buffer.concat([Buffer.from('HxTP'), seqBytes(sequence)]));
  const body = Buffer.concat([cipher.update(plaintext), cipher.final(), cipher.getAuthTag()]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(body.length);
  return Buffer.concat([length, body]);
}
function openFrame(key, sequence, c2s, body) {
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, nonceFor(c2s, sequence));
  decipher.setAAD(Buffer.concat([Buffer.from('HxTP'), seqBytes(sequence)]));
  decipher.setAuthTag(body.subarray(body.length - 16));
  return Buffer.concat([decipher.update(body.subarray(0, body.length - 16)), decipher.final()]);
}

// Frames out of a byte stream, opened in order.
class FrameStream {
  constructor(key, c2s) {
    this.key = key;
    this.c2s = c2s;
    this.sequence = 0;
    this.pending = Buffer.alloc(0);
  }
  push(chunk) {
    this.pending = this.pending.length ? Buffer.concat([this.pending, chunk]) : chunk;
  }
  // A plaintext, null while incomplete; throws on a bad length or a frame that does not open.
  next() {
    if (this.pending.length < 4) return null;
    const length = this.pending.readUInt32BE(0);
    if (length < 16 || length > MAX_FRAME) throw new Error('bad frame length ' + length);
    if (this.pending.length < 4 + length) return null;
    const body = this.pending.subarray(4, 4 + length);
    this.pending = this.pending.subarray(4 + length);
    return openFrame(this.key, this.sequence++, this.c2s, body);
  }
}

function relayKeys(seed, x25519Raw) {
  const mlkem = ml_kem1024.keygen(seed);
  const x25519Key = x25519Private(x25519Raw);
  const x25519Pub = x25519PublicRaw(x25519Key);
  const fingerprint = sha256(mlkem.publicKey, x25519Pub);
  return { mlkem, x25519Key, x25519Pub, fingerprint };
}

function clientHandshake(profile, message, clientRaw, nonce) {
  const pk = Buffer.from(profile.serverMLKEM1024PublicKeyBase64, 'base64');
  const serverX = Buffer.from(profile.serverX25519PublicKeyBase64, 'base64');
  const fingerprint = sha256(pk, serverX);
  if (fingerprint.toString('hex') !== profile.serverFingerprintSHA256.trim().toLowerCase())
    throw new Error('fingerprint pin mismatch');
  const { cipherText, sharedSecret } = ml_kem1024.encapsulate(pk, message);
  const clientKey = x25519Private(clientRaw);
  const clientPub = x25519PublicRaw(clientKey);
  const keys = deriveKeys(sharedSecret, x25519Shared(clientKey, serverX), fingerprint, clientPub, nonce);
  return { packet: Buffer.concat([MAGIC, Buffer.from(cipherText), clientPub, Buffer.from(nonce)]), keys };
}

function serverAccept(relay, packet) {
  if (packet.length !== HANDSHAKE_LENGTH || !packet.subarray(0, 6).equals(MAGIC)) throw new Error('bad handshake');
  const ct = packet.subarray(6, 1574);
  const clientPub = packet.subarray(1574, 1606);
  const nonce = packet.subarray(1606, 1622);
  const mlkemShared = ml_kem1024.decapsulate(ct, relay.mlkem.secretKey);
  return deriveKeys(mlkemShared, x25519Shared(relay.x25519Key, clientPub), relay.fingerprint, clientPub, nonce);
}

function pattern(length, salt) {
  const out = Buffer.alloc(length);
  for (let i = 0; i < length; ++i) out[i] = (i * 31 + salt) & 0xff;
  return out;
}

function runVector() {
  const a = args();
  const relay = relayKeys(Buffer.from(a['relay-seed'], 'hex'), Buffer.from(a['relay-x25519'], 'hex'));
  const profile = {
    serverMLKEM1024PublicKeyBase64: Buffer.from(relay.mlkem.publicKey).toString('base64'),
    serverX25519PublicKeyBase64: relay.x25519Pub.toString('base64'),
    serverFingerprintSHA256: relay.fingerprint.toString('hex'),
  };
  const { packet, keys } = clientHandshake(profile, Buffer.from(a.message, 'hex'), Buffer.from(a['client-x25519'], 'hex'),
                                           Buffer.from(a.nonce, 'hex'));
  const accepted = serverAccept(relay, packet);
  if (!accepted.c2s.equals(keys.c2s) || !accepted.s2c.equals(keys.s2c)) throw new Error('relay keys differ');
  console.log(JSON.stringify({
    relayX25519Pub: hex(relay.x25519Pub),
    relayMlkemPubSha256: hex(sha256(relay.mlkem.publicKey)),
    fingerprint: hex(relay.fingerprint),
    packetSha256: hex(sha256(packet)),
    packetTail: hex(packet.subarray(1574)),
    c2sKey: hex(keys.c2s),
    s2cKey: hex(keys.s2c),
    pingFrame: hex(sealFrame(keys.c2s, 0, true, Buffer.from('PING\n'))),
    okFrame: hex(sealFrame(keys.s2c, 0, false, Buffer.from('OK\n'))),
  }));
}

function runMlkem() {
  const a = args();
  const keys = ml_kem1024.keygen(Buffer.from(a.seed, 'hex'));
  const { cipherText, sharedSecret } = ml_kem1024.encapsulate(keys.publicKey, Buffer.from(a.message, 'hex'));
  console.log(JSON.stringify({ pk: hex(keys.publicKey), ct: hex(cipherText), ss: hex(sharedSecret) }));
}

function runRelay() {
  const fault = args().fault || '';
  const relay = relayKeys(crypto.randomBytes(64), crypto.randomBytes(32));
  const server = net.createServer((client) => {
    let handshakeBuffer = Buffer.alloc(0);
    let frames = null;
    let keys = null;
    let s2c = 0;
    let target = null;
    let phase = 'handshake';
    const send = (plaintext) => client.write(sealFrame(keys.s2c, s2c++, false, plaintext));
    const sendAndClose = (plaintext) => { send(plaintext); client.end(); phase = 'done'; };
    client.on('error', () => { if (target) target.destroy(); });
    client.on('close', () => { if (target && phase === 'relaying') target.destroy(); });
    client.on('end', () => { if (phase !== 'relaying' && phase !== 'done') client.end(); });
    const onFrames = () => {
      for (;;) {
        let plaintext;
        try {
          plaintext = frames.next();
        } catch {
          if (target) target.resetAndDestroy();
          client.destroy();
          return;
        }
        if (plaintext === null) return;
        if (phase === 'command') {
          const command = plaintext.toString('utf8').trim();
          if (command === 'PING') return sendAndClose(Buffer.from('PONG\n'));
          if (!command.startsWith('CONNECT ')) return sendAndClose(Buffer.from('ERR:Expected CONNECT\n'));
          if (fault === 'err-connect') return sendAndClose(Buffer.from('ERR:Connect failed\n'));
          const targetText = command.slice(8).trim();
          const colon = targetText.lastIndexOf(':');
          const port = Number(targetText.slice(colon + 1));
          if (colon < 0 || !/^[0-9]+$/.test(targetText.slice(colon + 1)) || port < 1 || port > 65535)
            return sendAndClose(Buffer.from('ERR:Bad target\n'));
          const host = targetText.slice(0, colon).replace(/^\[+|\]+$/g, '');
          phase = 'connecting';
          client.pause();
          target = net.connect({ host, port });
          target.on('connect', () => {
            phase = 'relaying';
            send(Buffer.from('OK\n'));
            client.resume();
            onFrames();
          });
          target.on('data', (chunk) => {
            for (let at = 0; at < chunk.length; at += 32768) {
              const frame = sealFrame(keys.s2c, s2c++, false, chunk.subarray(at, at + 32768));
              if (fault === 'flip-bit-after-ok') frame[frame.length - 1] ^= 0x01;
              client.write(frame);
            }
            if (fault === 'reset-after-ok') { client.destroy(); target.destroy(); }
          });
          target.on('end', () => { send(Buffer.alloc(0)); client.end(); });
          target.on('error', () => { if (phase === 'connecting') sendAndClose(Buffer.from('ERR:Connect failed\n')); else client.destroy(); });
          return;
        }
        if (phase === 'relaying') {
          if (plaintext.length === 0) target.end();
          else target.write(plaintext);
          continue;
        }
        return;
      }
    };
    client.on('data', (chunk) => {
      if (phase === 'handshake') {
        handshakeBuffer = Buffer.concat([handshakeBuffer, chunk]);
        if (handshakeBuffer.length < HANDSHAKE_LENGTH) return;
        try {
          keys = serverAccept(relay, handshakeBuffer.subarray(0, HANDSHAKE_LENGTH));
        } catch {
          client.destroy();
          return;
        }
        if (fault === 'close-after-handshake') { client.end(); phase = 'done'; return; }
        frames = new FrameStream(keys.c2s, true);
        frames.push(handshakeBuffer.subarray(HANDSHAKE_LENGTH));
        phase = 'command';
        onFrames();
        return;
      }
      if (frames) { frames.push(chunk); onFrames(); }
    });
  });
  server.listen(0, '127.0.0.1', () => {
    const profile = {
      name: 'Independent Node.js HxTPv1 relay',
      host: '127.0.0.1',
      port: server.address().port,
      serverMLKEM1024PublicKeyBase64: Buffer.from(relay.mlkem.publicKey).toString('base64'),
      serverX25519PublicKeyBase64: relay.x25519Pub.toString('base64'),
      serverFingerprintSHA256: relay.fingerprint.toString('hex'),
    };
    console.log('PROFILE ' + JSON.stringify(profile));
    console.log('LISTENING ' + server.address().port);
  });
}

function runClient() {
  const a = args();
  const profile = JSON.parse(a.profile);
  const command = a.command === 'ping' ? 'PING\n' : `CONNECT ${a.target}\n`;
  const sendLength = Number(a.send || 0);
  const { packet, keys } = clientHandshake(profile, crypto.randomBytes(32), crypto.randomBytes(32), crypto.randomBytes(16));
  const frames = new FrameStream(keys.s2c, false);
  let c2s = 0;
  let acknowledged = false;
  let received = [];
  let receivedLength = 0;
  let ended = false;
  const fail = (text) => { console.log('ERROR ' + text); process.exit(1); };
  const socket = net.connect({ host: profile.host, port: profile.port }, () => {
    socket.write(Buffer.concat([packet, sealFrame(keys.c2s, c2s++, true, Buffer.from(command))]));
  });
  socket.on('error', (error) => fail(error.message));
  socket.on('end', () => { if (!ended) fail('relay closed the connection without an end-of-stream frame'); });
  socket.on('data', (chunk) => {
    frames.push(chunk);
    for (;;) {
      let plaintext;
      try {
        plaintext = frames.next();
      } catch (error) {
        return fail(error.message);
      }
      if (plaintext === null) return;
      if (!acknowledged) {
        acknowledged = true;
        const reply = plaintext.toString('utf8').trim();
        if (a.command === 'ping') {
          console.log('RESULT ' + JSON.stringify({ reply }));
          ended = true;
          socket.end();
          return;
        }
        if (reply !== 'OK') return fail('relay refused: ' + reply);
        const data = pattern(sendLength, 7);
        for (let at = 0; at < data.length; at += 32768)
          socket.write(sealFrame(keys.c2s, c2s++, true, data.subarray(at, at + 32768)));
        socket.write(sealFrame(keys.c2s, c2s++, true, Buffer.alloc(0)));
        continue;
      }
      if (plaintext.length === 0) {
        ended = true;
        const all = Buffer.concat(received);
        console.log('RESULT ' + JSON.stringify({ reply: 'OK', receivedLength, receivedSha256: hex(sha256(all)) }));
        socket.end();
        return;
      }
      received.push(plaintext);
      receivedLength += plaintext.length;
    }
  });
}

const modes = { mlkem: runMlkem, vector: runVector, relay: runRelay, client: runClient };
const mode = modes[process.argv[2]];
if (!mode) {
  console.error('usage: hxtp-peer.mjs mlkem|vector|relay|client ...');
  process.exit(2);
}
mode();
