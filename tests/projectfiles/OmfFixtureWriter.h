// Writes OMF files of the fixture form the program's OMF toolkit reads (OmfFixtureForm.txt
// beside the reader), for tests, fuzz seeds and the benchmark. No test framework here.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace omffix {

using Bytes = std::vector<uint8_t>;

// Put copies these 12 bytes as they stand, so the array's size is also the size of an id in the
// file.
struct Uid {
    uint8_t b[12] = {};
};
// Same number, same id, so a clip can name a mob by calling this again. Bytes wrap at 256:
// MakeUid(1) is 31, 32, up to 42, and numbers 256 apart give equal ids, as 1001 and 233 do.
inline Uid MakeUid(int n) {
    Uid u;
    for (int i = 0; i < 12; ++i) u.b[i] = uint8_t(n * 31 + i);
    return u;
}

// The values go into the file as the first byte of a segment and decide which body WriteSeg puts
// after it.
enum Class : uint8_t { kOther = 0, kSequence = 1, kSourceClip = 2, kFiller = 3, kTransition = 4, kEffect = 5, kScope = 6, kTimecode = 7 };
enum Data : uint8_t { kNone = 0, kSound = 1, kTimecodeData = 2, kPicture = 3 };

// One struct serves every class. WriteSeg writes kind, data and length, then just the fields its
// class uses; the rest are ignored. Children are held by value, so copying a segment copies its
// whole tree.
struct Seg {
    uint8_t kind = kOther;
    uint8_t data = kNone;
    int64_t length = 0;
    std::vector<Seg> children;
    Uid mob;
    uint32_t label = 1;
    int64_t start = 0;
    int64_t cut = 0;
    int64_t tcStart = 0;
    uint16_t fps = 0;
    uint8_t drop = 0;
    // Read for kEffect alone: false writes an effect without input even when children is filled.
    bool hasInput = true;
};

// Length comes before start: Clip(uid, 25, 10) plays units 10 to 34 of the track labelled 1.
inline Seg Clip(const Uid& mob, int64_t length, int64_t start = 0, uint32_t label = 1, uint8_t data = kSound) {
    Seg s;
    s.kind = kSourceClip;
    s.data = data;
    s.length = length;
    s.mob = mob;
    s.label = label;
    s.start = start;
    return s;
}
inline Seg Filler(int64_t length) {
    Seg s;
    s.kind = kFiller;
    s.data = kSound;
    s.length = length;
    return s;
}
inline Seg Transition(int64_t length, int64_t cut) {
    Seg s;
    s.kind = kTransition;
    s.data = kSound;
    s.length = length;
    s.cut = cut;
    return s;
}
inline Seg Sequence(std::vector<Seg> children, uint8_t data = kSound) {
    Seg s;
    s.kind = kSequence;
    s.data = data;
    // A transition overlaps its neighbours, so its length is taken off: 100, a transition of 20
    // and 100 make 180. The sum has to be done before children is moved from below.
    for (const Seg& c : children) s.length += c.kind == kTransition ? -c.length : c.length;
    s.children = std::move(children);
    return s;
}
inline Seg Timecode(int64_t start, uint16_t fps, bool drop, int64_t length = 1000) {
    Seg s;
    s.kind = kTimecode;
    s.data = kTimecodeData;
    s.length = length;
    s.tcStart = start;
    s.fps = fps;
    s.drop = drop ? 1 : 0;
    return s;
}

struct Track {
    uint32_t label = 1;
    // Edit units a second as a fraction: at 25/1, 50 units last 2 s.
    uint32_t num = 25, den = 1;
    int64_t origin = 0;
    std::string name;
    Seg segment;
};

struct Mob {
    bool composition = false;
    Uid uid;
    std::string name;
    std::vector<Track> tracks;
};

struct Locator {
    std::string kind;  // four characters
    std::string path;
};

struct Media {
    Uid uid;
    uint32_t num = 44100, den = 1;
    uint16_t bits = 16;
    uint16_t channels = 1;
    uint32_t frames = 0;
    std::vector<Locator> locators;
    // False keeps pcm out of the record, whatever it holds, and writes a flag of 0.
    bool embedded = true;
    Bytes pcm;  // frames x channels x bytes a sample when embedded
};

