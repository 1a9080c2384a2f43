// The Global Options command: the pages filled from the live options, the sheet run modally, and
// after OK the options stored in their fixed order. A value is written only when it changed,
// apart from the two time-code modes, the record filter mask and the time-stamp offset switch,
// which every OK writes.
#include "app/AudioEngineOpen.h"
#include "app/GlobalOptions.h"

#include <algorithm>

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/MidiActivityMonitor.h"
#include "app/ProgramLiveInput.h"
#include "app/ProgramSeqEngine.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "audio/engine/Interfaces.h"
#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/View.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/SeqEngineGlobals.h"
#include "seqengine/SysxInput.h"
#include "ui/framework/dialogs/GenPropertySheet.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"
#include "ui/framework/views/AppView.h"

namespace {

// The page the sheet was on when it last closed after a -1 opening.
int g_lastGlobalPage = 0;

// Both ids fit in the low word of WM_COMMAND's wParam; with a zero high word and a zero lParam the
// message looks the same as one sent by a menu item.
constexpr UINT kCmdMusicalTime = 32831, kCmdSmpteTime = 32832;

// Reads one of two folders from the engine. A failed call may leave part of a path in the buffer,
// so it is cut to an empty string. The caller keeps the result both to fill the page and to tell
// after OK whether the user edited it.
CString EngineFolder(IAudConfig* config, bool data) {
    WCHAR buffer[MAX_PATH] = {};
    if (FAILED(data ? config->GetDataDir(buffer, MAX_PATH) : config->GetPictureDir(buffer, MAX_PATH))) buffer[0] = 0;
    return CString(buffer);
}

// The getter comes in as a member pointer, so one function serves the file, render and import
// depths. A failed read gives 0, and since the page starts from the same 0, an untouched field
// still counts as unchanged after OK.
LONG EngineDepth(HRESULT (IAudConfig::*get)(LONG*), IAudConfig* config) {
    LONG bits = 0;
    return SUCCEEDED((config->*get)(&bits)) ? bits : 0;
}

// The first application view's frame of each open project gets the time-format command.
void PostTimeFormat(BOOL smpte) {
    CFenwirthDocTemplate* docs = GetProjectDocTemplate();
    if (!docs) return;
    POSITION pos = docs->GetFirstDocPosition();
    while (pos) {
        CDocument* doc = docs->GetNextDoc(pos);
        if (!doc) continue;
        POSITION views = doc->GetFirstViewPosition();
        while (views) {
            CView* view = doc->GetNextView(views);
            // Views of other kinds, and a null view, are passed over. The break below ends the
            // walk at the first match even if it has no parent frame, so a project gets at most
            // one command however many windows it has open.
            if (!dynamic_cast<CAppView*>(view)) continue;
            // Posted, not sent: the call returns at once and the frame handles the command from
            // its message queue later.
            if (CWnd* frame = view->GetParentFrame()) frame->PostMessage(WM_COMMAND, smpte ? kCmdSmpteTime : kCmdMusicalTime, 0);
            break;
        }
    }
}

// Holds the one refusal that is reported after the store. A field of 0 means nothing was refused,
// so a real label id must never be 0.
struct AudioRefusal {
    UINT field = 0;  // the label string of the refused field
    CString value;
};

}  // namespace

