// The macro words that need the program's documents: opening, making and saving projects, the
// track property words, Search and the filters' reset. Each runs as its menu command does, with
// the call's values in place of its dialog.
#include <algorithm>
#include <memory>
#include <vector>

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/FileOpenDlg.h"
#include "app/documents/EventSearchRun.h"
#include "app/documents/FenwirthDoc.h"
#include "app/GlobalOptionsCommand.h"
#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "app/documents/TrackInsertion.h"
#include "app/documents/TrackPortCommand.h"
#include "app/documents/TrackPropertyCommands.h"
#include "app/macro/EvlAppHost.h"
#include "commands/undo/TrackClone.h"
#include "commands/undo/UndoComposite.h"
#include "commands/UndoHistory.h"
#include "commands/filter/EventFilterSlots.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/SeqSettingsRecords.h"
#include "model/Strip.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/SeqTrackServices.h"
#include "model/Track.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"
#include "platform/win/Module.h"
#include "seqengine/SysxInput.h"

// Named: the unity build puts this file beside others with helpers of the same names.
namespace evlwords {

constexpr UINT kIdsProjectExtension = 17460, kIdsDefaultTemplate = 16643, kIdsInsertTrack = 18226,
              kIdsTrackNotMade = 16408;
// Past this display index a channel table makes no tracks (the project's last track index).
constexpr LONG kMaxMacroTracks = 2046;

void WarningOf(EvlProgramCall& call, UINT id) {
    if (call.host) call.host->WarningBoxById(id);
}

CFenwirthDoc* DocOf(IEvlDocument* document) {
    auto* project = dynamic_cast<CEvlProjectDocument*>(document);
    return project ? &project->Doc() : nullptr;
}

// The project opened or made last by a macro: the run's document for the rest of the run.
std::unique_ptr<CEvlProjectDocument>& OpenedDocument() {
    static std::unique_ptr<CEvlProjectDocument> opened;
    return opened;
}

void TakeDocument(EvlProgramCall& call, CDocument* made) {
    auto* project = made && made->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc)) ? static_cast<CFenwirthMFCDoc*>(made) : nullptr;
    call.hasValue = TRUE;
    call.value = project ? 1 : 0;
    if (!project) return;
    auto next = std::make_unique<CEvlProjectDocument>(*project);
    call.document = next.get();
    // The one before may still be the scope's until the call returns: it goes at the next take.
    static std::unique_ptr<CEvlProjectDocument> previous;
    previous = std::move(OpenedDocument());
    OpenedDocument() = std::move(next);
}

CString ProgramFolderOfModule() {
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    const CString own = module;
    const int slash = std::max(own.ReverseFind(u'\\'), own.ReverseFind(u'/'));
    return slash > 0 ? own.Left(slash) : CString(u".");
}

