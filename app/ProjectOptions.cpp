#include "app/ProjectOptions.h"

#include <cmath>

#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/MessageBoxes.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropTime.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/SeqSettingsRecords.h"
#include "model/TempoMap.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/MessageBox.h"
#include "ui/framework/GenDialog.h"
#include "ui/framework/dialogs/GenPropertyPage.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

namespace {

const LONG kTimebases[15] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 360, 384, 480, 600, 720, 960};
int g_lastProjectPage = 0;

class CClockPropPage : public CGenPropertyPage, private ITimePropertyHostProvider {
public:
    explicit CClockPropPage(CSeq* project)
        : CGenPropertyPage(207), m_project(project), offset(this, 0, 0, 2147483647, TRUE) {
        AddProperty(1080, &clock);
        AddProperty(1084, &timebase);
        AddProperty(1099, &format);
        AddProperty(1105, &offset);
    }
    CPropInt clock{0, 0, 3}, timebase{3, 0, 14}, format{3, 0, 5};
    CSeq* m_project;
    CPropFrames offset;

private:
    ITimePropertyHost* GetTimePropertyHost() override { return m_project ? m_project->GetTimePropertyHost() : nullptr; }
};

class CMidiOutPropPage : public CGenPropertyPage {
public:
    CMidiOutPropPage() : CGenPropertyPage(215) {
        AddProperty(1138, &switchOn);
        AddProperty(1139, &switchValue);
        AddProperty(1140, &second);
        AddProperty(1141, &first);
    }
    BOOL OnInitDialog() override {
        CGenPropertyPage::OnInitDialog();
        Update();
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
        if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == 1138 || LOWORD(wParam) == 1135)) Update();
        return result;
    }
    CPropBool switchOn, second, first;
    CPropInt switchValue{0, 0, 127};

private:
    void Update() {
        UpdateData(TRUE);
        if (HWND w = ::GetDlgItem(m_hWnd, 1139)) ::EnableWindow(w, switchOn.GetValue());
    }
};

class CAudioMeterOptsDlg : public CGenDialog {
public:
    CAudioMeterOptsDlg() : CGenDialog(2396) {
        BindProperty(2289, &rmsAtt);
        BindProperty(2290, &rmsRel);
        BindProperty(2291, &peakAtt);
        BindProperty(2292, &peakRel);
        BindProperty(2293, &decay);
        BindProperty(2294, &hold);
        BindProperty(2295, &period);
        BindProperty(2324, &trackView);
        BindProperty(2325, &console);
    }
    CPropInt rmsAtt{0, 0, 1000}, rmsRel{0, 0, 2500}, peakAtt{0, 0, 1000}, peakRel{0, 0, 2500};
    CPropInt decay{40, 1, 150}, hold{750, 0, 5000}, period{50, 25, 250};
    CPropBool trackView, console;
};

}  // namespace

int TimebaseToIndex(LONG ticks) {
    for (int i = 0; i < 15; ++i)
        if (kTimebases[i] == ticks) return i;
    return 3;
}

LONG IndexToTimebase(int index) { return index >= 0 && index < 15 ? kTimebases[index] : 120; }

int ApplySmpteOffsetChange(CFenwirthDoc* doc, LONG newOffset, LONG oldOffset, double oldRate) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    if (!tempo) return 0;
    CMarkerMap* markers = project->GetMarkerMap();
    const double rate = tempo->GetSmpteFrameRate();
    BOOL rebase = newOffset == oldOffset;
    if (newOffset != oldOffset) {
        for (LONG i = 0; markers && i < markers->GetCount(); ++i) {
            const MarkerEntry& marker = markers->GetMarker(i);
            if (marker.timeKind != MARKER_SMPTE) continue;
            const LONG ticks = LONG((markers->GetMarkerTicks(marker) + 32768) >> 16);
            const LONG frame = tempo->TicksToSmpteFrames(ticks, 1);
            const int answer = newOffset > frame ? OkCancelBoxById(17030, MB_ICONEXCLAMATION)
                                                 : YesNoCancelBoxById(16434, MB_ICONEXCLAMATION);
            if (answer == IDCANCEL) return 0;
            rebase = answer == IDNO ? FALSE : TRUE;
            break;
        }
        tempo->SetSmpteOffset(newOffset);
    }
    if (markers && (rebase || rate != oldRate)) markers->RebaseSmpteMarkers(oldRate, rate, oldOffset, newOffset);
    if (markers) markers->Sort();
    doc->NotifyViews(nullptr, 1, -1);
    return 1;
}

