// The stretch object's three property pages, as handlers the runtime's page adapter drives: the
// Settings page (time and pitch by field, trackbar and pad), the Advanced page (accuracy and
// algorithm) and the engine page (the high-quality engine's quality and formant scaling). Most
// controls put their value at once; Apply, also run when the page is left, writes the fields.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "audio/engine/TimeStretch.h"
#include "fxruntime/PlugIn.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "stretch/plugin/StretchModule.h"
#include "stretch/plugin/XYControl.h"

namespace {

// The pages share this one list, and 1003 and 1004 serve two of them: Advanced sets quality 0 or 1
// with them, the engine page algorithm 2 or 3. The two ids of a radio pair must stay next to each
// other, since CheckRadioButton clears by id range.
enum : int {
    kTimeField = 1008, kPitchField = 1010, kPad = 1012, kTimeBar = 1013, kPitchBar = 1014,
    kFirstRadio = 1003, kSecondRadio = 1004, kNormalAlgorithm = 1005, kFormantAlgorithm = 1006,
    kQualityList = 1011, kFormantField = 1018, kFormantLabel = 1019, kQualityLabel = 1021
};

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, so a value and its
// negative show the same digits.
LONG RoundAway(double v) { return LONG(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// Widens char by char with no code page conversion, so the text is expected to be ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", long(RoundAway(value * 100)));
    return text;
}

std::string Hundredths(double value) {
    const LONG v = RoundAway(value * 100);
    const LONG whole = v / 100, part = std::labs(v % 100);
    char text[32];
    // A whole part of 0 carries no sign, so -0.05 (v = -5, whole 0, part 5) needs its minus
    // written out. For -1.25 the whole part, -1, brings it along.
    if (whole == 0 && v < 0)
        std::snprintf(text, sizeof text, "-%d.%02d", int(whole), int(part));
    else
        std::snprintf(text, sizeof text, "%d.%02d", int(whole), int(part));
    return text;
}

// Reads at most 63 characters. One outside ASCII becomes '?', which ends the number for the
// parsers below.
std::string FieldText(HWND dialog, int id) {
    WCHAR text[64] = {};
    GetDlgItemTextW(dialog, id, text, 64);
    std::string out;
    for (int i = 0; text[i]; ++i) out += text[i] < 128 ? char(text[i]) : '?';
    return out;
}

void SetField(HWND dialog, int id, const std::string& text) { SetDlgItemTextW(dialog, id, Wide(text).c_str()); }

// The range message; the field gets the focus back with its whole text selected.
void RefuseField(HWND dialog, int id, const std::string& low, const std::string& high) {
    const std::u16string text = Wide(StretchModuleString(33)) + Wide(low) + Wide(StretchModuleString(34)) + Wide(high);
    MessageBoxW(dialog, text.c_str(), Wide(StretchModuleString(2)).c_str(), MB_TASKMODAL | MB_ICONINFORMATION);
    HWND field = GetDlgItem(dialog, id);
    // The focus is set after the message box has closed, since the box takes it while it is open.
    SetFocus(field);
    SendMessageW(field, EM_SETSEL, 0, -1);
}

// The field's leading whole number in hundredths (150 reads 1.50).
BOOL ParsePercent(HWND dialog, int id, double low, double high, BOOL message, double* value) {
    const std::string text = FieldText(dialog, id);
    // strtol stops at the first character that is no digit, so "150%" reads 1.50 and "99.9" reads
    // 0.99. Empty text reads 0, which the lower limit of 0.5 used for the time refuses. On refusal
    // *value is left as it was.
    const double v = std::strtol(text.c_str(), nullptr, 10) * 0.01;
    if (v >= low && v <= high) return *value = v, TRUE;
    if (message) RefuseField(dialog, id, Percent(low) + "%", Percent(high) + "%");
    return FALSE;
}

// A number with up to two decimals; more are cut off (1.234 reads 1.23).
BOOL ParseHundredths(HWND dialog, int id, double low, double high, BOOL message, double* value) {
    std::string text = FieldText(dialog, id);
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    // The sign is taken off first and put back at the end: strtol on the "-0" of "-0.50" would
    // give plain 0 and lose it.
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    const size_t dot = text.find('.', at);
    const std::string whole = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    LONG hundredths = 0;
    if (dot != std::string::npos) {
        int digits = 0;
        for (size_t i = dot + 1; i < text.size() && digits < 2 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
            hundredths = hundredths * 10 + (text[i] - '0');
        // A single decimal counts tenths: "1.5" collects 5, made 50 here, and so reads 1.50 and
        // not 1.05.
        if (digits == 1) hundredths *= 10;
    }
    // An empty whole part counts as 0, so "-.25" reads -0.25. An empty field reads 0 too, which
    // lies within the pitch and formant ranges and is accepted.
    double v = (std::strtol(whole.c_str(), nullptr, 10) * 100.0 + hundredths) * 0.01;
    if (negative) v = -v;
    if (v >= low && v <= high) return *value = v, TRUE;
    if (message) RefuseField(dialog, id, Hundredths(low), Hundredths(high));
    return FALSE;
}

void EnableItem(HWND dialog, int id, BOOL enabled) { EnableWindow(GetDlgItem(dialog, id), enabled); }

// What every page shares: the reference count, the edited object and a copy of its values.
class CStretchPage : public IPropPageHandler {
public:
    // Virtual because Release deletes the derived pages through this class.
    virtual ~CStretchPage() {
        if (m_stretch) m_stretch->Release();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropPageHandler) {
            *object = static_cast<IPropPageHandler*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        // The decremented value is kept in a local: of several threads releasing at once one sees
        // 0, and the member can't be read again after the delete.
        const LONG left = --m_refs;
        if (left == 0) delete this;
        return ULONG(left);
    }

    // Null is refused with the present object kept. Otherwise the old object is let go before the
    // new one is asked for its interface, so a failure leaves the page with none. The reference
    // QueryInterface gives is returned by ClearObject, the next SetObject or the destructor.
    BOOL STDMETHODCALLTYPE SetObject(IUnknown* object) override {
        if (!object) return FALSE;
        if (m_stretch) m_stretch->Release();
        m_stretch = nullptr;
        if (FAILED(object->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&m_stretch))) || !m_stretch) {
            m_stretch = nullptr;
            return FALSE;
        }
        ReadValues();
        return TRUE;
    }
    BOOL STDMETHODCALLTYPE ClearObject() override {
        if (m_stretch) m_stretch->Release();
        m_stretch = nullptr;
        return TRUE;
    }
    LONG_PTR STDMETHODCALLTYPE DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        // Kept before the message is handled, since the handlers and the later OnActivate, Refresh
        // and Apply reach the controls through it.
        m_window = window;
        if (message == WM_INITDIALOG) return TRUE;
        return Handle(message, wParam, lParam);
    }
    BOOL STDMETHODCALLTYPE OnDeactivate() override { return Apply(); }
    // The sink is held without a reference: it has to outlive its use here or be replaced, by null
    // if need be, which Changed allows for.
    void STDMETHODCALLTYPE SetChangeSink(IPropPageChangeSink* sink) override { m_sink = sink; }

protected:
    // The defaults change nothing in the sound: ratio 1, shift 0, scale 1. engineQuality is a code
    // counted from 201, so 206 is entry 5 of the full list on the engine page.
    struct Values {
        double time = 1.0, pitch = 0.0, formant = 1.0;
        LONG algorithm = 2, quality = 0, algorithmSet = 2, engineQuality = 206;
    };
    virtual LONG_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Run after most writes as well, so that the copy holds what the object took and not what was
    // asked of it. Without an object the copy stays as it is.
    void ReadValues() {
        if (!m_stretch) return;
        m_stretch->get_TimeRatio(&m_values.time);
        m_stretch->get_PitchShift(&m_values.pitch);
        m_stretch->get_FormantScale(&m_values.formant);
        m_stretch->get_Algorithm(&m_values.algorithm);
        m_stretch->get_Quality(&m_values.quality);
        if (FAILED(m_stretch->get_AlgorithmSet(&m_values.algorithmSet))) m_values.algorithmSet = 2;
        m_stretch->get_EngineQuality(&m_values.engineQuality);
    }
    void Changed() {
        if (m_sink) m_sink->OnChanged();
    }

