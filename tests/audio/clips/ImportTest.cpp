// Bringing audio files into a project: files written by python3 (wave and struct, with LIST, acid
// and strc chunks as the RIFF layout has them) are split, resampled and widened, compared with
// sox; failed and cancelled conversions leave no file behind; loop and slice records become the
// clip's loop settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudFileConverter.h"
#include "audio/engine/EngineError.h"
#include "tests/audio/files/refs/FileRefFixture.h"
#include "tests/support/RequireTool.h"

namespace {

using filereftest::W;
using wavetest::HaveSox;
using wavetest::ReadBytes;
using wavetest::RunTool;

// Writes a wave file: rate, channels, sample width in bytes, bits field, tag, the frames of a
// sine per channel, and extra chunks (hex) after "data".
const char* kImportScript = R"PY(
import math, struct, sys
path, rate, ch, width, bits, tag, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]), int(sys.argv[7])
extra = bytes.fromhex(sys.argv[8]) if len(sys.argv) > 8 else b''
full = (1 << (8 * width - 1)) - 1
data = bytearray()
for i in range(frames):
    for c in range(ch):
        v = int(round(0.6 * full * math.sin(2 * math.pi * (300 + 140 * c) * i / rate)))
        if bits < 8 * width:
            v = v >> (8 * width - bits) << (8 * width - bits)
        data += v.to_bytes(width, 'little', signed=True) if width > 1 else bytes([v + 128])
fmt = struct.pack('<HHIIHH', tag, ch, rate, rate * ch * width, ch * width, bits)
info = b'INFOINAM' + struct.pack('<I', 6) + b'Tone!\0'
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt
body += b'LIST' + struct.pack('<I', len(info)) + info
body += b'data' + struct.pack('<I', len(data)) + bytes(data) + (b'\0' if len(data) % 2 else b'') + extra
open(path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
)PY";