DWORD Attributes(const CString& path) { return GetFileAttributesW(path.GetString()); }
bool IsFolder(const CString& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool IsPlainFile(const CString& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
bool IsSeparator(WCHAR c) { return c == u'/' || c == u'\\'; }

// A path the macro names, taken as a typed one: a relative name lies in the projects folder; the
// folder it names must be there, and the name must not be a folder's. Refused: error 14 naming it.
CString CheckedPath(const CString& given) {
    if (given.IsEmpty() || IsSeparator(given[given.GetLength() - 1])) RaiseEvlError(kEvlValueError, given);
    CString path = given;
    const bool absolute = IsSeparator(given[0]) || (given.GetLength() > 2 && given[1] == u':');
    if (!absolute) {
        CFenwirthApp* app = GetFenwirthApp();
        const CString folder = app ? app->GetUserPathFolder(kWrkFolder) : CString();
        if (folder.IsEmpty()) RaiseEvlError(kEvlValueError, given);
        path = folder + (IsSeparator(folder[folder.GetLength() - 1]) ? u"" : u"/") + given;
    }
    int cut = path.GetLength() - 1;
    while (cut >= 0 && !IsSeparator(path[cut])) --cut;
    const CString folder = cut <= 0 ? CString(u"/") : path.Left(cut);
    if (!IsFolder(folder) || IsFolder(path)) RaiseEvlError(kEvlValueError, given);
    return path;
}

// (FileOpen [path]): the file as File > Open opens it, or a new untitled project.
void FileOpen(const EvlArgs& args, EvlProgramCall& call) {
    CFenwirthApp* app = GetFenwirthApp();
    CString name;
    if (args.size() == 2) EvlReadArgs(args, {EvlText(&name)});
    else if (args.size() != 1) RaiseEvlArgCountError(args[0].text);
    const CString path = args.size() == 2 ? CheckedPath(name) : CString();
    if (args.size() == 2 && !IsPlainFile(path)) RaiseEvlError(kEvlValueError, name);
    if (!app) RaiseEvlError(24, args[0].text);
    if (args.size() == 1) {
        CFenwirthDocTemplate* t = app->GetProjectTemplate();
        TakeDocument(call, t ? t->OpenDocumentFile(nullptr) : nullptr);
        return;
    }
    TakeDocument(call, app->OpenDocumentFile(path.GetString()));
}

// (FileNew [template]): a new project from a template of the templates folder, the default one
// without a name. A name is a template's name, never a path.
void FileNew(const EvlArgs& args, EvlProgramCall& call) {
    CFenwirthApp* app = GetFenwirthApp();
    CString name = LoadAppText(kIdsDefaultTemplate);
    if (args.size() == 2) EvlReadArgs(args, {EvlText(&name)});
    else if (args.size() != 1) RaiseEvlArgCountError(args[0].text);
    if (name.IsEmpty() || name.FindOneOf(u"/\\:") >= 0 || name == u"." || name == u"..")
        RaiseEvlError(kEvlValueError, name);
    if (!app) RaiseEvlError(24, args[0].text);
    const CString path = NewProjectTemplatePath(name, app->GetUserPathFolder(kTplFolder), ProgramFolderOfModule());
    if (!IsPlainFile(path)) RaiseEvlError(kEvlValueError, name);
    CFenwirthDocTemplate* t = app->GetProjectTemplate();
    CDocument* made = t ? t->OpenDocumentFile(nullptr) : nullptr;
    if (made && made->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc)) &&
        !static_cast<CFenwirthMFCDoc*>(made)->OpenFromTemplate(path.GetString()))
        made = nullptr;
    TakeDocument(call, made);
}

// (FileMerge [path]): the tracks of the file, chosen with the open dialog without a path, after the
// project's last track as one undo step; 1 when they came in.
void FileMerge(const EvlArgs& args, EvlProgramCall& call) {
    CString name;
    if (args.size() == 2) EvlReadArgs(args, {EvlText(&name)});
    else if (args.size() != 1) RaiseEvlArgCountError(args[0].text);
    CString path = args.size() == 2 ? CheckedPath(name) : CString();
    if (args.size() == 2 && !IsPlainFile(path)) RaiseEvlError(kEvlValueError, name);
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(DocOf(call.document));
    if (!doc || !doc->GetSeq()) RaiseEvlError(24, args[0].text);
    call.hasValue = TRUE;
    call.value = 0;
    if (args.size() == 1) {
        CFileOpenDlg dialog;
        if (dialog.DoModal() != IDOK) return;
        path = dialog.GetPathName();
    }
    call.value = doc->MergeFile(doc->GetTrackCount(FALSE), path.GetString()) == 0 ? 1 : 0;
}

