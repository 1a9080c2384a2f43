/*
 * Checks which pitch holds at a given time, as read through IPitchMarkers from the sequencer's
 * marker map. Markers are placed in ticks and asked for in samples, with the map's own time server
 * converting between them. The default pitch of 3 answers until a marker with a pitch is reached.
 */
#include "seqengine/PitchMarkers.h"

#include "model/MarkerMap.h"
#include "model/TimeInterfaces.h"
#include "tests/seqengine/PumpFixture.h"

namespace pumptest {
namespace {

class PitchMarkersTest : public PumpTest {
protected:
    void SetUp() override {
        PumpTest::SetUp();
        markers = seq->GetMarkerMap();
        ASSERT_NE(markers, nullptr);
        markers->SetDefaultPitch(3);
        ASSERT_EQ(CreatePitchMarkers(nullptr, &pitch, markers), S_OK);
    }
    void TearDown() override {
        if (pitch) {
            // The test holds the last reference, so a count above zero means one was leaked. It is
            // released before the base fixture goes down.
            EXPECT_EQ(pitch->Release(), 0u);
        }
        PumpTest::TearDown();
    }
    void Mark(LONG tick, LONG p) {
        MarkerEntry e;
        e.time = static_cast<LONGLONG>(tick) * xtime::kFixedPerTick;
        e.pitch = p;
        ASSERT_TRUE(markers->InsertMarker(e));
    }
    LONG At(LONG tick) {
        CXTime t(markers->GetTimeServer(), static_cast<LONGLONG>(tick) * xtime::kFixedPerTick);
        // No test expects -99, so an answer that was never written shows up.
        LONG p = -99;
        EXPECT_EQ(pitch->GetPitchAt(t.GetSamples(), &p), S_OK);
        return p;
    }
    CMarkerMap* markers = nullptr;
    IPitchMarkers* pitch = nullptr;
};

TEST_F(PitchMarkersTest, TheLastMarkerWithAPitchHolds) {
    EXPECT_EQ(At(0), 3);  // no markers: the default
    Mark(100, 62);
    // A pitch of -1 means none: tick 1500 looks past this marker to the 62 at tick 100.
    Mark(1000, -1);
    Mark(2000, 57);
    for (auto [tick, want] : {std::pair{0, 3}, {99, 3}, {100, 62}, {500, 62}, {1500, 62}, {2000, 57}, {50000, 57}}) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(At(tick), want);
    }
    EXPECT_EQ(pitch->GetPitchAt(0, nullptr), E_POINTER);
}

TEST_F(PitchMarkersTest, MarkersWithoutPitchBackToTheFirstKeepTheDefault) {
    Mark(0, -1);
    Mark(500, -1);
    EXPECT_EQ(At(800), 3);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(pitch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(pitch));
    unknown->Release();
    // Starts non-null to show that a failed query clears the pointer.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(pitch->QueryInterface(IID_IMfxDataQueue, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

}  // namespace
}  // namespace pumptest
