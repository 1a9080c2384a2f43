#include "audio/engine/AudioFileName.h"

#include <algorithm>
#include <atomic>
#include <ctime>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "foundation/ResString.h"
#include "foundation/PathUtil.h"
#include "platform/mfc/String.h"
#include "platform/win/File.h"
#include "platform/win/Thread.h"

namespace {

UINT KindLabelId(LONG kind) {
    switch (kind) {
        case 2: return 27069;
        case 3: return 27070;
        case 4: return 27071;
        case 5: return 27073;
        default: return 0;
    }
}

UINT TemplateId(LONG fileType, BOOL strict) {
    switch (fileType) {
        case 0: return strict ? 27080 : 27082;
        case 1: return strict ? 27079 : 27072;
        case 2: return strict ? 27078 : 27077;
        case 3: return strict ? 27081 : 27083;
        default: return 27082;
    }
}

void DropTrailingBlanks(CString* text) {
    int n = text->GetLength();
    while (n > 0 && (*text)[n - 1] == u' ') --n;
    *text = text->Left(n);
}

CString Join(const CString& a, const CString& b, const CString& c) {
    CString joined;
    for (const CString* part : {&a, &b, &c}) {
        if (part->IsEmpty()) continue;
        if (!joined.IsEmpty()) joined += u", ";
        joined += *part;
    }
    return joined;
}

// Cuts up to excess characters off the end of part, keeping at least keep; the amount cut.
int Shorten(CString* part, int excess, int keep) {
    if (part->IsEmpty()) return 0;
    const int cut = std::min(excess, part->GetLength() - keep);
    if (cut <= 0) return 0;
    *part = part->Left(part->GetLength() - cut);
    DropTrailingBlanks(part);
    return cut;
}

// "Name (3)" loses its number: the template numbers it again.
void DropNumberSuffix(CString* name) {
    const int n = name->GetLength();
    if (n == 0 || (*name)[n - 1] != u')') return;
    const int open = name->ReverseFind(u'(');
    if (open <= 1) return;
    LONG value = 0;
    int i = open + 1;
    for (; i < n && (*name)[i] >= u'0' && (*name)[i] <= u'9' && value < 100000000; ++i) value = value * 10 + ((*name)[i] - u'0');
    if (i == open + 1 || value <= 0) return;
    *name = name->Left(open);
    DropTrailingBlanks(name);
}

}  // namespace

std::u16string MakeAudioFileName(const CAudDocument& document, const AudioFileNameRequest& request, LONG* counter) {
    CString a = request.projectName ? request.projectName : u"";
    CString b, c;
    if (request.kind != 0) {
        if (a.IsEmpty()) a = document.GetProjectName();
        b = request.trackName ? request.trackName : u"";
        if (const UINT id = KindLabelId(request.kind); id && !c.LoadString(id)) c.Empty();
    }
    CString name = Join(a, b, c);
    // Room for the template's number and extension within 64 characters.
    while (name.GetLength() + 10 > 64) {
        int excess = name.GetLength() + 10 - 64;
        excess -= Shorten(&a, excess, 20);
        if (excess > 0) excess -= Shorten(&b, excess, 24);
        if (excess != 0) break;
        name = Join(a, b, c);
    }
    SanitizeFileName(&name, request.strict);
    DropTrailingBlanks(&name);
    DropNumberSuffix(&name);

    // A project not saved yet has no folder of its own: the engine's audio data folder takes its
    // files, never the working folder a bare name would land in.
    CString base = request.folder && request.folder[0] ? request.folder : document.GetDataFolderOrEngine();
    // The project's own audio folder (or the engine's) is the program's to make when it is not
    // there yet; a folder a caller names must exist, as the file writers make none.
    if (!(request.folder && request.folder[0]) && !base.IsEmpty() && _waccess(base.GetString(), 0) != 0)
        CreateFolderPath(base.GetString(), 0xFFFFFFFFu);
    StrPathAddBackslash(base);
    base += name;
    CString format;
    if (!format.LoadString(TemplateId(request.fileType, request.strict))) return {};
    LONG local = 0;
    LONG& number = counter ? *counter : local;
    CString path;
    // Each candidate takes a new number; a free one is always found.
    do {
        number = LONG(DWORD(number) + 1);
        path.Format(format.GetString(), base.GetString(), int(number));
    } while (_waccess(path.GetString(), 0) == 0);
    return path.GetString();
}

