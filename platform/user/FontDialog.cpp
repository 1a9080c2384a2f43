// The font dialog: the installed faces, the sizes and the sixteen basic colours in drop-down lists,
// a sample of the choice below them, OK and Cancel.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommonDialogInternal.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"

using namespace talvo::user::commdlg;

namespace {

const UINT kApplyScript = WM_APP + 0x3A3;
const WORD kSample = 0x0444;  // stc5

struct NamedColour {
    const char16_t* name;
    COLORREF colour;
};
// The basic colours, in the order the dialog has always listed them.
const NamedColour kColours[] = {
    {u"Black", RGB(0, 0, 0)},        {u"Maroon", RGB(128, 0, 0)},   {u"Green", RGB(0, 128, 0)},
    {u"Olive", RGB(128, 128, 0)},    {u"Navy", RGB(0, 0, 128)},     {u"Purple", RGB(128, 0, 128)},
    {u"Teal", RGB(0, 128, 128)},     {u"Gray", RGB(128, 128, 128)}, {u"Silver", RGB(192, 192, 192)},
    {u"Red", RGB(255, 0, 0)},        {u"Lime", RGB(0, 255, 0)},     {u"Yellow", RGB(255, 255, 0)},
    {u"Blue", RGB(0, 0, 255)},       {u"Fuchsia", RGB(255, 0, 255)}, {u"Aqua", RGB(0, 255, 255)},
    {u"White", RGB(255, 255, 255)},
};
const int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

struct Chooser {
    LPCHOOSEFONTW cf = nullptr;
    Answer answer;
    HWND dialog = nullptr;
    std::vector<std::u16string> faces;
    std::vector<int> sizes;
    std::u16string face;
    int size = 0;
    COLORREF colour = 0;
    HFONT sampleFont = nullptr;
    int dpi = 96;  // of the font's heights: the printer's for printer fonts on its DC
};

Chooser* StateOf(HWND dialog) { return reinterpret_cast<Chooser*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

struct FaceFilter {
    std::vector<std::u16string>* faces;
    bool fixedOnly;
};

int CALLBACK CollectFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
    auto* filter = reinterpret_cast<FaceFilter*>(data);
    if (filter->fixedOnly && (font->lfPitchAndFamily & 3) != FIXED_PITCH) return 1;
    filter->faces->emplace_back(font->lfFaceName);
    return 1;
}

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

void FillLogFont(const Chooser& c, LOGFONTW* lf) {
    lf->lfHeight = -MulDiv(c.size, c.dpi, 72);
    lf->lfWidth = 0;
    std::fill(lf->lfFaceName, lf->lfFaceName + LF_FACESIZE, u'\0');
    const size_t n = std::min<size_t>(c.face.size(), LF_FACESIZE - 1);
    std::copy(c.face.begin(), c.face.begin() + static_cast<std::ptrdiff_t>(n), lf->lfFaceName);
}

void UpdateSample(Chooser& c) {
    LOGFONTW lf = c.cf->lpLogFont && (c.cf->Flags & CF_INITTOLOGFONTSTRUCT) ? *c.cf->lpLogFont : LOGFONTW{};
    FillLogFont(c, &lf);
    // The sample stays small enough for its box; the face and weight are what it shows.
    lf.lfHeight = -MulDiv(std::min(c.size, 20), ScreenDpi(), 72);
    HFONT font = CreateFontIndirectW(&lf);
    HWND sample = GetDlgItem(c.dialog, kSample);
    SendMessageW(sample, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (c.sampleFont) DeleteObject(c.sampleFont);
    c.sampleFont = font;
    InvalidateRect(sample, nullptr, TRUE);
}

int Selected(HWND combo) { return static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)); }

void ReadChoice(Chooser& c) {
    const int face = Selected(GetDlgItem(c.dialog, cmb1));
    if (face >= 0 && static_cast<size_t>(face) < c.faces.size()) c.face = c.faces[static_cast<size_t>(face)];
    const int size = Selected(GetDlgItem(c.dialog, cmb3));
    if (size >= 0 && static_cast<size_t>(size) < c.sizes.size()) c.size = c.sizes[static_cast<size_t>(size)];
    if (c.cf->Flags & CF_EFFECTS) {
        const int colour = Selected(GetDlgItem(c.dialog, cmb4));
        if (colour >= 0 && colour < static_cast<int>(std::size(kColours))) c.colour = kColours[colour].colour;
    }
}

