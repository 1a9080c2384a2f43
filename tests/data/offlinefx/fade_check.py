# Checks a faded 24-bit file frame by frame against the fade curve computed here.
# Arguments: input raw s32, output raw s32, channels, range start, range end, then the curve as
# weight,from,to,divisor quadruples. Prints the largest error in 24-bit steps.
import sys
import numpy as np

src = np.fromfile(sys.argv[1], dtype='<i4').astype(np.float64) / 2.0**31
out = np.fromfile(sys.argv[2], dtype='<i4').astype(np.float64) / 2.0**31
channels, start, end = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
curve = [tuple(int(v) for v in q.split(',')) for q in sys.argv[6:]]
src = src.reshape(-1, channels)
out = out.reshape(-1, channels)
total = sum(c[0] for c in curve)
gain = np.ones(src.shape[0])
span = end - start
acc = 0
seg_start = start
for weight, lo, hi, div in curve:
    acc += weight
    seg_end = start + (span * acc) // total
    n = np.arange(seg_end - seg_start, dtype=np.float64)
    if seg_end > seg_start:
        gain[seg_start:seg_end] = (lo + (hi - lo) * n / (seg_end - seg_start)) / div
    seg_start = seg_end
# Conversion back to 24 bits clips at full scale.
expected = np.clip(src * gain[:, None], -1.0, 1.0 - 2.0**-23)
print(np.max(np.abs(expected - out)) * 2.0**23)