void ApplyProjectClock(CFenwirthDoc* doc, const ProjectClock& edited) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    if (!tempo) return;
    const LONG syncAtOpen = project->GetPlayState();
    const LONG formatAtOpen = tempo->GetSmpteFormat();
    const LONG offsetAtOpen = tempo->GetSmpteOffset();
    const LONG timebaseAtOpen = project->GetTimebase();
    const int timebaseIndexAtOpen = TimebaseToIndex(timebaseAtOpen);
    const double oldRate = tempo->GetSmpteFrameRate();
    LONG hours = 0, minutes = 0, seconds = 0, frames = 0;
    tempo->FramesToSmpte(edited.offsetFrames, &hours, &minutes, &seconds, &frames);
    if (edited.sync != syncAtOpen) project->SetPlayState(edited.sync);
    const bool formatChanged = edited.format != formatAtOpen;
    if (formatChanged) {
        tempo->SetSmpteFormat(edited.format);
        doc->NotifyViews(nullptr, 1, -1);
    }
    const LONG newOffset = tempo->SmpteToFrames(hours, minutes, seconds, frames, FALSE);
    // The format and the start are one change: a cancelled question takes the format back, so
    // the frame-locked markers never fall under a rate they were not re-based to.
    if ((newOffset != offsetAtOpen || formatChanged) && !ApplySmpteOffsetChange(doc, newOffset, offsetAtOpen, oldRate) &&
        formatChanged) {
        tempo->SetSmpteFormat(formatAtOpen);
        doc->NotifyViews(nullptr, 1, -1);
    }
    if (edited.timebaseIndex != timebaseIndexAtOpen) {
        const LONG newTimebase = IndexToTimebase(edited.timebaseIndex);
        project->SetTimebase(newTimebase);
        doc->NotifyViews(nullptr, 16, LONG((DWORD(newTimebase) << 16) | (DWORD(timebaseAtOpen) & 0xFFFF)));
    }
}

void ShowProjectOptions(CFenwirthDoc* doc, int startPage) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    if (!tempo) return;
    const LONG syncAtOpen = project->GetPlayState();
    const LONG formatAtOpen = tempo->GetSmpteFormat();
    const LONG offsetAtOpen = tempo->GetSmpteOffset();
    const LONG timebaseAtOpen = project->GetTimebase();

    CClockPropPage clock(project);
    clock.clock.SetValue(syncAtOpen);
    clock.timebase.SetValue(TimebaseToIndex(timebaseAtOpen));
    clock.format.SetValue(formatAtOpen);
    clock.offset.SetValue(offsetAtOpen);

    CSeqOutputProps output(project->m_outputProps);
    CMidiOutPropPage midiOut;
    midiOut.switchOn.SetValue(output.m_outFlag5);
    midiOut.switchValue.SetValue(LONG(output.m_outWord2 & 0x7F));
    midiOut.second.SetValue(output.m_outFlag1);
    midiOut.first.SetValue(output.m_fastCpu);

    CString caption;
    caption.LoadString(17162);
    CGenPropertySheet sheet(caption.GetString(), nullptr, 0);
    sheet.AddPage(&clock);
    sheet.AddPage(&midiOut);
    const int count = sheet.GetPageCount();
    const int first = startPage < 0 ? g_lastProjectPage : startPage;
    sheet.SetActivePage(first >= 0 && first < count ? first : 0);
    const INT_PTR answer = sheet.DoModal();
    if (startPage < 0) g_lastProjectPage = sheet.GetActiveIndex();
    if (answer != IDOK) return;

    ApplyProjectClock(doc, {clock.clock.GetValue(), clock.format.GetValue(), clock.offset.GetValue(), clock.timebase.GetValue()});
    output.m_outFlag5 = midiOut.switchOn.GetValue();
    output.m_outWord2 = DWORD(midiOut.switchValue.GetValue());
    output.m_outFlag1 = midiOut.second.GetValue();
    output.m_fastCpu = midiOut.first.GetValue();
    project->m_outputProps.CopyFrom(output);
    doc->SetModifiedFlag(TRUE);
}

void ShowAudioMeterOptions(CMainFrame* frame) {
    CFenwirthApp* app = GetFenwirthApp();
    if (!app) return;
    CAudioMeterOptsDlg dlg;
    int rmsAtt = 0, rmsRel = 0, peakAtt = 0, peakRel = 0, hold = 0, decay = 0;
    app->GetMeterBallistics(&rmsAtt, &rmsRel, &peakAtt, &peakRel);
    app->GetPeakHold(&hold, &decay);
    BOOL trackView = FALSE, console = FALSE;
    app->GetSegmentedMeters(&trackView, &console);
    dlg.rmsAtt.SetValue(rmsAtt);
    dlg.rmsRel.SetValue(rmsRel);
    dlg.peakAtt.SetValue(peakAtt);
    dlg.peakRel.SetValue(peakRel);
    dlg.hold.SetValue(hold);
    dlg.decay.SetValue(decay);
    dlg.period.SetValue(app->Options().vuMeterPeriod);
    dlg.trackView.SetValue(trackView);
    dlg.console.SetValue(console);
    if (dlg.DoModal() != IDOK) return;
    CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
    CDocEditPause pause(doc ? doc->GetSeq() : nullptr, CDocEditPause::kNotify);
    app->SetMeterBallistics(dlg.rmsAtt.GetValue(), dlg.rmsRel.GetValue(), dlg.peakAtt.GetValue(), dlg.peakRel.GetValue());
    app->SetPeakHold(dlg.hold.GetValue(), dlg.decay.GetValue());
    app->SetVUMeterPeriod(dlg.period.GetValue());
    app->SetSegmentedMeters(dlg.trackView.GetValue(), dlg.console.GetValue());
}
