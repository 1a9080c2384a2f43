// MIDI files opened and saved as projects (format detection, the reader, the save by file type),
// checked against what python3-mido reads from the same files: the hand-made fixtures and the
// MIDI files that a Debian package ships (openttd-openmsx, in scripts/packages.txt).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "model/EventKinds.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectOpen.h"
#include "projectfiles/ProjectSave.h"
#include "tests/projectfiles/SmfFixture.h"
#include "tests/support/RequireTool.h"

namespace {

const char* const kPackageFolder = "/usr/share/games/openttd/baseset/openmsx";

struct Note {
    int channel, key, velocity;
    long tick, duration;
    bool operator<(const Note& o) const {
        return std::tie(channel, key, tick, velocity, duration) < std::tie(o.channel, o.key, o.tick, o.velocity, o.duration);
    }
};

std::vector<Note> NotesOf(const std::vector<std::string>& dump) {
    std::vector<Note> out;
    for (const std::string& l : dump) {
        int track = 0;
        Note n{};
        if (std::sscanf(l.c_str(), "%d %ld note %d %d %d %ld", &track, &n.tick, &n.channel, &n.key, &n.velocity, &n.duration) == 6)
            out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The same notes, times within tol ticks (a file written in another division rounds).
void ExpectSameNotes(const std::vector<Note>& a, const std::vector<Note>& b, long tol, const std::string& what) {
    if (a.size() != b.size()) {
        std::vector<Note> onlyA, onlyB;
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
        std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
        std::string diff;
        for (const Note& n : onlyA) diff += " -" + std::to_string(n.channel) + "/" + std::to_string(n.key) + "@" + std::to_string(n.tick) + "+" + std::to_string(n.duration);
        for (const Note& n : onlyB) diff += " +" + std::to_string(n.channel) + "/" + std::to_string(n.key) + "@" + std::to_string(n.tick) + "+" + std::to_string(n.duration);
        FAIL() << what << ": " << a.size() << " notes against " << b.size() << diff.substr(0, 400);
    }
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].channel, b[i].channel) << what << " note " << i;
        ASSERT_EQ(a[i].key, b[i].key) << what << " note " << i;
        ASSERT_EQ(a[i].velocity, b[i].velocity) << what << " note " << i;
        ASSERT_LE(std::labs(a[i].tick - b[i].tick), tol) << what << " note " << i;
        ASSERT_LE(std::labs(a[i].duration - b[i].duration), 2 * tol) << what << " note " << i;
    }
}

// Tick and tempo, the last one at each tick: a tempo map holds one tempo per time.
std::map<long, long> TemposOf(const std::vector<std::string>& dump) {
    std::map<long, long> out;
    for (const std::string& l : dump) {
        int track = 0;
        long tick = 0, tempo = 0;
        if (std::sscanf(l.c_str(), "%d %ld tempo %ld", &track, &tick, &tempo) == 3) out[tick] = tempo;
    }
    return out;
}

CString Wide(const std::string& path) { return CString(AnsiToUtf16(path, CP_UTF8).c_str()); }

