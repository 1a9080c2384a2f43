/*
 * Condenses a project into a small record, stores that record in versioned pieces, and judges from
 * version strings whether a file can be opened. Compute resets the counts and refills them from a
 * snapshot the caller supplies, so it needs no access to the project itself. The two path helpers
 * share one notion of a file's folder, which keeps the test for a relative path and the cut that
 * makes it relative in agreement.
 */
#include "model/ProjMetrics.h"

#include "foundation/ResString.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "platform/win/Text.h"
#include "resources/StringIds.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr UINT kIdsFileNeedsVersion = 17778;  // format version, title, file version
constexpr UINT kIdsCannotOpen = 17777;
constexpr UINT kIdsMayLoseData = 17776;
constexpr const WCHAR* kFormatVersion = u"5.0.0";

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// "C:\Songs\a.x" gives "C:\Songs", a name without any separator gives an empty string, and "\a.x"
// keeps its single leading separator.
CString FolderOf(const CString& path) {
    int i = path.GetLength();
    while (i > 0 && !IsSeparator(path[i - 1])) --i;
    while (i > 1 && IsSeparator(path[i - 1])) --i;  // the folder without its separator
    return path.Left(i);
}

}  // namespace

CString MetricsAudioFolder(const CString& dataFolder, const CString& projectFolder, const CString& projectFilePath) {
    if (projectFolder.CompareNoCase(dataFolder.GetString()) == 0) return CString();
    const int n = FolderOf(projectFilePath).GetLength();
    // Skips the base folder and one separator: beside "C:\Songs\a.x", n is 8 and "C:\Songs\Audio"
    // becomes "Audio". The project's own folder has nothing after the separator, so it is stored
    // as a full path.
    if (projectFolder.GetLength() > n + 1 && IsFolderBesideFile(projectFolder, projectFilePath)) return projectFolder.Mid(n + 1);
    return projectFolder;
}

BOOL IsFolderBesideFile(const CString& folder, const CString& filePath) {
    const CString base = FolderOf(filePath);
    const int n = base.GetLength();
    if (n == 0 || folder.GetLength() < n || _wcsnicmp(folder.GetString(), base.GetString(), static_cast<size_t>(n)) != 0)
        return FALSE;
    // The character after the prefix must end a path component, otherwise "C:\Songs2" would pass
    // as lying below "C:\Songs".
    return folder.GetLength() == n || IsSeparator(folder[n]);
}

CProjMetrics::CProjMetrics() : COVKPersistObject(PERSIST_CProjMetrics.Tag()) {}

CProjMetrics::~CProjMetrics() = default;

BOOL CProjMetrics::IsInlineOnly() { return !PERSIST_CProjMetrics.indexed; }

void CProjMetrics::Reset() {
    m_nMaxAudioOutput = 0;
    // Starts at the largest value so that the first audio output found replaces it; it stays there
    // when no track has one.
    m_nMinAudioOutput = 0x7FFFFFFF;
    m_nBusCount = 0;
    m_nBusCountMin1 = 0;
    m_nEngineValue = 0;
    m_nAuxBusesNeeded = 0;
    m_nAuxBusCount = 0;
    m_nReserved = 0;
    m_nTrackCount = 0;
    m_nNextAudioFileNumber = 0;
}

