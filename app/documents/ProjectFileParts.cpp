#include "app/documents/ProjectFileParts.h"

#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectGraphParts.h"
#include "app/documents/BridgeSections.h"
#include "app/documents/DrumMapFilePart.h"
#include "app/documents/FileProblems.h"
#include "app/documents/LegacyAuxConfig.h"
#include "app/documents/TopoConfig.h"
#include "audio/clips/ClipComposition.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/graph/project/ProjectGraph.h"
#include "automation/DocClose.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/PathUtil.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/EngineError.h"
#include "model/Event.h"
#include "model/FolderTrack.h"
#include "model/ProjMetrics.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqBagSet.h"
#include "model/SeqHosts.h"
#include "model/SeqPerProjectHost.h"
#include "model/engine/Destinations.h"
#include "model/SoundFontBanks.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Stream.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/OleStreamFile.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectLoadContext.h"
#include "seqengine/SysxBank.h"

namespace {

constexpr LONG kResultNone = 22;
// Remote-control input connections are made on the surface with this kind.
constexpr LONG kRemoteConnectionKind = 0;

bool IsRecordChild(SeqFileChild kind) { return kind == SeqFileChild::Metronome || kind == SeqFileChild::MidiEcho; }

// Every audio event the tracks' clips hold, in the order the tracks write them.
HRESULT CollectAudioEvents(CSeq* project, std::vector<CAudEvent*>* out) {
    const LONG tracks = project->GetTrackCount(TRUE);
    for (LONG t = 0; t < tracks; ++t) {
        CTrack* track = nullptr;
        HRESULT hr = project->GetTrack(t, &track);
        if (FAILED(hr)) return hr;
        const LONG clips = track->GetClipCount();
        for (LONG c = 0; c < clips; ++c) {
            CStream* clip = track->GetClipAt(c);
            // A clip without audio events (a MIDI one may hold millions) is passed by unread.
            const LONG events = clip && clip->GetAudioEventCount() > 0 ? clip->GetEventCount() : 0;
            for (LONG e = 0; e < events; ++e)
                if (CEvent* event = clip->GetEventAt(e); event && event->GetAudEvent()) out->push_back(event->GetAudEvent());
        }
    }
    return S_OK;
}

// The rack and the preset host are the engine objects' own: their types are known only when the
// program's engine objects made them.
bool OwnEngineObjects(CSeq* project) {
    return project && dynamic_cast<CProjectEngineObjects*>(project->GetServices().engineObjects) != nullptr;
}

CRemoteControlMgr* RemoteOf(CSeq* project) {
    CSeqPerProjectHost* host = project ? project->GetPerProjectHost() : nullptr;
    return host ? host->GetRemoteControlMgr() : nullptr;
}

HRESULT SaveThroughMemory(IPersistStream* object, IStream* memory, CPersistArchive* ar) {
    HRESULT hr = object->Save(memory, TRUE);
    STATSTG stat{};
    if (SUCCEEDED(hr)) hr = memory->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    if (stat.cbSize.QuadPart > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    ULONG got = 0;
    if (FAILED(hr = memory->Seek(zero, STREAM_SEEK_SET, nullptr))) return hr;
    if (!bytes.empty() && (FAILED(hr = memory->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got)) || got != bytes.size()))
        return FAILED(hr) ? hr : STG_E_READFAULT;
    return bytes.empty() ? S_OK : ar->SerializeBytes(static_cast<DWORD>(bytes.size()), bytes.data());
}

HRESULT LoadThroughMemory(IPersistStream* object, IStream* memory, CPersistArchive* ar) {
    std::vector<BYTE> bytes;
    HRESULT hr = ReadWholeChunk(ar, &bytes);
    if (FAILED(hr)) return hr;
    ULONG put = 0;
    if (FAILED(hr = memory->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &put))) return hr;
    LARGE_INTEGER zero{};
    if (FAILED(hr = memory->Seek(zero, STREAM_SEEK_SET, nullptr))) return hr;
    return object->Load(memory);
}

CSynthRack* SynthRackOf(CSeq* project) { return OwnEngineObjects(project) ? project->GetSynthRack() : nullptr; }