// The script takes its extra chunks as one command-line argument and decodes it with
// bytes.fromhex, so each byte becomes two digits, high half first: 0x4C gives "4c". An empty
// vector gives an empty string, and Make then leaves the argument out.
std::string ImportHex(const std::vector<BYTE>& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (BYTE x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

// RIFF numbers are little-endian. Shifting the bytes out one by one gives that order whatever the
// host's own is: 28 becomes 1C 00 00 00.
void ImportPut32(std::vector<BYTE>& b, DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}

// Same byte order as ImportPut32 over eight bytes, for the slice positions: 24000 (0x5DC0) becomes
// C0 5D and six zero bytes.
void ImportPut64(std::vector<BYTE>& b, ULONGLONG v) {
    for (int i = 0; i < 8; ++i) b.push_back(BYTE(v >> (8 * i)));
}

// The size field counts the body only, not the eight bytes of id and size. No pad byte is added,
// so bodies must have an even length for the next chunk to be found: an acid body has 24 bytes, a
// strc body 28 plus 32 per entry. id needs at least four characters.
std::vector<BYTE> ImportChunk(const char* id, const std::vector<BYTE>& body) {
    std::vector<BYTE> c(id, id + 4);
    ImportPut32(c, DWORD(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

// The order of the pushes is the layout: flags at byte 0, root at 4, beats at 12 and tempo at 20
// of a 24-byte body. A field added or dropped here would shift everything the importer reads after
// it.
std::vector<BYTE> ImportAcid(DWORD flags, WORD root, DWORD beats, float tempo) {
    std::vector<BYTE> b;
    ImportPut32(b, flags);
    b.push_back(BYTE(root));
    b.push_back(BYTE(root >> 8));
    b.push_back(0);
    b.push_back(0x80);
    ImportPut32(b, 0);
    ImportPut32(b, beats);
    b.insert(b.end(), {4, 0, 4, 0});
    DWORD t;
    // Copies the float's bit pattern; a cast to DWORD would convert the value instead. 90.0f has
    // to be stored as 0x42B40000, not as the integer 90.
    std::memcpy(&t, &tempo, 4);
    ImportPut32(b, t);
    return ImportChunk("acid", b);
}

// Slices: (type, position) entries; code is the resolution word.
std::vector<BYTE> ImportStrc(const std::vector<std::pair<DWORD, ULONGLONG>>& entries, DWORD code) {
    // Seven 32-bit words come first, the second of them the number of entries, then 32 bytes per
    // entry with the position written twice. Five entries make a body of 28 + 160 = 188 bytes; an
    // empty list leaves the header alone, which the slice grid case uses.
    std::vector<BYTE> b;
    ImportPut32(b, 28);
    ImportPut32(b, DWORD(entries.size()));
    ImportPut32(b, 65);
    ImportPut32(b, 5);
    ImportPut32(b, 1);
    ImportPut32(b, 0);
    ImportPut32(b, code);
    for (const auto& e : entries) {
        ImportPut32(b, e.first);
        ImportPut32(b, 0x014CB424);
        ImportPut64(b, e.second);
        ImportPut64(b, e.second);
        ImportPut32(b, 0);
        ImportPut32(b, 0x2F);
    }
    return ImportChunk("strc", b);
}

// Gives the converter its output names and doubles as the means to make a conversion fail part of
// the way through: names can be sent to a place where no file can be created.
struct ImportNamer final : IAudFileNamer {
    std::string folder;
    // Counts the calls that decide when failAfter takes over. A test that needs its first name to
    // work again has to set it back to 0; named goes on counting, so the names still differ.
    int made = 0;
    int named = 0;  // every name so far: no name is given twice
    std::string failAfter;  // a folder that does not exist, from the second name on
    BOOL MakeAudioFileName(const std::u16string& base, std::u16string* path) override {
        ++made;
        // With failAfter set, the call that finds made at 0 still gets the real folder and later
        // calls get the unusable one. With failAfter empty the folder is used for every name.
        const std::string where = made > 1 && !failAfter.empty() ? failAfter : folder;
        // A file name in the folder, as the program's namer gives: the writer makes no folders.
        std::string name = filereftest::N(base);
        // Keeps only the part behind the last separator, since the base may carry the source's
        // path. Where there is no separator, npos + 1 wraps to 0 and the whole name stays.
        name = name.substr(name.find_last_of("/\\") + 1);
        *path = W(where + "/" + name + "_" + std::to_string(++named) + ".wav");
        return TRUE;
    }
};

// Lets a conversion run until the call numbered cancelAt: with 2 the first call returns TRUE and
// the second FALSE, which the converter has to answer with E_ABORT.
struct ImportCancel final : IAudConvertProgress {
    int calls = 0;
    int cancelAt = 2;
    BOOL OnProgress(ULONGLONG, ULONGLONG) override { return ++calls < cancelAt; }
};

class ImportTest : public filereftest::FileRefTest {
protected:
    // The project folder is made before any conversion because neither the namer nor the writer
    // creates folders. Document and namer share it, while test sources are written one level
    // above, so whatever FilesIn(out) counts was put there by a conversion or by the test itself.
    void SetUp() override {
        FileRefTest::SetUp();
        out = dir.file("project");
        std::filesystem::create_directories(out);
        doc.folder = W(out);
        namer.folder = out;
        script = dir.file("w.py");
        // strlen leaves the terminating null out of the script file.
        wavetest::WriteBytes(script, std::vector<BYTE>(kImportScript, kImportScript + std::strlen(kImportScript)));
    }
    // Sources go next to the project folder, not into it, so they count as outside files. A name
    // used twice overwrites the earlier file, so nothing should still be reading that one.
    std::string Make(const std::string& name, int rate, int ch, int width, int bits, int tag, int frames,
                     const std::vector<BYTE>& extra = {}) {
        const std::string path = dir.file(name);
        int status = 0;
        RunTool("python3 '" + script + "' '" + path + "' " + std::to_string(rate) + " " + std::to_string(ch) + " " +
                    std::to_string(width) + " " + std::to_string(bits) + " " + std::to_string(tag) + " " +
                    std::to_string(frames) + (extra.empty() ? "" : " " + ImportHex(extra)) + " 2>&1",
                &status);
        // A fatal assertion can't be used in a function that returns a value, so a failed script
        // is only recorded here and the test goes on with a path that may have no file behind it.
        EXPECT_EQ(status, 0);
        return path;
    }
    // Sets just what each conversion needs: file systems, source, namer and project rate. Channel
    // mode, forced copy and the like keep the converter's defaults unless the test sets them
    // before Convert. The converter gets pointers to fixture members, so it must not outlive the
    // test.
    void Prepare(CAudFileConverter& c, const std::string& source, LONG projectRate) {
        c.sourceFileSys = &fs;
        c.destFileSys = &fs;
        c.sourceName = W(source);
        c.namer = &namer;
        c.documentRate = projectRate;
    }
    // Counts regular files directly in the folder and doesn't enter subfolders. Tests compare the
    // count before and after a conversion to see whether anything was left or written.
    size_t FilesIn(const std::string& folder) {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_regular_file();
        return n;
    }
    // "command -v" prints the tool's path when it is found and nothing otherwise, so a non-empty
    // answer means python3 is there.
    bool Tools() { return HaveSox() && RunTool("command -v python3") != ""; }
    std::string out, script;
    ImportNamer namer;
};

TEST_F(ImportTest, StereoSplitsIntoMonoFilesEqualToSoxRemix) {
    TALVO_REQUIRE_TOOL(Tools(), "sox and python3 are needed");
    const std::string in = Make("tone.wav", 48000, 2, 2, 16, 1, 9000);
    // python3's own reader takes the file with its LIST chunk as 48 kHz stereo.
    EXPECT_EQ(RunTool("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                      "print(w.getnchannels(), w.getframerate(), w.getnframes())\" '" + in + "'"),
              "2 48000 9000\n");
    CAudFileConverter c;
    Prepare(c, in, 48000);
    c.channelMode = AUDCONVERT_SPLIT;
    ASSERT_EQ(c.Convert(), S_OK);
    ASSERT_EQ(c.outputNames.size(), 2u);
    // sox numbers channels from 1, so output 0 is compared with remix 1 and output 1 with remix 2.
    // Hashing the raw samples leaves headers and file names out of the comparison.
    for (int k = 0; k < 2; ++k) {
        const std::string made = filereftest::N(c.outputNames[size_t(k)]);
        EXPECT_EQ(RunTool("sox '" + made + "' -t raw - | md5sum"),
                  RunTool("sox '" + in + "' -t raw - remix " + std::to_string(k + 1) + " | md5sum"));
        EXPECT_EQ(RunTool("soxi -r '" + made + "'"), "48000\n");
    }
    // The same source kept stereo in a 48 kHz 16-bit project is used where it is.
    CAudFileConverter keep;
    Prepare(keep, in, 48000);
    keep.channelMode = AUDCONVERT_KEEP;
    // Taken after the split above, so its two files are already in the count; the same number
    // afterwards shows that keeping stereo wrote nothing.
    const size_t before = FilesIn(out);
    ASSERT_EQ(keep.Convert(), S_OK);
    ASSERT_EQ(keep.outputNames.size(), 1u);
    EXPECT_EQ(keep.outputNames[0], W(in));
    EXPECT_EQ(FilesIn(out), before);
    // Mixed down it is (left + right) / 2.
    CAudFileConverter mix;
    Prepare(mix, in, 48000);
    mix.channelMode = AUDCONVERT_MIX_TO_MONO;
    ASSERT_EQ(mix.Convert(), S_OK);
    // The converted file is added to the negated half-and-half mix of the source, so equal samples
    // cancel and the maximum amplitude is the largest difference left.
    const std::string stat = RunTool("sox -m '" + filereftest::N(mix.outputNames[0]) + "' -v -1 '|sox " + in +
                                     " -p remix 1v0.5,2v0.5' -n stat 2>&1");
    const size_t at = stat.find("Maximum amplitude:");
    ASSERT_NE(at, std::string::npos) << stat;
    // The label is 18 characters long, so the number starts behind it, and stod skips the blanks.
    // One and a half 16-bit steps leave room for the two programs rounding a half differently, but
    // not for a wrong gain.
    EXPECT_LE(std::stod(stat.substr(at + 18)), 1.5 / 32768.0) << stat;
}

TEST_F(ImportTest, RatesAndDepthsComeOutAsTheProjectNeeds) {
    TALVO_REQUIRE_TOOL(Tools(), "sox and python3 are needed");
    // 44.1 kHz into a 48 kHz project: 48 kHz, the lengths in the ratio of the rates.
    const std::string cd = Make("cd.wav", 44100, 2, 2, 16, 1, 44100);
    CAudFileConverter up;
    Prepare(up, cd, 48000);
    up.channelMode = AUDCONVERT_KEEP;
    ASSERT_EQ(up.Convert(), S_OK);
    ASSERT_EQ(up.outputNames.size(), 1u);
    const std::string made = filereftest::N(up.outputNames[0]);
    EXPECT_EQ(RunTool("soxi -r '" + made + "'"), "48000\n");
    // 44100 frames at 44.1 kHz last one second, so 48000 are due at 48 kHz. Two frames of slack
    // allow for how the resampler treats the ends.
    const long frames = std::stol(RunTool("soxi -s '" + made + "'"));
    EXPECT_NEAR(double(frames), 48000.0, 2.0);
    // sourceRate tells the rate the file had, not the one it was converted to.
    EXPECT_EQ(up.sourceRate, 44100);

    // 20-bit samples go to 24 bits unchanged; 24-bit ones are not cut to 16.
    struct Case {
        // width is the bytes a sample takes in the file and bits the depth stated in the header.
        // The 20-bit case uses 3 bytes with the script clearing the low 4 bits, and it still has
        // to come out as 24.
        const char* name;
        int width, bits, tag;
        LONG offsetBits;  // expected output depth
    };
    for (const Case tc : {Case{"20-bit", 3, 20, 1, 24}, Case{"24-bit", 3, 24, 1, 24}, Case{"8-bit", 1, 8, 1, 16},
                          Case{"32-bit float", 4, 32, 3, 32}}) {
        SCOPED_TRACE(tc.name);
        const std::string in = Make(std::string(tc.name) + ".wav", 48000, 1, tc.width, tc.bits, tc.tag, 4800);
        CAudFileConverter c;
        Prepare(c, in, 48000);
        c.defaultBits = 16;
        // These sources already have the project's rate, so some might be used in place. Forcing
        // the copy guarantees an output file whose depth can be looked at.
        c.forceCopy = TRUE;
        ASSERT_EQ(c.Convert(), S_OK);
        ASSERT_EQ(c.outputNames.size(), 1u);
        const std::string o = filereftest::N(c.outputNames[0]);
        // defaultBits is 16, yet only the 8-bit source ends there: the deeper ones keep 24 or 32
        // bits. For the float case this depth is all that is compared.
        EXPECT_EQ(RunTool("soxi -b '" + o + "'"), std::to_string(tc.offsetBits) + "\n");
        if (tc.bits == 20 || tc.bits == 24) {
            // The same sample bytes.
            // (python3's wave reads the 20-bit file, which sox refuses.)
            const std::string md5 = "python3 -c \"import wave,hashlib,sys; w=wave.open(sys.argv[1]); "
                                    "print(hashlib.md5(w.readframes(w.getnframes())).hexdigest())\" ";
            EXPECT_EQ(RunTool(md5 + "'" + o + "'"), RunTool(md5 + "'" + in + "'"));
        }
        if (tc.bits == 8) {
            // Widened to 16 bits as sox widens it.
            EXPECT_EQ(RunTool("sox '" + o + "' -t raw - | md5sum"),
                      RunTool("sox -D '" + in + "' -t raw -b 16 -e signed-integer - | md5sum"));
        }
    }
}

TEST_F(ImportTest, FailuresAndCancelsLeaveNoFileBehind) {
    TALVO_REQUIRE_TOOL(Tools(), "sox and python3 are needed");
    // Six channels have no place in a clip, which takes one or two. The converter has to refuse
    // with the format error and list no output.
    const std::string six = Make("six.wav", 48000, 6, 2, 16, 1, 100);
    CAudFileConverter a;
    Prepare(a, six, 48000);
    EXPECT_EQ(a.Convert(), AUDERR_CLIP_FORMAT);
    EXPECT_TRUE(a.outputNames.empty());

    // The source must be long enough for progress to be reported a second time, because
    // ImportCancel lets the first report pass.
    const std::string in = Make("long.wav", 48000, 2, 2, 16, 1, 200000);
    // Cancelled after the first block.
    ImportCancel cancel;
    CAudFileConverter b;
    Prepare(b, in, 48000);
    b.progress = &cancel;
    EXPECT_EQ(b.Convert(), E_ABORT);
    EXPECT_TRUE(b.outputNames.empty());
    // Zero, not just an unchanged count: no conversion so far in this test was allowed to leave a
    // file.
    EXPECT_EQ(FilesIn(out), 0u);
    // The second output cannot be made: the first is deleted again.
    CAudFileConverter c;
    Prepare(c, in, 48000);
    namer.failAfter = in;  // a file, so no folder: nothing can be made inside it
    EXPECT_FALSE(SUCCEEDED(c.Convert()));
    EXPECT_EQ(FilesIn(out), 0u);
    namer.failAfter.clear();
    CAudFileConverter d;
    // This converter never went through Prepare, so it has no source name, file system or namer.
    // That must be reported as a bad argument.
    EXPECT_EQ(d.Convert(), E_INVALIDARG);
}

TEST_F(ImportTest, LoopAndSliceRecordsBecomeLoopSettings) {
    TALVO_REQUIRE_TOOL(Tools(), "sox and python3 are needed");
    struct Case {
        const char* name;
        std::vector<BYTE> chunks;
        BOOL loop, repeats, follow;
        LONG beats, rootKey;
        double tempo;
        std::vector<LONG> transients;
    };
    std::vector<LONG> quarters;
    // The grid expected for 4 beats: 16 steps over 96000 frames, so 6000, 12000 and so on up to
    // 90000. Start and end are not transients, hence 1 to 15. Sixteenths are exact in a double, so
    // the cast loses nothing.
    for (int i = 1; i < 16; ++i) quarters.push_back(LONG(i / 16.0 * 96000));
    std::vector<BYTE> sliced = ImportAcid(0x06, 60, 4, 0.0f);
    // Only the entries of type 0 are expected back as transients, at 24000, 48000 and 72000; the
    // type 2 entry at 0 and the type 1 entry at 50000 must be dropped.
    const std::vector<BYTE> slices = ImportStrc({{2, 0}, {0, 24000}, {0, 48000}, {1, 50000}, {0, 72000}}, 5);
    sliced.insert(sliced.end(), slices.begin(), slices.end());
    std::vector<BYTE> grid = ImportAcid(0x04, 57, 4, 0.0f);
    const std::vector<BYTE> none = ImportStrc({}, 4);
    grid.insert(grid.end(), none.begin(), none.end());
    // With no tempo stored it follows from the length: 96000 frames at 48 kHz are 2 s, so 4 beats
    // give 120 and 2000 beats give 60000, though the clip's beat count stays 4 there. With 90
    // stored, 2 s hold 3 beats and the recorded 9 is ignored. Roots 60, 57 and 59 become keys 3, 0
    // and 2, counted from 57.
    const std::vector<Case> cases = {
        {"4 beats from C with slices", sliced, TRUE, TRUE, TRUE, 4, 3, 120.0, {24000, 48000, 72000}},
        {"2000 beats", ImportAcid(0x00, 57, 2000, 0.0f), TRUE, TRUE, FALSE, 4, 0, 60000.0, {}},
        {"one-shot", ImportAcid(0x01, 57, 4, 0.0f), FALSE, FALSE, FALSE, 4, 0, 120.0, {}},
        {"disk-based at its tempo", ImportAcid(0x0D, 59, 9, 90.0f), TRUE, FALSE, FALSE, 3, 2, 90.0, {}},
        {"slice grid", grid, TRUE, TRUE, FALSE, 4, 0, 120.0, quarters},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string in = Make("loop.wav", 48000, 1, 2, 16, 1, 96000, tc.chunks);
        CAudFileConverter c;
        Prepare(c, in, 48000);
        CAudClip* clip = CreateAudClip();
        // The source is mono, so the second slot stays null.
        CAudClip* clips[2] = {clip, nullptr};
        ASSERT_TRUE(ImportAudioFileToClips(c, *table, &doc, clips, FALSE, FALSE));
        EXPECT_EQ(clip->GetLength(), 96000);
        EXPECT_EQ(clip->GetLoopEnabled(), tc.loop);
        EXPECT_EQ(clip->GetLoopRepeats(), tc.repeats);
        EXPECT_EQ(clip->GetPitchFollow(), tc.follow);
        EXPECT_EQ(clip->GetBeats(), tc.beats);
        EXPECT_EQ(clip->GetRootKey(), tc.rootKey);
        EXPECT_NEAR(clip->GetTempo(), tc.tempo, 1e-6);
        // A beat is worth 62914560 units, spread over the frames it lasts: 4 beats over 96000
        // frames give 2621.44 units per frame, 3 beats give 1966.08.
        EXPECT_DOUBLE_EQ(clip->GetUnitsPerFrame(), tc.beats * 62914560.0 / 96000.0);
        EXPECT_EQ(clip->GetImp()->transients, tc.transients);
        // A file with a loop record is made resident; used in place, it is the user's own file.
        EXPECT_TRUE(clip->IsLoopDataResident());
        EXPECT_TRUE(clip->GetSegment(0)->fileRef->IsExternal());
        // The next round writes loop.wav again under the same name, so the clip that refers to it
        // has to go first.
        delete clip;
    }
    // makeLoop turns a plain file into a loop clip.
    const std::string plain = Make("plain.wav", 48000, 2, 2, 16, 1, 4800);
    CAudFileConverter c;
    Prepare(c, plain, 48000);
    CAudClip* left = CreateAudClip();
    CAudClip* right = CreateAudClip();
    CAudClip* pair[2] = {left, right};
    // Two clips for a stereo source: each must end up as a mono loop of the full 4800 frames.
    ASSERT_TRUE(ImportAudioFileToClips(c, *table, &doc, pair, FALSE, TRUE));
    for (CAudClip* k : pair) {
        EXPECT_TRUE(k->GetLoopEnabled());
        EXPECT_TRUE(k->IsLoopClip());
        EXPECT_EQ(k->GetLoopSourceLength(), 4800);
        EXPECT_EQ(k->GetChannelCount(), 1);
        EXPECT_TRUE(k->IsLoopDataResident());
        // The channels had to be split into new files, so these belong to the project, unlike the
        // loops above that play the user's file.
        EXPECT_FALSE(k->GetSegment(0)->fileRef->IsExternal());
        delete k;
    }
}

// A file cut short of what its header states imports the frames it holds, as sox reads them,
// used in place or copied, and the import says how many are missing.
TEST_F(ImportTest, AFileCutShortImportsWhatItHolds) {
    TALVO_REQUIRE_TOOL(Tools(), "sox and python3 are needed");
    const std::string whole = Make("whole.wav", 48000, 2, 2, 16, 1, 4800);
    std::vector<BYTE> bytes = ReadBytes(whole);
    // "data" is the last chunk and its 4800 frames of 4 bytes need no pad byte, so counting back
    // from the end finds the first sample. The header is left untouched and still promises 4800
    // frames.
    const size_t dataStart = bytes.size() - 4800 * 4;
    bytes.resize(dataStart + 3000 * 4 + 2);  // half a frame behind the last whole one
    const std::string cut = dir.file("cut.wav");
    ASSERT_TRUE(wavetest::WriteBytes(cut, bytes));
    for (BOOL copy : {FALSE, TRUE}) {
        SCOPED_TRACE(copy);
        // The error list keeps growing over both rounds, so its old size is the index of the first
        // report this round adds.
        const size_t reportsBefore = ui.Entries().size();
        CAudFileConverter c;
        Prepare(c, cut, 48000);
        c.forceCopy = copy;
        CAudClip* clip = CreateAudClip();
        ASSERT_TRUE(clip->ImportFile(c, *table, &doc, FALSE, nullptr, FALSE, FALSE));
        // 4800 stated less 3000 whole frames held. The two bytes of the broken frame count neither
        // as held nor as an extra loss.
        EXPECT_EQ(c.missingFrames, 1800);
        EXPECT_EQ(clip->GetLength(), 3000);
        ASSERT_EQ(c.outputNames.size(), 1u);
        EXPECT_EQ(c.outputNames[0] != W(cut), bool(copy));
        // sox may complain about the short file, so its messages are dropped, and head keeps the
        // 3000 × 4 = 12000 bytes of whole frames.
        EXPECT_EQ(RunTool("sox '" + filereftest::N(c.outputNames[0]) + "' -t raw - | md5sum"),
                  RunTool("sox '" + cut + "' -t raw - 2>/dev/null | head -c 12000 | md5sum"));
        const std::vector<wavefiletest::RecordingErrorUI::Entry> reports = ui.Entries();
        ASSERT_GT(reports.size(), reportsBefore);
        EXPECT_EQ(reports[reportsBefore].code, 0xC0000104u);
        EXPECT_EQ(reports[reportsBefore].insert, W(cut));
        delete clip;
    }
}

TEST_F(ImportTest, CopyOptionBringsOnlyOutsideFilesIntoTheAudioFolder) {
    TALVO_REQUIRE_TOOL(Tools(), "sox and python3 are needed");
    const std::string outside = Make("outside.wav", 48000, 1, 2, 16, 1, 4800);
    const std::string inside = out + "/inside.wav";
    // A byte-for-byte copy, so the two sources differ only in where they lie, and that alone must
    // decide whether the option copies.
    std::filesystem::copy_file(outside, inside);
    struct Case {
        const char* name;
        std::string source;
        BOOL option;
        bool copied;
    };
    for (const Case& tc : {Case{"outside, option on", outside, TRUE, true},
                           Case{"outside, option off", outside, FALSE, false},
                           Case{"inside, option on", inside, TRUE, false}}) {
        SCOPED_TRACE(tc.name);
        CAudFileConverter c;
        Prepare(c, tc.source, 48000);
        CAudClip* clip = CreateAudClip();
        ASSERT_TRUE(clip->ImportFile(c, *table, &doc, tc.option, nullptr, FALSE, FALSE));
        ASSERT_EQ(c.outputNames.size(), 1u);
        // The output name equals the source exactly when the file was used in place.
        EXPECT_EQ(c.outputNames[0] != W(tc.source), tc.copied);
        EXPECT_EQ(RunTool("sox '" + filereftest::N(c.outputNames[0]) + "' -t raw - | md5sum"),
                  RunTool("sox '" + tc.source + "' -t raw - | md5sum"));
        EXPECT_EQ(clip->GetLength(), 4800);
        delete clip;
    }
}

TEST_F(ImportTest, EmbeddedWavesAreCopiedInTheirOwnFormats) {
    TALVO_REQUIRE_TOOL(Tools(), "sox and python3 are needed");
    const std::string bundle = dir.file("bundle.wav");
    const WAVEFORMATEX stereo = TestFormat(2, 16, false, 44100), mono24 = TestFormat(1, 24, false, 48000);
    const std::vector<BYTE> a = wavetest::TestSamples(1001 * 4, 1), b = wavetest::TestSamples(777 * 3, 2),
                            c = wavetest::TestSamples(5000 * 4, 3);
    // Opens the bundle, writes one wave and closes it again, so that the next call can append.
    // Lengths are in frames of the wave's own format. An assertion that fails in here leaves the
    // lambda only, not the test.
    auto write = [&](DWORD mode, const WAVEFORMATEX& f, const std::vector<BYTE>& samples) {
        IFile* file = nullptr;
        ASSERT_EQ(fs.OpenFile(W(bundle).c_str(), mode, f.nBlockAlign, 0, &file), S_OK);
        ASSERT_EQ(file->WriteHeader(&f), S_OK);
        const LONG n = LONG(samples.size() / f.nBlockAlign);
        ASSERT_EQ(file->Write(samples.data(), n), n);
        ASSERT_EQ(file->Close(), S_OK);
        file->Release();
    };
    // The first wave must create the file; the others are appended, each with its own header.
    // Formats alternate so that a converter applying the first format to all would be noticed.
    write(AUDFILE_CREATE, stereo, a);
    write(AUDFILE_APPEND, mono24, b);
    write(AUDFILE_APPEND, stereo, c);

    CAudFileConverter conv;
    Prepare(conv, bundle, 44100);
    conv.channelMode = AUDCONVERT_SPLIT;  // the flag keeps stereo whatever is asked
    conv.convertEmbedded = TRUE;
    ASSERT_EQ(conv.Convert(), S_OK);
    ASSERT_EQ(conv.outputNames.size(), 3u);
    const std::vector<BYTE>* samples[3] = {&a, &b, &c};
    const char* formats[3] = {"2\n44100\n16\n", "1\n48000\n24\n", "2\n44100\n16\n"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string name = filereftest::N(conv.outputNames[i]);
        EXPECT_NE(name, bundle);
        // The iterator constructor keeps zero bytes, which a C string would end at. Outputs are
        // expected in the order the waves have in the bundle.
        EXPECT_TRUE(RunTool("sox '" + name + "' -t raw - 2>/dev/null") ==
                    std::string(samples[i]->begin(), samples[i]->end()));
        EXPECT_EQ(RunTool("soxi -c '" + name + "'") + RunTool("soxi -r '" + name + "'") + RunTool("soxi -b '" + name + "'"),
                  formats[i]);
    }
    // A 24-bit wave stored after another one in the same file, imported from its byte offset at
    // its rate into a 24-bit project: it goes through the conversion (it is not a file of its
    // own) and keeps all its bits.
    const WAVEFORMATEX lead = TestFormat(2, 16, false, 48000);
    wavetest::WaveParts leadParts, deepParts;
    leadParts.format = &lead;
    leadParts.samples = wavetest::TestSamples(100 * 4, 4);
    deepParts.format = &mono24;
    deepParts.samples = b;
    std::vector<BYTE> joined = wavetest::BuildWave(leadParts);
    // The second wave starts where the complete first one ends, header included, so this size is
    // its byte offset in the joined file.
    const size_t second = joined.size();
    const std::vector<BYTE> deepWave = wavetest::BuildWave(deepParts);
    joined.insert(joined.end(), deepWave.begin(), deepWave.end());
    const std::string pair = dir.file("pair.wav");
    ASSERT_TRUE(wavetest::WriteBytes(pair, joined));
    CAudFileConverter inner;
    Prepare(inner, pair, 48000);
    inner.sourceOffset = LONG(second);
    ASSERT_EQ(inner.Convert(), S_OK);
    ASSERT_EQ(inner.outputNames.size(), 1u);
    const std::string innerName = filereftest::N(inner.outputNames[0]);
    EXPECT_NE(innerName, pair);
    EXPECT_EQ(RunTool("soxi -b '" + innerName + "'"), "24\n");
    EXPECT_TRUE(RunTool("sox '" + innerName + "' -t raw - 2>/dev/null") == std::string(b.begin(), b.end()));
    // A failure on the way deletes every file made, the embedded ones too.
    const size_t before = FilesIn(out);
    // Names were given out earlier in this test. Starting from 0 lets the first embedded wave be
    // written to the project folder and the second fail, so there is a file that has to be
    // deleted.
    namer.made = 0;
    namer.failAfter = bundle;  // a file: nothing can be made inside it
    CAudFileConverter failing;
    Prepare(failing, bundle, 44100);
    failing.convertEmbedded = TRUE;
    EXPECT_NE(failing.Convert(), S_OK);
    EXPECT_TRUE(failing.outputNames.empty());
    EXPECT_EQ(FilesIn(out), before);
}

TEST_F(ImportTest, StartTimeLimitsTheImportToItsMilliseconds) {
    TALVO_REQUIRE_TOOL(Tools(), "sox and python3 are needed");
    const std::string in = Make("long.wav", 44100, 1, 2, 16, 1, 88200);
    struct Case {
        LONGLONG ms;
        LONG projectRate;
        LONG length;  // of the clip at the project's rate
    };
    // 1.5 s is not cut to whole seconds; a resampled import is limited by the source's time.
    for (const Case tc : {Case{1500, 44100, 66150}, Case{250, 44100, 11025}, Case{5000, 44100, 88200},
                          Case{1500, 48000, 72000}}) {
        SCOPED_TRACE(std::to_string(tc.ms) + " ms at " + std::to_string(tc.projectRate));
        // The document has to run at the same rate as the converter's documentRate, since the
        // clip's length is counted in project frames.
        doc.rate = DWORD(tc.projectRate);
        CAudFileConverter c;
        Prepare(c, in, tc.projectRate);
        CAudClip* clip = CreateAudClip();
        ASSERT_TRUE(clip->ImportFile(c, *table, &doc, FALSE, nullptr, FALSE, FALSE, tc.ms));
        EXPECT_NEAR(clip->GetLength(), tc.length, 1);
        // Only an import without resampling can match byte for byte; the 48 kHz case is checked by
        // its length alone.
        if (tc.projectRate == 44100) {
            ASSERT_EQ(c.outputNames.size(), 1u);
            EXPECT_EQ(RunTool("sox '" + filereftest::N(c.outputNames[0]) + "' -t raw - | md5sum"),
                      RunTool("sox '" + in + "' -t raw - trim 0 " + std::to_string(tc.length) + "s | md5sum"));
        }
        delete clip;
    }
}

}  // namespace