// (FileSaveAs [path]): the Save As dialog, or the path named; the format follows the extension,
// a name without one becomes a project file. An existing file is replaced only when the user says so.
void FileSaveAs(const EvlArgs& args, EvlProgramCall& call) {
    CString name;
    if (args.size() == 2) EvlReadArgs(args, {EvlText(&name)});
    else if (args.size() != 1) RaiseEvlArgCountError(args[0].text);
    CFenwirthDoc* doc = DocOf(call.document);
    if (!doc) RaiseEvlError(24, args[0].text);
    call.hasValue = TRUE;
    if (args.size() == 1) {
        call.value = doc->DoSave(nullptr, TRUE) ? 1 : 0;
        return;
    }
    CString path = CheckedPath(name);
    int last = path.GetLength() - 1;
    while (last >= 0 && path[last] != u'.' && !IsSeparator(path[last])) --last;
    if (last < 0 || path[last] != u'.') path += LoadAppText(kIdsProjectExtension);
    if (IsFolder(path)) RaiseEvlError(kEvlValueError, name);
    if (IsPlainFile(path)) {
        CString text;
        text.Format(u"%s already exists.\nDo you want to replace it?", path.GetString());
        CFenwirthApp* app = GetFenwirthApp();
        HWND owner = app && app->m_pMainWnd ? app->m_pMainWnd->GetSafeHwnd() : nullptr;
        if (MessageBoxW(owner, text.GetString(), u"Save As", MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
            call.value = 0;
            return;
        }
    }
    call.value = doc->DoSave(path.GetString(), TRUE) ? 1 : 0;
}

// The tracks a property word acts on: the one at the display index (past the last: the last),
// else the selected tracks or the current one.
std::vector<LONG> WordTargets(CFenwirthDoc* doc, LONG index) {
    if (index < 0) return CollectTrackTargets(doc, nullptr, nullptr);
    CSeq* project = doc->GetSeq();
    const LONG count = project ? project->GetTrackCount(FALSE) : 0;
    CTrack* track = count > 0 ? doc->GetTrackAt(std::min(index, count - 1)) : nullptr;
    if (!track || track->GetId() == CSeq::kSystemTrackId) return {};
    return {track->GetId()};
}

using Kind = CTrackPropUndoAction::Kind;

struct PropertyWord {
    const WCHAR* name;
    Kind kind;
    LONG minimum, maximum;
};
constexpr PropertyWord kPropertyWords[] = {
    {u"TrackActive", Kind::Mute, -1, 1},         {u"TrackArchive", Kind::Archive, -1, 1},
    {u"TrackKey+", Kind::KeyPlus, -127, 127},    {u"TrackVel+", Kind::VelPlus, -127, 127},
    {u"TrackTime+", Kind::TimePlus, -2147483647 - 1, 2147483647},
    {u"TrackChannel", Kind::Chan, 0, 16},        {u"TrackBank", Kind::Bank, -1, 16383},
    {u"TrackPatch", Kind::Patch, -1, 127},       {u"TrackVolume", Kind::Volume, 0, 127},
    {u"TrackPan", Kind::Pan, 0, 127},
};

// (TrackVolume value [index]) and the others: the value as its dialog takes it (volume and pan
// 0..127, channel 1..16 or 0 for none, -1 for no bank or patch), one undo step. Active 1 plays
// the track and 0 mutes it; Archive 1 archives and 0 brings it back; -1 switches either over.
void TrackProperty(const EvlArgs& args, EvlProgramCall& call) {
    const PropertyWord* word = nullptr;
    for (const PropertyWord& w : kPropertyWords)
        if (args[0].text == w.name) word = &w;
    LONG value = 0, index = -1;
    if (args.size() == 2) EvlReadArgs(args, {EvlInt(&value, word->minimum, word->maximum)});
    else if (args.size() == 3) EvlReadArgs(args, {EvlInt(&value, word->minimum, word->maximum), EvlInt(&index)});
    else RaiseEvlArgCountError(args[0].text);
    CFenwirthDoc* doc = DocOf(call.document);
    if (!doc) RaiseEvlError(24, args[0].text);
    double set = value;
    if (word->kind == Kind::Volume || word->kind == Kind::Pan) set = value / 127.0;
    else if (word->kind == Kind::Chan) set = value - 1;
    else if (word->kind == Kind::Archive && value != -1) set = value ? 0.0 : 1.0;
    const std::vector<LONG> targets = WordTargets(doc, index);
    if (targets.empty()) return;
    std::unique_ptr<CTrackPropUndoAction> action = CTrackPropUndoAction::Make(word->kind);
    action->SetNewValue(set);
    action->SetTargets(targets);
    if (!action->Do(doc)) return;
    // A step the history cannot keep is taken back: nothing changes that cannot be undone.
    if (!doc->GetUndoHistory().Add(action.get())) {
        action->Undo();
        return;
    }
    action.release();
}

void TrackPort(const EvlArgs& args, EvlProgramCall& call) {
    CFenwirthDoc* doc = DocOf(call.document);
    if (!doc) RaiseEvlError(24, args[0].text);
    RunTrackPortCall(doc, args);
}

CFenwirthMFCDoc* SearchDoc(const EvlArgs& args, EvlProgramCall& call) {
    CFenwirthDoc* doc = DocOf(call.document);
    auto* mfc = dynamic_cast<CFenwirthMFCDoc*>(doc);
    if (!mfc) RaiseEvlError(24, args[0].text);
    return mfc;
}

// (GotoSearch 1): the next event the search criteria match, as they stand, becomes the now time;
// 1 when one was found.
void GotoSearch(const EvlArgs& args, EvlProgramCall& call) {
    if (args.size() > 2) RaiseEvlArgCountError(args[0].text);
    CFenwirthMFCDoc* doc = SearchDoc(args, call);
    call.hasValue = TRUE;
    call.value = RunEventSearch(doc, FALSE) ? 1 : 0;
}

void GotoSearchNext(const EvlArgs& args, EvlProgramCall& call) {
    if (args.size() > 1) RaiseEvlArgCountError(args[0].text);
    CFenwirthMFCDoc* doc = SearchDoc(args, call);
    call.hasValue = TRUE;
    call.value = RunEventSearch(doc, TRUE) ? 1 : 0;
}

// (ResetFilter slot mode): the selection as the run found it (its current track over its range),
// then the filter slot (all three for -1) back to its defaults, every kind on or off by the mode
// (-1 leaves them).
void ResetFilter(const EvlArgs& args, EvlProgramCall& call) {
    LONG slot = 0, mode = 0;
    EvlReadArgs(args, {EvlIntRefusing(&slot, -1, 2), EvlIntRefusing(&mode, -1, 1)});
    CTrkEvtSelection* selection = call.document ? call.document->GetSelection() : nullptr;
    CSeq* project = selection ? selection->GetProject() : nullptr;
    if (selection) {
        selection->Clear();
        if (call.startTrack >= 0) selection->SelectTrack(call.startTrack, TRUE);
        call.document->SetTickRange(call.startFrom, call.startThru);
    }
    call.hasValue = TRUE;
    call.value = ResetEventFilterSlots(slot, mode, project ? project->GetMeterMap() : nullptr) ? 1 : 0;
}

// The MIDI input devices the track's filter knows now (the opened ones).
std::vector<LONG> InputDevices(CTrack* track) {
    std::vector<LONG> devices;
    if (IStripLink* link = track->GetStrip().GetLink()) link->GetMidiInDeviceIds(&devices);
    return devices;
}

// (SettingsChannelTable70 track port mask): the track at the display index records the channels
// of the mask from every opened MIDI input; a mask past 16 channels is refused.
void SettingsChannelTable70(const EvlArgs& args, EvlProgramCall& call) {
    LONG index = 0, port = 0, mask = 0;
    EvlReadArgs(args, {EvlInt(&index), EvlInt(&port), EvlIntRefusing(&mask, 0, 0xFFFF)});
    CFenwirthDoc* doc = DocOf(call.document);
    call.hasValue = TRUE;
    call.value = 1;
    CTrack* track = doc && index >= 0 ? doc->GetTrackAt(index) : nullptr;
    if (!track) return;
    if (IStripInputFilter* filter = track->GetStrip().GetInputFilter())
        for (LONG d : InputDevices(track)) filter->SetChannelMask(d, static_cast<DWORD>(mask));
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 6, -1);
}

