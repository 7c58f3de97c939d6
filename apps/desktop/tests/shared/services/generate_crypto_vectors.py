#!/usr/bin/python3
"""Computes the frozen vectors of encryption_service_test.cpp with tools that
share no code with the app (Debian's python3-argon2 and python3-cryptography).

Run with /usr/bin/python3; paste the output over the constants in the test
when the key hierarchy changes on purpose.
"""
import base64

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

PASSWORD = "correct horse battery staple \u00fc"
EMAIL = "Alice.Example@Example.COM"
VAULT_KEY = bytes(range(32))
NONCE = bytes(range(0xA0, 0xAC))
RECOVERY_KEY = "0123-4567-89ab-CDEF-fedc-BA98-7654-3210"
SERVER_UUID = "6f1c2d3e-0000-4000-8000-000000000001"
SERVER_PAYLOAD = '{"uuid":"6f1c2d3e-0000-4000-8000-000000000001","password":"s3cr\u00e9t"}'


def hkdf(ikm: bytes, info: bytes) -> bytes:
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=info).derive(ikm)


def seal(key: bytes, plaintext: bytes, aad) -> str:
    return base64.b64encode(NONCE + AESGCM(key).encrypt(NONCE, plaintext, aad)).decode()


master = hash_secret_raw(PASSWORD.encode(), EMAIL.lower().encode(), time_cost=2, memory_cost=19456,
                         parallelism=1, hash_len=32, type=Type.ID)
auth = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=PASSWORD.encode(), iterations=1).derive(master)
wrapping = hkdf(master, b"enc")
recovery_bytes = bytes.fromhex(RECOVERY_KEY.replace("-", ""))
recovery_id = hkdf(recovery_bytes, b"recovery-id")
recovery_wrap = hkdf(recovery_bytes, b"recovery-wrap")

print("masterKeyHex", master.hex())
print("authHash", base64.b64encode(auth).decode())
print("wrappingKeyHex", wrapping.hex())
print("vaultBlob", seal(wrapping, VAULT_KEY, None))
print("recoveryKeyHash", base64.b64encode(recovery_id).decode())
print("recoveryWrapKeyHex", recovery_wrap.hex())
print("recoveryBlob", seal(recovery_wrap, VAULT_KEY, None))
print("serverBlob", seal(VAULT_KEY, SERVER_PAYLOAD.encode(), SERVER_UUID.encode()))