HRESULT CProjMetrics::Compute(const ProjMetricsSource& source) {
    if (!source.attached) return E_FAIL;
    Reset();
    m_nEngineValue = source.engineValue;
    m_nBusCount = source.busCount;
    m_nBusCountMin1 = source.busCount < 1 ? 1 : source.busCount;
    m_nNextAudioFileNumber = source.nextAudioFileNumber;
    m_strAudioFolder = MetricsAudioFolder(source.audioDataFolder, source.projectAudioFolder, source.projectFilePath);
    for (const ProjMetricsSource::Track& t : source.tracks) {
        if (t.special) continue;
        ++m_nTrackCount;
        // Outputs of -3, -1 and 2 give a maximum of 3, a minimum of 1 and three counted tracks, as
        // the 2 is not an audio output.
        if (t.output < 0) {
            // Negating INT32_MIN would overflow, so it is taken as the largest positive number.
            const LONG number = t.output == INT32_MIN ? INT32_MAX : -t.output;
            if (number > m_nMaxAudioOutput) m_nMaxAudioOutput = number;
            if (number < m_nMinAudioOutput) m_nMinAudioOutput = number;
        }
    }
    // Copied before the version below is set, so that the change lands in this record and not in
    // the project's own. Without a source record the previous one stays.
    if (source.compat) m_compat = *source.compat;
    if (source.maxTrackValue > 0 && (source.bitDepth != source.otherBitDepth || source.bitDepth > 24))
        m_compat.m_strVersionToOpen = kFormatVersion;
    m_bComputed = TRUE;
    return S_OK;
}

LONG CProjMetrics::CheckCompatibility(const CDocCompatibility& fileRecord, CString* loadMessage) const {
    // The running program writes format "5.0.0"; only that version decides.
    const CString program = kFormatVersion;
    auto needs = [&]() {
        CString text;
        text.Format(LoadResString(kIdsFileNeedsVersion), fileRecord.m_strFormatVersion.GetString(),
                    fileRecord.m_strTitle.GetString(), fileRecord.m_strFileVersion.GetString());
        return text;
    };
    // The refusal is tested before the warning because a file may fail both tests, and the
    // stricter answer has to win. The message is optional; the result is the same without it.
    if (CompareVersionStrings(program, fileRecord.m_strVersionToOpen) < 0) {
        if (loadMessage) {
            *loadMessage = needs();
            loadMessage->AppendFormat(u"\n%s %s.", LoadResString(kIdsCannotOpen), LoadResString(IDS_APP_TITLE));
        }
        return METRICS_OPEN_REFUSED;
    }
    if (CompareVersionStrings(program, fileRecord.m_strVersionToOpenWithoutWarning) < 0) {
        if (loadMessage) loadMessage->Format(u"%s\n%s", needs().GetString(), LoadResString(kIdsMayLoseData));
        return METRICS_OPEN_WARNING;
    }
    return METRICS_OPEN_OK;
}

STDMETHODIMP CProjMetrics::Serialize(DWORD tag, CPersistArchive* archive) {
    switch (PersistTagVersion(tag)) {
    case 0: {
        // The order of this array is the order in the file, so moving an entry would change the
        // format.
        LONG* fields[9] = {&m_nMaxAudioOutput, &m_nMinAudioOutput, &m_nBusCount, &m_nBusCountMin1, &m_nEngineValue,
                           &m_nAuxBusesNeeded, &m_nAuxBusCount,    &m_nReserved, &m_nTrackCount};
        LONG values[9];
        // The copies start with the current values because the same calls serve saving and
        // loading. They go back to the members only after all nine succeed, so a chunk that breaks
        // off leaves the counts unchanged.
        for (int i = 0; i < 9; ++i) values[i] = *fields[i];
        for (int i = 0; i < 9; ++i) {
            HRESULT hr = archive->SerializeDWord(&values[i]);
            if (FAILED(hr)) return hr;
        }
        for (int i = 0; i < 9; ++i) *fields[i] = values[i];
        return S_OK;
    }
    case 1: return archive->SerializeString(&m_strAudioFolder);
    case 2: return archive->SerializeDWord(&m_nNextAudioFileNumber);
    case 3: return archive->SerializeChild(m_compat.GetPersistStreamInitFace());
    default: return kUnknownVersion;
    }
}

CProjMetrics& GetLastProjMetrics() {
    // Built on the first call and shared by all callers, who receive the object itself and can
    // change it.
    static CProjMetrics metrics;
    return metrics;
}