BOOL HasSynths(CSynthRack* rack) {
    int count = 0;
    return rack && SUCCEEDED(rack->GetSynthCount(&count)) && count > 0 ? TRUE : FALSE;
}

// A loaded track whose strip names a soft synth plays the rack's port of that synth; the
// rack's ports follow the opened hardware outputs. The synth outputs the audio tracks hear sound.
HRESULT RebindSynthOutputs(CSeq* project) {
    CSynthRack* rack = SynthRackOf(project);
    if (!HasSynths(rack)) return S_OK;
    ISeqTransportServices* transport = project->GetServices().transport;
    const LONG hardware = transport ? transport->GetMidiOutDevCount() : 0;
    for (LONG i = 0; i < project->GetTrackCount(TRUE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        GUID id = track->GetStrip().GetSynthClassId();
        if (id == GUID{}) continue;
        int index = rack->FindSynthById(&id);
        // A synth given a fresh id as it loaded (the project is open twice) goes by that one.
        GUID renamed{};
        if (index < 0 && rack->PeekRemappedId(id, &renamed) == S_OK) index = rack->FindSynthById(&renamed);
        if (index >= 0) track->SetOutput(hardware + index);
    }
    // An audio track hearing a synth's output switched that output on; the file keeps the
    // track's input but not the switch, which the output's sound needs.
    for (LONG i = 0; i < project->GetTrackCount(TRUE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track || !track->IsAudioTrack()) continue;
        const LONG input = track->GetStrip().GetInput();
        int index = -1, ordinal = -1;
        if (input <= -2 && SUCCEEDED(rack->GetOutputInfo(int(input), &index, &ordinal, nullptr, nullptr, nullptr)))
            (void)rack->SetOutputFlag(index, ordinal, TRUE);
    }
    return S_OK;
}

}  // namespace

CProjectFileParts::CProjectFileParts(CClipComposition& clips, EngineDocumentOf engineDocument)
    : m_clips(clips), m_engineDocument(engineDocument) {}

CAudDocument* CProjectFileParts::EngineOf(CSeq* project) const {
    return m_engineDocument && project ? m_engineDocument(project->GetAudioDocument()) : nullptr;
}

CProjectFileParts::~CProjectFileParts() {
    ReleaseChild(SeqFileChild::TopoConfig, nullptr);
    if (m_ownAutomation) {
        // Groups read into it wait for connections that never come, and their holds would keep
        // the document alive: closing ends them.
        fwauto::IAutomationDocClose* close = nullptr;
        if (SUCCEEDED(m_ownAutomation->QueryInterface(fwauto::IID_IAutomationDocClose, reinterpret_cast<void**>(&close))) &&
            close) {
            close->Close();
            close->Release();
        }
        m_ownAutomation->Release();
    }
}

CString CProjectFileParts::MissingParts(CSeq* project) const {
    CString text;
    if (!RemoteOf(project))
        text = u"the remote-control connections, which need a per-project host that this program does not "
               u"make yet";
    return text;
}

IPersistStreamInit* CProjectFileParts::TopologyOf(CSeq* project) {
    CAudDocument* engine = EngineOf(project);
    auto* graph = engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
    IPersistStreamInit* face = nullptr;
    if (graph && FAILED(graph->Manager().GetPersistStream(&face))) face = nullptr;
    return face;
}

CLegacyBuses* CProjectFileParts::LegacyBusesOf(CSeq* project) {
    CAudDocument* engine = EngineOf(project);
    auto* graph = engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
    return graph ? &graph->LegacyBuses() : nullptr;
}

LONG CProjectFileParts::GetLegacyAuxCount() { return GetLastProjMetrics().m_nAuxBusCount; }

