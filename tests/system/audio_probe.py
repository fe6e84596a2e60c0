#!/usr/bin/env python3
"""What the window tests measure of recorded audio (16-bit mono WAV at 8000 Hz):

  audio_probe.py noisy IN OUT SNR_DB SEED   OUT: IN with white noise at SNR_DB in 2500 Hz
                                            (against IN's power where it sounds), 3 s of
                                            the noise before it and 1 s after, all at
                                            -20 dBFS RMS
  audio_probe.py markers WAV CENTRE_HZ      the four opening marker tones of the first
                                            transmission: their frequencies, Hz, one a line
  audio_probe.py tone WAV HZ                the frequency of the steady tone near HZ
  audio_probe.py comb WAV CENTRE_HZ         where the eight data tones of 8/1000 lie: the
                                            shift from CENTRE -437.5 + 125 k that gives them
                                            the most power, Hz

Standard library only; slow but exact (a Goertzel filter per frequency)."""
import math
import random
import struct
import sys
import wave

RATE = 8000


def read(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 1 or w.getframerate() != RATE:
            sys.exit(f"{path}: not 16-bit mono at {RATE} Hz")
        data = w.readframes(w.getnframes())
    return [v / 32767.0 for v in struct.unpack(f"<{len(data) // 2}h", data)]


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, round(v * 32767)))) for v in samples))


def power(windowed, hz):
    """Power of `hz` in one windowed stretch (Goertzel)."""
    c = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for v in windowed:
        s1, s2 = v + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2


def hann(x):
    n = len(x)
    return [v * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) for i, v in enumerate(x)]


def peak(stretches, around, span):
    """The frequency within +-span of `around` with the most power over the stretches: to
    a hertz, then to a tenth."""
    def total(hz):
        return sum(power(s, hz) for s in stretches)
    best = max((around + d for d in range(-span, span + 1)), key=total)
    return max((best + d / 10 for d in range(-10, 11)), key=total)


def first_sound(x, threshold=0.02):
    for i, v in enumerate(x):
        if abs(v) > threshold:
            return i
    sys.exit("no sound in the recording")


def noisy(src, dst, snr_db, seed):
    x = read(src)
    sounding = [v for v in x if v != 0.0]
    p = sum(v * v for v in sounding) / len(sounding)
    # White noise over 0..4000 Hz with the given SNR in 2500 Hz.
    sigma = math.sqrt(p / 10 ** (snr_db / 10) * 4000 / 2500)
    rng = random.Random(seed)
    x = [0.0] * (3 * RATE) + x + [0.0] * RATE
    y = [v + rng.gauss(0, sigma) for v in x]
    # At -20 dBFS RMS, as a sound card's input may be set: nothing clips.
    gain = 0.1 / math.sqrt(sum(v * v for v in y) / len(y))
    write(dst, [v * gain for v in y])


def markers(path, centre):
    x = read(path)
    start = first_sound(x)
    out = []
    for k in range(4):
        # The flat middle of each 2048-sample tone (past its rise and before its fall).
        a = start + k * 2048 + 300
        expected = centre + (437.5 if k % 2 else -437.5)
        out.append(peak([hann(x[a:a + 1400])], round(expected), 30))
    print("\n".join(f"{f:.1f}" for f in out))


def tone(path, hz):
    x = read(path)
    start = first_sound(x) + RATE // 10
    print(f"{peak([hann(x[start:start + RATE])], round(hz), 30):.1f}")


def comb(path, centre):
    x = read(path)
    start = first_sound(x) + 8192  # past the opening marker tones
    stretches = [hann(x[a:a + 1024]) for a in range(start, start + 6 * RATE, 512) if a + 1024 <= len(x)]
    def total(shift):
        return sum(power(s, centre - 437.5 + 125 * k + shift) for s in stretches for k in range(8))
    best = max(range(-20, 21, 2), key=total)
    best = max((best + d / 2 for d in range(-4, 5)), key=total)
    print(f"{best:.1f}")


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "noisy":
        noisy(args[0], args[1], float(args[2]), int(args[3]))
    elif cmd == "markers":
        markers(args[0], float(args[1]))
    elif cmd == "tone":
        tone(args[0], float(args[1]))
    elif cmd == "comb":
        comb(args[0], float(args[1]))
    else:
        sys.exit(__doc__)
