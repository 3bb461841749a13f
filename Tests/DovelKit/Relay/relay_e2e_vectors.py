#!/usr/bin/env python3
"""Known answers for the relay end-to-end crypto, made with Python's
`cryptography` package as an implementation independent of ours.

  relay_e2e_vectors.py            prints RelayE2EVectors.hpp
  relay_e2e_vectors.py --check F  exits 1 unless F holds exactly that text
"""
import hashlib
import hmac
import struct
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

CONTEXT = b"dovel-relay-e2e-v1"
PRIV_A = bytes(range(1, 33))
PRIV_B = bytes(range(0x41, 0x61))
HUB_ID = "hub-7f3a"
DEVICE_ID = "device-\u00e9t\u00e9"
TOKEN = "tok3n-s3cret"
SESSION_ID = bytes(range(0xA0, 0xB0))
REQ_ID = 0x0102030405060708
COUNTER = 9
PLAINTEXT = b"hello, relay"


def raw_public(private):
    return private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def prefixed(data):
    return struct.pack(">H", len(data) & 0xFFFF) + data


def derive(secret, pub_a, pub_b, label):
    info = CONTEXT + prefixed(HUB_ID.encode()) + prefixed(DEVICE_ID.encode()) + label
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=pub_a + pub_b, info=info).derive(secret)


def mac(fields, raw):
    message = CONTEXT + b"".join(prefixed(f.encode()) for f in fields) + b"".join(raw)
    return hmac.new(TOKEN.encode(), message, hashlib.sha256).hexdigest()


def frame(frame_type, counter, plaintext, key):
    header = struct.pack(">BB16sQI", 1, frame_type, SESSION_ID, REQ_ID, counter)
    nonce = struct.pack(">QI", REQ_ID, counter)
    return header + AESGCM(key).encrypt(nonce, plaintext, header)


def vectors():
    a = X25519PrivateKey.from_private_bytes(PRIV_A)
    b = X25519PrivateKey.from_private_bytes(PRIV_B)
    pub_a, pub_b = raw_public(a), raw_public(b)
    secret = a.exchange(X25519PublicKey.from_public_bytes(pub_b))
    assert secret == b.exchange(X25519PublicKey.from_public_bytes(pub_a))
    c2s = derive(secret, pub_a, pub_b, b"c2s")
    s2c = derive(secret, pub_a, pub_b, b"s2c")
    return [
        ("privA", PRIV_A.hex()),
        ("privB", PRIV_B.hex()),
        ("hubId", HUB_ID),
        ("deviceId", DEVICE_ID),
        ("sessionToken", TOKEN),
        ("sessionId", SESSION_ID.hex()),
        ("pubA", pub_a.hex()),
        ("pubB", pub_b.hex()),
        ("sharedSecret", secret.hex()),
        ("keyC2S", c2s.hex()),
        ("keyS2C", s2c.hex()),
        ("helloMAC", mac([HUB_ID, DEVICE_ID], [pub_a])),
        ("replyMAC", mac([HUB_ID, DEVICE_ID], [pub_b, pub_a, SESSION_ID])),
        ("chunkFrame", frame(2, COUNTER, PLAINTEXT, c2s).hex()),
        ("finFrame", frame(3, COUNTER + 1, b"", s2c).hex()),
    ]


def header_text():
    lines = [
        "#pragma once",
        "",
        "// Made by relay_e2e_vectors.py with Python's cryptography package; do not edit.",
        "// The chunk frame (c2s key) and fin frame (s2c key) carry request id",
        f"// 0x{REQ_ID:016x} and counters {COUNTER} and {COUNTER + 1}; the chunk's plaintext is \"{PLAINTEXT.decode()}\".",
        "",
        "#include <cstdint>",
        "#include <string_view>",
        "",
        "namespace dovel::RelayE2EVectors {",
        "",
        "// Each value stays on the one line written for it.",
        "// clang-format off",
        f"inline constexpr std::uint64_t reqId = 0x{REQ_ID:016x};",
        f"inline constexpr std::uint32_t counter = {COUNTER};",
        f"inline constexpr std::string_view plaintext = \"{PLAINTEXT.decode()}\";",
    ]
    for name, value in vectors():
        # Non-ASCII text is written byte by byte, so no escape swallows a following hex letter.
        escaped = value if value.isascii() else "".join(f"\\x{byte:02x}" for byte in value.encode("utf-8"))
        lines.append(f"inline constexpr std::string_view {name} = \"{escaped}\";")
    lines += ["// clang-format on", "", "}  // namespace dovel::RelayE2EVectors", ""]
    return "\n".join(lines)


if __name__ == "__main__":
    text = header_text()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], encoding="utf-8") as stored:
            if stored.read() != text:
                sys.exit("stored relay vectors differ from what cryptography computes")
        print("relay vectors match")
    else:
        sys.stdout.write(text)
