#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz target (fuzz/corpus/), in the input format described
at the top of spring_fuzz.cpp. Each seed is a short, meaningful sequence of host calls."""
import os
import struct

FRAME, FRAMES, SET_TIME, MOVE_TIME, SET_CONTROL, MODE, INIT, PATCH, ASSIGN_ID, REDRAW_ID, READ, READ_NOTHING, \
    SAVE, LOAD = range(14)
AS_SAVED, CUT, CHANGE_BYTE, EDIT_RESEALED = range(4)
# Indices into the target's tables.
A60, A30, A24, A0, ATINY, ATHRESHOLD, AHALF, A3, ABACK, A60S, AHUGE, AINF = range(12)
NAN, INF, NEG_INF, ZERO, NEG_ZERO, DENORM, TINY_NORMAL, MAX, NEG_MAX = range(9)
FIRM, SQUASH = 0, 1


def special(k):
    return bytes([4 * k])


def raw(x):
    return bytes([1]) + struct.pack('<d', x)


def fraction(f):
    """f in [0, 1] of the registered range (0 to 100 for times)."""
    n = round(f * 65535)
    return bytes([2, n & 0xff, n >> 8])


def frames(count, advance=A60):
    out = b''
    while count > 0:
        n = min(count, 16)
        out += bytes([FRAMES, 16 * advance + n - 1])
        count -= n
    return out


def control(index, value):
    return bytes([SET_CONTROL, index]) + value


def load(slot, edit=AS_SAVED, position=0, extra=b''):
    return bytes([LOAD, slot, edit]) + struct.pack('<H', position) + extra


def start(mode=FIRM):
    # All three services, an id, a mode, a fresh ball whose clock starts at 0.
    return bytes([PATCH, 7, ASSIGN_ID]) + struct.pack('<i', 3) + bytes([MODE, mode, SET_TIME]) + special(ZERO) + bytes([INIT])


# An input runs at most 64 frames; the plug-in's state carries over to the next.
seeds = {
    'firm_shot': start() + frames(64, A24),
    'squash_shot': control(17, raw(1.0)) + start(SQUASH) + frames(63, A24) + bytes([READ, 128])
                   + control(17, raw(3.0)),
    'landing': control(7, fraction(1.0)) + start() + frames(64, A24) + control(7, raw(3.0)),
    'toggles': start() + frames(20) + bytes([MODE, SQUASH]) + frames(20) + bytes([MODE, FIRM]) + frames(20)
               + bytes([MODE, 3]) + frames(20) + bytes([MODE, 5]) + frames(10) + bytes([MODE, FIRM]),
    'clocks': start() + bytes([SET_TIME]) + raw(40.0) + frames(1, A0) + frames(10, ATINY) + frames(3, ATHRESHOLD)
              + frames(5, A3) + frames(4, ABACK) + bytes([MOVE_TIME]) + raw(-100.0) + frames(3, A24)
              + frames(1, A60S) + frames(1, AHUGE) + frames(1, AINF) + bytes([SET_TIME]) + special(NAN) + frames(2, A0)
              + bytes([SET_TIME]) + raw(1.0) + frames(5, A30),
    'nonfinite_controls': start() + frames(5) + control(1, special(NAN)) + frames(3) + control(1, raw(-4.0))
                          + control(11, special(INF)) + frames(3) + control(11, raw(20.0))
                          + control(18, special(ZERO)) + control(16, special(NEG_INF)) + bytes([MODE, SQUASH])
                          + frames(30) + control(19, special(NAN)) + control(13, special(MAX)) + frames(5)
                          + control(4, special(NEG_MAX)) + frames(3) + control(14, special(NAN)) + bytes([INIT])
                          + frames(3),
    'patches': start() + frames(3) + bytes([PATCH, 0]) + frames(3) + bytes([PATCH, 2, INIT]) + frames(2)
               + bytes([PATCH, 4 | 8]) + frames(2) + bytes([PATCH, 15, INIT]) + frames(3)
               + bytes([REDRAW_ID]) + struct.pack('<ii', -7, 99) + bytes([READ, 7, READ, 0, READ_NOTHING, PATCH, 7]),
    'second_init': start() + frames(30, A24) + bytes([INIT]) + frames(10, A30) + bytes([INIT, INIT])
                   + frames(10, A3) + bytes([SET_TIME]) + special(ZERO) + bytes([INIT]) + frames(10, A30),
    # Saved in flight and in contact, played on, restored, and states cut, altered and edited.
    'save_load': start(SQUASH) + frames(20, A30) + bytes([SAVE, 0]) + frames(16, A30) + bytes([SAVE, 4 | 1])
                 + frames(10, A30) + load(0) + frames(10, A30) + load(1, CUT, 3000) + load(1, CHANGE_BYTE, 1300, b'\x80')
                 + load(1, EDIT_RESEALED, 28, bytes([4 | 8, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f])) + frames(8, A30)
                 + load(1) + frames(8, A30),
    # A state loaded before any init, and one edited to odd numbers with a good checksum.
    'load_edited': bytes([LOAD, 2, AS_SAVED, 0, 0]) + start() + frames(40, A24) + bytes([SAVE, 2, INIT]) + load(2)
                   + load(2, EDIT_RESEALED, 36, struct.pack('<d', float('nan'))) + frames(4, A24)
                   + load(2, EDIT_RESEALED, 1300 + 12 * 72, struct.pack('<d', 1e300)) + frames(4, A24),
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'corpus')
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), 'wb') as f:
        f.write(data)
