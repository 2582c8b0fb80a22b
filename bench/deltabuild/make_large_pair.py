#!/usr/bin/env python3
"""Writes a large OLD file and a NEW version of it with scattered small edits.

Usage: make_large_pair.py OLD NEW [MEGABYTES] [EDITS] [SEED] [mixed|replace]

OLD is made of 64 KiB chunks, half random bytes (as compressed assets are),
half slices of a text pool (as code and tables are, with many repeats).
NEW has EDITS edits of 1 to 200 bytes spread evenly with some jitter: bytes
replaced, inserted or deleted in equal numbers ("mixed", the default), or
only replaced ("replace"). The same arguments give the same files.
"""
import random
import sys

CHUNK = 64 << 10


def text_pool(rng, size):
    words = [b"alpha ", b"beta ", b"gamma ", b"delta\n", b"if (x) ", b"return 0;\n", b"{", b"}\n",
             b"function ", b"var ", b"= ", b"0x1f ", b"const ", b"export ", b"import "]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
        if rng.random() < 0.05:
            out += b"%08x " % rng.getrandbits(32)
    return bytes(out[:size])


def main():
    old_path, new_path = sys.argv[1], sys.argv[2]
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    edits = int(sys.argv[4]) if len(sys.argv) > 4 else 2000
    seed = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    kinds = 1 if len(sys.argv) > 6 and sys.argv[6] == "replace" else 3
    rng = random.Random(seed)
    pool = text_pool(rng, 4 << 20)
    old = bytearray()
    while len(old) < megabytes << 20:
        if rng.random() < 0.5:
            old += rng.randbytes(CHUNK)
        else:
            at = rng.randrange(len(pool) - CHUNK)
            old += pool[at:at + CHUNK]
    del old[megabytes << 20:]
    with open(old_path, "wb") as f:
        f.write(old)

    pieces = []
    spacing = len(old) // edits
    cursor = 0
    for i in range(edits):
        at = max(cursor, i * spacing + rng.randrange(spacing // 2))
        span = rng.randrange(1, 201)
        pieces.append(old[cursor:at])
        kind = i % kinds
        if kind == 0:  # replaced
            pieces.append(rng.randbytes(span))
            cursor = at + span
        elif kind == 1:  # inserted
            pieces.append(rng.randbytes(span))
            cursor = at
        else:  # deleted
            cursor = at + span
    pieces.append(old[cursor:])
    with open(new_path, "wb") as f:
        for p in pieces:
            f.write(p)


if __name__ == "__main__":
    main()