void Fill(Chooser& c) {
    HWND faces = GetDlgItem(c.dialog, cmb1), sizes = GetDlgItem(c.dialog, cmb3);
    int faceAt = 0;
    for (size_t i = 0; i < c.faces.size(); ++i) {
        SendMessageW(faces, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.faces[i].c_str()));
        if (_wcsicmp(c.faces[i].c_str(), c.face.c_str()) == 0) faceAt = static_cast<int>(i);
    }
    SendMessageW(faces, CB_SETCURSEL, static_cast<WPARAM>(faceAt), 0);
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        const std::u16string text = Utf8ToUtf16(std::to_string(c.sizes[i]));
        SendMessageW(sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (c.sizes[i] == c.size) SendMessageW(sizes, CB_SETCURSEL, i, 0);
    }
    if (c.cf->Flags & CF_EFFECTS) {
        HWND colours = GetDlgItem(c.dialog, cmb4);
        int colourAt = -1;
        for (size_t i = 0; i < std::size(kColours); ++i) {
            SendMessageW(colours, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kColours[i].name));
            if (kColours[i].colour == (c.colour & 0xFFFFFF)) colourAt = static_cast<int>(i);
        }
        // A colour of no name keeps its value until another is picked.
        if (colourAt >= 0) SendMessageW(colours, CB_SETCURSEL, static_cast<WPARAM>(colourAt), 0);
    }
    ReadChoice(c);
}

INT_PTR CALLBACK ChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Chooser* c = message == WM_INITDIALOG ? reinterpret_cast<Chooser*>(lParam) : StateOf(dialog);
    if (!c) return FALSE;
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(c));
        c->dialog = dialog;
        Fill(*c);
        UpdateSample(*c);
        if (c->answer.type == Answer::Path || c->answer.type == Answer::Cancel) PostMessageW(dialog, kApplyScript, 0, 0);
        SetFocus(GetDlgItem(dialog, cmb1));
        return FALSE;
    case kApplyScript:
        if (c->answer.type == Answer::Path) {
            HWND faces = GetDlgItem(dialog, cmb1);
            const LRESULT at = SendMessageW(faces, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(c->answer.path.c_str()));
            if (at >= 0) {
                SendMessageW(faces, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
                ReadChoice(*c);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
        }
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == GetDlgItem(dialog, kSample)) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, (c->cf->Flags & CF_EFFECTS) ? c->colour : RGB(0, 0, 0));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    case WM_COMMAND: {
        const WORD id = LOWORD(wParam), code = HIWORD(wParam);
        if ((id == cmb1 || id == cmb3 || id == cmb4) && code == CBN_SELCHANGE) {
            ReadChoice(*c);
            UpdateSample(*c);
        } else if (id == IDOK && code == BN_CLICKED) {
            ReadChoice(*c);
            EndDialog(dialog, IDOK);
        } else if (id == IDCANCEL && code == BN_CLICKED) {
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_DESTROY:
        SendMessageW(GetDlgItem(dialog, kSample), WM_SETFONT, 0, FALSE);
        if (c->sampleFont) DeleteObject(c->sampleFont);
        c->sampleFont = nullptr;
        return FALSE;
    }
    return FALSE;
}

}  // namespace

