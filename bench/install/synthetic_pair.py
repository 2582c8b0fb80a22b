#!/usr/bin/env python3
"""Writes OLD and NEW of SIZE_MIB MiB for a module of 256-byte blocks whose
delta has a jump every 16,384 blocks, a masked block every 512 and a
literal block every 2,048. NEW is made of 4 MiB runs of OLD, each starting
at its own place in OLD's first 16 MiB (where a jump can land), with one
byte changed every 512 blocks and a whole block replaced every 2,048.
Usage: synthetic_pair.py SIZE_MIB OLD NEW"""
import os
import sys

BLOCK = 256
RUN = 16384 * BLOCK
REACH = 1 << 24  # a jump's positions are 24 bits
size = int(sys.argv[1]) * 1024 * 1024
old = os.urandom(size)
new = bytearray()
for run in range(size // RUN):
    start = (run * 5 % 16) * (REACH // 16) + BLOCK * run
    new += old[start:start + RUN]
for block in range(size // BLOCK):
    at = block * BLOCK
    if block % 2048 == 1024:
        new[at:at + BLOCK] = os.urandom(BLOCK)
    elif block % 512 == 256:
        new[at + 17] ^= 0x5A
with open(sys.argv[2], "wb") as f:
    f.write(old)
with open(sys.argv[3], "wb") as f:
    f.write(new)