IPersistStreamInit* CProjectFileParts::GetChild(CSeq* project, SeqFileChild kind, LONG index) {
    if (!project) return nullptr;
    if (IsRecordChild(kind)) return GetSeqRecordChild(project, kind);
    switch (kind) {
    case SeqFileChild::TopoConfig: {
        CTopoConfig::Links links;
        links.project = project;
        links.rack = SynthRackOf(project);
        links.topology = TopologyOf(project);
        links.keptTopology = &m_keptTopology;
        links.legacyBusCount = GetLastProjMetrics().m_nBusCountMin1;
        links.legacyBuses = LegacyBusesOf(project);
        m_topology = links.topology;
        m_topoConfig.reset(new (std::nothrow) CTopoConfig(links));
        return m_topoConfig ? m_topoConfig->GetPersistStreamInitFace() : nullptr;
    }
    case SeqFileChild::LegacyAux: {
        m_auxConfig.reset(new (std::nothrow)
                              CLegacyAuxConfig(project, LegacyBusesOf(project), GetLastProjMetrics().m_nAuxBusCount));
        return m_auxConfig ? m_auxConfig->GetPersistStreamInitFace() : nullptr;
    }
    case SeqFileChild::SeqBags: {
        CSeqBagSet* bags = project->GetBagSet();
        return bags ? bags->GetPersistStreamInitFace() : nullptr;
    }
    case SeqFileChild::Folders: {
        CFolderTrackColl* folders = project->GetFolders();
        return folders ? folders->GetPersistStreamInitFace() : nullptr;
    }
    case SeqFileChild::SoundFonts: {
        CSoundFontBanks* banks = project->GetSoundFontBanks();
        return banks ? banks->GetPersistStreamInitFace() : nullptr;
    }
    case SeqFileChild::PresetHost: {
        CPresetManagerHost* host = OwnEngineObjects(project) ? project->GetPresetHost() : nullptr;
        return host ? host->GetPersistStreamInitFace() : nullptr;
    }
    case SeqFileChild::Destinations: {
        CSeqPerProjectHost* host = project->GetPerProjectHost();
        CDestinations* destinations = host ? host->GetDestinations() : nullptr;
        return destinations ? destinations->GetPersistFace() : nullptr;
    }
    case SeqFileChild::DrumMap: return GetDrumMapChild(project, index);
    default:
        // The legacy aux buses (none are built).
        return nullptr;
    }
}

void CProjectFileParts::ReleaseChild(SeqFileChild kind, IPersistStreamInit* child) {
    if (IsRecordChild(kind)) return ReleaseSeqRecordChild(kind, child);
    if (kind == SeqFileChild::DrumMap) return ReleaseDrumMapChild(child);
    if (kind == SeqFileChild::LegacyAux) {
        m_auxConfig.reset();
        return;
    }
    if (kind != SeqFileChild::TopoConfig) return;
    m_topoConfig.reset();
    if (m_topology) m_topology->Release();
    m_topology = nullptr;
}

HRESULT CProjectFileParts::SerializeSection(CSeq* project, SeqFileSection section, CPersistArchive* ar, LONG* code) {
    if (code) *code = kResultNone;
    if (!project || !ar) return E_POINTER;
    switch (section) {
    case SeqFileSection::Automation: return SerializeAutomation(project, ar);
    case SeqFileSection::AudioData: return SerializeAudioData(project, ar);
    case SeqFileSection::RemoteConnections: return SerializeRemoteConnections(project, ar, code);
    case SeqFileSection::FileList: return SerializeFileList(project, ar);
    case SeqFileSection::BridgeFirst:
    case SeqFileSection::BridgeSecond: return CBridgeSections::Serialize(ar, code);
    default: return E_INVALIDARG;
    }
}

HRESULT CProjectFileParts::AutomationOf(CSeq* project, IPersistStream** out) {
    *out = nullptr;
    CAudDocument* engine = EngineOf(project);
    IUnknown* doc = nullptr;
    if (engine && SUCCEEDED(engine->GetParamConnections(&doc)) && doc) {
        const HRESULT hr = doc->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(out));
        doc->Release();
        return hr;
    }
    if (!m_ownAutomation) {
        HRESULT hr = CreateAutomationServerDoc(&m_ownAutomation);
        if (FAILED(hr)) return hr;
    }
    return m_ownAutomation->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(out));
}

