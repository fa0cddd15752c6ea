#!/usr/bin/python3
"""An independent reader and writer of .hxvault archives, used by the vault tests.

  hxvault_reference.py read ARCHIVE PASSWORD        prints the decrypted payload JSON
  hxvault_reference.py write VERSION PASSWORD SEED_B64 PUBLIC_KEY_B64 OUT [ITERATIONS]
  hxvault_reference.py seal VERSION PASSWORD PAYLOAD OUT ITERATIONS SALT_LENGTH
                                                    seals the text PAYLOAD as it stands, well-formed
                                                    or not, with a salt of SALT_LENGTH bytes

Written from the archive format alone with python3-cryptography, sharing no code with the browser.
"""
import base64
import datetime
import json
import os
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

HEADER_PREFIX = b"Sorvanite-Vault-v"
KDF = "PBKDF2-HMAC-SHA512"


def derive_key(password: bytes, salt: bytes, iterations: int) -> bytes:
    stretched = PBKDF2HMAC(algorithm=hashes.SHA512(), length=32, salt=salt, iterations=iterations).derive(password)
    return HKDF(algorithm=hashes.SHA512(), length=32, salt=None, info=b"Sorvanite-Export-v2").derive(stretched)


def header(version: int, kdf: str, iterations: int, salt_b64: str) -> bytes:
    return HEADER_PREFIX + f"{version}|{kdf}|{iterations}|{salt_b64}".encode()


def read(path: str, password: str) -> None:
    with open(path, "rb") as f:
        envelope = json.load(f)
    assert envelope["kdf"] == KDF
    salt = base64.b64decode(envelope["saltBase64"], validate=True)
    box = base64.b64decode(envelope["ciphertextBase64"], validate=True)
    key = derive_key(password.encode(), salt, envelope["iterations"])
    aad = None
    if envelope["version"] == 3:
        aad = header(3, envelope["kdf"], envelope["iterations"], envelope["saltBase64"])
    payload = AESGCM(key).decrypt(box[:12], box[12:], aad)
    sys.stdout.write(payload.decode())


def seal(version: int, password: str, payload: bytes, out: str, iterations: int, salt_length: int = 32) -> None:
    salt = os.urandom(salt_length)
    salt_b64 = base64.b64encode(salt).decode()
    key = derive_key(password.encode(), salt, iterations)
    nonce = os.urandom(12)
    aad = header(3, KDF, iterations, salt_b64) if version == 3 else None
    box = nonce + AESGCM(key).encrypt(nonce, payload, aad)
    envelope = {
        "version": version,
        "kdf": KDF,
        "iterations": iterations,
        "saltBase64": salt_b64,
        "ciphertextBase64": base64.b64encode(box).decode(),
    }
    with open(out, "w") as f:
        json.dump(envelope, f)


def write(version: int, password: str, seed_b64: str, public_key_b64: str, out: str, iterations: int) -> None:
    payload = json.dumps({
        "seedBase64": seed_b64,
        "publicKeyBase64": public_key_b64,
        "notes": [],
        "exportedAt": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    }).encode()
    seal(version, password, payload, out, iterations)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "seal":
        seal(int(sys.argv[2]), sys.argv[3], sys.argv[4].encode(), sys.argv[5], int(sys.argv[6]), int(sys.argv[7]))
    else:
        iterations = int(sys.argv[7]) if len(sys.argv) > 7 else 210000
        write(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6], iterations)
