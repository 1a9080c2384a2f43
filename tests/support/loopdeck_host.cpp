// Plays the loop player's metronome through its filter with a host of one tempo and one meter,
// and writes what it played as a stereo 32-bit float WAV:
//   loopdeck_host --tempo 120 --meter 4/4 --bars 2 --accent-tone 81 --beat-tone 96 --click 60 out.wav
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/loopdeck/plugin/PlayerRig.h"

namespace {

constexpr LONG kRate = 44100;
// At 44100 frames a second, a buffer of 441 frames lasts 10 ms.
constexpr LONG kBuffer = 441;

// Takes the value apart by shifts, low byte first as RIFF wants it, so the result does not depend
// on the machine's byte order.
void Put32(std::FILE* f, DWORD v) {
    const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void Put16(std::FILE* f, WORD v) {
    const BYTE b[2] = {BYTE(v), BYTE(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

// The samples are interleaved stereo, so frames * 2 values are read. The result also covers
// fclose, which flushes buffered bytes and can fail after fwrite has reported success.
bool WriteFloatWav(const std::string& path, const float* samples, size_t frames) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const DWORD data = DWORD(frames * 2 * sizeof(float));
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 8 + 18 of the format chunk, 8 of
    // the data chunk's header, then the samples.
    Put32(f, 38 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 18);
    Put16(f, WAVE_FORMAT_IEEE_FLOAT);
    Put16(f, 2);
    Put32(f, kRate);
    Put32(f, kRate * 8);
    Put16(f, 8);
    Put16(f, 32);
    Put16(f, 0);  // a float format block carries its extension size
    std::fwrite("data", 1, 4, f);
    Put32(f, data);
    const bool ok = std::fwrite(samples, sizeof(float), frames * 2, f) == frames * 2;
    return std::fclose(f) == 0 && ok;
}

int Usage() {
    std::fprintf(stderr, "usage: loopdeck_host [--tempo BPM] [--meter N/D] [--bars N] [--accent-tone NOTE] "
                         "[--beat-tone NOTE] [--click TICKS] out.wav\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double tempo = 120;
    LONG beats = 4, unit = 4, bars = 2, accent = 81, beat = 96, click = 60;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Stays null at the last argument, so an option without its value matches no branch and
        // ends in Usage.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--tempo" && v) tempo = std::atof(argv[++i]);
        else if (a == "--meter" && v) {
            if (std::sscanf(argv[++i], "%d/%d", &beats, &unit) != 2) return Usage();
        } else if (a == "--bars" && v) bars = std::atol(argv[++i]);
        else if (a == "--accent-tone" && v) accent = std::atol(argv[++i]);
        else if (a == "--beat-tone" && v) beat = std::atol(argv[++i]);
        else if (a == "--click" && v) click = std::atol(argv[++i]);
        else if (a[0] != '-' && out.empty()) out = a;
        else return Usage();
    }
    // The host gets the meter's unit as a power of two: 8 gives exponent 3. A unit of 6 also stops
    // at 3, but 1 << 3 is 8, so the check below rejects it.
    LONG exponent = 0;
    while ((1L << exponent) < unit && exponent < 11) ++exponent;
    if (out.empty() || tempo <= 0 || beats < 1 || bars < 1 || (1L << exponent) != unit) return Usage();
    // The piece's length in quarter notes, then in frames.
    const double quarters = double(bars) * beats * 4.0 / unit;
    // Two bars of 4/4 at 120 make 8 quarters, 4 seconds, 176400 frames.
    const size_t frames = size_t(std::llround(quarters * 60.0 / tempo * kRate));
    playertest::PlayerRig rig(2, kRate, kBuffer,
                              playertest::MeterHost(beats, exponent, -1, 4, LONG(std::lround(tempo * 100)), kRate));
    ILoopDeck* d = rig.deck;
    d->put_MetronomeEnabled(1);
    d->put_MetronomeGain(1.0f);
    d->put_AccentNote(accent);
    d->put_AccentVelocity(100);
    d->put_BeatNote(beat);
    d->put_BeatVelocity(110);
    d->put_ClickLength(click);
    d->put_MetronomeOn(1);
    if (FAILED(rig.Start())) return 1;
    rig.sink->values.reserve(frames * 2 + kBuffer * 2);
    // Rounds up to whole buffers: 176400 frames take 400, one frame more would take 401. The
    // surplus stays out of the file because frames sets how much is written.
    if (FAILED(rig.Push(int((frames + kBuffer - 1) / kBuffer)))) return 1;
    if (rig.sink->values.size() < frames * 2) return 1;
    return WriteFloatWav(out, rig.sink->values.data(), frames) ? 0 : 1;
}