// The document's chunk goes through memory: its writer cuts dropped chunks off the stream's end
// and its reader bounds a chunk by the stream's size, neither of which the body's streams give.
HRESULT CProjectFileParts::SerializeAutomation(CSeq* project, CPersistArchive* ar) {
    IPersistStream* automation = nullptr;
    HRESULT hr = AutomationOf(project, &automation);
    if (FAILED(hr)) return hr;
    IStream* memory = nullptr;
    hr = CreateStreamOnHGlobal(nullptr, TRUE, &memory);
    if (SUCCEEDED(hr)) hr = ar->IsStoring() ? SaveThroughMemory(automation, memory, ar) : LoadThroughMemory(automation, memory, ar);
    if (memory) memory->Release();
    automation->Release();
    // The read groups wait for their connections: the loaded track buses make them now.
    CAudDocument* document = SUCCEEDED(hr) && !ar->IsStoring() ? EngineOf(project) : nullptr;
    if (auto* graph = document ? dynamic_cast<CProjectGraph*>(document->GetGraph()) : nullptr) {
        // An older file's groups stand at track positions until the load finishes.
        if (project->IsOldFile()) graph->HoldTrackAutomation(TRUE);
        const HRESULT bound = graph->ConnectTrackAutomation();
        if (FAILED(bound)) return bound;
    }
    return hr;
}

HRESULT CProjectFileParts::SerializeAudioData(CSeq* project, CPersistArchive* ar) {
    m_storing = ar->IsStoring();
    // The engine state checked after this section is this section's own: a word an earlier edit
    // left behind would fail the read or the save.
    m_clips.Events().ClearLastError();
    IStream* stream = ar->GetStream();
    if (!stream) return E_FAIL;
    if (!m_storing) {
        CAudDocument* document = EngineOf(project);
        return m_clips.LoadClipData(stream, document);
    }
    std::vector<CAudEvent*> events;
    HRESULT hr = CollectAudioEvents(project, &events);
    if (FAILED(hr)) return hr;
    return m_clips.SaveClipData(stream, events.data(), events.size());
}

HRESULT CProjectFileParts::SerializeRemoteConnections(CSeq* project, CPersistArchive* ar, LONG* code) {
    CRemoteControlMgr* remote = RemoteOf(project);
    if (!remote) return E_FAIL;
    IStream* stream = ar->GetStream();
    if (!stream) return E_FAIL;
    COleStreamFile file(stream);
    LONG result = kResultNone;
    if (ar->IsStoring())
        remote->SaveConnections(&file, project, &result);
    else
        remote->LoadConnections(&file, project, &result, kRemoteConnectionKind, project->GetPerProjectHost()->GetSurface());
    file.Detach();
    if (code) *code = result;
    return S_OK;
}

HRESULT CProjectFileParts::SerializeFileList(CSeq* project, CPersistArchive* ar) {
    IStream* stream = ar->GetStream();
    if (!stream) return E_FAIL;
    COleStreamFile file(stream);
    // With an engine document its video file list is the project's video track; without one the
    // records are kept as they were read.
    CAudDocument* doc = EngineOf(project);
    HRESULT hr = S_OK;
    if (ar->IsStoring()) {
        if (doc) {
            std::vector<BYTE> bytes;
            hr = doc->GetVideoFiles().Save(&bytes);
            if (SUCCEEDED(hr) && !file.Write(bytes.data(), UINT(bytes.size()))) hr = STG_E_WRITEFAULT;
        } else {
            hr = SaveVideoFileRecords(&file, m_videoFiles);
        }
    } else {
        hr = LoadVideoFileRecords(&file, &m_videoFiles);
        if (SUCCEEDED(hr) && doc) {
            // The list reads the same layout; its files open through the engine's media opener.
            CMemFile held;
            hr = SaveVideoFileRecords(&held, m_videoFiles);
            std::vector<BYTE> bytes(size_t(held.GetLength()));
            held.SeekToBegin();
            if (SUCCEEDED(hr) && held.Read(bytes.data(), UINT(bytes.size())) != bytes.size()) hr = E_FAIL;
            if (SUCCEEDED(hr)) hr = doc->GetVideoFiles().Load(bytes.data(), bytes.size(), TRUE);
            if (FAILED(hr)) {
                // A record the list cannot hold (a negative start, a name the code page does not
                // give back) costs the video track alone: the list stays empty, the user is told.
                (void)GetLastEngineError(nullptr, nullptr);
                for (const VideoFileRecord& r : m_videoFiles)
                    project->AddLoadNote(kLoadWarningVideoLeftOut, CString(AnsiToUtf16(r.path, CP_ACP).c_str()));
                project->AddFileResult(kLoadWarningVideoLeftOut);
                m_videoFiles.clear();
            }
            hr = S_OK;  // files missing now are kept for the next save
        }
    }
    file.Detach();
    return hr;
}

