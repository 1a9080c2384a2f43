/*
 * Moves MIDI keys and velocities by offsets within their ranges, and converts the input numbers of
 * audio tracks to and from their stored form. The functions keep no state. What EncodeInputPort
 * stores for a list entry, DecodeInputPort turns back into that entry while the number of audio
 * inputs stays the same.
 */
#include "model/MidiArith.h"

int FoldKey(long long key, KeyFold rule) {
    // The remainder keeps the key's sign: -1 gives -1, then 11. The second % turns the 12 that -12
    // would give into 0.
    if (key < 0) return static_cast<int>((key % 12 + 12) % 12);
    if (key <= 127) return static_cast<int>(key);
    // 116 and 108 are both in pitch class 8 and 0: (key - 8) % 12 + 116 keeps key's class.
    if (rule == KeyFold::kExport) return static_cast<int>(key % 12 + 108);
    return static_cast<int>((key - 8) % 12 + 116);
}

int TransposeKey(int key, int offset, KeyFold rule) {
    if (offset == 0) return key;
    return FoldKey(static_cast<long long>(key) + offset, rule);
}

bool IsBlackKey(long long key) {
    // C# D# F# G# A#: bits 1, 3, 6, 8 and 10.
    return (0x54A >> ((key % 12 + 12) % 12)) & 1;
}

int OffsetVelocity(int velocity, int offset) {
    if (offset == 0 || velocity == 0) return velocity;
    const long long v = static_cast<long long>(velocity) + offset;
    return static_cast<int>(v < 1 ? 1 : (v > 127 ? 127 : v));
}

LONG DecodeInputPort(LONG stored, LONG audioInputs) {
    if (stored >= -1) return stored;
    // With 4 audio inputs, stored -3 gives 4 + 1 = 5; encoding 5 gives 4 - 5 - 2 = -3.
    return static_cast<LONG>(static_cast<long long>(audioInputs) + (-2 - static_cast<long long>(stored)));
}

LONG EncodeInputPort(LONG index, LONG audioInputs) {
    if (index < 0) return -1;
    if (index < audioInputs) return index;
    return static_cast<LONG>(static_cast<long long>(audioInputs) - index - 2);
}