    // Starts at 0, so the first AddRef must come before any Release: a Release on a new page would
    // count to -1 and delete nothing.
    std::atomic<LONG> m_refs{0};
    HWND m_window = nullptr;
    ITimeStretch* m_stretch = nullptr;
    IPropPageChangeSink* m_sink = nullptr;
    Values m_values;
};

// The two fields are the hub. A trackbar writes its field, whose EN_CHANGE runs OnFields, and that
// puts the values to the object. The pad goes the other way: OnXYMoved puts the values first, then
// writes the fields with OnFields held off by m_updating.
class CStretchSettingsPage final : public CStretchPage, IXYControlCallback {
public:
    CStretchSettingsPage() { CXYControl::RegisterWindowClass(StretchModuleHandle()); }

    void STDMETHODCALLTYPE OnActivate() override {
        // Steps below 0 are half a percent and steps above 0 a whole one, so -100 is 50%, 0 is
        // 100% and 100 is 200%.
        SendDlgItemMessageW(m_window, kTimeBar, TBM_SETRANGE, TRUE, MAKELONG(-100, 100));
        SendDlgItemMessageW(m_window, kTimeBar, TBM_SETLINESIZE, 0, 1);
        SendDlgItemMessageW(m_window, kTimeBar, TBM_SETPAGESIZE, 0, 10);
        // One step is 0.2 of pitch with the sign turned round: -60 stands for 12.00 and 60 for
        // -12.00.
        SendDlgItemMessageW(m_window, kPitchBar, TBM_SETRANGE, TRUE, MAKELONG(-60, 60));
        SendDlgItemMessageW(m_window, kPitchBar, TBM_SETLINESIZE, 0, 1);
        SendDlgItemMessageW(m_window, kPitchBar, TBM_SETPAGESIZE, 0, 5);
        // A successful OnDeactivate leaves both flags set, so they are cleared here or the page
        // would ignore its controls when opened again. The pad has to be created before Refresh
        // places its point.
        m_updating = m_dragging = false;
        m_pad.Create(StretchModuleHandle(), m_window, kPad, this);
        Refresh();
    }
    BOOL STDMETHODCALLTYPE OnDeactivate() override {
        // Apply may show a message box, and the focus change sends EN_KILLFOCUS; the flags keep
        // that from running OnFields. They stay set once the page is left, and are cleared after a
        // refusal so that the user can go on editing.
        m_updating = m_dragging = true;
        const BOOL applied = Apply();
        if (!applied) m_updating = m_dragging = false;
        return applied;
    }
    BOOL STDMETHODCALLTYPE OnShow(int command) override {
        if (command == SW_SHOW || command == SW_SHOWNORMAL) SetFocus(GetDlgItem(m_window, kTimeBar));
        return TRUE;
    }
    // Without a window the values are still read and TRUE is returned; only a missing object gives
    // FALSE.
    BOOL STDMETHODCALLTYPE Refresh() override {
        if (!m_stretch) return FALSE;
        ReadValues();
        if (!m_window) return TRUE;
        // Algorithm 1 keeps the duration, so a ratio other than 1 is put back to 1 in the object
        // and the copy before anything is drawn from it, and the time controls are closed.
        const BOOL timeFree = m_values.algorithm != 1;
        if (!timeFree && m_values.time != 1.0 && SUCCEEDED(m_stretch->put_TimeRatio(1.0))) m_values.time = 1.0;
        ShowWindow(GetDlgItem(m_window, kTimeBar), timeFree ? SW_SHOW : SW_HIDE);
        EnableItem(m_window, kTimeField, timeFree);
        m_pad.EnableHorizontal(timeFree);
        const double x = PadX(m_values.time);
        // Both pad axes run from -1 to 1; a pitch of 3 is 0.25 of the height above the middle.
        m_pad.SetPosition(x, m_values.pitch / 12);
        WriteFields(m_values.time, m_values.pitch);
        MoveBars(m_values.time, m_values.pitch);
        return TRUE;
    }
    BOOL STDMETHODCALLTYPE Apply() override {
        if (!m_stretch) return FALSE;
        double pitch = 0, time = 1;
        // Both fields are read before either value is put, so one bad field changes nothing. The
        // pitch comes first, and a failure there skips the time, so one message at most appears.
        if (!ParseHundredths(m_window, kPitchField, -12, 12, TRUE, &pitch) ||
            !ParsePercent(m_window, kTimeField, 0.5, 2, TRUE, &time))
            return FALSE;
        if (FAILED(m_stretch->put_PitchShift(pitch)) || FAILED(m_stretch->put_TimeRatio(time))) return FALSE;
        ReadValues();
        return TRUE;
    }

private:
    // Maps 0.5 to -1, 1 to 0 and 2 to 1, giving both halves of the pad the same width. OnXYMoved
    // holds the inverse, and the two must be changed together.
    static double PadX(double time) { return time < 1 ? (time - 1) * 2 : time - 1; }

