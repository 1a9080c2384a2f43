# The EQ's response from the cookbook biquad table, evaluated with numpy's complex arithmetic:
#   eq_reference.py <rate> <count> <type>:<frequency>:<gain>:<q> ...
# prints one dB value per grid point (20 Hz up by 10^(3 / (count - 1))).
import sys
import numpy as np

rate = float(sys.argv[1])
count = int(sys.argv[2])
f = 20.0 * 10.0 ** (3.0 * np.arange(count) / max(count - 1, 1))
w = np.minimum(2 * np.pi * f / rate, 2 * np.pi)
z = np.exp(-1j * w)
total = np.zeros(count)
for band in sys.argv[3:]:
    kind, freq, gain, q = band.split(":")
    kind, freq, gain, q = int(kind), float(freq), float(gain), float(q)
    A = 10.0 ** (gain / 40.0)
    w0 = 2 * np.pi * freq / rate
    s0, c0 = np.sin(w0), np.cos(w0)
    x = 2 * freq / rate
    alpha = s0 / q * (0.81 + 0.187 * (1 + x) / (1 - x))
    beta = np.sqrt(max(0.0, (A * A + 1) / q - (A - 1) ** 2))
    if kind == 0:
        b = [1 + alpha * A, -2 * c0, 1 - alpha * A]
        a = [1 + alpha / A, -2 * c0, 1 - alpha / A]
    elif kind == 1:
        b = [A * ((A + 1) - (A - 1) * c0 + beta * s0), 2 * A * ((A - 1) - (A + 1) * c0), A * ((A + 1) - (A - 1) * c0 - beta * s0)]
        a = [(A + 1) + (A - 1) * c0 + beta * s0, -2 * ((A - 1) + (A + 1) * c0), (A + 1) + (A - 1) * c0 - beta * s0]
    elif kind == 2:
        b = [A * ((A + 1) + (A - 1) * c0 + beta * s0), -2 * A * ((A - 1) + (A + 1) * c0), A * ((A + 1) + (A - 1) * c0 - beta * s0)]
        a = [(A + 1) - (A - 1) * c0 + beta * s0, 2 * ((A - 1) - (A + 1) * c0), (A + 1) - (A - 1) * c0 - beta * s0]
    elif kind == 3:
        b = [(1 - c0) / 2, 1 - c0, (1 - c0) / 2]
        a = [1 + alpha, -2 * c0, 1 - alpha]
    else:
        b = [(1 + c0) / 2, -(1 + c0), (1 + c0) / 2]
        a = [1 + alpha, -2 * c0, 1 - alpha]
    h = (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)
    total += 20 * np.log10(np.abs(h))
for v in total:
    print("%.9f" % v)