namespace {

class CSystemTempNameClock final : public ITempNameClock {
public:
    LONGLONG SecondsSince1970() override { return LONGLONG(std::time(nullptr)); }
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

class CSystemDataFolderPrompts final : public IDataFolderPrompts {
public:
    BOOL CreateFolder(LPCWSTR path) override { return CreateFolderPath(path, 27062) == S_OK; }
    BOOL BrowseForFolder(LPCWSTR path, std::u16string* chosen) override {
        CString folder = path;
        if (!::BrowseForFolder(nullptr, LoadResString(27057), &folder, path, TRUE)) return FALSE;
        *chosen = folder.GetString();
        return TRUE;
    }
};

// Shared by every thread that names scratch files; it only grows.
std::atomic<DWORD> g_tempNameCounter{0};

bool Exists(const std::u16string& path) { return _waccess(path.c_str(), 0) == 0; }

// "C:" stands for the drive's root.
void AddRootOfBareDrive(std::u16string* path) {
    if (path->size() == 2 && (*path)[1] == u':' &&
        (((*path)[0] >= u'A' && (*path)[0] <= u'Z') || ((*path)[0] >= u'a' && (*path)[0] <= u'z')))
        *path += u'\\';
}

}  // namespace

ITempNameClock& SystemTempNameClock() {
    static CSystemTempNameClock clock;
    return clock;
}

IDataFolderPrompts& SystemDataFolderPrompts() {
    static CSystemDataFolderPrompts prompts;
    return prompts;
}

DWORD TempFileNumber(LONGLONG seconds, DWORD counter) {
    return DWORD(10u * DWORD(seconds)) + counter % 10u + 390574592u;
}

std::u16string Base36(DWORD value) {
    std::u16string digits;
    do {
        const DWORD d = value % 36u;
        digits.insert(digits.begin(), char16_t(d < 10 ? u'0' + d : u'a' + (d - 10)));
        value /= 36u;
    } while (value != 0);
    return digits;
}

HRESULT MakeTempFileName(const CAudDocument& document, std::u16string* out, LPCWSTR prefix, LPCWSTR extension,
                         LPCWSTR folder, ITempNameClock& clock) {
    if (!out) return EngineFail(E_POINTER);
    CString base = folder && folder[0] ? folder : document.GetDataFolder();
    StrPathAddBackslash(base);
    base += prefix ? prefix : u"~";
    const std::u16string dotExtension = std::u16string(u".") + (extension ? extension : u"WAV");
    for (int attempt = 0; attempt < 5; ++attempt) {
        const DWORD number = TempFileNumber(clock.SecondsSince1970(), g_tempNameCounter.fetch_add(1));
        std::u16string name = std::u16string(base.GetString()) + Base36(number) + dotExtension;
        if (!Exists(name)) {
            *out = std::move(name);
            return S_OK;
        }
        // The time part moves on within a second; the wait sleeps.
        if (attempt < 4) clock.Sleep(1000);
    }
    return EngineFail(AUDERR_FILE_103);
}

BOOL ParsePlaceholderName(LPCWSTR name, LONG* number, std::u16string* rest) {
    if (!name || name[0] != u'*' || name[1] != u'?') return FALSE;
    const char16_t* p = name + 2;
    bool negative = false;
    if (*p == u'-') {
        negative = true;
        ++p;
    }
    // Wraps as a 32-bit word rather than overflow on a long run of digits.
    DWORD value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) value = value * 10u + DWORD(*p - u'0');
    if (number) *number = LONG(negative ? 0u - value : value);
    if (rest) {
        const char16_t* comma = name + 2;
        while (*comma && *comma != u',') ++comma;
        *rest = *comma ? std::u16string(comma + 1) : std::u16string();
    }
    return TRUE;
}

BOOL SetDataFolder(CAudDocument& document, LPCWSTR path, IDataFolderPrompts& prompts) {
    std::u16string folder = path ? path : u"";
    AddRootOfBareDrive(&folder);
    if (!Exists(folder) && !prompts.CreateFolder(folder.c_str())) {
        std::u16string chosen;
        if (!prompts.BrowseForFolder(folder.c_str(), &chosen)) return FALSE;
        folder = std::move(chosen);
        AddRootOfBareDrive(&folder);
    }
    document.SetDataFolder(folder.c_str());
    return TRUE;
}
