// Tap tempo of the tempo dialog against figures worked by hand: the first tap only starts the
// count; each later one gives the whole beats a minute between the last two taps (60000 / gap,
// times 100 for hundredths), held within the dialog's limits; a gap of 0 counts as 1 ms.
#include <gtest/gtest.h>

#include "app/views/tempo/TempoDlg.h"
#include "foundation/props/PropFixed.h"
#include "foundation/props/PropTime.h"

namespace tempo_dlg_test {

TEST(TempoDlgTap, TapsGiveWholeBeatsAMinuteWithinTheLimits) {
    CPropIntFix100 tempo(12345, 800, 100000);
    CPropEnum<CTempoDlg::ETempoType> type(CTempoDlg::kChange, CTempoDlg::kChange, CTempoDlg::kInsert);
    CPropTime time(nullptr, 0, 0, 0x7FFFFFFF, FALSE);
    CTempoDlg dialog(&tempo, &type, &time, 3000, 20000);
    struct Step {
        DWORD at;
        LONG tempo;
    } steps[] = {
        {1000, 12345},   // the first tap starts the count
        {1500, 12000},   // 500 ms: 120
        {2200, 8500},    // 700 ms: 85.71, whole beats
        {4200, 3000},    // 2000 ms: 30
        {9000, 3000},    // 4800 ms: 12, below the lowest
        {9100, 20000},   // 100 ms: 600, above the highest
        {9100, 20000},   // no time between: 1 ms
        {9850, 8000},    // 750 ms: 80
    };
    for (const Step& s : steps) {
        dialog.Tap(s.at);
        EXPECT_EQ(tempo.GetValue(), s.tempo) << s.at;
    }
}

}  // namespace tempo_dlg_test