// (SettingsChannelTable clear t1 .. t16): channel n is recorded by the track at display index tn
// (made at the end when there is none yet; a negative index: no track), every opened input giving
// it the channel's bit 1 << (n - 1); clear first takes every track's channels away.
void SettingsChannelTable(const EvlArgs& args, EvlProgramCall& call) {
    BOOL clear = FALSE;
    LONG tracks[16] = {};
    EvlReadArgs(args, {EvlBool(&clear), EvlInt(&tracks[0]), EvlInt(&tracks[1]), EvlInt(&tracks[2]), EvlInt(&tracks[3]),
                       EvlInt(&tracks[4]), EvlInt(&tracks[5]), EvlInt(&tracks[6]), EvlInt(&tracks[7]),
                       EvlInt(&tracks[8]), EvlInt(&tracks[9]), EvlInt(&tracks[10]), EvlInt(&tracks[11]),
                       EvlInt(&tracks[12]), EvlInt(&tracks[13]), EvlInt(&tracks[14]), EvlInt(&tracks[15])});
    CFenwirthDoc* doc = DocOf(call.document);
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    call.hasValue = TRUE;
    call.value = 1;
    if (!project) return;
    if (clear)
        for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i)
            if (CTrack* t = doc->GetTrackAt(i))
                if (IStripInputFilter* filter = t->GetStrip().GetInputFilter()) filter->Reset();
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kIdsInsertTrack));
    BOOL made = FALSE;
    for (int channel = 0; channel < 16; ++channel) {
        const LONG index = std::min<LONG>(tracks[channel], kMaxMacroTracks);
        if (index < 0) continue;
        while (group && project->GetTrackCount(FALSE) <= index) {
            const LONG id = AllocateTrackId(doc);
            if (id < 0 || !InsertTrack(doc, group.get(), id, project->GetTrackCount(FALSE), 0, TRUE, -1, nullptr)) {
                if (made && doc->GetUndoHistory().Add(group.get())) group.release();
                else if (made) group->Undo();
                WarningOf(call, kIdsTrackNotMade);
                call.value = 0;
                return;
            }
            made = TRUE;
            doc->NotifyViews(nullptr, 15, id);
        }
        CTrack* track = doc->GetTrackAt(index);
        IStripInputFilter* filter = track ? track->GetStrip().GetInputFilter() : nullptr;
        if (!filter) continue;
        for (LONG d : InputDevices(track)) filter->SetChannelMask(d, filter->GetChannelMask(d) | (1u << channel));
    }
    // The tracks made are one step the user can take back.
    if (made && !doc->GetUndoHistory().Add(group.get())) group->Undo();
    else if (made) group.release();
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 6, -1);
}