// A negative startPage opens the remembered page and remembers the one the sheet closes on; any
// other value opens that page and leaves the memory alone. The function calls itself again when
// the engine refuses a value, so anything it holds must be given up before that point.
void ShowGlobalOptions(CMainFrame* frame, int startPage) {
    CFenwirthApp* app = GetFenwirthApp();
    if (!app || !frame) return;
    const AppOptionBlock& o = app->Options();
    // Both doc and project may be null when no project is open. The options are still edited then;
    // only the view notifications and the copy into the project's input settings are skipped.
    CFenwirthDoc* doc = frame->GetActiveProjectDoc();
    CSeq* project = frame->GetCommandProject();

    CGeneralPropPage general;
    CAppRegKey root(nullptr, FALSE);
    // Brought down to TRUE or FALSE because the same snapshot fills the box and is compared with
    // it after OK. A stored 2 becomes TRUE, so leaving the box ticked does not rewrite the
    // registry.
    const BOOL scanVst = root.ReadDWord(u"ScanVSTOnStartup", 1) > 0 ? TRUE : FALSE;
    general.scanVst.SetValue(scanVst);
    general.nonTalvoOffset.SetValue(o.nonTalvoOffsetMode);
    general.nonTalvoDrumMap.SetValue(o.nonTalvoDefaultDrumMap);
    general.autoSaveMinutes.SetValue(o.autoSaveMinutes);
    general.autoSaveChanges.SetValue(o.autoSaveChanges);
    general.toolTips.SetValue(COurToolTipCtrl::AreToolTipsEnabled());
    // The window handle is tested first because GetStyle needs an existing window. The result is
    // plain TRUE or FALSE, not the WS_VISIBLE bit, so it can be compared with the box later.
    const BOOL statusShown = frame->GetStatusBar().m_hWnd && (frame->GetStatusBar().GetStyle() & WS_VISIBLE) ? TRUE : FALSE;
    general.statusBar.SetValue(statusShown);
    CMidiActivityMonitor* monitor = app->MidiActivityMonitor();
    const BOOL monitorOn = monitor && monitor->IsOn();
    general.midiMonitor.SetValue(monitorOn);
    general.askSysx.SetValue(o.askSysxAutoSend);
    const BOOL singleDoc = CFenwirthDocTemplate::GetSingleDocMode();
    general.singleDoc.SetValue(singleDoc);
    general.baseOctave.SetValue(o.baseOctave);
    general.timeSmpte.SetValue(o.displayTimeNotMBT);
    general.audition.SetValue(o.auditionDuration);
    general.allowUnarmed.SetValue(o.allowUnArmedRecord);
    const BOOL sysxBanks = ReadSeqOption(kOptAlwaysUseSysxBanks) ? TRUE : FALSE;
    const BOOL cableMeta = ReadSeqOption(kOptUseCableMetaEvents) > 0 ? TRUE : FALSE;
    general.sysxBanks.SetValue(sysxBanks);
    general.cableMeta.SetValue(cableMeta);
    general.panLeftOnTop.SetValue(o.midiPanEnvelopeLeftOnTop);
    // Only the value 1 ticks the box; any other scaling shows as unticked.
    general.gainShape.SetValue(o.gainShapeScaling == 1);
    general.recordPreview.SetValue(o.displayRecordPreview);
    general.echoCurrent.SetValue(o.alwaysEchoCurrTrk);
    general.stickyNow.SetValue(o.stickyNow);
    general.nowWithGapping.SetValue(o.setNowTimeWithGapping);

    // From here on, each way out has to call Release on this pointer. Without a configuration the
    // command ends before a sheet is built.
    IAudConfig* config = AudConfigOf(app->GetAudioEngine());
    if (!config) return;
    // Starts at 0 because the result of the call is not checked: a failed read leaves the box
    // unticked.
    LONG freeMem = 0;
    config->GetFreeMemOnUnload(&freeMem);
    general.openAllDevices.SetValue(freeMem);

    CTimecodePropPage timecode;
    timecode.switchMode.SetValue(o.smpteSwitchMode);
    timecode.onPlaySwitchMode.SetValue(o.smpteOnPlaySwitchMode);

    CMidiPropPage midi;
    // A working copy, taken from the project if there is one and from the defaults otherwise.
    // Nothing in the live record changes until the CopyFrom calls after OK.
    CSeqInputProps input(project ? project->m_inputProps : DefaultInputProps());
    const DWORD mask = input.m_inputWord;
    // Box 0 covers bits 0 and 1 together, and box i covers bit i + 1, so boxes 1 to 5 cover bits 2
    // to 6. A mask of 37 (bits 0, 2 and 5) ticks boxes 0, 1 and 4.
    midi.filter[0].SetValue((mask & 3) != 0);
    for (int i = 1; i < 6; ++i) midi.filter[i].SetValue((mask >> (i + 1)) & 1);
    const BOOL echoDxi = ReadSeqOption(kOptEchoDxiInputToAllMidiTracks) ? TRUE : FALSE;
    const BOOL sysxRecord = GetSysxRecordEnabled(), sysxEcho = GetSysxEchoEnabled();
    const int sysxBuffers = GetSysxRecordBuffers();
    midi.echoDxi.SetValue(echoDxi);
    midi.sysxRecord.SetValue(sysxRecord);
    midi.sysxBuffers.SetValue(sysxBuffers);
    midi.sysxEcho.SetValue(sysxEcho);
    midi.pumpMsec.SetValue(ReadSeqOption(kOptPumpDataMsec));
    // Ports are kept by their index in the output list, the same index the store loop searches
    // for. An index can yield no device, hence the null test.
    for (int i = 0; i < GetMidiOutDevCount(); ++i)
        if (CMidiOutDev* dev = GetMidiOutDev(i); dev && dev->IsEcho()) midi.echoPorts.push_back(i);

    CFoldersPropPage folders;
    CString oldFolders[CFoldersPropPage::kRows];
    for (int i = 0; i < CFoldersPropPage::kRows; ++i) {
        // Rows and records are numbered differently, so RecordOfRow translates here and again when
        // storing. The old text is kept by row.
        oldFolders[i] = app->GetUserPathFolder(CFoldersPropPage::RecordOfRow(i));
        folders.folders[i].SetText(oldFolders[i]);
    }

    DragDropOptions drops;
    {
        // The inner block ends the read key's life before the sheet runs; saving opens its own
        // key.
        CAppRegKey key(u"DragDrop", FALSE);
        LoadDragDropOptions(key, &drops);
    }
    // Set after the load so that the application's live option wins over anything the load put
    // there.
    drops.autoCrossfade = o.autoCrossfade;
    // The snapshot has to follow the line above and precede the sheet, because the Edit page works
    // on drops itself through the pointer it is given.
    const DragDropOptions oldDrops = drops;
    CEditPropPage edit(&drops, CEditPropPage::kSheet, FALSE, TRUE);

    CNudgePropPage nudge;
    // Points at the live array of three settings, not at a copy. The page gets the values through
    // SetSettings, and the array is left alone until the comparison after OK.
    NudgeProps* liveNudge = GetNudgeSettings();
    nudge.SetSettings(liveNudge);

    CAudioDataPropPage audio;
    const CString oldData = EngineFolder(config, true), oldPicture = EngineFolder(config, false);
    audio.dataFolder.SetText(oldData);
    audio.pictureFolder.SetText(oldPicture);
    audio.alwaysCopy.SetValue(o.alwaysCopyAudio);
    audio.useBwf.SetValue(o.useBwfTimestamps);
    audio.exportBwf.SetValue(o.exportBwf);
    audio.addOfsToBwf.SetValue(o.addOfsToBwfTimestamps);
    const LONG oldFileDepth = EngineDepth(&IAudConfig::GetFileBitDepth, config);
    const LONG oldRenderDepth = EngineDepth(&IAudConfig::GetRenderBitDepth, config);
    const LONG oldImportDepth = EngineDepth(&IAudConfig::GetImportBitDepth, config);
    audio.fileDepth.SetValue(oldFileDepth);
    audio.renderDepth.SetValue(oldRenderDepth);
    audio.importDepth.SetValue(oldImportDepth);
    audio.perProjectAudio.SetValue(o.allowPerProjectAudio);
    // The template choice depends on per-project audio, so it shows as off whenever that option is
    // off.
    audio.launchTemplate.SetValue(o.allowPerProjectAudio && o.alwaysLaunchTemplate);

    CString caption;
    caption.LoadString(kGlobalOptionsCaption);
    const int first = startPage < 0 ? g_lastGlobalPage : startPage;
    CGenPropertySheet sheet(caption.GetString(), frame, UINT(first));
    // The position in this array is the page number used by startPage and by the remembered page,
    // so a new order must agree with kPageAudioData and the other page constants. The pages are
    // locals and the sheet holds pointers to them, so they have to outlive DoModal.
    CGenPropertyPage* pages[kGlobalPageCount] = {&general, &timecode, &midi, &folders, &edit, &nudge, &audio};
    for (CGenPropertyPage* page : pages) sheet.AddPage(page);
    const INT_PTR answer = sheet.DoModal();
    // Runs before the answer is looked at, so the page is remembered after Cancel too.
    if (startPage < 0) g_lastGlobalPage = sheet.GetActiveIndex();
    // Cancel needs no undo: the edits so far are only in the page objects and in the local drops.
    if (answer != IDOK) {
        config->Release();
        return;
    }

    // 1-6
    CAppRegKey key(nullptr, TRUE);
    if (general.scanVst.GetValue() != scanVst) key.WriteDWord(u"ScanVSTOnStartup", general.scanVst.GetValue());
    if (general.toolTips.GetValue() != COurToolTipCtrl::AreToolTipsEnabled()) {
        COurToolTipCtrl::SetToolTipsEnabled(general.toolTips.GetValue());
        key.WriteDWord(u"ToolTips", general.toolTips.GetValue());
        frame->ApplyToolTipsToBars();
    }
    // Toggle takes no target state, so it may be called only when the box differs from the state
    // read before the sheet ran.
    if (monitor && general.midiMonitor.GetValue() != monitorOn) monitor->Toggle();
    if (general.timeSmpte.GetValue() != o.displayTimeNotMBT) {
        // The setter must come first, because the next two lines read the option back through o
        // and not from the page. The registry value has the opposite sense: with SMPTE time
        // chosen, displayTimeNotMBT is on, 0 is written under DisplayTimeMBT, and the frames are
        // posted the SMPTE command.
        app->SetDisplayTimeNotMBT(general.timeSmpte.GetValue());
        key.WriteDWord(u"DisplayTimeMBT", o.displayTimeNotMBT ? 0 : 1);
        PostTimeFormat(o.displayTimeNotMBT);
    }
    if (general.statusBar.GetValue() != statusShown) frame->ShowStatusBar(general.statusBar.GetValue());
    if (general.askSysx.GetValue() != o.askSysxAutoSend) app->SetAskSysxAutoSend(general.askSysx.GetValue());
    if (general.sysxBanks.GetValue() != sysxBanks) WriteSeqOption(kOptAlwaysUseSysxBanks, general.sysxBanks.GetValue());
    if (general.cableMeta.GetValue() != cableMeta) WriteSeqOption(kOptUseCableMetaEvents, general.cableMeta.GetValue());
    if (general.singleDoc.GetValue() != singleDoc) CFenwirthDocTemplate::SetSingleDocMode(general.singleDoc.GetValue());
    // 7-18
    if (general.autoSaveMinutes.GetValue() != o.autoSaveMinutes || general.autoSaveChanges.GetValue() != o.autoSaveChanges)
        app->SetAutoSave(general.autoSaveMinutes.GetValue(), general.autoSaveChanges.GetValue());
    // The option is reduced to TRUE or FALSE before comparing, so any nonzero mode counts as a
    // ticked box.
    if (general.nonTalvoOffset.GetValue() != (o.nonTalvoOffsetMode ? TRUE : FALSE))
        app->SetRootOption(&AppOptionBlock::nonTalvoOffsetMode, u"NonTalvoOffsetMode", general.nonTalvoOffset.GetValue());
    if (general.nonTalvoDrumMap.GetValue() != (o.nonTalvoDefaultDrumMap ? TRUE : FALSE))
        app->SetRootOption(&AppOptionBlock::nonTalvoDefaultDrumMap, u"NonTalvoDefaultDrumMap", general.nonTalvoDrumMap.GetValue());
    // This value comes from the Edit page through drops, which is why the drag-and-drop comparison
    // further down leaves autoCrossfade out.
    app->SetAutoCrossfade(drops.autoCrossfade);
    if (general.audition.GetValue() != o.auditionDuration)
        app->SetRootOption(&AppOptionBlock::auditionDuration, u"AuditionDuration", general.audition.GetValue());
    if (general.baseOctave.GetValue() != o.baseOctave) {
        app->SetRootOption(&AppOptionBlock::baseOctave, u"BaseOctave", general.baseOctave.GetValue());
        // The views are notified after the option is stored, so a view that reads it in response
        // gets the new octave.
        if (doc) doc->NotifyViews(nullptr, 15, 0);
    }
    if (general.allowUnarmed.GetValue() != o.allowUnArmedRecord)
        app->SetRootOption(&AppOptionBlock::allowUnArmedRecord, u"AllowUnarmedRecord", general.allowUnarmed.GetValue());
    if (general.echoCurrent.GetValue() != o.alwaysEchoCurrTrk) {
        app->SetRootOption(&AppOptionBlock::alwaysEchoCurrTrk, u"AlwaysEchoCurrTrk", general.echoCurrent.GetValue());
        app->ApplyEchoCurrentTrack();
        if (doc) doc->NotifyViews(nullptr, 6, 0);
    }
    if (general.panLeftOnTop.GetValue() != o.midiPanEnvelopeLeftOnTop) {
        app->SetMidiPanEnvelopeLeftOnTop(general.panLeftOnTop.GetValue());
        if (doc) doc->NotifyViews(nullptr, 31, 0);
    }
    // Compared as ticked or not, so a scaling of 2 survives an OK that leaves the box unticked;
    // ticking the box stores 1, and unticking it from 1 stores 0.
    if (general.gainShape.GetValue() != (o.gainShapeScaling == 1)) {
        app->SetRootOption(&AppOptionBlock::gainShapeScaling, u"GainShapeScaling", general.gainShape.GetValue() ? 1 : 0);
        NotifyAllProjectDocs(31, 0);
    }
    if (general.recordPreview.GetValue() != o.displayRecordPreview)
        app->SetRootOption(&AppOptionBlock::displayRecordPreview, u"DisplayRecordPreview", general.recordPreview.GetValue());
    if (general.stickyNow.GetValue() != o.stickyNow) app->SetStickyNow(general.stickyNow.GetValue());
    if (general.nowWithGapping.GetValue() != o.setNowTimeWithGapping) app->SetNowTimeWithGapping(general.nowWithGapping.GetValue());
    config->SetFreeMemOnUnload(general.openAllDevices.GetValue());
    // The setter above runs on each OK, but only a real change asks for a commit. The old value is
    // reduced to TRUE or FALSE first, so an engine value of 5 and a ticked box count as equal.
    bool engineChanged = general.openAllDevices.GetValue() != (freeMem ? TRUE : FALSE);
    // 19-20: written on every OK.
    app->SetSmpteSwitchMode(timecode.switchMode.GetValue());
    app->SetSmpteOnPlaySwitchMode(timecode.onPlaySwitchMode.GetValue());
    key.WriteDWord(u"SmpteSwitchMode", DWORD(timecode.switchMode.GetValue()));
    key.WriteDWord(u"SmpteOnPlaySwitchMode", DWORD(timecode.onPlaySwitchMode.GetValue()));
    // The reverse of the mapping that filled the boxes. With boxes 0, 1 and 4 ticked the result is
    // 3 + 4 + 32 = 39: box 0 sets both of its bits even if only one was set before.
    DWORD newMask = midi.filter[0].GetValue() ? 3 : 0;
    for (int i = 1; i < 6; ++i)
        if (midi.filter[i].GetValue()) newMask |= DWORD(1) << (i + 1);
    key.WriteDWord(u"RxEventMask", newMask);
    app->SetRxEventMask(newMask);
    // 21-23
    input.m_inputWord = newMask;
    // The defaults and the open project are both copied from the same working record, so a project
    // created later and the current one start from the same filter.
    DefaultInputProps().CopyFrom(input);
    if (project) project->m_inputProps.CopyFrom(input);
    WriteSeqOption(kOptEchoDxiInputToAllMidiTracks, midi.echoDxi.GetValue());
    if (midi.sysxBuffers.GetValue() != sysxBuffers) SetSysxRecordBuffers(midi.sysxBuffers.GetValue());
    if (midi.sysxEcho.GetValue() != sysxEcho) SetSysxEchoEnabled(midi.sysxEcho.GetValue());
    if (midi.sysxRecord.GetValue() != sysxRecord) SetSysxRecordEnabled(midi.sysxRecord.GetValue());
    SetPumpDataMsec(midi.pumpMsec.GetValue());
    // With no outputs present the whole step is skipped, so the saved device list is not written
    // over.
    if (GetMidiOutDevCount() > 0) {
        for (int i = 0; i < GetMidiOutDevCount(); ++i) {
            // A port missing from the page's list is switched off explicitly, so the loop sets the
            // echo state of each device and not just the ticked ones.
            const BOOL on = std::find(midi.echoPorts.begin(), midi.echoPorts.end(), i) != midi.echoPorts.end();
            if (CMidiOutDev* dev = GetMidiOutDev(i)) dev->SetEcho(on);
        }
        SaveMidiOutDeviceList();
    }
    // 24: the page's rows in the order the records are stored.
    static const int storeOrder[CFoldersPropPage::kRows] = {0, 1, 2, 3, 5, 6, 7, 13, 12, 9, 4, 8, 10, 11};
    // Each row must appear once in the order table, since a row left out would never be stored.
    // Row 13, for example, is handled eighth, ahead of row 12, and row 4 only eleventh.
    for (int row : storeOrder) {
        const CString text = folders.folders[row].GetText();
        // This comparison is case-sensitive, so changing only the case of a folder name is stored.
        // The two engine folders below ignore case.
        if (text == oldFolders[row]) continue;
        const int record = CFoldersPropPage::RecordOfRow(row);
        app->SetUserPathFolder(record, text, TRUE);
    }
    // 25-26
    if (drops.dropBehavior != oldDrops.dropBehavior || drops.measureAlign != oldDrops.measureAlign ||
        drops.askEveryTime != oldDrops.askEveryTime || drops.linkedClipsWhenPossible != oldDrops.linkedClipsWhenPossible) {
        CAppRegKey key(u"DragDrop", TRUE);
        SaveDragDropOptions(key, drops);
    }
    NudgeProps edited[3];
    nudge.GetSettings(edited);
    bool nudgeChanged = false;
    for (int k = 0; k < 3; ++k) {
        const NudgeProps& a = edited[k];
        // Compared with the live settings field by field; a field added to NudgeProps must be
        // added here too, or a change to it alone would be lost.
        const NudgeProps& b = liveNudge[k];
        nudgeChanged = nudgeChanged || a.timeType != b.timeType || a.musicalUnit != b.musicalUnit || a.absoluteUnit != b.absoluteUnit ||
                       a.samples != b.samples || a.frames != b.frames || a.ticks != b.ticks || a.milliseconds != b.milliseconds ||
                       a.seconds != b.seconds;
    }
    if (nudgeChanged) {
        // The live array is updated before the save, because SaveNudgeSettings is given only the
        // key and not the edited values.
        for (int k = 0; k < 3; ++k) liveNudge[k] = edited[k];
        CAppRegKey nudgeKey(u"Nudge", TRUE);
        SaveNudgeSettings(nudgeKey);
    }
    // 27: the engine's values; a refused one is named and its page shown again.
    AudioRefusal refused;
    // Only the first refusal is kept. The remaining values are still tried, so if both folders are
    // refused the message names the data folder, while an accepted bit depth still takes effect.
    auto refuse = [&](UINT field, const CString& value) {
        if (!refused.field) refused = {field, value};
    };
    if (audio.dataFolder.GetText().CompareNoCase(oldData) != 0) {
        // Only a value the engine accepted marks it as changed; a refused one alone causes no
        // commit.
        if (SUCCEEDED(config->SetDataDir(audio.dataFolder.GetText().GetString()))) engineChanged = true;
        else refuse(17072, audio.dataFolder.GetText());
    }
    if (audio.pictureFolder.GetText().CompareNoCase(oldPicture) != 0) {
        if (SUCCEEDED(config->SetPictureDir(audio.pictureFolder.GetText().GetString()))) engineChanged = true;
        else refuse(17073, audio.pictureFolder.GetText());
    }
    // The choice lives in two places, the engine's configuration and the application's options,
    // and both are set together.
    if (audio.alwaysCopy.GetValue() != o.alwaysCopyAudio) {
        config->SetCopyOnImport(audio.alwaysCopy.GetValue());
        app->SetAlwaysCopyAudio(audio.alwaysCopy.GetValue());
        engineChanged = true;
    }
    // One row for each depth: the page's property, the value read before the sheet, the setter and
    // the label for a refusal. The initialisers follow the member order, so moving a member means
    // reordering the rows.
    struct Depth {
        CPropInt& edited;
        LONG old;
        HRESULT (IAudConfig::*set)(LONG);
        UINT field;
    } depths[] = {{audio.fileDepth, oldFileDepth, &IAudConfig::SetFileBitDepth, 27792},
                  {audio.renderDepth, oldRenderDepth, &IAudConfig::SetRenderBitDepth, 27793},
                  {audio.importDepth, oldImportDepth, &IAudConfig::SetImportBitDepth, 27794}};
    for (Depth& d : depths) {
        // Going from 16 to 24 calls the row's setter with 24, and a refusal reports the text "24".
        // An untouched depth never reaches the engine.
        if (d.edited.GetValue() == d.old) continue;
        CString bits;
        bits.Format(u"%d", d.edited.GetValue());
        if (SUCCEEDED((config->*d.set)(d.edited.GetValue()))) engineChanged = true;
        else refuse(d.field, bits);
    }
    // All accepted engine changes share one commit. The stop object is built before Commit and
    // lives to the end of the block, so it covers the whole call.
    if (engineChanged) {
        CTransportStopForEdit stop(project);
        config->Commit();
    }
    // 28-30
    const BOOL perProject = audio.perProjectAudio.GetValue();
    if (perProject != o.allowPerProjectAudio)
        app->SetRootOption(&AppOptionBlock::allowPerProjectAudio, u"AllowPerProjectAudio", perProject);
    // Turning per-project audio off also turns the template launch off, whatever its box says. If
    // both were on and only the first is unticked, both are stored as off.
    const BOOL launch = perProject ? audio.launchTemplate.GetValue() : FALSE;
    if (launch != o.alwaysLaunchTemplate) app->SetRootOption(&AppOptionBlock::alwaysLaunchTemplate, u"AlwaysLaunchTemplate", launch);
    if (audio.useBwf.GetValue() != o.useBwfTimestamps) app->SetUseBwfTimestamps(audio.useBwf.GetValue());
    if (audio.exportBwf.GetValue() != o.exportBwf) app->SetExportBwf(audio.exportBwf.GetValue());
    app->SetRootOption(&AppOptionBlock::addOfsToBwfTimestamps, u"AddOfsToBwfTimestamps", audio.addOfsToBwf.GetValue());
    // 31
    config->Release();

    // The configuration has already been released, so the nested call below obtains its own.
    // Values stored above stay stored.
    if (refused.field) {
        CString format, field, text;
        format.LoadString(27791);
        field.LoadString(refused.field);
        // The refused value goes in first and the field's label second, an order the loaded format
        // string has to match.
        text.Format(format, refused.value.GetString(), field.GetString());
        app->WarningBox(text, 0);
        // The pages are built afresh from the live settings, so the refused field shows the
        // engine's current value again and not the rejected text. This repeats until an OK brings
        // no refusal or the user cancels.
        ShowGlobalOptions(frame, kPageAudioData);
    }
}