class SmfProjectTest : public SmfTest {
protected:
    void SetUp() override {
        SmfTest::SetUp();
        TALVO_REQUIRE_TOOL(std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") == 0, "python3-mido is not installed");
    }
    // Opens the file as a project; its notes as the model holds them, channel from the kind.
    CSeq* Open(const std::string& path, LONG* type) {
        CSeq* project = nullptr;
        const LONG status = OpenProjectAt(projectServices, Wide(path), &project, type);
        EXPECT_EQ(status, 22) << path;
        return project;
    }
    static std::vector<Note> ModelNotes(CSeq* project) {
        std::vector<Note> out;
        for (LONG id = 0; id < 4096; ++id) {
            CTrack* t = nullptr;
            if (id == CSeq::kSystemTrackId || !project->HasTrackId(id) || FAILED(project->GetTrackById(id, &t)) || !t) continue;
            for (LONG c = 0; c < t->GetClipCount(); ++c) {
                CStream* clip = t->GetClipAt(c);
                for (LONG k = 0; k < clip->GetEventCount(); ++k) {
                    CEvent e;
                    clip->GetAbsoluteEvent(&e, k);
                    if (e.GetKind() != EventKind::NOTE) continue;
                    out.push_back({e.kind & 0x0F, e.GetKey(), e.data2 & 0x7F, static_cast<long>(e.GetFixedTicks() / 65536),
                                   static_cast<long>(e.GetDurationTicks())});
                }
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Every kind the fixtures hold (notes, controllers, programs, wheel, both aftertouches, tempo,
// meter, key, markers, cue points, lyrics) reads back in mido as it was written by the tool.
TEST_F(SmfProjectTest, HandMadeFilesRoundTripThroughMido) {
    for (const char* name : {"csv_song.mid", "mido_song.mid", "mido_format0.mid"}) {
        const std::string source = std::string(TALVO_TEST_DATA) + "/midi/" + name;
        LONG type = -1;
        CSeq* project = Open(source, &type);
        ASSERT_NE(project, nullptr) << name;
        const std::string saved = dir.file(std::string("saved_") + name);
        EXPECT_EQ(SaveProjectToPath(project, type, Wide(saved)), 22) << name;
        const auto before = MidoDump(source);
        auto after = MidoDump(saved);
        ASSERT_FALSE(before.empty()) << name;
        // A file without meter and key gets the defaults it stood for: 4/4 in C.
        for (const char* defaults : {"0 0 meter 4/4", "0 0 key C"})
            if (std::find(before.begin(), before.end(), defaults) == before.end())
                after.erase(std::remove(after.begin(), after.end(), defaults), after.end());
        // The track numbers stay: the conductor chunk stays the first one.
        EXPECT_EQ(after, before) << name;
        EXPECT_EQ(NotesOf(before).size(), ModelNotes(project).size()) << name;
        CSeq::Close(project);
    }
}

// Saved by each MIDI file type through the project save and opened again through the project
// open: the type comes back (4 reads as 3), the notes stay, and a RIFF file is "RIFF", its size,
// "RMID", one "data" chunk and a pad byte when the data is odd.
TEST_F(SmfProjectTest, EveryMidiFileTypeSavesAndOpensAgain) {
    LONG type = -1;
    CSeq* project = Open(std::string(TALVO_TEST_DATA) + "/midi/mido_song.mid", &type);
    ASSERT_NE(project, nullptr);
    const size_t notes = ModelNotes(project).size();
    for (LONG saveAs : {kFileTypeSmf0, kFileTypeSmf1, kFileTypeSmf1Loops, kFileTypeRiffMidi0, kFileTypeRiffMidi1}) {
        const std::string path = dir.file("typed.mid");
        ASSERT_EQ(SaveProjectToPath(project, saveAs, Wide(path)), 22) << saveAs;
        std::vector<BYTE> bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            BYTE buf[4096];
            size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
            std::fclose(f);
        }
        if (saveAs >= kFileTypeRiffMidi0) {
            ASSERT_GE(bytes.size(), 20u);
            auto le = [&](size_t at) { return static_cast<size_t>(bytes[at]) | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<size_t>(bytes[at + 3]) << 24; };
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
            EXPECT_EQ(le(4), bytes.size() - 8);
            EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "RMIDdata");
            const size_t data = le(16);
            EXPECT_EQ(bytes.size(), 20 + data + (data & 1)) << saveAs;
            EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 24), "MThd");
        }
        LONG again = -1;
        CSeq* reopened = Open(path, &again);
        ASSERT_NE(reopened, nullptr) << saveAs;
        EXPECT_EQ(again, saveAs == kFileTypeSmf1Loops ? kFileTypeSmf1 : saveAs);
        EXPECT_EQ(ModelNotes(reopened).size(), notes) << saveAs;
        CSeq::Close(reopened);
    }
    CSeq::Close(project);
}

// The MIDI files of a Debian package open with every note as mido pairs it, and what we save
// reads back in mido with the same notes and tempos.
TEST_F(SmfProjectTest, PackagedMidiFilesOpenAndSaveWithTheSameNotes) {
    std::vector<std::string> files;
    if (DIR* d = opendir(kPackageFolder)) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".mid") == 0) files.push_back(std::string(kPackageFolder) + "/" + n);
        }
        closedir(d);
    }
    TALVO_REQUIRE_TOOL(!files.empty(), "openttd-openmsx is not installed");
    std::sort(files.begin(), files.end());
    for (const std::string& path : files) {
        LONG type = -1;
        CSeq* project = Open(path, &type);
        ASSERT_NE(project, nullptr) << path;
        EXPECT_EQ(type, kFileTypeSmf1) << path;
        const auto before = MidoDump(path);
        ExpectSameNotes(NotesOf(before), ModelNotes(project), 0, path + " read");
        const std::string saved = dir.file("saved.mid");
        ASSERT_EQ(SaveProjectToPath(project, type, Wide(saved)), 22) << path;
        const auto after = MidoDump(saved);
        // A division the project cannot keep (256 becomes 360) rounds each time by a tick or two.
        ExpectSameNotes(NotesOf(before), NotesOf(after), 3, path + " saved");
        const auto temposBefore = TemposOf(before);
        auto temposAfter = TemposOf(after);
        // A file without a tempo gets the one it stood for, 120 beats per minute.
        if (temposBefore.empty() && temposAfter.size() == 1 && temposAfter.begin()->second == 500000) temposAfter.clear();
        ASSERT_EQ(temposAfter.size(), temposBefore.size()) << path;
        for (auto a = temposBefore.cbegin(), b = temposAfter.cbegin(); a != temposBefore.cend(); ++a, ++b) {
            EXPECT_LE(std::labs(a->first - b->first), 3) << path;
            // The model keeps hundredths of a beat per minute.
            EXPECT_EQ(std::lround(6e9 / static_cast<double>(a->second)), std::lround(6e9 / static_cast<double>(b->second))) << path;
        }
        CSeq::Close(project);
    }
}

}  // namespace
