#!/usr/bin/env python3
"""Runs a program under a CPU-time limit through libinvoke and prints what happened.

Usage: run_with_limit.py [--library PATH] [--time-limit MS] [--memory-limit BYTES] COMMAND

The records are declared exactly as invoke.h lays them out on x86-64.
"""
import argparse
import ctypes
import ctypes.util
import os
import sys

INVOKE_OK = 1
INVOKE_FAILED = 0
INVOKE_MEMORY_LIMIT = -3
INVOKE_CRASH = -4
INVOKE_IDLENESS_LIMIT = -5
INVOKE_TIME_LIMIT = -6
INVOKE_SECURITY_VIOLATION = -7

OUTCOME_NAMES = {
    INVOKE_OK: "ok",
    INVOKE_FAILED: "failed",
    INVOKE_MEMORY_LIMIT: "memory limit exceeded",
    INVOKE_CRASH: "crash",
    INVOKE_IDLENESS_LIMIT: "idleness limit exceeded",
    INVOKE_TIME_LIMIT: "time limit exceeded",
    INVOKE_SECURITY_VIOLATION: "security violation",
}


class InvokeParams(ctypes.Structure):
    _fields_ = [
        ("user", ctypes.c_char_p),
        ("password", ctypes.c_char_p),
        ("time_limit", ctypes.c_uint32),
        ("memory_limit", ctypes.c_uint32),
        ("idleness_limit", ctypes.c_uint32),
        ("required_utilization", ctypes.c_double),
        ("std_input", ctypes.c_ssize_t),
        ("std_output", ctypes.c_ssize_t),
        ("std_error", ctypes.c_ssize_t),
        ("reserved", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
    ]


class InvokeResult(ctypes.Structure):
    _fields_ = [
        ("terminated", ctypes.c_uint8),
        ("outcome", ctypes.c_int32),
        ("exit_code", ctypes.c_uint32),
        ("exception_code", ctypes.c_uint32),
        ("cpu_time", ctypes.c_uint32),
        ("wall_time", ctypes.c_uint32),
        ("peak_memory", ctypes.c_uint32),
        # A plain pointer, not c_char_p: a caller that frees the text needs the
        # pointer itself (and must leave the static "Child process created" alone).
        ("text", ctypes.c_void_p),
    ]


class InvokeStatus(ctypes.Structure):
    _fields_ = [
        ("state", ctypes.c_int32),
        ("cpu_time", ctypes.c_uint32),
        ("wall_time", ctypes.c_uint32),
        ("memory", ctypes.c_uint32),
        ("peak_memory", ctypes.c_uint32),
        ("idle_time", ctypes.c_uint32),
        ("utilization", ctypes.c_double),
        ("reserved", ctypes.c_uint8 * 8),
    ]


# The same sizes and offsets as the C header checks.
assert ctypes.sizeof(InvokeParams) == 72 and InvokeParams.required_utilization.offset == 32
assert ctypes.sizeof(InvokeResult) == 40 and InvokeResult.text.offset == 32
assert ctypes.sizeof(InvokeStatus) == 40 and InvokeStatus.utilization.offset == 24

InvokeCallback = ctypes.CFUNCTYPE(ctypes.c_uint8, ctypes.POINTER(InvokeStatus))


def load_library(path):
    library = ctypes.CDLL(path or ctypes.util.find_library("invoke") or "libinvoke.so.1",
                          use_errno=True)
    library.invoke.restype = None
    library.invoke.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(InvokeParams),
                               ctypes.POINTER(InvokeResult), InvokeCallback]
    return library


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="path of libinvoke.so (default: the system's)")
    parser.add_argument("--time-limit", type=int, default=1000, help="CPU time, ms")
    parser.add_argument("--memory-limit", type=int, default=0, help="peak resident set, bytes")
    parser.add_argument("command", help="the program and its arguments, as one command line")
    args = parser.parse_args()

    library = load_library(args.library)
    params = InvokeParams(time_limit=args.time_limit, memory_limit=args.memory_limit,
                          idleness_limit=0, required_utilization=0.05)
    result = InvokeResult()
    polls = 0

    def on_poll(status):
        nonlocal polls
        polls += 1
        return 0  # never ask for a stop

    callback = InvokeCallback(on_poll)
    library.invoke(args.command.encode(), None, ctypes.byref(params), ctypes.byref(result),
                   callback)

    outcome = OUTCOME_NAMES.get(result.outcome, str(result.outcome))
    print(f"outcome:     {outcome}")
    if result.outcome == INVOKE_FAILED:
        print(f"errno:       {ctypes.get_errno()}")
    if result.text:
        print(f"text:        {ctypes.string_at(result.text).decode(errors='replace')}")
    if result.outcome != INVOKE_FAILED:
        print(f"terminated:  {bool(result.terminated)}")
        print(f"exit code:   {result.exit_code}")
        if result.outcome == INVOKE_CRASH:
            print(f"exception:   {result.exception_code:#010x}")
        print(f"cpu time:    {result.cpu_time} ms")
        print(f"wall time:   {result.wall_time} ms")
        print(f"peak memory: {result.peak_memory} bytes")
        print(f"polls:       {polls}")
    return 0 if result.outcome == INVOKE_OK else 1


if __name__ == "__main__":
    sys.exit(main())
