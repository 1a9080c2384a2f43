/*
 * Connects the drum map manager to the open document: it lists, adds and removes the project's
 * drum maps, plays test notes through them, edits the bank and patch of their outputs and moves
 * maps to and from preset files. Nearly every site method starts from the document's sequence and
 * gives an empty or failing answer when there is none. Presets pass through memory streams in both
 * directions, so a failure in the map or the file is found before the preset file or the user's
 * map is replaced. Bank and patch settings live in the project host's destination table, keyed by
 * port and channel, not in the map.
 */
#include "app/DrumMapManagerSite.h"

#include <algorithm>
#include <cmath>

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/DrumMapPresets.h"
#include "app/MainFrame.h"
#include "app/documents/DrumMapFilePart.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/persist/FileStream.h"
#include "model/Event.h"
#include "model/ProjectRouter.h"
#include "model/SeqPerProjectHost.h"
#include "midiplugins/DrumMap.h"
#include "midiplugins/RouterDestinations.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "model/engine/DrumMap.h"
#include "model/engine/MfxInterfaces.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/mfc/File.h"
#include "platform/win/File.h"
#include "platform/win/Memory.h"
#include "seqengine/MidiDevices.h"

namespace {
constexpr UINT kDrumMapExtension = 18388;
constexpr const WCHAR* kPositionKey = u"DrumMapManager";

// Empty when there is no application object; DrumMapPresetPath then gives no path either.
CString PresetFolder() {
    CFenwirthApp* app = GetFenwirthApp();
    return app ? WithSeparator(app->GetUserPathFolder(kDrumMapFolder)) : CString();
}
}  // namespace

std::vector<CString> ListDrumMapPresets() {
    CDrumMapPresets& presets = TheDrumMapPresets();
    // The shared preset list is rescanned here and not by the path lookups below, which work on
    // the list as last scanned. A name's position in the returned vector equals its index in that
    // list, which is what DrumMapPresetPathAt takes.
    presets.Scan();
    std::vector<CString> names;
    CString name;
    for (int i = 0; presets.GetName(i, name); ++i) names.push_back(name);
    return names;
}

CString DrumMapPresetPath(const CString& name) {
    CString path;
    const CDrumMapPresets& presets = TheDrumMapPresets();
    // A listed preset keeps its own path; only an unlisted name, such as that of a new preset,
    // gets one built in the preset folder.
    if (presets.GetPath(presets.Find(name), path)) return path;
    const CString folder = PresetFolder();
    // The name becomes part of a path, so it must pass the plain-name test first. The empty result
    // makes a save return E_INVALIDARG and a load return S_FALSE.
    if (folder.IsEmpty() || !IsPlainDrumMapFileName(name)) return CString();
    return folder + name + LoadAppText(kDrumMapExtension);
}

CString DrumMapPresetPathAt(int index, const CString& name) {
    CString path, listed;
    const CDrumMapPresets& presets = TheDrumMapPresets();
    // The index counts only while the list still has the same name there. If row 3 was picked as
    // "Kit" and a rescan put "Perc" at 3, the lookup goes by the name "Kit" instead.
    if (presets.GetName(index, listed) && listed == name && presets.GetPath(index, path)) return path;
    return DrumMapPresetPath(name);
}

namespace {

template <class I>
I* PresetFace(IUnknown* object, const IID& iid) {
    // A face that is returned carries its own reference, which the caller must release; null means
    // no object or no such interface.
    void* face = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, &face))) return nullptr;
    return static_cast<I*>(face);
}

// The map alone, or the map and the destinations it uses through the project's host.
HRESULT PersistPreset(IUnknown* map, IStream* stream, BOOL storing, CSeqPerProjectHost* host) {
    // With a host the whole transfer is the host's, and the steps below, Reinitialize included,
    // are not run.
    if (host) return host->PersistDrumMap(map, stream, storing);
    IPersistStreamInit* persist = PresetFace<IPersistStreamInit>(map, IID_IPersistStreamInit);
    if (!persist) return E_INVALIDARG;
    HRESULT hr = storing ? persist->Save(stream, TRUE) : persist->Load(stream);
    persist->Release();
    // A freshly loaded map has to reinitialize itself; one without the IProjectDrumMap face still
    // counts as loaded.
    if (SUCCEEDED(hr) && !storing) {
        if (IProjectDrumMap* drumMap = PresetFace<IProjectDrumMap>(map, IID_IProjectDrumMap)) {
            drumMap->Reinitialize();
            drumMap->Release();
        }
    }
    return hr;
}