// (SettingsRecordFilter notes keyAft controllers patches chanAft wheel sysx buffers): the MIDI
// options page's record filter, as its OK keeps it, for the program and the project.
void SettingsRecordFilter(const EvlArgs& args, EvlProgramCall& call) {
    BOOL kinds[6] = {};
    BOOL sysx = FALSE;
    LONG buffers = 2;
    EvlReadArgs(args, {EvlBool(&kinds[0]), EvlBool(&kinds[1]), EvlBool(&kinds[2]), EvlBool(&kinds[3]),
                       EvlBool(&kinds[4]), EvlBool(&kinds[5]), EvlBool(&sysx), EvlInt(&buffers, 2, 128)});
    DWORD mask = kinds[0] ? 3 : 0;
    for (int i = 1; i < 6; ++i)
        if (kinds[i]) mask |= DWORD(1) << (i + 1);
    CAppRegKey key(nullptr, TRUE);
    key.WriteDWord(u"RxEventMask", mask);
    if (CFenwirthApp* app = GetFenwirthApp()) app->SetRxEventMask(mask);
    CFenwirthDoc* doc = DocOf(call.document);
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CSeqInputProps input(project ? project->m_inputProps : DefaultInputProps());
    input.m_inputWord = mask;
    DefaultInputProps().CopyFrom(input);
    if (project) project->m_inputProps.CopyFrom(input);
    SetSysxRecordBuffers(buffers);
    SetSysxRecordEnabled(sysx);
    call.hasValue = TRUE;
    call.value = 1;
}

// Makes a track at the end (an audio track for output -1) as one undo step; null when it cannot.
CTrack* MakeTrackAtEnd(CFenwirthDoc* doc, LONG output) {
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(kIdsInsertTrack));
    const LONG id = group ? AllocateTrackId(doc) : -1;
    if (id < 0 || !InsertTrack(doc, group.get(), id, doc->GetTrackCount(FALSE), output, TRUE, -1, nullptr)) return nullptr;
    if (!doc->GetUndoHistory().Add(group.get())) {
        group->Undo();
        return nullptr;
    }
    group.release();
    doc->NotifyViews(nullptr, 15, id);
    return doc->GetTrack(id);
}