    void WriteFields(double time, double pitch) {
        // Setting a field's text sends EN_CHANGE at once. Unguarded, OnFields would run after the
        // first field and put the new pitch with the old time. The former flag is restored, not
        // cleared, so that a caller's own guard holds.
        const bool was = m_updating;
        m_updating = true;
        SetField(m_window, kPitchField, Hundredths(pitch));
        SetField(m_window, kTimeField, Percent(time));
        m_updating = was;
    }
    // TBM_SETPOS sends no scroll message, so this doesn't come back through OnBar. A ratio of 0.75
    // gives -50. A pitch between two steps is cut toward 0: 3.10 gives -15.5 and lands on -15.
    void MoveBars(double time, double pitch) {
        SendDlgItemMessageW(m_window, kTimeBar, TBM_SETPOS, TRUE, LPARAM(int(PadX(time) * 100)));
        SendDlgItemMessageW(m_window, kPitchBar, TBM_SETPOS, TRUE, LPARAM(int(pitch * -5)));
    }

    void OnXYMoved(double x, double y) override {
        if (!m_stretch) return;
        // Undoes PadX: x = -0.5 gives 0.75 and x = 0.5 gives 1.5. With algorithm 1 the ratio stays
        // 1 wherever the point is.
        const double time = m_values.algorithm == 1 ? 1.0 : x < 0 ? (x + 2) / 2 : x + 1;
        // Rounded to hundredths, the precision of the field: y = 0.25 gives 300 and so 3.00.
        const double pitch = RoundAway(y * 1200) * 0.01;
        m_stretch->put_TimeRatio(time);
        m_stretch->put_PitchShift(pitch);
        ReadValues();
        WriteFields(m_values.time, m_values.pitch);
        // The trackbars follow the pad as they follow the fields.
        MoveBars(m_values.time, m_values.pitch);
    }