BOOL ChooseFontW(LPCHOOSEFONTW cf) {
    SetExtendedError(0);
    if (!cf || cf->lStructSize != sizeof(CHOOSEFONTW)) {
        SetExtendedError(CDERR_STRUCTSIZE);
        return FALSE;
    }
    if (cf->Flags & (CF_ENABLEHOOK | CF_APPLY)) {
        SetExtendedError(CDERR_NOHOOK);
        return FALSE;
    }
    if (cf->Flags & (CF_ENABLETEMPLATE | CF_ENABLETEMPLATEHANDLE)) {
        SetExtendedError(CDERR_NOTEMPLATE);
        return FALSE;
    }
    if (!cf->lpLogFont) {
        SetExtendedError(CDERR_INITIALIZATION);
        return FALSE;
    }
    int low = 1, high = 1638;
    if (cf->Flags & CF_LIMITSIZE) {
        if (cf->nSizeMax < cf->nSizeMin) {
            SetExtendedError(CFERR_MAXLESSTHANMIN);
            return FALSE;
        }
        low = std::max(1, cf->nSizeMin);
        high = std::max(low, cf->nSizeMax);
    }
    Chooser c;
    c.cf = cf;
    FaceFilter filter{&c.faces, (cf->Flags & CF_FIXEDPITCHONLY) != 0};
    EnumFontFamiliesExW(nullptr, nullptr, CollectFace, reinterpret_cast<LPARAM>(&filter), 0);
    if (c.faces.empty()) {
        SetExtendedError(CFERR_NOFONTS);
        return FALSE;
    }
    c.face = c.faces.front();
    c.size = std::clamp(10, low, high);
    c.dpi = (cf->Flags & CF_PRINTERFONTS) && cf->hDC ? GetDeviceCaps(cf->hDC, LOGPIXELSY) : ScreenDpi();
    if (c.dpi <= 0) c.dpi = ScreenDpi();
    if (cf->Flags & CF_INITTOLOGFONTSTRUCT) {
        const LOGFONTW& lf = *cf->lpLogFont;
        std::u16string face(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
        if (!face.empty()) c.face = face;
        if (lf.lfHeight) c.size = MulDiv(std::abs(static_cast<int>(lf.lfHeight)), 72, c.dpi);
    } else if (cf->iPointSize > 0) {
        c.size = cf->iPointSize / 10;
    }
    c.size = std::clamp(c.size, low, high);
    for (int s : kSizes)
        if (s >= low && s <= high) c.sizes.push_back(s);
    if (high > 72) c.sizes.push_back(high);
    if (std::find(c.sizes.begin(), c.sizes.end(), c.size) == c.sizes.end()) {
        c.sizes.push_back(c.size);
        std::sort(c.sizes.begin(), c.sizes.end());
    }
    c.colour = cf->rgbColors;
    c.answer = TakeAnswer(CommonDialogKind::Font);
    CommonDialogRecord record{CommonDialogKind::Font, u"Font", u"", FALSE, u""};
    if (c.answer.type == Answer::Unanswered && HeadlessDisplay()) {
        TellEnded(record);
        return FALSE;
    }
    const DWORD child = WS_CHILD | WS_VISIBLE;
    const DWORD list = child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS;
    TemplateBuilder t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK, 232, 150, u"Font");
    t.Item(0x82, stc1, child | SS_LEFT, 7, 7, 140, 9, u"&Font:");
    t.Item(0x85, cmb1, list, 7, 17, 140, 120, u"");
    t.Item(0x82, stc3, child | SS_LEFT, 153, 7, 72, 9, u"&Size:");
    t.Item(0x85, cmb3, list, 153, 17, 72, 120, u"");
    if (cf->Flags & CF_EFFECTS) {
        t.Item(0x82, stc4, child | SS_LEFT, 7, 37, 140, 9, u"&Color:");
        t.Item(0x85, cmb4, list, 7, 47, 140, 120, u"");
    }
    t.Item(0x82, kSample, child | SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN, 7, 68, 218, 52, u"AaBbYyZz");
    t.Item(0x80, IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 121, 129, 50, 14, u"OK");
    t.Item(0x80, IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 175, 129, 50, 14, u"Cancel");
    const INT_PTR r = DialogBoxIndirectParamSizedW(nullptr, t.Data(), t.Size(), cf->hwndOwner, ChooserProc,
                                                   reinterpret_cast<LPARAM>(&c));
    record.confirmed = r == IDOK;
    if (record.confirmed) record.result = c.face;
    TellEnded(record);
    if (r == -1) SetExtendedError(CDERR_DIALOGFAILURE);
    if (!record.confirmed) return FALSE;
    FillLogFont(c, cf->lpLogFont);
    cf->iPointSize = c.size * 10;
    if (cf->Flags & CF_EFFECTS) cf->rgbColors = c.colour;
    cf->nFontType = static_cast<WORD>(SCREEN_FONTTYPE | (cf->lpLogFont->lfWeight >= FW_BOLD ? BOLD_FONTTYPE : REGULAR_FONTTYPE) |
                                      (cf->lpLogFont->lfItalic ? ITALIC_FONTTYPE : 0));
    return TRUE;
}