// Preset files are small; anything larger is no preset.
constexpr ULONGLONG kMaxPresetBytes = 16u << 20;

// Limits for one row: notes 0 to 127, output channel 0 to 15, velocity offset -127 to 127. The
// scale may be 0 but not negative, and the finite test is needed because infinity would pass the
// comparison with 0.
bool IsPresetRowValid(const DrumMapKey& key, const DrumMapEntry& e) {
    const auto note = [](LONG n) { return n >= 0 && n <= 127; };
    return note(key.note) && note(e.outNote) && e.outChannel >= 0 && e.outChannel <= 15 &&
           e.velocityOffset >= -127 && e.velocityOffset <= 127 && std::isfinite(e.velocityScale) &&
           e.velocityScale >= 0.0f;
}

// The preset's map read into a map of its own first: a file the map refuses, or one with a row
// no map could hold, is refused before the user's map is touched.
HRESULT CheckPresetMap(IStream* stream) {
    IUnknown* scratch = CreateDrumMapObject();
    IPersistStreamInit* persist = PresetFace<IPersistStreamInit>(scratch, IID_IPersistStreamInit);
    IDrumMap* rows = PresetFace<IDrumMap>(scratch, IID_IDrumMap);
    // A missing object or face is reported as E_OUTOFMEMORY. Past this line a success code also
    // means that rows is not null.
    HRESULT hr = persist && rows ? persist->Load(stream) : E_OUTOFMEMORY;
    LONG count = 0;
    if (SUCCEEDED(hr)) hr = rows->GetEntryCount(&count);
    // The loop tests hr as well as the count, so the first unreadable or invalid row ends it and
    // its error is what the caller gets.
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        DrumMapKey key;
        DrumMapEntry entry;
        hr = rows->GetEntryAt(i, &key, &entry);
        if (SUCCEEDED(hr) && !IsPresetRowValid(key, entry)) hr = E_INVALIDARG;
    }
    // Three references are held: one from creation and one from each face.
    if (rows) rows->Release();
    if (persist) persist->Release();
    if (scratch) scratch->Release();
    const LARGE_INTEGER start{};
    // The check has read the stream forward; the caller's real load needs it at the start again.
    if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT SaveDrumMapPreset(IUnknown* map, const CString& path, CSeqPerProjectHost* host) {
    if (path.IsEmpty() || !map) return E_INVALIDARG;
    // Written whole into memory first: a failing map or table leaves no file touched.
    IStream* memory = nullptr;
    // TRUE makes the stream own its memory block, so the stream must stay alive until the bytes
    // have been written to the file.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &memory);
    if (SUCCEEDED(hr)) hr = PersistPreset(map, memory, TRUE, host);
    HGLOBAL bytes = nullptr;
    if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(memory, &bytes);
    STATSTG stat{};
    // The length comes from the stream, because the memory block behind it can be larger than what
    // was written.
    if (SUCCEEDED(hr)) hr = memory->Stat(&stat, STATFLAG_NONAME);
    const CString temp = path + u".new";
    if (SUCCEEDED(hr)) {
        // Stands as the result if the temporary file cannot be opened.
        hr = E_FAIL;
        CFile file;
        if (file.Open(temp.GetString(), CFile::modeCreate | CFile::modeWrite)) {
            const void* data = GlobalLock(bytes);
            const BOOL written = file.Write(data, static_cast<UINT>(stat.cbSize.QuadPart));
            GlobalUnlock(bytes);
            // Flush and Close count as part of the write, since a full disk may show only there;
            // the rename must not happen after a failure in either.
            if (written && file.Flush() && file.Close()) hr = S_OK;
            else {
                file.Abort();
                hr = STG_E_WRITEFAULT;
            }
        }
    }
    if (memory) memory->Release();
    // The old preset is replaced only now, by a complete file. Until this call it has not been
    // touched.
    if (SUCCEEDED(hr) && !MoveFileExW(temp.GetString(), path.GetString(), MOVEFILE_REPLACE_EXISTING)) hr = E_FAIL;
    // Covers each failure above, a failed rename included; if no temporary was made, the delete
    // just finds nothing.
    if (FAILED(hr)) DeleteFileW(temp.GetString());
    return FAILED(hr) ? hr : S_OK;
}