    void OnBar(HWND bar) {
        if (m_dragging) return;
        const int position = int(SendMessageW(bar, TBM_GETPOS, 0, 0));
        // Writing the field runs OnFields inside this call, and the flag stops it from moving the
        // bar back. Position -51 is 74.5%, which the field can't show as a whole number, so the
        // bar would jump under the mouse.
        m_dragging = true;
        if (bar == GetDlgItem(m_window, kTimeBar))
            SetField(m_window, kTimeField, Percent(1 + position * (position < 0 ? 0.005 : 0.01)));
        else if (bar == GetDlgItem(m_window, kPitchBar))
            SetField(m_window, kPitchField, Hundredths(-position * 0.2));
        m_dragging = false;
    }

    void OnFields() {
        if (m_updating || !m_stretch) return;
        double time = 1, pitch = 0;
        // Parsed without a message because this runs at every key: on the way to "150" the field
        // holds "1" and "15", both out of range, and they are passed over until the number is
        // complete.
        if (!ParsePercent(m_window, kTimeField, 0.5, 2, FALSE, &time) ||
            !ParseHundredths(m_window, kPitchField, -12, 12, FALSE, &pitch))
            return;
        if (!m_dragging) MoveBars(time, pitch);
        m_pad.SetPosition(PadX(time), pitch / 12);
        // Put one after the other and tested afterwards, so that a refused ratio doesn't keep the
        // pitch from being put.
        const bool timeSet = SUCCEEDED(m_stretch->put_TimeRatio(time));
        const bool pitchSet = SUCCEEDED(m_stretch->put_PitchShift(pitch));
        // Leaving a field sends EN_KILLFOCUS with the text already taken at EN_CHANGE; comparing
        // with the copy keeps that from being told as a second change.
        if (timeSet && pitchSet && (time != m_values.time || pitch != m_values.pitch)) {
            m_values.time = time;
            m_values.pitch = pitch;
            Changed();
        }
    }

    LONG_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_HSCROLL:
        case WM_VSCROLL:
            // lParam is the trackbar's handle; it is 0 when the message comes from a window's own
            // scroll bar.
            if (lParam) OnBar(reinterpret_cast<HWND>(lParam));
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam), code = HIWORD(wParam);
            if ((id == kTimeField || id == kPitchField) && (code == EN_CHANGE || code == EN_KILLFOCUS)) OnFields();
            return TRUE;
        }
        default:
            return FALSE;
        }
    }

    CXYControl m_pad;
    // While m_updating is set OnFields does nothing. While m_dragging is set OnBar does nothing
    // and OnFields leaves the trackbars where they are.
    bool m_updating = false, m_dragging = false;
};

