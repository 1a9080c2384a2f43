#include "audio/engine/AudioFileName.h"

#include <algorithm>

#include "audio/engine/AudDocument.h"
#include "foundation/PathUtil.h"
#include "platform/mfc/String.h"
#include "platform/win/File.h"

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

    CString base = request.folder && request.folder[0] ? request.folder : document.GetDataFolder();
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