HRESULT LoadDrumMapPreset(IUnknown* map, const CString& path, CSeqPerProjectHost* host) {
    IPersistStreamInit* persist = PresetFace<IPersistStreamInit>(map, IID_IPersistStreamInit);
    if (!persist) return E_INVALIDARG;
    IStream* file = nullptr;
    IStream* before = nullptr;
    // Stays S_FALSE when the path is empty or the file cannot be opened. That is a success code,
    // so a caller that needs to know whether a preset was loaded must not rely on SUCCEEDED.
    HRESULT hr = S_FALSE;
    CFile source;
    if (!path.IsEmpty() && source.Open(path.GetString(), CFile::modeRead | CFile::shareDenyWrite)) {
        hr = CreateStreamOnHGlobal(nullptr, TRUE, &file);
        // Checked before the copy, so an oversized file is not read into memory.
        if (SUCCEEDED(hr) && source.GetLength() > kMaxPresetBytes) hr = E_FAIL;
        BYTE chunk[4096];
        for (UINT got = 0; SUCCEEDED(hr) && (got = source.Read(chunk, sizeof(chunk))) > 0;)
            hr = file->Write(chunk, got, nullptr);
        // Read gives 0 both at the end of the file and on an error; Failed tells the two apart.
        if (SUCCEEDED(hr) && source.Failed()) hr = STG_E_READFAULT;
        source.Close();
        // The map as it was, for a file that turns out damaged part-way.
        if (SUCCEEDED(hr)) hr = CreateStreamOnHGlobal(nullptr, TRUE, &before);
        // FALSE leaves the map's dirty state alone, as this is only a backup and not a save.
        if (SUCCEEDED(hr)) hr = persist->Save(before, FALSE);
        const LARGE_INTEGER start{};
        if (SUCCEEDED(hr)) hr = file->Seek(start, STREAM_SEEK_SET, nullptr);
        // This runs on a separate map and rewinds the stream, so the load below starts at the
        // first byte.
        if (SUCCEEDED(hr)) hr = CheckPresetMap(file);
        if (SUCCEEDED(hr)) {
            hr = PersistPreset(map, file, FALSE, host);
            // The backup was left at its end by the save and must be rewound before it can be
            // read. Whatever the restore does, the error of the failed load is what is returned.
            if (FAILED(hr) && SUCCEEDED(before->Seek(start, STREAM_SEEK_SET, nullptr))) {
                persist->Load(before);
                if (IProjectDrumMap* drumMap = PresetFace<IProjectDrumMap>(map, IID_IProjectDrumMap)) {
                    drumMap->Reinitialize();
                    drumMap->Release();
                }
            }
        }
    }
    if (before) before->Release();
    if (file) file->Release();
    persist->Release();
    return hr;
}

void OpenDrumMapManagerFor(CTrack* track) {
    CWnd* main = AfxGetMainWnd();
    if (!main) return;
    // Both messages are posted to the same window, so the command that opens the manager is
    // handled before the one that carries the map's index. Without a track or project only the
    // first is sent.
    main->PostMessage(WM_COMMAND, CMainFrame::kDrumMapManagerCommand, 0);
    CSeq* project = track ? track->GetProject() : nullptr;
    if (!project) return;
    CSeqPortList ports = CSeqPortList::OfProject(project);
    const int port = static_cast<int>(track->GetStrip().GetOutput());
    if (ports.IsOtherPort(port))
        main->PostMessage(CMainFrame::kDrumMapManagerMessage, static_cast<WPARAM>(ports.GetOtherIndex(port)), 0);
}