class CStretchAdvancedPage final : public CStretchPage {
public:
    void STDMETHODCALLTYPE OnActivate() override { Refresh(); }
    BOOL STDMETHODCALLTYPE OnShow(int command) override {
        if (command == SW_SHOW || command == SW_SHOWNORMAL) SetFocus(GetDlgItem(m_window, kFirstRadio));
        return TRUE;
    }
    BOOL STDMETHODCALLTYPE Refresh() override {
        if (!m_stretch) return FALSE;
        ReadValues();
        if (!m_window) return TRUE;
        const LONG set = m_values.algorithmSet;
        if (m_values.time != 1.0) {
            // A changed duration needs the set's algorithm: the choice stays closed on this page.
            if (SUCCEEDED(m_stretch->put_Algorithm(set))) ReadValues();
            EnableItem(m_window, kNormalAlgorithm, FALSE);
            EnableItem(m_window, kFormantAlgorithm, FALSE);
        }
        // Any quality other than 0 shows as the second button.
        CheckRadioButton(m_window, kFirstRadio, kSecondRadio, kFirstRadio + (m_values.quality ? 1 : 0));
        CheckRadioButton(m_window, kNormalAlgorithm, kFormantAlgorithm,
                         m_values.algorithm == 1 ? kFormantAlgorithm : kNormalAlgorithm);
        return TRUE;
    }
    BOOL STDMETHODCALLTYPE Apply() override {
        if (!m_stretch) return FALSE;
        // The results are not tested; ReadValues below brings the copy in line with whatever the
        // object accepted.
        m_stretch->put_Quality(IsDlgButtonChecked(m_window, kFirstRadio) == BST_CHECKED ? 0 : 1);
        m_stretch->put_Algorithm(IsDlgButtonChecked(m_window, kNormalAlgorithm) == BST_CHECKED ? m_values.algorithmSet : 1);
        ReadValues();
        return TRUE;
    }

private:
    LONG_PTR Handle(UINT message, WPARAM wParam, LPARAM) override {
        if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED || !m_stretch) return FALSE;
        HRESULT hr = E_FAIL;
        switch (LOWORD(wParam)) {
        case kFirstRadio: hr = m_stretch->put_Quality(0); break;
        case kSecondRadio: hr = m_stretch->put_Quality(1); break;
        // "Normal" is the set's algorithm, as Apply writes it.
        case kNormalAlgorithm: hr = m_stretch->put_Algorithm(m_values.algorithmSet); break;
        case kFormantAlgorithm: hr = m_stretch->put_Algorithm(1); break;
        default: return FALSE;
        }
        // A refused write leaves the copy alone and tells the sink nothing.
        if (SUCCEEDED(hr)) {
            ReadValues();
            Changed();
        }
        return TRUE;
    }
};

