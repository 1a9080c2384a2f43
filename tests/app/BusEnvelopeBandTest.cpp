// The envelope band of a bus row and the one mapping between values and pixel rows that drawing
// and editing share: 1 on the row's top + 5 and 0 on its bottom - 5; every pixel row of the band
// reads back as itself, so a node pressed and let go keeps its value; a row too low for a band
// maps without dividing by its height.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/track/panes/BusDataPane.h"

namespace {

TEST(BusEnvelopeBand, EndsLieFivePixelsInsideTheRowAndEveryPixelRowReadsBackAsItself) {
    struct Row {
        LONG top, height;
    };
    for (const Row r : {Row{0, 100}, Row{37, 18}, Row{-50, 64}, Row{200, 11}}) {
        const RECT row{0, r.top, 300, r.top + r.height};
        const RECT band = CMainsDataView::BandOfRow(row);
        EXPECT_EQ(EnvelopeValueToY(band, 1.0), r.top + 5) << r.height;
        EXPECT_EQ(EnvelopeValueToY(band, 0.0), r.top + r.height - 5) << r.height;
        for (LONG y = r.top + 5; y <= r.top + r.height - 5; ++y) {
            const double v = EnvelopeYToValue(band, y);
            EXPECT_EQ(EnvelopeValueToY(band, v), y) << "row of " << r.height << " at " << y;
        }
        // Above and below the band the value holds at the ends.
        EXPECT_DOUBLE_EQ(EnvelopeYToValue(band, r.top), 1.0);
        EXPECT_DOUBLE_EQ(EnvelopeYToValue(band, r.top + r.height), 0.0);
    }
    // On a 100-pixel row a node at 1.0 reads back as 1.0, not as (h - 5) / h.
    const RECT band = CMainsDataView::BandOfRow(RECT{0, 0, 10, 100});
    EXPECT_DOUBLE_EQ(EnvelopeYToValue(band, EnvelopeValueToY(band, 1.0)), 1.0);
    EXPECT_DOUBLE_EQ(EnvelopeYToValue(band, EnvelopeValueToY(band, 0.5)), 0.5);
}

TEST(BusEnvelopeBand, ARowWithoutRoomForABandMapsWithoutDividing) {
    for (LONG height : {0, 5, 10}) {
        const RECT band = CMainsDataView::BandOfRow(RECT{0, 40, 10, 40 + height});
        const double v = EnvelopeYToValue(band, 42);
        EXPECT_TRUE(std::isfinite(v)) << height;
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
        EXPECT_EQ(EnvelopeValueToY(band, std::numeric_limits<double>::quiet_NaN()), EnvelopeValueToY(band, 0.0));
    }
}

}  // namespace
