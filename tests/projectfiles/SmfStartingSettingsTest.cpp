// A MIDI file's starting controllers and its file-level events nothing converts live in the
// project (the strips, the project's bag) and come out again with the next MIDI save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/Strip.h"
#include "projectfiles/SmfWriter.h"
#include "tests/projectfiles/SmfFixture.h"

namespace {

using B = SmfBuilder;

class SmfStartingSettings : public SmfTest {
protected:
    // Conductor with a sequence number (nothing converts it), then one channel-3 track that sets
    // volume, pan and both sends before its note.
    Bytes File() {
        Bytes conductor;
        B::Ev(&conductor, 0, {0xFF, 0x00, 0x02, 0x00, 0x09});
        B::End(&conductor);
        Bytes t;
        B::Ev(&t, 0, {0xB3, 7, 100});
        B::Ev(&t, 0, {0xB3, 10, 20});
        B::Ev(&t, 0, {0xB3, 91, 40});
        B::Ev(&t, 0, {0xB3, 93, 127});
        B::Ev(&t, 0, {0x93, 60, 90});
        B::Ev(&t, 480, {0x83, 60, 0});
        B::End(&t);
        return B::File(1, 960, {conductor, t});
    }
    struct Found {
        LONG values[4] = {-1, -1, -1, -1};  // 7, 10, 91, 93 as controller values
        Bytes bag;
    };
    Found InProject(CSeq* project) {
        Found f;
        // The track that plays channel 3 (a format 0 file makes one track per channel).
        CTrack* track = nullptr;
        for (LONG id = 0; id < 16 && !track; ++id) {
            CTrack* t = nullptr;
            if (project->HasTrackId(id) && SUCCEEDED(project->GetTrackById(id, &t)) && t && t->GetStrip().GetChannel() == 3) track = t;
        }
        if (!track) return f;
        const LONG numbers[] = {7, 10, 91, 93};
        for (int i = 0; i < 4; ++i) {
            double v = -1;
            if (track->GetStrip().GetStartingController(numbers[i], &v)) f.values[i] = static_cast<LONG>(v * 127 + 0.5);
        }
        CSeqBag* bag = nullptr;
        if (project->m_bagSet && project->m_bagSet->Find(u"UnhandledMIDIEvents_-1", &bag))
            f.bag.assign(bag->GetData(), bag->GetData() + bag->GetSize());
        return f;
    }
};

const Bytes kSequenceNumberRecord{0, 0, 0, 0, 0, 0, 0, 5, 0xFF, 0x00, 0x02, 0x00, 0x09};

TEST_F(SmfStartingSettings, ReadIntoStripAndBag) {
    ASSERT_EQ(Read(File()), 22);
    const Found f = InProject(seq);
    EXPECT_EQ(std::vector<LONG>(f.values, f.values + 4), (std::vector<LONG>{100, 20, 40, 127}));
    EXPECT_EQ(f.bag, kSequenceNumberRecord);
    // The file's one track, whatever id the project's topology gave it.
    CTrack* track = Tracks().empty() ? nullptr : Tracks().front();
    ASSERT_NE(track, nullptr);
    EXPECT_NEAR(track->GetStrip().GetVolume(), 100.0 / 127.0, 1e-9);
    EXPECT_NEAR(track->GetStrip().GetPan(), 20.0 / 127.0, 1e-9);
    ASSERT_NE(Clip(track), nullptr);
    EXPECT_EQ(Clip(track)->GetEventCount(), 1);  // only the note: the controllers are settings
}

// Open, save, open: what mido reads of the saved file, and the second project, hold the same.
TEST_F(SmfStartingSettings, KeptThroughSaveAndOpen) {
    ASSERT_EQ(Read(File()), 22);
    Option(u"GeneralMidiSMFs", 0);  // controllers at tick 0, no setup measure
    for (LONG type : {2, 3, 6}) {
        SCOPED_TRACE(type);
        Bytes out;
        LONG status = -1;
        SaveSmfFileType(seq, type, &out, &status);
        ASSERT_EQ(status, 22);
        const std::string path = dir.file("again.mid");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
        if (type != 6) {  // mido reads no RIFF files
            const auto lines = MidoDump(path);
            const std::string track = type == 2 ? "0" : "1";
            for (const char* cc : {" 0 cc 3 7 100", " 0 cc 3 10 20", " 0 cc 3 91 40", " 0 cc 3 93 127"})
                EXPECT_NE(std::find(lines.begin(), lines.end(), track + cc), lines.end()) << cc;
        }

        CSeq* again = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
        ASSERT_NE(again, nullptr);
        LONG readStatus = -1;
        ReadMidiFileAt(path.c_str(), again, &readStatus, nullptr);
        EXPECT_EQ(readStatus, 22);
        const Found back = InProject(again);
        CSeq::Close(again);
        EXPECT_EQ(std::vector<LONG>(back.values, back.values + 4), (std::vector<LONG>{100, 20, 40, 127}));
        EXPECT_EQ(back.bag, kSequenceNumberRecord);
    }
}

// A strip the file set nothing on writes no starting controllers; values outside 0..1 and other
// controller numbers are refused.
TEST_F(SmfStartingSettings, OnlyWhatWasSet) {
    Bytes t;
    B::Ev(&t, 0, {0x92, 60, 90});
    B::Ev(&t, 480, {0x82, 60, 0});
    B::End(&t);
    ASSERT_EQ(Read(B::File(1, 960, {Bytes{0x00, 0xFF, 0x2F, 0x00}, t})), 22);
    const Found f = InProject(seq);
    EXPECT_EQ(std::vector<LONG>(f.values, f.values + 4), (std::vector<LONG>{-1, -1, -1, -1}));
    EXPECT_TRUE(f.bag.empty());
    // The file's one track, whatever id the project's topology gave it.
    CTrack* track = Tracks().empty() ? nullptr : Tracks().front();
    ASSERT_NE(track, nullptr);
    CStrip& strip = track->GetStrip();
    for (const auto& [number, value] : {std::pair{7, 1.5}, {10, -0.1}, {11, 0.5}, {91, std::nan("")}})
        EXPECT_FALSE(strip.SetStartingController(number, value)) << number;
    Bytes out;
    LONG status = -1;
    SaveSmfFileType(seq, 3, &out, &status);
    ASSERT_EQ(status, 22);
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == 0xB2) ADD_FAILURE() << "a controller at byte " << i;
}

}  // namespace
