/*
 * Keeps one synth device in step with one project. Start and SelectDevice settle m_device and
 * m_port, and HasDevice guards the hardware steps that follow. ActivateProject empties the banks,
 * resolves each stored file along the search path, loads it, and then has RebuildPatchNames
 * publish the presets. Teardown runs in a fixed order, banks, then names, then the device, because
 * clearing a bank needs the device open and the name lists are reached through the instrument.
 */
#include "app/SoundFontManager.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "app/GangedProj.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "model/Seq.h"
#include "model/SoundFontBanks.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/File.h"
#include "platform/win/Path.h"
#include "platform/win/Text.h"
#include "seqengine/InstrMgrHostApp.h"

namespace {

constexpr LONG kFirstBank = 1;
constexpr LONG kLastBank = 127;
constexpr int kMaxPath = 260;

bool EndsInSeparator(const CString& path) {
    const int n = path.GetLength();
    return n > 0 && (path[n - 1] == u'/' || path[n - 1] == u'\\');
}

// The folder of a path, without its trailing separator.
CString FolderOf(LPCWSTR path) {
    CString folder(path ? path : u"");
    // The name's offset is the length of the folder with its separator: "/a/b.sf2" gives 3, so
    // "/a/", then "/a" after the loop. A bare file name gives an empty folder, and so does a null
    // path.
    const int name = static_cast<int>(PathFindFileNameW(folder.GetString()) - folder.GetString());
    folder = folder.Left(name);
    while (EndsInSeparator(folder)) folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

// "/a/Piano.sf2" gives "Piano". The path must not be null; RebuildPatchNames tests that first.
CString FileTitleOf(LPCWSTR path) {
    CString name(PathFindFileNameW(path));
    return name.Left(static_cast<int>(PathFindExtensionW(name.GetString()) - name.GetString()));
}

// PathFileExistsW also accepts folders, hence the second test.
bool IsFile(LPCWSTR path) { return PathFileExistsW(path) && !PathIsDirectoryW(path); }

void SetStatus(IInstrMgrHostApp& host, LPCWSTR format, ...) {
    va_list args;
    va_start(args, format);
    host.SetStatusText(format, args);
    va_end(args);
}

CInstrument* SoundFontInstrument() {
    CInstrument* instrument = nullptr;
    return FindInstrument(SOUNDFONT_INSTRUMENT_NAME, &instrument) ? instrument : nullptr;
}

// A file inside the project's folder is kept relative to it.
CString StoredPath(LPCWSTR projectPath, LPCWSTR file) {
    const CString folder = FolderOf(projectPath);
    const CString path(file);
    // The character after the folder must be a separator, or "/a/songs/x.sf2" would pass as lying
    // inside "/a/song". With the project in "/a/song", "/a/song/sf/x.sf2" is kept as "sf/x.sf2"; a
    // file elsewhere keeps its whole path.
    if (!folder.IsEmpty() && path.GetLength() > folder.GetLength() + 1 &&
        (path[folder.GetLength()] == u'/' || path[folder.GetLength()] == u'\\') &&
        path.Left(folder.GetLength()).CompareNoCase(folder.GetString()) == 0)
        return path.Mid(folder.GetLength() + 1);
    return path;
}

// The value is the preset number when a preset's name is asked for, and 0 when the bank as a whole
// is meant.
SFBankRef BankRef(LONG bank, WORD value = 0) { return SFBankRef{static_cast<WORD>(bank), value}; }

}  // namespace

DWORD CAppSoundFontSettings::SynthEmulation() {
    CWinApp* app = AfxGetApp();
    return app ? app->GetProfileInt(u"SoundFonts", u"SFSynthEmu", 0) : 0;
}

CString CAppSoundFontSettings::SearchFolders() {
    CWinApp* app = AfxGetApp();
    return app ? app->GetProfileString(u"SoundFonts", u"SearchFolders", u"") : CString();
}

void CAppSoundFontSettings::SetSearchFolders(LPCWSTR folders) {
    if (CWinApp* app = AfxGetApp()) app->WriteProfileString(u"SoundFonts", u"SearchFolders", folders ? folders : u"");
}

CString CAppSoundFontSettings::ProjectsFolder() { return GangedProjectsFolder(); }

// The host and the settings are held by reference, so both must outlive the manager.
CSoundFontManager::CSoundFontManager(const SFManagerTable* table, IInstrMgrHostApp& host, ISoundFontSettings& settings)
    : m_table(table), m_host(host), m_settings(settings) {}

// Closes nothing: an open device is let go by Shutdown.
CSoundFontManager::~CSoundFontManager() = default;

BOOL CSoundFontManager::Start() {
    if (!m_table || !m_table->GetNumDevs || m_table->GetNumDevs(&m_devices) != 0) {
        // Dropping the table makes HasDevice false and turns PortsChanged and Shutdown into
        // no-ops.
        m_table = nullptr;
        return FALSE;
    }
    // Finding no device is not a failure of Start: PortsChanged searches again later.
    SelectDevice();
    return TRUE;
}

// Takes the first output, in port order, whose name equals a device's name without regard to case
// and whose device opens. It overwrites m_device without closing it, so an open device must be
// closed beforehand, as PortsChanged does.
BOOL CSoundFontManager::SelectDevice() {
    m_device = 0xFFFF;
    m_port = -1;
    if (!m_table) return FALSE;
    const int ports = m_host.GetOutputCount();
    for (int p = 0; p < ports; ++p) {
        const std::u16string portName = m_host.GetOutputName(p);
        for (WORD d = 0; d < m_devices; ++d) {
            SFDeviceCaps caps{};
            caps.bytes[0] = 102;
            if (m_table->GetCaps(d, &caps) != 0) continue;
            std::u16string name;
            // The name starts at byte 22 and ends at a zero or after 40 bytes, so an unterminated
            // name does not run on into the bytes behind it.
            for (int i = 0; i < 40 && caps.bytes[22 + i]; ++i) name.push_back(char16_t(caps.bytes[22 + i]));
            if (lstrcmpiW(name.c_str(), portName.c_str()) != 0) continue;
            if (m_table->Open(d) != 0) continue;
            m_device = d;
            m_port = p;
            m_table->SetEmulation(d, m_settings.SynthEmulation());
            return TRUE;
        }
    }
    return FALSE;
}

UINT CSoundFontManager::LoadErrorString(LONG code) {
    switch (code) {
    case 106: return 17118;
    case 107: return 17117;
    case 113: return 17115;
    case 202: return 17116;
    case 203: return 17119;
    case 204: return 17120;
    case 205: return 17121;
    default: return 17122;
    }
}

// Needs an open device, which the callers check. A failure is shown to the user here, so callers
// only act on the result.
BOOL CSoundFontManager::LoadBank(LPCWSTR path, LONG bank) {
    CString format;
    format.LoadString(17123);
    SetStatus(m_host, format.GetString(), path);
    std::string text = Utf16ToUtf8(path);
    // The size counts the terminating zero. The buffer points into text, which therefore has to
    // live until the call returns.
    SFTextBuffer buffer{static_cast<DWORD>(text.size() + 1), text.data(), 0};
    SFBankRef ref = BankRef(bank);
    const LONG code = m_table->LoadBank(m_device, &ref, &buffer);
    if (code != 0) {
        CString message;
        message.LoadString(LoadErrorString(code));
        m_host.ShowWarning(message.GetString());
    }
    SetStatus(m_host, nullptr);
    return code == 0;
}

void CSoundFontManager::ClearBank(LONG bank) {
    if (HasDevice()) {
        SFBankRef ref = BankRef(bank);
        m_table->ClearBank(m_device, &ref);
    }
    // Runs without a device too, since the names live in the program's own lists.
    RemovePatchNames(bank);
}

void CSoundFontManager::ClearAllBanks() {
    for (LONG b = kFirstBank; b <= kLastBank; ++b) ClearBank(b);
}

// "/p/song.wrk", "/projects" and "/sf" give "/p;/projects;/sf;". A missing folder leaves an empty
// entry, which FindBankFile skips.
CString CSoundFontManager::SearchPath(LPCWSTR projectPath, LPCWSTR projectsFolder, LPCWSTR searchFolders) {
    CString path = FolderOf(projectPath);
    path += u";";
    path += projectsFolder ? projectsFolder : u"";
    path += u";";
    if (searchFolders && *searchFolders) {
        path += searchFolders;
        path += u";";
    }
    return path;
}

BOOL CSoundFontManager::FindBankFile(LPCWSTR path, LPCWSTR searchPath, CString* found) {
    if (!path || !*path) return FALSE;
    if (IsFile(path)) {
        WCHAR full[kMaxPath];
        // A result of kMaxPath or more means the buffer was too small and its content is no path;
        // the name is then returned as it was given.
        const DWORD n = GetFullPathNameW(path, kMaxPath, full, nullptr);
        *found = n > 0 && n < kMaxPath ? CString(full) : CString(path);
        return TRUE;
    }
    const CString name(PathFindFileNameW(path));
    const CString entries(searchPath ? searchPath : u"");
    int start = 0;
    // For "/a;/b" start goes 0, 3, 6 and the loop ends as 6 exceeds the length 5. A closing ';'
    // only yields one more empty entry.
    while (start <= entries.GetLength()) {
        int end = entries.Find(u';', start);
        if (end < 0) end = entries.GetLength();
        CString folder = entries.Mid(start, end - start);
        start = end + 1;
        if (folder.IsEmpty()) continue;
        if (!EndsInSeparator(folder)) folder += u"/";
        const CString candidate = folder + name;
        if (IsFile(candidate.GetString())) {
            *found = candidate;
            return TRUE;
        }
    }
    return FALSE;
}

CString CSoundFontManager::AssignStartFolder(LPCWSTR bankFile, LPCWSTR projectPath, LPCWSTR projectsFolder,
                                             LPCWSTR searchFolders) {
    const bool saved = projectPath && *projectPath;
    CString found;
    if (bankFile && *bankFile &&
        FindBankFile(bankFile, SearchPath(projectPath, projectsFolder, searchFolders).GetString(), &found))
        return FolderOf(found.GetString());
    // The file itself was not found, but its folder may still exist. A null or bare name gives an
    // empty folder and falls through to the project's.
    const CString own = FolderOf(bankFile);
    if (!own.IsEmpty() && PathIsDirectoryW(own.GetString())) return own;
    if (saved) return FolderOf(projectPath);
    const CString folders(searchFolders ? searchFolders : u"");
    const int end = folders.Find(u';');
    const CString first = end < 0 ? folders : folders.Left(end);
    if (!folders.IsEmpty()) return first;
    return CString(projectsFolder ? projectsFolder : u"");
}

BOOL CSoundFontManager::ActivateProject(LPCWSTR path, CSeq* project) {
    if (!HasDevice()) {
        // Only the project is remembered, not its path, which is why PortsChanged is handed the
        // path when a device turns up.
        m_current = project;
        return FALSE;
    }
    ClearAllBanks();
    m_currentPath = path ? path : u"";
    const CString search =
        SearchPath(m_currentPath.GetString(), m_settings.ProjectsFolder().GetString(), m_settings.SearchFolders().GetString());
    CSoundFontBanks* banks = project ? project->GetSoundFontBanks() : nullptr;
    // Taken before loading: a project with entries, even ones whose files are missing, does not
    // get the bank beside it.
    const bool hadEntries = banks && banks->GetCount() > 0;
    for (LONG b = kFirstBank; banks && b <= kLastBank; ++b) {
        LPCWSTR stored = nullptr;
        if (!banks->GetBankFile(b, &stored)) continue;
        CString found;
        if (!FindBankFile(stored, search.GetString(), &found)) continue;
        // The found path is loaded; the stored text stays as the project wrote it, so that the
        // project still finds its banks when its folder moves.
        LoadBank(found.GetString(), b);
    }
    // Set before RebuildPatchNames, which reads the bank files of m_current for the list names.
    m_current = project;
    if (!hadEntries && banks && !m_currentPath.IsEmpty()) {
        // "/a/song.wrk" looks for "/a/song.SF2"; when present it becomes bank 1 and is stored as
        // "song.SF2".
        CString beside = m_currentPath;
        const int dot = beside.ReverseFind(u'.');
        if (dot >= 0) beside = beside.Left(dot);
        beside += u".SF2";
        if (IsFile(beside.GetString())) {
            banks->SetBankFile(1, StoredPath(m_currentPath.GetString(), beside.GetString()).GetString());
            LoadBank(beside.GetString(), 1);
        }
    }
    RebuildPatchNames();
    return TRUE;
}

void CSoundFontManager::RebuildPatchNames() {
    if (!HasDevice()) return;
    // With no bank loaded there is nothing to name, and the port keeps the instrument the user
    // assigned it (its General MIDI set is the card's own).
    bool anyLoaded = false;
    for (LONG b = kFirstBank; b <= kLastBank && !anyLoaded; ++b) {
        SFBankRef query = BankRef(b);
        // QueryBank answers in the same struct: a bank counts as loaded only when the call
        // succeeds and the number returned is neither 0 nor 0xFFFF.
        anyLoaded = m_table->QueryBank(m_device, &query) == 0 && query.bank != 0 && query.bank != 0xFFFF;
    }
    if (!anyLoaded) {
        RemoveAllPatchNames();
        return;
    }
    CInstrument* instrument = SoundFontInstrument();
    if (!instrument) {
        instrument = new CInstrument(SOUNDFONT_INSTRUMENT_NAME);
        if (!AddInstrument(instrument)) {
            // The instrument belongs to this function until AddInstrument accepts it.
            delete instrument;
            return;
        }
    }
    instrument->m_transient = 1;
    // The second of the instrument's two behaviour flags.
    instrument->m_noControllerReset = TRUE;
    for (LONG channel = 0; channel < 16; ++channel) AssignInstrument(m_port, channel, instrument);
    CSoundFontBanks* banks = m_current ? m_current->GetSoundFontBanks() : nullptr;
    for (LONG b = kFirstBank; b <= kLastBank; ++b) {
        SFBankRef query = BankRef(b);
        if (m_table->QueryBank(m_device, &query) != 0 || query.bank == 0 || query.bank == 0xFFFF) continue;
        CString listName;
        // Bank 3 from "Piano.sf2" becomes "SF: [3] Piano". The name is also the key by which a
        // later rebuild finds the same list again.
        listName.Format(u"SF: [%d]", int(b));
        LPCWSTR stored = nullptr;
        if (banks && banks->GetBankFile(b, &stored) && stored && *stored) {
            listName += u" ";
            listName += FileTitleOf(stored);
        }
        CNameList* list = nullptr;  // a counted reference, let go below
        if (!FindNameList(GetPatchNameLists(), listName.GetString(), &list)) {
            list = NewRealNameList(128, listName.GetString());
            if (!list) continue;
            // Gives a new list the reference that a found one already carries, so the Release
            // below fits both cases.
            list->AddRef();
            AddNameList(GetPatchNameLists(), list);
        }
        instrument->SetPatchNames(static_cast<SHORT>(b), list);
        // Marks the list as one RemovePatchNames may take away; without it the names would outlast
        // their bank.
        list->m_transient = 1;
        for (WORD preset = 0; preset < 128; ++preset) {
            char name[256] = {};
            SFTextBuffer buffer{sizeof name, name, 0};
            SFBankRef ref = BankRef(b, preset);
            if (m_table->GetPresetName(m_device, &ref, &buffer) != 0 || buffer.value <= 1) continue;
            // strnlen keeps the conversion inside the buffer even when the name fills it without a
            // terminator.
            const std::u16string wide = Utf8ToUtf16(std::string_view(name, strnlen(name, sizeof name)));
            list->SetName(preset, wide.substr(0, 256).c_str());
        }
        list->Release();
    }
}

void CSoundFontManager::RemovePatchNames(LONG bank) {
    CInstrument* instrument = SoundFontInstrument();
    if (!instrument) return;
    const auto own = instrument->PatchMap().find(CInstrument::PatchKey(static_cast<SHORT>(bank)));
    // A list without the transient mark was not made by RebuildPatchNames and stays assigned.
    if (own == instrument->PatchMap().end() || !own->second->m_transient) return;
    // Copied out first, because the iterator may not survive the change to the map that follows.
    CNameList* list = own->second;
    instrument->SetPatchNames(static_cast<SHORT>(bank), nullptr);
    RemoveNameList(GetPatchNameLists(), list);
}

void CSoundFontManager::RemoveAllPatchNames() {
    // The lists go before the instrument, as RemovePatchNames looks them up in its patch map.
    for (LONG b = kFirstBank; b <= kLastBank; ++b) RemovePatchNames(b);
    if (CInstrument* instrument = SoundFontInstrument()) delete instrument;
}

BOOL CSoundFontManager::DeactivateProject(CSeq* project) {
    // A project that does not own the hardware leaves the loaded banks untouched.
    if (!project || project != m_current) return FALSE;
    if (HasDevice()) {
        ClearAllBanks();
        RemoveAllPatchNames();
    }
    m_current = nullptr;
    m_currentPath.Empty();
    return TRUE;
}

void CSoundFontManager::CloseDevice() {
    if (!HasDevice()) return;
    m_table->Close(m_device);
    m_device = 0xFFFF;
    m_port = -1;
}

void CSoundFontManager::PortsChanged(LPCWSTR currentPath) {
    if (!m_table) return;
    // The old banks, names and device go first, while m_device and m_port still describe them;
    // SelectDevice then resets both.
    if (HasDevice()) {
        ClearAllBanks();
        RemoveAllPatchNames();
        CloseDevice();
    }
    if (SelectDevice() && m_current) ActivateProject(currentPath, m_current);
}

void CSoundFontManager::Shutdown() {
    if (!m_table) return;
    if (HasDevice()) {
        ClearAllBanks();
        RemoveAllPatchNames();
        CloseDevice();
    }
    m_current = nullptr;
    // A second call returns at once, and HasDevice stays false from here on.
    m_table = nullptr;
}

BOOL CSoundFontManager::AssignBankFile(CSeq* project, LPCWSTR projectPath, LONG bank, LPCWSTR chosen) {
    if (bank < kFirstBank || bank > kLastBank || !project || !chosen || !*chosen) return FALSE;
    CSoundFontBanks* banks = project->GetSoundFontBanks();
    if (!banks) return FALSE;
    m_current = project;
    banks->SetBankFile(bank, StoredPath(projectPath, chosen).GetString());
    // The old bank is unloaded before the new file is tried, so a failed load leaves the bank
    // empty. Without a device loaded stays FALSE and the new entry is taken out again as well.
    ClearBank(bank);
    BOOL loaded = FALSE;
    if (HasDevice()) loaded = LoadBank(chosen, bank);
    if (!loaded) banks->RemoveBankFile(bank);
    // Comes after the entry is settled, since the list name is built from it.
    RebuildPatchNames();
    return loaded;
}

BOOL CSoundFontManager::RemoveBankFile(LONG bank) {
    if (bank < kFirstBank || bank > kLastBank || !HasDevice() || !m_current) return FALSE;
    // Takes the bank's patch names along, so no rebuild follows; the instrument itself stays.
    ClearBank(bank);
    if (CSoundFontBanks* banks = m_current->GetSoundFontBanks()) banks->RemoveBankFile(bank);
    return TRUE;
}
