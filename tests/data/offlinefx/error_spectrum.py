# The error a width reduction left, by band: reads two raw 32-bit float files (the source and the
# reduced audio, same channels), and prints the error's energy above 10 kHz and below 5 kHz, each
# per hertz, so that a flat error gives the same two figures.
#   error_spectrum.py <source.f32> <reduced.f32> <channels> <rate>
import sys

import numpy as np

source = np.fromfile(sys.argv[1], dtype="<f4").astype(np.float64)
reduced = np.fromfile(sys.argv[2], dtype="<f4").astype(np.float64)
channels, rate = int(sys.argv[3]), int(sys.argv[4])
error = (reduced - source).reshape(-1, channels)[:, 0]
power = np.abs(np.fft.rfft(error * np.hanning(len(error)))) ** 2
freqs = np.fft.rfftfreq(len(error), 1.0 / rate)
high = freqs > 10000
low = (freqs > 20) & (freqs < 5000)
print(power[high].mean(), power[low].mean())