HRESULT CProjectFileParts::CheckEngineState(CSeq*, LONG* code) {
    LONG result = kResultNone;
    const HRESULT hr = EngineErrorToHResult(m_clips.Events(), &result, m_storing);
    if (code) *code = FAILED(hr) ? 1 : result;
    return hr;
}

// The engine document keeps the folder its recordings go to.
BOOL CProjectFileParts::GetAudioFolderSource(CSeq* project, CString* filePath, CString* folderText) {
    CString path, text;
    if (!GetLoadAudioFolderSource(project, &path, &text)) return FALSE;
    if (!text.IsEmpty()) {
        // A file could otherwise have the project record anywhere.
        const CString folder = ResolveAudioDataFolder(path, text);
        if (!IsFolderBesideFile(folder, path)) {
            CString question;
            question.Format(u"This project keeps its audio in %s, outside the folder of the project file.\n"
                            u"Record and write the project's audio there? Choose No to use the folder of the project file.",
                            folder.GetString());
            if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) {
                text = path;
                StrPathRemoveFileSpec(text);
            }
        }
    }
    if (filePath) *filePath = path;
    if (folderText) *folderText = text;
    return TRUE;
}

HRESULT CProjectFileParts::SetAudioDataFolder(CSeq* project, const CString& folder) {
    CAudDocument* engine = EngineOf(project);
    if (!engine) return E_NOTIMPL;
    engine->SetDataFolder(folder.GetString());
    return S_OK;
}

HRESULT CProjectFileParts::RunStep(CSeq* project, SeqFileStep step) {
    if (!project) return E_POINTER;
    switch (step) {
    case SeqFileStep::UpgradeAutomation: {
        // Files before version 12 address a track's groups by the track's position: the groups
        // move to the tracks' ids when the load finishes, once every track is read. Until then
        // the track buses the load makes keep out of them.
        CAudDocument* engine = EngineOf(project);
        auto* graph = engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
        if (!graph) return E_NOTIMPL;
        graph->HoldTrackAutomation(TRUE);
        return S_OK;
    }
    case SeqFileStep::PrepareEngine:
        return S_OK;
    case SeqFileStep::RebindSynths:
        return RebindSynthOutputs(project);
    case SeqFileStep::FinishBridgeLoad:
        // A track is made before its strip is read, so it was not yet an audio track when it
        // joined the bridge: now that all of it is read, its engine track and clips join.
        for (LONG i = 0; i < project->GetTrackCount(TRUE); ++i) {
            CTrack* track = nullptr;
            if (SUCCEEDED(project->GetTrack(i, &track)) && track && track->IsAudioTrack())
                project->GetServices().trackLink->AddTrackToBridge(project, track, 0);
        }
        // The tempo and marker maps were read in place, without an edit's notice: what plays
        // by them (the soft synths' timeline, tempo-following loops) takes them as loaded.
        if (CSeqAudBridge* bridge = project->GetAudioBridge()) bridge->OnTimeMapsChanged();
        return S_OK;
    }
    return E_INVALIDARG;
}

// The bank enters the project's table, which owns it from then on.
CSysxBank* CProjectFileParts::CreateSysxBank(CSeq* project, SHORT key) {
    return project ? CSysxBank::Create(project, key) : nullptr;
}

IPersistStreamInit* CProjectFileParts::GetSysxBankChild(CSysxBank* bank) {
    return bank ? bank->GetPersistStreamInitFace() : nullptr;
}