int CDrumMapManagerSite::GetDrumMapCount() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    // A negative count is raised to 0, so the index tests in the other methods can rely on it.
    return seq ? std::max<LONG>(0, seq->GetRouterCount()) : 0;
}

IUnknown* CDrumMapManagerSite::GetDrumMapAt(int index) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    IProjectRouter* router = seq && index >= 0 && index < GetDrumMapCount() ? seq->GetRouterAt(index) : nullptr;
    return router ? router->GetObject() : nullptr;
}

CString CDrumMapManagerSite::GetDrumMapPortName(int index) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    IProjectRouter* router = seq && index >= 0 && index < GetDrumMapCount() ? seq->GetRouterAt(index) : nullptr;
    return router && router->GetName() ? CString(router->GetName()) : CString();
}

HRESULT CDrumMapManagerSite::AddDrumMap() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq) return E_FAIL;
    CTrack* track = nullptr;
    // A negative current track means none. In that case, or when the lookup fails, the map is
    // created without a track.
    if (m_doc->GetCurrentTrack() >= 0 && SUCCEEDED(seq->GetTrackById(m_doc->GetCurrentTrack(), &track)) && track)
        return seq->CreateDrumMapForTrack(track);
    return seq->CreateDrumMap();
}

HRESULT CDrumMapManagerSite::DeleteDrumMap(int index) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    return seq ? seq->RemoveRouterAt(index) : E_FAIL;
}

int CDrumMapManagerSite::GetOutputPortCount() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    return seq ? CSeqPortList::OfProject(seq).GetHwAndSynthCount() : 0;
}

CString CDrumMapManagerSite::GetOutputPortName(int port) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    return seq ? CString(CSeqPortList::OfProject(seq).GetOutputName(port).c_str()) : CString();
}

HRESULT CDrumMapManagerSite::LoadPreset(IUnknown* map, const CString& path) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    return LoadDrumMapPreset(map, path, seq ? seq->GetPerProjectHost() : nullptr);
}

HRESULT CDrumMapManagerSite::SavePreset(IUnknown* map, const CString& path) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    return SaveDrumMapPreset(map, path, seq ? seq->GetPerProjectHost() : nullptr);
}

HRESULT CDrumMapManagerSite::SendNoteToDrumMap(int index, int channel, int note, int velocity) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq || index < 0 || index >= GetDrumMapCount()) return E_INVALIDARG;
    // Drum maps follow the hardware and synth outputs in port order: with 4 of those, map 2 is
    // port 6.
    const int port = CSeqPortList::OfProject(seq).GetHwAndSynthCount() + index;
    CMidiOutDev* output = CSeqPortList::OfEngine(seq).GetOutput(port).Get();
    if (!output) return E_FAIL;
    // The masks keep the low seven bits and do not clamp: a velocity of 200 becomes 72, and 128
    // becomes 0.
    const CEvent e(EventKind::NOTE, note & 0x7F, velocity & 0x7F);
    SendEventToOutput(output, channel, e, 0, 0, seq);
    return S_OK;
}

namespace {

CRouterDestinations* OutputTable(CSeq* seq) {
    CSeqPerProjectHost* host = seq ? seq->GetPerProjectHost() : nullptr;
    // Null when there is no host or its destinations are of another class; callers treat both as
    // no table.
    return host ? dynamic_cast<CRouterDestinations*>(host->GetDestinations()) : nullptr;
}

}  // namespace