class CStretchEnginePage final : public CStretchPage {
public:
    void STDMETHODCALLTYPE OnActivate() override {
        LONG status = 0;
        if (m_stretch) m_stretch->GetStatus(&status);
        // Without the engine the first (preview) entry is left out and the list starts one code on.
        m_listOffset = status == 3 ? 0 : 1;
        // Strings 27 to 32 make six entries, or five from 28 on. An entry's index plus
        // m_listOffset plus 201 is its quality code. The list must be filled before Refresh
        // selects in it.
        for (UINT id = 27 + UINT(m_listOffset); id <= 32; ++id)
            SendDlgItemMessageW(m_window, kQualityList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(StretchModuleWideString(id)));
        Refresh();
    }
    BOOL STDMETHODCALLTYPE OnShow(int) override { return TRUE; }
    BOOL STDMETHODCALLTYPE Refresh() override {
        if (!m_stretch) return FALSE;
        ReadValues();
        if (!m_window) return TRUE;
        const double f = m_values.formant;
        // The inverse of Scale: a factor of 0.5 shows as -2.00, 1 as 0.00, 1.5 as 1.00 and 2 as
        // 2.00.
        SetField(m_window, kFormantField, Hundredths(f >= 1 ? (f - 1) * 2 : (f - 1) * 4));
        // Algorithm 1 has no button on this page, so it is changed to 2 before the buttons are
        // set.
        if (m_values.algorithm == 1 && SUCCEEDED(m_stretch->put_Algorithm(2))) ReadValues();
        const BOOL engine = m_values.algorithm == m_values.algorithmSet;
        EnableEngineControls(engine);
        CheckRadioButton(m_window, kFirstRadio, kSecondRadio, engine ? kSecondRadio : kFirstRadio);
        // Code 206 selects index 5 in the full list and 4 in the shorter one, the last entry in
        // both.
        SendDlgItemMessageW(m_window, kQualityList, CB_SETCURSEL, WPARAM(m_values.engineQuality - 201 - m_listOffset), 0);
        return TRUE;
    }
    BOOL STDMETHODCALLTYPE Apply() override {
        if (!m_stretch) return FALSE;
        double v = 0;
        // Checked before anything is put, so a bad field leaves the object unchanged. The quality
        // list isn't read here, since its choice is put when it is made.
        if (!ParseHundredths(m_window, kFormantField, -2, 2, TRUE, &v)) return FALSE;
        m_stretch->put_FormantScale(Scale(v));
        m_stretch->put_Algorithm(IsDlgButtonChecked(m_window, kFirstRadio) == BST_CHECKED ? 2 : 3);
        ReadValues();
        return TRUE;
    }

private:
    // Maps -2 to 0.5, 0 to 1 and 2 to 2; the two slopes make equal distances from 0 halve or
    // double alike.
    static double Scale(double v) { return (v >= 0 ? v * 0.5 : v * 0.25) + 1; }

    void EnableEngineControls(BOOL enabled) {
        for (int id : {kQualityLabel, kFormantLabel, kQualityList, kFormantField}) EnableItem(m_window, id, enabled);
    }

    LONG_PTR Handle(UINT message, WPARAM wParam, LPARAM) override {
        if (message != WM_COMMAND || !m_stretch) return FALSE;
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if ((id == kFirstRadio || id == kSecondRadio) && code == BN_CLICKED) {
            const BOOL engine = id == kSecondRadio;
            const HRESULT hr = m_stretch->put_Algorithm(engine ? 3 : 2);
            EnableEngineControls(engine);
            if (SUCCEEDED(hr)) {
                ReadValues();
                Changed();
            }
            return TRUE;
        }
        if (id == kQualityList && code == CBN_SELCHANGE) {
            const LONG selection = LONG(SendDlgItemMessageW(m_window, kQualityList, CB_GETCURSEL, 0, 0));
            // The selection is -1 when the list has none, and choosing the current entry again
            // writes nothing.
            if (selection >= 0 && m_values.engineQuality != selection + m_listOffset + 201 &&
                SUCCEEDED(m_stretch->put_EngineQuality(selection + m_listOffset)))
                ReadValues();
            return TRUE;
        }
        // The formant is taken when the field is left, not at each key. A bad number is passed
        // over silently here; Apply is what shows the range message.
        if (id == kFormantField && code == EN_KILLFOCUS) {
            double v = 0;
            if (!ParseHundredths(m_window, kFormantField, -2, 2, FALSE, &v)) return TRUE;
            // Saved before ReadValues overwrites the copy, so the sink is told only when the value
            // read back differs, not each time the field loses the focus.
            const double before = m_values.formant;
            if (SUCCEEDED(m_stretch->put_FormantScale(Scale(v)))) {
                ReadValues();
                if (m_values.formant != before) Changed();
            }
            return TRUE;
        }
        return FALSE;
    }

    // How many entries are left out at the front of the list, 0 or 1. OnActivate sets it, and each
    // change between list index and quality code has to count it in.
    LONG m_listOffset = 0;
};

}  // namespace

IUnknown* CreateStretchPageHandler(UINT dialogId) {
    // Allocation doesn't throw: a failure leaves this null and is returned as null, the same
    // answer as for an unknown dialog id.
    CStretchPage* made = nullptr;
    switch (dialogId) {
    case 129: made = new (std::nothrow) CStretchSettingsPage; break;
    case 130: made = new (std::nothrow) CStretchAdvancedPage; break;
    case 133: made = new (std::nothrow) CStretchEnginePage; break;
    default: return nullptr;
    }
    // Made with no reference: the adapter takes the ones it keeps.
    return made;
}