// (TrackArmAudio track input): the track at the display index (a new audio track at the end when
// there is none) records from the audio input given (counted round the inputs there are) and is
// armed. While the transport runs it only beeps.
void TrackArmAudio(const EvlArgs& args, EvlProgramCall& call) {
    LONG index = 0, input = 0;
    EvlReadArgs(args, {EvlInt(&index), EvlInt(&input)});
    auto* doc = dynamic_cast<CFenwirthMFCDoc*>(DocOf(call.document));
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) RaiseEvlError(24, args[0].text);
    const EditState state = doc->GetEditState();
    if (state.playing || state.recording) {
        MessageBeep(0xFFFFFFFF);
        return;
    }
    CTrack* track = index >= 0 ? doc->GetTrackAt(index) : nullptr;
    if (!track && !(track = MakeTrackAtEnd(doc, -1))) {
        WarningOf(call, kIdsTrackNotMade);
        return;
    }
    ISeqTrackServices* services = project->GetServices().seqTracks;
    const LONG inputs = services ? services->GetAudioInputCount(project) : 0;
    const LONG chosen = inputs > 0 ? input % inputs : -1;
    if (chosen >= 0 && chosen != track->GetStrip().GetInput()) {
        track->SetInput(chosen);
        track->SetRecordArm(TRUE);
        if (project->GetPlayState() == 0) project->SetPlayState(3);
        doc->SetModifiedFlag(TRUE);
    }
    doc->NotifyViews(nullptr, 6, track->GetId());
    doc->NotifyViews(nullptr, 8, track->GetId());
}

// (TrackClone clips properties position): one copy of the current and the selected tracks, with
// their clips and properties as asked (effects and sends always, clips never linked), put in front
// of the track at the 0-based position (-1 or past the last: after the last track), one undo step.
void TrackClone(const EvlArgs& args, EvlProgramCall& call) {
    BOOL clips = TRUE, properties = TRUE;
    LONG position = -1;
    EvlReadArgs(args, {EvlBool(&clips), EvlBool(&properties), EvlInt(&position)});
    CFenwirthDoc* doc = DocOf(call.document);
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) RaiseEvlError(24, args[0].text);
    const LONG current = doc->GetCurrentTrack();
    CTrack* currentTrack = project->HasTrackId(current) ? doc->GetTrack(current) : nullptr;
    if (!currentTrack) return;
    std::vector<LONG> ids;
    if (FAILED(project->GetTrackIds(&ids, FALSE))) return;
    CloneRequest request;
    for (LONG id : ids)
        if (id == current || (doc->GetSelection() && doc->GetSelection()->IsTrackInSelection(id)))
            request.sources.push_back(id);
    // A track without clips has none to copy.
    request.clips = clips && currentTrack->GetClipCount() > 0 ? kCloneClipCopies : kCloneNoClips;
    request.properties = properties;
    const LONG count = project->GetTrackCount(FALSE);
    request.position = position < 0 || position > count ? count : position;
    CDocEditPause pause(project, CDocEditPause::kNotify);
    doc->CloneTracks(request);
}

const EvlProgramWord kWords[] = {
    {u"FileOpen", -1, FileOpen, 0xE101},
    {u"FileNew", -1, FileNew, 0},
    {u"FileSaveAs", -1, FileSaveAs, 0xE104},
    {u"FileMerge", -1, FileMerge, 0},
    {u"TrackActive", -1, TrackProperty, 0x8094},
    {u"TrackArchive", -1, TrackProperty, 0x8095},
    {u"TrackPort", -1, TrackPort, 0x8096},
    {u"TrackChannel", -1, TrackProperty, 0x8097},
    {u"TrackKey+", -1, TrackProperty, 0x8098},
    {u"TrackVel+", -1, TrackProperty, 0x8099},
    {u"TrackTime+", -1, TrackProperty, 0x809A},
    {u"TrackBank", -1, TrackProperty, 0x809B},
    {u"TrackPatch", -1, TrackProperty, 0x809C},
    {u"TrackVolume", -1, TrackProperty, 0x809D},
    {u"TrackPan", -1, TrackProperty, 0x809E},
    {u"GotoSearch", -1, GotoSearch, 0x8090},
    // Search Next has no dialog: without values too it runs here and gives the macro its answer.
    {u"GotoSearchNext", -1, GotoSearchNext, 0},
    {u"ResetFilter", 3, ResetFilter, 0},
    {u"TrackArmAudio", 3, TrackArmAudio, 0},
    {u"TrackClone", -1, TrackClone, 0x80A1},
    {u"SettingsRecordFilter", 9, SettingsRecordFilter, 0},
    {u"SettingsChannelTable", 18, SettingsChannelTable, 0},
    {u"SettingsChannelTable70", 4, SettingsChannelTable70, 0},
};

}  // namespace evlwords

void InstallEvlProgramWords() {
    SetEvlProgramWords(evlwords::kWords, sizeof evlwords::kWords / sizeof evlwords::kWords[0]);
}