std::vector<DrumMapOutput> CDrumMapManagerSite::GetMapOutputs(int index) {
    std::vector<DrumMapOutput> out;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CRouterDestinations* table = OutputTable(seq);
    IUnknown* map = GetDrumMapAt(index);
    std::vector<CRouterDestinations::Destination> destinations;
    // The table learns the map's rows as they are now before it is asked.
    if (!table || !map || FAILED(table->UpdateRouter(map)) || !table->GetRouterDestinations(map, &destinations))
        return out;
    for (const auto& [port, channel] : destinations) {
        LONG words[CRouterDestinations::kWords];
        // An output without readable settings is left out, so the result can be shorter than the
        // map's list of destinations.
        if (FAILED(table->GetPatchSettings(port, channel, words))) continue;
        out.push_back({port, channel, words[0], words[1]});
    }
    return out;
}

HRESULT CDrumMapManagerSite::SetMapOutputPatch(int, const DrumMapOutput& output) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CRouterDestinations* table = OutputTable(seq);
    // All the words are read first, so that only bank and patch change and the others are written
    // back as they were. The map index is not used: maps that share a port and channel share this
    // setting.
    LONG words[CRouterDestinations::kWords];
    if (!table || FAILED(table->GetPatchSettings(output.port, output.channel, words))) return E_FAIL;
    words[0] = output.bank;
    words[1] = output.patch;
    HRESULT hr = table->SetPatchSettings(output.port, output.channel, words);
    if (SUCCEEDED(hr)) hr = table->SendPatches();
    if (SUCCEEDED(hr)) m_doc->SetModifiedFlag(TRUE);
    return hr;
}

std::vector<LONG> CDrumMapManagerSite::GetOutputBanks(LONG port, LONG channel) {
    std::vector<LONG> out;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    IInstrument* instrument = seq ? seq->GetInstrument(port, channel) : nullptr;
    LONG* banks = nullptr;
    LONG count = 0;
    // A failed call returns before the free below, which is only for an array that was handed
    // over.
    if (!instrument || !instrument->GetBanks(&banks, &count)) return out;
    for (LONG i = 0; i < count; ++i)
        if (banks[i] >= 0) out.push_back(banks[i]);
    // Negative entries are dropped, so {-1, 0, 128} gives {0, 128}; the array itself belongs to
    // this method and is freed here.
    CoTaskMemFree(banks);
    return out;
}

CString CDrumMapManagerSite::GetOutputBankName(LONG port, LONG channel, LONG bank) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    IInstrument* instrument = seq ? seq->GetInstrument(port, channel) : nullptr;
    CNameList* names = instrument ? instrument->GetPatchNames(static_cast<SHORT>(bank)) : nullptr;
    // The text is copied into a CString before the list is released, as the list may go away with
    // that reference.
    const CString name = names ? CString(names->GetListName()) : CString();
    if (names) names->Release();  // handed out with a reference
    return name;
}

CString CDrumMapManagerSite::GetOutputPatchName(LONG port, LONG channel, LONG bank, LONG patch) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    IInstrument* instrument = seq ? seq->GetInstrument(port, channel) : nullptr;
    CNameList* names = instrument ? instrument->GetPatchNames(static_cast<SHORT>(bank)) : nullptr;
    // A negative patch gives an empty name, but the list still has to be released.
    const CString name = names && patch >= 0 ? names->GetName(patch) : CString();
    if (names) names->Release();
    return name;
}

void CDrumMapManagerSite::NotifyProject(LONG hint) {
    if (!m_doc) return;
    m_doc->SetModifiedFlag(TRUE);
    m_doc->NotifyViews(nullptr, hint, -1);
}

void CDrumMapManagerSite::LoadPosition(int* x, int* y) {
    // A missing value reads as 0xFFFFFFFF, which becomes -1 in the int.
    CAppRegKey key(kPositionKey, FALSE);
    *x = static_cast<int>(key.ReadDWord(u"LastX", DWORD(-1)));
    *y = static_cast<int>(key.ReadDWord(u"LastY", DWORD(-1)));
}

void CDrumMapManagerSite::SavePosition(int x, int y) {
    CAppRegKey key(kPositionKey, TRUE);
    // Negative coordinates survive the trip through DWORD: -200 is stored as 4294967096 and read
    // back as -200.
    key.WriteDWord(u"LastX", static_cast<DWORD>(x));
    key.WriteDWord(u"LastY", static_cast<DWORD>(y));
}