inline void U8(Bytes& b, uint8_t v) { b.push_back(v); }
// Low byte first, like the wider integers below: 0x1234 goes out as 34 12.
inline void U16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void U32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void I64(Bytes& b, int64_t v) {
    // Shifted as unsigned, so a negative value goes out as two's complement: -1 is eight bytes of
    // FF.
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}
// The count is of bytes, with no terminator: "Gtr" takes 5 bytes. It has 16 bits, so a string must
// stay within 65535 bytes.
inline void Str(Bytes& b, const std::string& s) {
    U16(b, uint16_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
inline void Put(Bytes& b, const Uid& u) { b.insert(b.end(), u.b, u.b + 12); }
// Needs at least four characters at t; exactly four are copied.
inline void Tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

// Segments carry no byte size, so a reader must know the class to find where one ends. A filler is
// the 10 common bytes alone; a source clip adds 12 + 4 + 8 and takes 34.
inline void WriteSeg(Bytes& b, const Seg& s) {
    U8(b, s.kind);
    U8(b, s.data);
    I64(b, s.length);
    switch (s.kind) {
        case kSequence:
        case kScope:
            U32(b, uint32_t(s.children.size()));
            for (const Seg& c : s.children) WriteSeg(b, c);
            break;
        case kSourceClip:
            Put(b, s.mob);
            U32(b, s.label);
            I64(b, s.start);
            break;
        case kTransition:
            I64(b, s.cut);
            break;
        case kEffect:
            // The flag and the write below test the same condition, so a 1 is followed by exactly
            // one segment. Children after the first are not written.
            U8(b, s.hasInput && !s.children.empty() ? 1 : 0);
            if (s.hasInput && !s.children.empty()) WriteSeg(b, s.children[0]);
            break;
        case kTimecode:
            I64(b, s.tcStart);
            U16(b, s.fps);
            U8(b, s.drop);
            break;
        default:
            break;
    }
}

// Whether the mob is a composition is not in the body; Write puts that in the record's tag. The
// damage tests patch fields by offset, so a change of layout here moves their targets: for the
// name "Edit" the track count is at 12 + 2 + 4 = 18.
inline Bytes MobBody(const Mob& m) {
    Bytes b;
    Put(b, m.uid);
    Str(b, m.name);
    U16(b, uint16_t(m.tracks.size()));
    for (const Track& t : m.tracks) {
        U32(b, t.label);
        U32(b, t.num);
        U32(b, t.den);
        I64(b, t.origin);
        Str(b, t.name);
        WriteSeg(b, t.segment);
    }
    return b;
}

// The media record's head (everything before the PCM).
inline Bytes MediaHead(const Media& m) {
    Bytes b;
    Put(b, m.uid);
    U32(b, m.num);
    U32(b, m.den);
    U16(b, m.bits);
    U16(b, m.channels);
    // Taken from the field, not worked out from pcm, which lets a test write a record whose sound
    // is too short.
    U32(b, m.frames);
    U16(b, uint16_t(m.locators.size()));
    for (const Locator& l : m.locators) {
        Tag(b, l.kind.c_str());
        Str(b, l.path);
    }
    U8(b, m.embedded ? 1 : 0);
    return b;
}

// 16 bytes: signature, version and record count, the first record following at once.
inline Bytes Header(uint32_t records) {
    Bytes b{'O', 'M', 'F', 'X', 'F', 'I', 'X', '1'};
    U32(b, 1);
    U32(b, records);
    return b;
}
inline Bytes Trailer() {
    Bytes b{0xA4, 0x43, 0x4D, 0xA5, 0x48, 0x64, 0x72};
    // Zeros fill the marker up to 24 bytes. It has to be the last thing in the file.
    b.resize(24, 0);
    return b;
}

inline Bytes Write(const std::vector<Mob>& mobs, const std::vector<Media>& media) {
    // The count covers mobs and media together, and either list may be empty. Each record is a
    // four-byte tag, the body's size without these eight bytes, then the body.
    Bytes out = Header(uint32_t(mobs.size() + media.size()));
    for (const Mob& m : mobs) {
        const Bytes body = MobBody(m);
        Tag(out, m.composition ? "MOBC" : "MOBM");
        U32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    for (const Media& m : media) {
        Bytes body = MediaHead(m);
        if (m.embedded) body.insert(body.end(), m.pcm.begin(), m.pcm.end());
        Tag(out, "MDAT");
        U32(out, uint32_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    const Bytes t = Trailer();
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

// 16-bit PCM: channel c a sine of freq x (c + 1), at three quarters of full scale.
inline Bytes Sine16(uint32_t frames, uint16_t channels, double rate, double freq) {
    Bytes b;
    b.reserve(size_t(frames) * channels * 2);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint16_t c = 0; c < channels; ++c) {
            // The peak of 24575 keeps the rounded value within 16 bits. Frame 0 is silent in every
            // channel.
            const int16_t v = int16_t(std::lround(24575.0 * std::sin(2 * M_PI * freq * (c + 1) * i / rate)));
            U16(b, uint16_t(v));
        }
    return b;
}

// A master mob holding one embedded media of sound.
inline std::pair<Mob, Media> Master(int id, const std::string& name, uint32_t rate, uint16_t channels, uint32_t frames,
                                    const std::string& trackName = "") {
    Mob m;
    m.uid = MakeUid(id);
    m.name = name;
    Track t;
    // The edit rate is the sample rate, so a unit is one frame: 96000 units at 48000 last 2 s.
    t.num = rate;
    t.name = trackName;
    t.segment = Clip(m.uid, frames);
    t.segment.mob = MakeUid(1000 + id);  // the file source it would name; not resolved
    m.tracks.push_back(t);
    Media d;
    // The shared id ties the media to its mob.
    d.uid = m.uid;
    d.num = rate;
    d.channels = channels;
    d.frames = frames;
    // Matches the default of 16 bits; a caller that changes bits must also resize pcm.
    d.pcm = Sine16(frames, channels, rate, 440);
    return {m, d};
}

// Replaces an existing file. If the path cannot be opened, the stream has already failed, the
// write does nothing and the result is false.
inline bool Save(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return f.good();
}

}  // namespace omffix
