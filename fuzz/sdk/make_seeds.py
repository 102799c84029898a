#!/usr/bin/env python3
"""Writes the small seed corpora of the sdk fuzz targets (seeds/wire, seeds/content)."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))


def string(s):
    b = s.encode()
    return struct.pack(">H", len(b)) + b


def varlen(n):
    out = b""
    while True:
        d = n % 128
        n //= 128
        out += bytes([d | (0x80 if n else 0)])
        if not n:
            return out


def packet(ptype, body, flags=0):
    return bytes([(ptype << 4) | flags]) + varlen(len(body)) + body


def recv(setting, payload):
    body = bytes([setting]) + string("0123456789abcdef0123456789abcdef") + string("u1") + string("g1")
    body += b"\x02" + string("cmn")
    if setting & 0x04:
        body += string("s1") + struct.pack(">IB", 3, 1)
    body += struct.pack(">QII", 2**64 - 1, 100, 1700000000)
    if setting & 0x08:
        body += string("topic")
    return packet(5, body + payload, 0x02)


def write(kind, name, data):
    folder = os.path.join(here, "seeds", kind)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    connack = packet(2, struct.pack(">QB", 0, 1) + string("a" * 44) + string("salt0123456789abcdef"))
    sendack = packet(4, struct.pack(">QIIB", 42, 7, 9, 1))
    disconnect = packet(9, b"\x0c" + string("kick"))
    suback = packet(11, string("") + string("live") + b"\x07\x00\x01")
    # first byte: bit 0 = server side; second byte: chunk size - 1
    write("wire", "client_mixed", b"\x00\xff" + b"\x80" + connack + sendack + recv(0, b"QUJD") + disconnect + suback)
    write("wire", "client_split", b"\x00\x05" + recv(0x04, b"eA==") + recv(0x08, b"eA==") + recv(0x84, b""))
    connect = packet(1, b"\x02\x01" + string("0" * 32 + "W") + string("u1") + string("token") + struct.pack(">Q", 1) + string("k" * 44))
    send = packet(3, b"\x8c" + struct.pack(">I", 1) + string("c" * 32) + string("s1") + string("g1") + b"\x02" + string("0" * 32) + string("t") + b"QUJD", 0x03)
    recvack = packet(6, struct.pack(">QI", 2**64 - 1, 1))
    sub = packet(10, b"\x00" + string("") + string("live") + b"\x07\x00" + string('{"a":"1"}'))
    write("wire", "server_mixed", b"\x01\xff" + b"\x70" + connect + send + recvack + sub + b"\x70")
    write("wire", "server_split", b"\x01\x02" + send + send)

    write("content", "text", b'{"content":"hi","type":1,"mention":{"all":1,"uids":["u1"]}}')
    write("content", "image", b'{"width":640,"height":480,"url":"https://x/a.png","type":2}')
    write("content", "reply", '{"content":"回复","type":1,"reply":{"message_id":"18446744073709551615","message_seq":3,"from_uid":"u1","from_name":"甲","root_message_id":"1","payload":{"content":"原文","type":1}}}'.encode())
    write("content", "system", '{"type":1002,"content":"{0}邀请{1}加入群聊","extra":[{"uid":"a","name":"A"},{"uid":"b","name":"B"}]}'.encode())
    write("content", "cmd", b'{"type":99,"cmd":"typing","param":{"channel_id":"g1","channel_type":2}}')
    write("content", "unknown", b'{"type":4242,"visibles":["u1"],"invisibles":["u2"]}')
    return 0


if __name__ == "__main__":
    sys.exit(main())
