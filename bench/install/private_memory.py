#!/usr/bin/env python3
"""Runs a command and prints its private memory in KiB: the largest RssAnon
of /proc/PID/status seen (anonymous pages, not file pages mapped from the
page cache), sampled every half millisecond and once more just before it
exits, stopped there with ptrace while its memory is still whole; then
VmHWM, the peak of all resident pages, file pages included. A peak shorter
than a sample can be missed; maxrss from /usr/bin/time is the upper bound.
Usage: private_memory.py COMMAND [ARG]..."""
import ctypes
import os
import sys
import time

PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT, PTRACE_EVENT_EXIT = 0x40, 6
libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]

pid = os.fork()
if pid == 0:
    libc.ptrace(PTRACE_TRACEME, 0, None, None)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.dup2(devnull, 2)
    os.execvp(sys.argv[1], sys.argv[1:])
_, status = os.waitpid(pid, 0)  # stopped at exec
libc.ptrace(PTRACE_SETOPTIONS, pid, None, ctypes.c_void_p(PTRACE_O_TRACEEXIT))
libc.ptrace(PTRACE_CONT, pid, None, None)
report = "?"
peak = 0


def status_of(pid):
    fields = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key] = value.split()[0] if value.split() else "0"
    except OSError:
        pass
    return fields


while True:
    changed, status = os.waitpid(pid, os.WNOHANG)
    if changed == 0:
        peak = max(peak, int(status_of(pid).get("RssAnon", 0)))
        time.sleep(0.0005)
        continue
    if os.WIFEXITED(status) or os.WIFSIGNALED(status):
        break
    if os.WIFSTOPPED(status) and (status >> 16) == PTRACE_EVENT_EXIT:
        fields = status_of(pid)
        peak = max(peak, int(fields.get("RssAnon", 0)))
        report = f"{peak} {fields.get('VmHWM', '?')}"
        libc.ptrace(PTRACE_CONT, pid, None, None)
        continue
    signal = os.WSTOPSIG(status) if os.WIFSTOPPED(status) else 0
    libc.ptrace(PTRACE_CONT, pid, None, ctypes.c_void_p(signal if signal != 5 else 0))
print(report)
