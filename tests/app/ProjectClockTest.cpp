// The project's SMPTE start and format moved through the clock page's OK: the frame-locked
// markers re-based as an independent awk evaluation of the rule gives, the question about the
// first one, and a cancelled question taking the format back with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectOptions.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/SeqProjectFiles.h"
#include "model/TempoMap.h"
#include "tests/support/MessageBoxScript.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

std::u16string SongPath16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// trunc((old + t) x new / old + 0.5) - new, 0 when negative, for each t; sorted.
std::vector<long long> AwkRebase(const std::vector<long long>& times, int oldOffset, int newOffset, double oldRate, double newRate) {
    std::ostringstream input;
    for (long long t : times) input << t << "\n";
    std::ostringstream command;
    command << "printf '" << input.str() << "' | awk -v o=" << oldOffset << " -v n=" << newOffset << " -v r0=" << oldRate
            << " -v r1=" << newRate << " '{ v = int(($1 + o) * r1 / r0 + 0.5) - n; if (v < 0) v = 0; print v }'";
    std::istringstream out(talvotest::ToolOutput(command.str()));
    std::vector<long long> result;
    for (long long v; out >> v;) result.push_back(v);
    std::sort(result.begin(), result.end());
    return result;
}

class ProjectClock : public ::testing::Test {
protected:
    void SetUp() override {
        services.engineObjects = &engine;
        services.trackLink = &link;
        services.projectFiles = GetProjectFileFormats();
        MessageBoxClearLog();
        MessageBoxClearScript();
        const std::string song = dir.file("in.mid");
        const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
        doc.reset(new CFenwirthMFCDoc(services));
        doc->m_bAutoDelete = FALSE;
        ASSERT_TRUE(doc->OnOpenDocument(SongPath16(song).c_str()));
        tempo = doc->GetSeq()->GetTempoMap();
        markers = doc->GetSeq()->GetMarkerMap();
        ASSERT_TRUE(tempo && markers);
        tempo->SetSmpteFormat(3);  // 30 fps
        tempo->SetSmpteOffset(0);
        for (long long t : times) {
            MarkerEntry e;
            InitMarkerEntry(&e);
            e.timeKind = MARKER_SMPTE;
            e.time = t;
            ASSERT_TRUE(markers->InsertMarker(e));
        }
        MarkerEntry musical;
        InitMarkerEntry(&musical);
        musical.time = 960LL * 65536;
        ASSERT_TRUE(markers->InsertMarker(musical));
    }
    void TearDown() override {
        MessageBoxClearScript();
        doc.reset();
    }
    std::vector<long long> Frames() const {
        std::vector<long long> out;
        for (LONG i = 0; i < markers->GetCount(); ++i)
            if (markers->GetMarker(i).timeKind == MARKER_SMPTE) out.push_back(markers->GetMarker(i).time);
        std::sort(out.begin(), out.end());
        return out;
    }
    CProjectEngineObjects engine;
    ProjectServices services;
    CProjectTrackLink link;
    talvotest::TempDir dir;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    CTempoMap* tempo = nullptr;
    CMarkerMap* markers = nullptr;
    const std::vector<long long> times = {300, 45, 108000, 9000};
};

TEST_F(ProjectClock, FormatAndStartReBaseTheLockedMarkersAsTheRuleSays) {
    TALVO_REQUIRE_COMMAND("awk");
    // Format 1 (25 fps) and a start of 01:00:00:00 (90000 frames at 25 fps), later than the first
    // locked marker: the OK/Cancel question, answered OK.
    MessageBoxScriptAnswer(IDOK);
    ApplyProjectClock(doc.get(), {0, 1, 108000, 3});  // 108000 frames at 30 fps is 01:00:00:00
    EXPECT_EQ(tempo->GetSmpteFormat(), 1);
    EXPECT_EQ(tempo->GetSmpteOffset(), 90000);
    EXPECT_EQ(Frames(), AwkRebase(times, 0, 90000, 30.0, 25.0));
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    // The markers stay in time order.
    for (LONG i = 1; i < markers->GetCount(); ++i)
        EXPECT_LE(markers->GetMarkerTicks(markers->GetMarker(i - 1)), markers->GetMarkerTicks(markers->GetMarker(i)));
}

TEST_F(ProjectClock, OnlyTheFormatReBasesWithoutAQuestion) {
    TALVO_REQUIRE_COMMAND("awk");
    ApplyProjectClock(doc.get(), {0, 0, 0, 3});
    EXPECT_EQ(tempo->GetSmpteFormat(), 0);
    EXPECT_EQ(tempo->GetSmpteOffset(), 0);
    EXPECT_TRUE(MessageBoxLog().empty());
    EXPECT_EQ(Frames(), AwkRebase(times, 0, 0, 30.0, 24.0));
}

TEST_F(ProjectClock, NoMovesTheStartAloneAndCancelTakesTheFormatBack) {
    // A start before the first locked marker: the Yes/No/Cancel question. No: the start moves,
    // the markers keep their frame counts (same rate).
    MessageBoxScriptAnswer(IDNO);
    ApplyProjectClock(doc.get(), {0, 3, 30, 3});
    EXPECT_EQ(tempo->GetSmpteOffset(), 30);
    ASSERT_EQ(MessageBoxLog().size(), 1u);
    EXPECT_EQ(MessageBoxLog()[0].type & 0xF, UINT(MB_YESNOCANCEL));
    std::vector<long long> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Frames(), sorted);

    // Cancel at the question after a format change: the format, the start and the markers stay
    // as they were.
    MessageBoxScriptAnswer(IDCANCEL);
    ApplyProjectClock(doc.get(), {0, 1, 1800, 3});
    EXPECT_EQ(tempo->GetSmpteFormat(), 3);
    EXPECT_EQ(tempo->GetSmpteOffset(), 30);
    EXPECT_EQ(Frames(), sorted);
}

TEST_F(ProjectClock, TimebaseIndexesOutsideTheListAre120) {
    const struct {
        int index;
        LONG ticks;
    } cases[] = {{0, 48}, {3, 120}, {14, 960}, {15, 120}, {-1, 120}};
    for (const auto& c : cases) EXPECT_EQ(IndexToTimebase(c.index), c.ticks) << c.index;
    EXPECT_EQ(TimebaseToIndex(100), 3);
    EXPECT_EQ(TimebaseToIndex(960), 14);
}

}  // namespace
