/*
 * Runs the audio options sheet and carries its choices into the engine through IAudConfig.
 * ShowAudioOptions makes the pages once and shows them in a fresh sheet on each pass of a loop,
 * until a Cancel or an OK that all of them accept. While its window exists a page gathers its
 * controls in OnApply; after the sheet closes, Apply writes the values out in page order, and a
 * refusal reopens the sheet at that page. The drivers page differs: its clicks reach the engine at
 * once and a Cancel has to undo them. The slider conversions and CommitAudioSettings stand outside
 * the pages.
 */
#include "app/AudioOptions.h"

#include <algorithm>
#include <map>
#include <vector>

#include <unistd.h>

#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/MessageBoxes.h"
#include "app/UnpackDialogs.h"
#include "audio/engine/Interfaces.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropDouble.h"
#include "foundation/props/PropInt.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dc.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/MessageBox.h"
#include "seqengine/SeqEngineGlobals.h"
#include "ui/framework/dialogs/GenPropertyPage.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

namespace {

// The page index a call with a negative startPage opens on; such calls also update it each time
// the sheet closes, by OK or Cancel.
int g_lastAudioPage = 0;
// The mixing word size the next engine open takes.
LONG g_mixWordBits = 32;

// The "Core" value that stands for ASIO. Under it the device profiles page is left out, and button
// 1023 opens the driver's control panel instead of asking for profiling.
constexpr LONG kDriverModelAsio = 666;

// Reads "Core" with 2000 as the default and turns a stored 0 into 2000 too, so callers don't get
// 0.
LONG StoredDriverModel() {
    CAppRegKey key(nullptr, TRUE, -2, TRUE);
    const LONG model = LONG(key.ReadDWord(u"Core", 2000));
    return model == 0 ? 2000 : model;
}

void Write64BitMixing(BOOL on) {
    CAppRegKey key(nullptr, TRUE);
    key.WriteDWord(u"64BitMixing", on ? 1 : 0);
}

// Returns the selected item's data, not its index; the two differ where a list starts with a
// "none" entry. A missing box, or one with no selection, gives the caller's `none`.
LONG SelectedData(HWND dialog, int id, LONG none) {
    HWND box = ::GetDlgItem(dialog, id);
    const LRESULT at = box ? ::SendMessageW(box, CB_GETCURSEL, 0, 0) : CB_ERR;
    return at == CB_ERR ? none : LONG(::SendMessageW(box, CB_GETITEMDATA, WPARAM(at), 0));
}

// Data and selection go to the index CB_ADDSTRING returned, because a sorted box may insert the
// text somewhere other than at the end.
void AddItem(HWND box, const CString& text, LONG data, bool select) {
    const LRESULT at = ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    // Both failure codes are negative and must not be used as an index in the messages below.
    if (at == CB_ERR || at == CB_ERRSPACE) return;
    ::SendMessageW(box, CB_SETITEMDATA, WPARAM(at), LPARAM(data));
    if (select) ::SendMessageW(box, CB_SETCURSEL, WPARAM(at), 0);
}

// The main page: master devices, sample rate, bit depth, buffer count and latency. The public
// members hold the values on their way to the engine, while the m_chosen fields hold what OnApply
// read from the boxes, for use once the window is gone.
class CAudCfgGeneralPropPage : public CGenPropertyPage {
public:
    explicit CAudCfgGeneralPropPage(IAudConfig* config) : CGenPropertyPage(110), m_config(config) {
        // The page is destroyed after ShowAudioOptions has released its own reference, so it needs
        // one of its own until its destructor.
        m_config->AddRef();
        AddProperty(1077, &bufferCount);
        AddProperty(1634, &mix64);
    }
    ~CAudCfgGeneralPropPage() override { m_config->Release(); }

    // Runs again when the sheet is reopened and takes most values afresh from the engine. The
    // slider and the lists must be filled before UpdateLatencyDisplay, which computes the latency
    // from them.
    BOOL OnInitDialog() override {
        CGenPropertyPage::OnInitDialog();
        HWND depth = ::GetDlgItem(m_hWnd, 1054);
        FillComboFromList(CWnd::FromHandle(depth), LoadAppText(18152));
        // The depth list goes up from 16 bits in steps of 2, so 24 bits is index (24 - 16) / 2 =
        // 4; OnApply does the reverse. If the engine gives no answer, 16 stays and the first entry
        // is selected.
        LONG bits = 16;
        m_config->GetBitsPerSample(&bits);
        ::SendMessageW(depth, CB_SETCURSEL, WPARAM(std::max<LONG>(0, (bits - 16) / 2)), 0);

        LONG count = 0, rate = 44100;
        m_config->GetSampleRateCount(&count);
        // A negative count is taken as 0, since converting it to size_t would ask for a huge
        // vector.
        std::vector<LONG> rates(size_t(std::max<LONG>(count, 0)));
        if (count > 0) m_config->GetSampleRates(rates.data(), count);
        m_config->GetDefaultSampleRate(&rate);
        // Kept for TakeRate: this is the rate that leaves the list when the box is cleared.
        m_rateAtOpen = rate;
        HWND rateBox = ::GetDlgItem(m_hWnd, 1015);
        for (LONG r : rates) {
            CString text;
            text.Format(u"%d", r);
            AddItem(rateBox, text, r, r == rate);
        }

        if (FAILED(m_config->GetMainOutput(&playback))) playback = -1;
        LONG outputs = 0, inputs = 0;
        m_config->GetActiveOutputCount(&outputs);
        // The master is a position among the active outputs. With 2 active outputs, 0 and 1 are
        // valid; 2 or -1 selects the "none" entry and turns the latency controls off.
        m_deviceValid = playback != -1 && playback < outputs;
        HWND out = ::GetDlgItem(m_hWnd, 1014);
        // This extra first entry carries -1, so device 0 sits at index 1. The choice therefore has
        // to be read through SelectedData and not as a plain index.
        AddItem(out, LoadAppText(18160), -1, !m_deviceValid);
        for (LONG i = 0; i < outputs; ++i) AddItem(out, DeviceText(18153, i, true), i, m_deviceValid && i == playback);

        m_config->GetMainInput(&record);
        m_config->GetActiveInputCount(&inputs);
        HWND in = ::GetDlgItem(m_hWnd, 1016);
        for (LONG i = 0; i < inputs; ++i) AddItem(in, DeviceText(18154, i, false), i, i == record);

        LONG low = 2, high = 16;
        m_config->GetOutputBufferCountRange(&low, &high);
        bufferCount.SetLimits(low, high);
        // The lowest allowed count stands in when there is no valid device or the engine can't
        // tell. The clamp keeps the value in range: 20 buffers in a range of 2 to 16 become 16.
        LONG buffers = low;
        if (m_deviceValid && FAILED(m_config->GetOutputBufferCount(playback, &buffers))) buffers = low;
        bufferCount.SetValue(std::clamp(buffers, low, high));
        ::SendDlgItemMessageW(m_hWnd, 1068, TBM_SETRANGE, TRUE, MAKELPARAM(0, 200));
        if (m_deviceValid) {
            m_config->GetLatencyRange(playback, rate, &m_latencyMin, &m_latencyMax);
            m_config->GetLatencyMsec(playback, &latency);
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow.
            latency = std::clamp(latency, m_latencyMin, std::max(m_latencyMin, m_latencyMax));
            LONG min44 = m_latencyMin, max44 = m_latencyMax;
            m_config->GetLatencyRange(playback, 44100, &min44, &max44);
            ::SendDlgItemMessageW(m_hWnd, 1068, TBM_SETPOS, TRUE, SliderPositionFromLatency(latency, min44, max44));
        } else {
            for (int id : {1016, 1075, 1070, 1068, 1077}) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
        }
        // Under ASIO the depth and the buffer count can't be edited here, and the button gets the
        // text for the control panel that OnCommand will open.
        if (StoredDriverModel() == kDriverModelAsio) {
            ::EnableWindow(depth, FALSE);
            ::EnableWindow(::GetDlgItem(m_hWnd, 1077), FALSE);
            ::SetDlgItemTextW(m_hWnd, 1023, LoadAppText(18437).GetString());
        }
        // Must come before UpdateLatencyDisplay, whose UpdateData(TRUE) would otherwise read the
        // still unfilled controls back over the values just loaded.
        UpdateData(FALSE);
        UpdateLatencyDisplay();
        // Gives the choices the engine's present values until OnApply replaces them.
        m_chosenPlayback = playback;
        m_chosenRecord = record;
        m_chosenBits = bits;
        // Stays TRUE after the window closes, so Apply still writes this page on a later pass in
        // which it may not have been opened.
        m_initialised = TRUE;
        return TRUE;
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        // A new device, a picked rate or a rate being typed changes the latency range or the
        // samples per buffer, so the figures are worked out again.
        if ((code == CBN_SELCHANGE && (id == 1014 || id == 1015 || id == 1016)) || (code == CBN_EDITCHANGE && id == 1015))
            UpdateLatencyDisplay();
        if (code == BN_CLICKED && id == 1022) UpdateLatencyDisplay();
        if (code == BN_CLICKED && id == 1023) {
            if (StoredDriverModel() == kDriverModelAsio) {
                m_config->ShowControlPanel(m_hWnd);
            } else {
                // Profiling can't run under the open sheet. The flag is set and an IDOK posted to
                // the sheet, which closes by its normal path; ShowAudioOptions then applies the
                // pages, profiles and opens the sheet again. Posting lets this handler return
                // before the sheet acts on it.
                profileRequested = TRUE;
                if (HWND sheet = ::GetParent(m_hWnd)) ::PostMessageW(sheet, WM_COMMAND, IDOK, 0);
            }
        }
        return result;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CGenPropertyPage::WindowProc(message, wParam, lParam);
        // The slider reports its moves through WM_HSCROLL; the display reads the position from the
        // control, not from wParam.
        if (message == WM_HSCROLL) UpdateLatencyDisplay();
        return result;
    }

    // The sheet's OK, while the controls are still there: their choices are kept for Apply.
    BOOL OnApply() override {
        // With no selection the playback master becomes none, whereas the recording master keeps
        // its present value.
        m_chosenPlayback = SelectedData(m_hWnd, 1014, -1);
        m_chosenRecord = SelectedData(m_hWnd, 1016, record);
        const LRESULT depthAt = ::SendDlgItemMessageW(m_hWnd, 1054, CB_GETCURSEL, 0, 0);
        // Reverse of the index computed in OnInitDialog: index 4 gives 16 + 2 * 4 = 24 bits, and
        // no selection gives 16.
        m_chosenBits = 16 + 2 * LONG(depthAt == CB_ERR ? 0 : depthAt);
        if (!TakeRate()) return FALSE;
        return CGenPropertyPage::OnApply();
    }

    // The page's values into the engine, stopping at the first refusal.
    HRESULT Apply() {
        // A page that was never opened holds no user choices, so the engine is left as it is.
        if (!m_initialised) return S_OK;
        if (!TakeControls()) return E_INVALIDARG;
        // A master set by SetPendingPlayback or SetPendingRecord wins over the box, whose choice
        // was made against the earlier set of drivers. The flags are then cleared so that the next
        // OK follows the boxes again.
        if (!m_pendingPlayback) playback = m_chosenPlayback;
        if (!m_pendingRecord) record = m_chosenRecord;
        m_pendingPlayback = m_pendingRecord = FALSE;
        const LONG bits = m_chosenBits;
        const LONG rate = m_chosenRate;
        HRESULT hr = m_config->SetMainOutput(playback);
        if (SUCCEEDED(hr)) hr = m_config->SetMainInput(record);
        if (SUCCEEDED(hr)) hr = m_config->SetBitsPerSample(bits);
        if (FAILED(hr)) return hr;
        HRESULT rateResult = S_OK;
        // A rate of -1 means the box was cleared and the engine keeps its rate. A refusal returns
        // before the removal below; S_FALSE is not a failure and is dealt with further down.
        if (rate != -1 && FAILED(rateResult = m_config->SetDefaultSampleRate(rate))) return rateResult;
        // Only here, once the sheet's OK stands: a Cancel keeps every rate.
        if (m_removeRate > 0) m_config->RemoveSampleRate(m_removeRate);
        // Reset so that another Apply doesn't remove the rate a second time.
        m_removeRate = -1;
        // Buffer count and latency belong to one output device, so without a master there is
        // nothing to set them on.
        if (m_deviceValid && playback >= 0) {
            if (FAILED(hr = m_config->SetOutputBufferCount(playback, bufferCount.GetValue()))) return hr;
            if (FAILED(hr = m_config->SetLatencyMsec(playback, latency))) return hr;
        }
        // S_FALSE means the rate was accepted but the user is to be asked about it; a Yes takes
        // the same profiling path as the button.
        if (rateResult == S_FALSE) {
            CString text;
            text.Format(LoadAppText(18474).GetString(), int(rate));
            if (YesNoBox(text.GetString(), MB_ICONQUESTION, 0) == IDYES) profileRequested = TRUE;
        }
        return S_OK;
    }

    BOOL Shown() const { return m_initialised; }
    // A master the drivers page's change chose; it goes to the engine with this page's OK.
    void SetPendingRecord(LONG device) {
        record = device;
        m_pendingRecord = TRUE;
    }
    // Moves the page to a new playback master. The latency starts at that device's minimum and the
    // slider goes to 0, the position that stands for the minimum. If the range can't be read, the
    // old latency stays.
    void SetPendingPlayback(LONG device) {
        playback = device;
        m_pendingPlayback = TRUE;
        m_deviceValid = device >= 0;
        if (device < 0) return;
        // Without a window SelectedData gives 0, and the engine's default rate is used instead.
        LONG rate = SelectedData(m_hWnd, 1015, 0);
        if (rate <= 0) m_config->GetDefaultSampleRate(&rate);
        if (SUCCEEDED(m_config->GetLatencyRange(device, rate, &m_latencyMin, &m_latencyMax))) latency = m_latencyMin;
        ::SendDlgItemMessageW(m_hWnd, 1068, TBM_SETPOS, TRUE, 0);
    }
    CPropInt bufferCount{0};
    CPropBool mix64;
    LONG playback = -1, record = 0, latency = 0;
    BOOL profileRequested = FALSE;

private:
    CString DeviceText(UINT format, LONG i, bool output) const {
        // `i` counts active devices only, while names are looked up by driver entry, so the
        // position is translated first; if that fails, `device` is still `i`. The text shows the
        // position from 1, so the first active device is number 1.
        LONG device = i;
        WCHAR name[256] = {};
        if (output) {
            m_config->GetActiveOutputDevice(i, &device);
            m_config->GetOutputDeviceName(device, name, 256);
        } else {
            m_config->GetActiveInputDevice(i, &device);
            m_config->GetInputDeviceName(device, name, 256);
        }
        CString text;
        text.Format(LoadAppText(format).GetString(), int(i + 1), name);
        return text;
    }

    // The rate box's text: a listed or typed rate, 100..500000 Hz; a wrong one keeps the page
    // (the message, the focus on the box). Cleared, the rate stays as it is and the one the page
    // opened with leaves the list (the engine keeps its built-in rates). The box's list keeps
    // its selection while its text is edited, so the cleared text alone says it.
    BOOL TakeRate() {
        WCHAR typed[32] = {};
        ::GetDlgItemTextW(m_hWnd, 1015, typed, 32);
        bool blank = true;
        for (const WCHAR* c = typed; *c; ++c) blank = blank && (*c == u' ' || *c == u'\t');
        // Both are reset on each try, so nothing from an OK that didn't go through carries over.
        // In both fields -1 means "do nothing".
        m_chosenRate = -1;
        m_removeRate = -1;
        if (blank) {
            m_removeRate = m_rateAtOpen;
            return TRUE;
        }
        // This is where a bad number brings up the message; the outcome is read from m_bFail
        // afterwards. Both limits are allowed, so 100 passes and 99 does not.
        CDataExchange exchange(this, TRUE);
        int rate = 0;
        DDX_Text(&exchange, 1015, rate);
        DDV_MinMaxInt(&exchange, rate, 100, 500000);
        if (exchange.m_bFail) return FALSE;
        m_chosenRate = rate;
        return TRUE;
    }

    // The rate the box shows: its text when that is a rate, else the list's choice (0: none).
    LONG ShownRate() const {
        WCHAR typed[32] = {};
        ::GetDlgItemTextW(m_hWnd, 1015, typed, 32);
        LONG rate = 0;
        const WCHAR* c = typed;
        // Adding digits stops once the value is above 500000, so a long string can't overflow: the
        // largest possible result is 500000 * 10 + 9.
        for (; *c >= u'0' && *c <= u'9' && rate <= 500000; ++c) rate = rate * 10 + LONG(*c - u'0');
        // The whole text has to be digits. "48000" gives 48000; "48 kHz" stops at the space and
        // "96" is below 100, so both fall back to the list's choice.
        if (*c == 0 && rate >= 100 && rate <= 500000) return rate;
        return SelectedData(m_hWnd, 1015, 0);
    }

    // Turns the slider position into `latency` and shows what it means in buffers. Besides the
    // display it sets the value Apply sends, so it has to run after each change of slider, device
    // or rate. With no device selected it disables the controls and leaves `latency` alone.
    void UpdateLatencyDisplay() {
        if (!m_hWnd) return;
        const LONG device = SelectedData(m_hWnd, 1014, -1);
        for (int id : {1075, 1070, 1068}) ::EnableWindow(::GetDlgItem(m_hWnd, id), device != -1);
        if (device == -1) return;
        LONG rate = ShownRate();
        if (rate <= 0) m_config->GetDefaultSampleRate(&rate);
        // The rate is a divisor below.
        if (rate <= 0) return;
        m_config->GetLatencyRange(device, rate, &m_latencyMin, &m_latencyMax);
        const LONG position = LONG(::SendDlgItemMessageW(m_hWnd, 1068, TBM_GETPOS, 0, 0));
        latency = LatencyFromSliderPosition(position, m_latencyMin, m_latencyMax);
        // Buffers are counted in whole DMA blocks. If the block size can't be read the granule
        // stays 1, which rounds nothing and keeps the remainder below from dividing by 0.
        LONG granule = 1, entry = 0, outputs = 0;
        m_config->GetActiveOutputCount(&outputs);
        if (outputs > 0 && SUCCEEDED(m_config->GetActiveOutputEntry(device, &entry))) {
            LONG size = 0;
            if (SUCCEEDED(m_config->GetDmaSize(entry, rate, 16, FALSE, &size)) && size > 0) granule = size;
        }
        // At 44100 Hz and 100 ms this is 4410 samples; with a granule of 1024 it rounds down to
        // 4096, shown as 92.9 msec. A latency shorter than one block is shown as one block. The
        // rounding affects the text only, not `latency`.
        LONG samples = LONG(double(rate) * latency * 0.001);
        samples -= samples % granule;
        if (samples == 0) samples = granule;
        const double perBuffer = samples * 1000.0 / rate;
        // Brings the typed buffer count into bufferCount, which the total below depends on.
        UpdateData(TRUE);
        CString text;
        text.Format(LoadAppText(18162).GetString(), int(rate / 1000));
        ::SetDlgItemTextW(m_hWnd, 1075, text.GetString());
        text.Format(u"%.1f msec", perBuffer);
        ::SetDlgItemTextW(m_hWnd, 1071, text.GetString());
        // One buffer fewer than the count: 4 buffers of 92.9 msec show as 278.6 msec.
        text.Format(u"%.1f msec", (bufferCount.GetValue() - 1) * perBuffer);
        ::SetDlgItemTextW(m_hWnd, 1070, text.GetString());
    }

    IAudConfig* m_config;
    // m_deviceValid tells whether `playback` names an active output; Apply skips buffer count and
    // latency when it doesn't.
    BOOL m_initialised = FALSE, m_deviceValid = FALSE, m_pendingPlayback = FALSE, m_pendingRecord = FALSE;
    LONG m_chosenPlayback = -1, m_chosenRecord = 0, m_chosenBits = 16, m_chosenRate = -1;
    LONG m_rateAtOpen = -1, m_removeRate = -1;
    LONG m_latencyMin = 0, m_latencyMax = 0;
};

// The order matters: the index in this list is the number passed to SetDitherAlgorithm.
const UINT kDitherNames[5] = {18160, 18543, 18544, 18545, 18546};

// Disk, dither, sync and driver model settings. Exchange moves them both ways between the
// properties and the engine, and the registry's "Core" value is written there as well.
class CAudCfgAdvancedPropPage : public CGenPropertyPage {
public:
    explicit CAudCfgAdvancedPropPage(IAudConfig* config) : CGenPropertyPage(112), m_config(config) {
        m_config->AddRef();
        LONG low = 1, high = 2048;
        m_config->GetDiskBufferSizeRange(&low, &high);
        ioBuffer.SetLimits(low, high);
        m_model = StoredDriverModel();
        AddProperty(1025, &readCache);
        AddProperty(1026, &writeCache);
        AddProperty(1008, &ioBuffer);
        AddProperty(2010, &releaseWave);
        AddProperty(2011, &keepDevices);
        AddProperty(2012, &mixThreads);
        AddProperty(2013, &openAll);
        AddProperty(2014, &removeDc);
        AddProperty(1031, &smpteMode);
        AddProperty(1009, &timingOffset);
    }
    ~CAudCfgAdvancedPropPage() override { m_config->Release(); }

    BOOL OnInitDialog() override {
        CGenPropertyPage::OnInitDialog();
        // The mixing threads switch is of use only with more than one processor online.
        if (::sysconf(_SC_NPROCESSORS_ONLN) <= 1) ::EnableWindow(::GetDlgItem(m_hWnd, 2012), FALSE);
        // Loads the engine's values first; the dither selection and the UpdateData(FALSE) below
        // show what this call read.
        Exchange(FALSE);
        HWND models = ::GetDlgItem(m_hWnd, 2187);
        const struct {
            UINT name;
            LONG model;
        } choices[] = {{18432, 2000}, {18435, kDriverModelAsio}, {18433, 32}};
        // A stored model outside these three, such as 16, selects nothing. OnApply then gets
        // m_model back from SelectedData, so an OK keeps it.
        for (const auto& c : choices) AddItem(models, LoadAppText(c.name), c.model, c.model == m_model);
        HWND dither = ::GetDlgItem(m_hWnd, 1063);
        for (UINT name : kDitherNames) AddItem(dither, LoadAppText(name), 0, false);
        ::SendMessageW(dither, CB_SETCURSEL, WPARAM(std::clamp<LONG>(m_dither, 0, 4)), 0);
        UpdateData(FALSE);
        m_initialised = TRUE;
        return TRUE;
    }

    BOOL OnApply() override {
        m_model = SelectedData(m_hWnd, 2187, m_model);
        const LRESULT dither = ::SendDlgItemMessageW(m_hWnd, 1063, CB_GETCURSEL, 0, 0);
        // The dither entries all carry data 0, so here the index is the value.
        m_dither = dither == CB_ERR ? 0 : LONG(dither);
        return CGenPropertyPage::OnApply();
    }

    HRESULT Apply() {
        if (!m_initialised) return S_OK;
        if (!TakeControls()) return E_INVALIDARG;
        return Exchange(TRUE);
    }

    BOOL Shown() const { return m_initialised; }
    BOOL modelChanged = FALSE;
    CPropBool readCache, writeCache, releaseWave{TRUE}, keepDevices{TRUE}, mixThreads, openAll, removeDc;
    CPropInt ioBuffer{1}, smpteMode{0, 0, 1};
    CPropDouble timingOffset;

private:
    // One routine for loading and saving, so both use the same settings in the same order. It
    // stops at the first failure, and settings already written by then stay written.
    HRESULT Exchange(BOOL save) {
        struct Switch {
            CPropBool* value;
            HRESULT (IAudConfig::*get)(LONG*);
            HRESULT (IAudConfig::*set)(LONG);
            bool inverted;
        } switches[] = {{&readCache, &IAudConfig::GetReadCache, &IAudConfig::SetReadCache, false},
                        {&writeCache, &IAudConfig::GetWriteCache, &IAudConfig::SetWriteCache, false}};
        // keepDevices is the opposite of the engine's flush flag: checked is stored as 0, and a
        // stored 0 loads as checked.
        struct Switch after[] = {{&keepDevices, &IAudConfig::GetFlushOnStop, &IAudConfig::SetFlushOnStop, true},
                                 {&mixThreads, &IAudConfig::GetEnableMixThreads, &IAudConfig::SetEnableMixThreads, false},
                                 {&openAll, &IAudConfig::GetAlwaysOpenAllDevices, &IAudConfig::SetAlwaysOpenAllDevices, false},
                                 {&removeDc, &IAudConfig::GetRemoveDCOffset, &IAudConfig::SetRemoveDCOffset, false}};
        HRESULT hr = S_OK;
        auto run = [&](Switch& s) {
            // After a failure the remaining switches are skipped, so the loops need no test of
            // their own and `hr` keeps the first error.
            if (FAILED(hr)) return;
            if (save) {
                const LONG on = s.value->GetValue() ? 1 : 0;
                const LONG stored = s.inverted ? 1 - on : on;
                IAudConfig* config = m_config;
                hr = (config->*(s.set))(stored);
            } else {
                LONG v = 0;
                if (SUCCEEDED(hr = (m_config->*s.get)(&v))) s.value->SetValue(s.inverted ? v == 0 : v != 0);
            }
        };
        for (Switch& s : switches) run(s);
        if (SUCCEEDED(hr)) {
            if (save) {
                hr = m_config->SetDiskBufferSize(ioBuffer.GetValue());
            } else {
                LONG kb = 0;
                if (SUCCEEDED(hr = m_config->GetDiskBufferSize(&kb))) ioBuffer.SetValue(kb);
            }
        }
        if (SUCCEEDED(hr)) hr = save ? m_config->SetDitherAlgorithm(m_dither) : m_config->GetDitherAlgorithm(&m_dither);
        if (SUCCEEDED(hr)) {
            if (save) {
                hr = m_config->SetSmpteMode(smpteMode.GetValue());
            } else {
                LONG mode = 0;
                // A mode outside the two choices is brought back to 0 or 1 before it is shown.
                if (SUCCEEDED(hr = m_config->GetSmpteMode(&mode))) smpteMode.SetValue(std::clamp<LONG>(mode, 0, 1));
            }
        }
        for (Switch& s : after) run(s);
        if (SUCCEEDED(hr)) {
            if (save) {
                hr = m_config->SetTimingOffsetMsec(float(timingOffset.GetValue()));
            } else {
                float ms = 0;
                if (SUCCEEDED(hr = m_config->GetTimingOffsetMsec(&ms))) timingOffset.SetValue(ms);
            }
        }
        // This switch belongs to the application's options and not to IAudConfig, so on load it is
        // filled in even when an engine read has failed.
        CFenwirthApp* app = GetFenwirthApp();
        if (!save) {
            if (app) releaseWave.SetValue(app->Options().releaseWaveForOtherApps);
            return hr;
        }
        if (FAILED(hr)) return hr;
        // Reached only when the engine took all the settings above. The old model has to be
        // compared before WriteDWord replaces it; a difference resets the profiling state for the
        // new model and brings up the notice in ShowAudioOptions.
        CAppRegKey core(nullptr, TRUE, -2, TRUE);
        if (LONG(core.ReadDWord(u"Core", 2000)) != m_model) {
            modelChanged = TRUE;
            m_config->ResetProfiled(m_model);
        }
        core.WriteDWord(u"Core", DWORD(m_model));
        if (app) app->SetRootOption(&AppOptionBlock::releaseWaveForOtherApps, u"ReleaseWaveForOtherApps", releaseWave.GetValue());
        return S_OK;
    }

    IAudConfig* m_config;
    BOOL m_initialised = FALSE;
    LONG m_model = 2000, m_dither = 4;
};


// A drivers list: a driver the engine would refuse now (it belongs to another driver than those
// in use) is written in gray.
class CDriversListBox : public CListBox {
public:
    // Takes over the dialog's list box and sets its row height from the page's font, the same font
    // DrawItem uses. MeasureItem stays empty, so the height must be set here.
    void Attach(IAudConfig* config, bool inputs, int id, CWnd* page) {
        m_config = config;
        m_inputs = inputs;
        SubclassDlgItem(id, page);
        CClientDC dc(this);
        CFont* font = page->GetFont();
        CFont* old = font ? dc.SelectObject(font) : nullptr;
        TEXTMETRICW metrics{};
        dc.GetTextMetrics(&metrics);
        // The page owns its font, so the DC gets its earlier one back before it goes away.
        if (old) dc.SelectObject(old);
        if (metrics.tmHeight > 0) SendMessage(LB_SETITEMHEIGHT, 0, metrics.tmHeight);
    }
    void MeasureItem(LPMEASUREITEMSTRUCT) override {}
    void DrawItem(LPDRAWITEMSTRUCT draw) override {
        // Windows sends -1 as the item when an empty list box gets the focus; there is no row to
        // draw.
        if (draw->itemID == UINT(-1) || !m_config) return;
        CDC* dc = CDC::FromHandle(draw->hDC);
        CFont* font = GetParent() ? GetParent()->GetFont() : nullptr;
        CFont* old = font ? dc->SelectObject(font) : nullptr;
        const bool selected = (draw->itemState & ODS_SELECTED) != 0;
        const LONG i = LONG(draw->itemID);
        // Anything but S_OK counts as unavailable, including success codes such as S_FALSE. It is
        // asked on each draw, so the gray follows the engine once the list is repainted.
        const bool unavailable = (m_inputs ? m_config->CanEnableInput(i) : m_config->CanEnableOutput(i)) != S_OK;
        // Selection comes before gray, so a selected row has the highlight colours even if it is
        // unavailable.
        dc->SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : unavailable ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
        dc->SetBkColor(GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        CString text;
        GetText(int(draw->itemID), text);
        // ETO_OPAQUE fills the whole row with the background colour, which also removes an earlier
        // highlight or focus frame.
        dc->ExtTextOut(draw->rcItem.left, draw->rcItem.top, ETO_OPAQUE | ETO_CLIPPED, &draw->rcItem, text.GetString(),
                       UINT(text.GetLength()), nullptr);
        if (draw->itemState & ODS_FOCUS) dc->DrawFocusRect(&draw->rcItem);
        if (old) dc->SelectObject(old);
    }

private:
    IAudConfig* m_config = nullptr;
    bool m_inputs = false;
};

// The wave drivers the engine uses. A switch reaches the engine as it is clicked; Cancel puts
// back the flags the page found.
class CAudCfgDriversPropPage : public CGenPropertyPage {
public:
    explicit CAudCfgDriversPropPage(IAudConfig* config) : CGenPropertyPage(117), m_config(config) {
        m_config->AddRef();
        m_config->GetInputDeviceCount(&m_count[0]);
        m_config->GetOutputDeviceCount(&m_count[1]);
        // Throughout this class list 0 is inputs and list 1 is outputs. The flags are recorded
        // once, when the page object is made and before any click, and both Cancel and
        // ListsChanged compare against them.
        for (int list = 0; list < 2; ++list) {
            m_count[list] = std::max<LONG>(m_count[list], 0);
            m_initial[list].assign(size_t(m_count[list]) + 1, FALSE);
            for (LONG i = 0; i < m_count[list]; ++i) m_initial[list][size_t(i)] = Used(list, i);
        }
    }
    ~CAudCfgDriversPropPage() override { m_config->Release(); }

    BOOL OnInitDialog() override {
        CGenPropertyPage::OnInitDialog();
        m_lists[0].Attach(m_config, true, 1057, this);
        m_lists[1].Attach(m_config, false, 1058, this);
        Fill();
        m_initialised = TRUE;
        return TRUE;
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
        if (HIWORD(wParam) == LBN_SELCHANGE && (LOWORD(wParam) == 1057 || LOWORD(wParam) == 1058))
            TakeSelection(LOWORD(wParam) == 1057 ? 0 : 1);
        return result;
    }

    // FALSE restores the recorded flags. TRUE writes nothing, since the clicks have already
    // reached the engine; it only finds out whether anything differs and sets `changed`.
    HRESULT Apply(BOOL commit) {
        if (!m_initialised) return S_OK;
        if (!commit) {
            // Every driver off first: the engine refuses a driver beside one of another driver
            // that is still on (as the page's own switches may have left it).
            for (int pass = 0; pass < 2; ++pass)
                for (int list = 0; list < 2; ++list)
                    for (LONG i = 0; i < m_count[list]; ++i) {
                        const BOOL on = pass == 1 && m_initial[list][size_t(i)];
                        // The first pass has switched everything off, so the second needs to touch
                        // only the drivers that were on.
                        if (pass == 1 && !on) continue;
                        list == 0 ? m_config->SetInputEnabled(i, on) : m_config->SetOutputEnabled(i, on);
                    }
            return S_OK;
        }
        for (int list = 0; list < 2; ++list)
            for (LONG i = 0; i < m_count[list]; ++i) {
                const BOOL initial = m_initial[list][size_t(i)];
                BOOL now = FALSE;
                const HRESULT hr = list == 0 ? m_config->GetInputEnabled(i, &now) : m_config->GetOutputEnabled(i, &now);
                if (FAILED(hr)) return hr;
                // The negations reduce each BOOL to 0 or 1, so two different nonzero values don't
                // count as a change.
                if (!now != !initial) changed = TRUE;
            }
        return S_OK;
    }

    // Any driver switched since the page was made.
    BOOL ListsChanged() const {
        for (int list = 0; list < 2; ++list)
            for (LONG i = 0; i < m_count[list]; ++i)
                if (!Used(list, i) != !m_initial[list][size_t(i)]) return TRUE;
        return FALSE;
    }
    // The drivers switched on now, inputs (0) or outputs (1).
    LONG EnabledCount(int list) const {
        LONG n = 0;
        for (LONG i = 0; i < m_count[list]; ++i) n += Used(list, i) ? 1 : 0;
        return n;
    }
    BOOL changed = FALSE;

private:
    // A driver whose state can't be read counts as off.
    BOOL Used(int list, LONG i) const {
        BOOL on = FALSE;
        if (FAILED(list == 0 ? m_config->GetInputEnabled(i, &on) : m_config->GetOutputEnabled(i, &on))) on = FALSE;
        return on;
    }

    // TakeSelection uses the row number as the device number, so rows must stay in the order they
    // are added here; a sorting list box would break that.
    void Fill() {
        for (int list = 0; list < 2; ++list) {
            HWND box = ::GetDlgItem(m_hWnd, list == 0 ? 1057 : 1058);
            ::SendMessageW(box, LB_RESETCONTENT, 0, 0);
            for (LONG i = 0; i < m_count[list]; ++i) {
                WCHAR name[256] = {};
                list == 0 ? m_config->GetInputDeviceName(i, name, 256) : m_config->GetOutputDeviceName(i, name, 256);
                CString text;
                text.Format(u"%d: %s", int(i + 1), name);
                ::SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
                ::SendMessageW(box, LB_SETSEL, Used(list, i), LPARAM(i));
            }
        }
    }

    // Compares each row with the engine and acts only on differences, so it can run after any
    // click without knowing which row changed.
    void TakeSelection(int list) {
        HWND box = ::GetDlgItem(m_hWnd, list == 0 ? 1057 : 1058);
        for (LONG i = 0; i < m_count[list]; ++i) {
            // LB_GETSEL returns a negative error for a bad row; the test for above 0 reads that as
            // not selected.
            const BOOL selected = ::SendMessageW(box, LB_GETSEL, WPARAM(i), 0) > 0;
            if (!selected == !Used(list, i)) continue;
            // A driver the engine cannot take (another model's driver in use) stays off.
            const HRESULT can = list == 0 ? m_config->CanEnableInput(i) : m_config->CanEnableOutput(i);
            if (selected && can != S_OK) {
                ::SendMessageW(box, LB_SETSEL, FALSE, LPARAM(i));
                continue;
            }
            list == 0 ? m_config->SetInputEnabled(i, selected) : m_config->SetOutputEnabled(i, selected);
        }
        // Both lists are repainted because one switch can change which drivers the engine will
        // take, and so which rows are gray, in either list.
        for (int id : {1057, 1058}) ::InvalidateRect(::GetDlgItem(m_hWnd, id), nullptr, TRUE);
    }

    IAudConfig* m_config;
    CDriversListBox m_lists[2];
    LONG m_count[2] = {0, 0};
    std::vector<BOOL> m_initial[2];
    BOOL m_initialised = FALSE;
};

// An index into the device box, kept between openings and clamped when used because there may be
// fewer devices by then.
int g_lastProfileDevice = 0;
// Rows of the three tables belong together: row 2 is 44100 Hz, label 1342 and edits 1075, 1085,
// 1076, 1086. A new rate needs an entry in each, and the loops count to 5.
const LONG kProfileRates[5] = {11025, 22050, 44100, 48000, 96000};
const int kProfileLabels[5] = {1338, 1339, 1342, 1340, 1341};
// Per rate: 16-bit stereo, 16-bit mono, 24-bit stereo, 24-bit mono.
const int kProfileEdits[5][4] = {{1071, 1081, 1072, 1082}, {1073, 1083, 1074, 1084}, {1075, 1085, 1076, 1086},
                                 {1077, 1087, 1078, 1088}, {1079, 1089, 1080, 1090}};

// The DMA buffer sizes the engine assumes per device, rate, depth and channels, and the device's
// sample packing.
class CAudCfgDeviceProfilesPropPage : public CGenPropertyPage {
public:
    explicit CAudCfgDeviceProfilesPropPage(IAudConfig* config) : CGenPropertyPage(121), m_config(config) {
        m_config->AddRef();
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c) AddProperty(kProfileEdits[r][c], &m_sizes[r][c]);
    }
    ~CAudCfgDeviceProfilesPropPage() override { m_config->Release(); }

    BOOL OnInitDialog() override {
        CGenPropertyPage::OnInitDialog();
        for (int r = 0; r < 5; ++r) {
            CString text;
            text.Format(LoadAppText(18157).GetString(), int(kProfileRates[r]));
            ::SetDlgItemTextW(m_hWnd, kProfileLabels[r], text.GetString());
        }
        LONG count = 0;
        if (FAILED(m_config->GetDriverEntryCount(&count))) count = 0;
        HWND devices = ::GetDlgItem(m_hWnd, 1014);
        for (LONG i = 0; i < count; ++i) {
            WCHAR name[256] = {};
            // The list ends at the first entry without a name.
            if (FAILED(m_config->GetDriverEntryName(i, name, 256))) break;
            AddItem(devices, CString(name), i, false);
        }
        const LRESULT items = ::SendMessageW(devices, CB_GETCOUNT, 0, 0);
        if (items > 0) {
            ::SendMessageW(devices, CB_SETCURSEL, WPARAM(std::clamp<LONG>(g_lastProfileDevice, 0, LONG(items) - 1)), 0);
            // The data is the driver entry. With an empty list m_device isn't set here, and while
            // it is negative KeepDevice and ShowDevice do nothing.
            m_device = SelectedData(m_hWnd, 1014, -1);
        }
        HWND packing = ::GetDlgItem(m_hWnd, 2012);
        // Five entries whose index, 0 to 4, is the packing mode itself.
        for (UINT name = 18163; name <= 18167; ++name) AddItem(packing, LoadAppText(name), 0, false);
        // Fills the size properties, so it has to come before the UpdateData(FALSE) that puts them
        // into the edits.
        ShowDevice();
        if (StoredDriverModel() == kDriverModelAsio) ::EnableWindow(packing, FALSE);
        UpdateData(FALSE);
        m_initialised = TRUE;
        return TRUE;
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
        if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == 1014) {
            // The shown device's edits stay with the page (the engine has them only at OK).
            if (UpdateData(TRUE)) KeepDevice();
            g_lastProfileDevice = int(::SendDlgItemMessageW(m_hWnd, 1014, CB_GETCURSEL, 0, 0));
            m_device = SelectedData(m_hWnd, 1014, -1);
            ShowDevice();
            UpdateData(FALSE);
        }
        return result;
    }

    BOOL OnApply() override {
        if (!CGenPropertyPage::OnApply()) return FALSE;
        KeepDevice();
        return TRUE;
    }

    // Every device's edits into the engine, stopping at the first refusal (the edits stay).
    HRESULT Apply() {
        if (!m_initialised) return S_OK;
        if (!TakeControls()) return E_INVALIDARG;
        // The packing mode is read from its box. Without a window that read would give 0 and
        // overwrite the mode OnApply kept.
        if (m_hWnd) KeepDevice();
        for (const auto& [device, edits] : m_edits)
            if (HRESULT hr = Store(device, edits); FAILED(hr)) return hr;
        // Cleared only after all devices are stored; from then on ShowDevice reads from the engine
        // again.
        m_edits.clear();
        return S_OK;
    }
    BOOL changed = FALSE;

private:
    // One device's page contents, with rates as rows and columns in the order of kProfileEdits.
    struct DeviceEdits {
        LONG sizes[5][4] = {};
        LONG packing = 0;
        BOOL interleave = FALSE;
    };

    // Columns 0 and 1 are 16-bit, 2 and 3 are 24-bit, and odd ones are mono, so column 3 is 24-bit
    // mono.
    static LONG Bits(int column) { return column < 2 ? 16 : 24; }
    static BOOL Mono(int column) { return column % 2; }

    // The shown device's values, as the page holds them.
    void KeepDevice() {
        if (m_device < 0) return;
        DeviceEdits& e = m_edits[m_device];
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c) e.sizes[r][c] = m_sizes[r][c].GetValue();
        const LRESULT mode = ::SendDlgItemMessageW(m_hWnd, 2012, CB_GETCURSEL, 0, 0);
        e.packing = mode == CB_ERR ? 0 : LONG(mode);
        e.interleave = m_interleave;
    }

    // The device's values: the page's edits of it, else the engine's.
    void ShowDevice() {
        LONG count = 0;
        if (FAILED(m_config->GetDriverEntryCount(&count)) || count == 0 || m_device < 0) return;
        LONG low = 4, high = 0x7FFFFFFF;
        m_config->GetDmaSizeRange(&low, &high);
        // An entry here means the device was shown earlier and its values are not in the engine
        // yet, so they come before the engine's.
        const auto kept = m_edits.find(m_device);
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c) {
                CPropInt& size = m_sizes[r][c];
                size.SetLimits(low, high);
                LONG v = 0;
                if (kept != m_edits.end()) size.SetValue(kept->second.sizes[r][c]);
                else if (SUCCEEDED(m_config->GetDmaSize(m_device, kProfileRates[r], Bits(c), Mono(c), &v))) size.SetValue(v);
            }
        LONG mode = 0, interleave = 0;
        if (kept != m_edits.end()) {
            mode = kept->second.packing;
            m_interleave = kept->second.interleave;
        } else {
            m_config->GetPackingMode(m_device, &mode);
            m_interleave = SUCCEEDED(m_config->GetInterleave(m_device, &interleave)) && interleave == 1;
        }
        ::SendDlgItemMessageW(m_hWnd, 2012, CB_SETCURSEL, WPARAM(std::clamp<LONG>(mode, 0, 4)), 0);
    }

    // Writes one device's sizes, packing and interleave, returning at the first refusal; what was
    // written before it stays in the engine.
    HRESULT Store(LONG device, const DeviceEdits& e) {
        HRESULT hr = S_OK;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 4; ++c)
                if (FAILED(hr = m_config->SetDmaSize(device, kProfileRates[r], Bits(c), Mono(c), e.sizes[r][c]))) return hr;
        if (FAILED(hr = m_config->SetPackingMode(device, e.packing))) return hr;
        // The engine's interleave is 1 for on and 2 for off. The old value is read before the
        // write, because a difference is what sets `changed` and so brings up the notice after OK.
        const LONG interleave = e.interleave ? 1 : 2;
        LONG stored = 0;
        if (FAILED(hr = m_config->GetInterleave(device, &stored))) return hr;
        if (stored != interleave) changed = TRUE;
        return m_config->SetInterleave(device, interleave);
    }

    IAudConfig* m_config;
    CPropInt m_sizes[5][4];
    LONG m_device = -1;
    BOOL m_interleave = FALSE, m_initialised = FALSE;
    std::map<LONG, DeviceEdits> m_edits;  // devices shown since the last OK, by driver entry
};
}  // namespace

LONG LatencyFromSliderPosition(LONG position, LONG minimum, LONG maximum) {
    // Positions 0 to 100 add 1 ms each, and 100 to 200 spread the rest of the range. For 10 to 510
    // ms, position 50 gives 60 and position 150 gives 400 * 50 / 100 + 110 = 310. With a range
    // shorter than 100 ms the clamp holds the result: for 10 to 60, position 80 gives 90 and then
    // 60.
    const LONG ms = position < 100 ? minimum + position : (maximum - minimum - 100) * (position - 100) / 100 + minimum + 100;
    return std::clamp(ms, minimum, std::max(minimum, maximum));
}

// The reverse of LatencyFromSliderPosition: for 10 to 510 ms, 310 gives 100 + 200 * 100 / 400 =
// 150. Whole-number division loses detail in the upper half, so 311 also gives 150 and comes back
// as 310.
LONG SliderPositionFromLatency(LONG latency, LONG minimum, LONG maximum) {
    const LONG middle = minimum + 100;
    if (latency < middle) return std::max<LONG>(0, latency - minimum);
    // The range ends within the first 100 ms, so the upper half has no span and the division below
    // could be by 0.
    if (maximum <= middle) return 100;
    return std::min<LONG>(200, 100 + (latency - middle) * 100 / (maximum - middle));
}

HRESULT CommitAudioSettings(IAudConfig* config, CSeq* project) {
    if (!config) return E_POINTER;
    HRESULT hr;
    {
        // The guard lives only for the Commit; its block closes before the latency is refreshed.
        // The refresh runs even when the Commit fails, and the caller gets the Commit's result.
        CTransportStopForEdit stop(project);
        hr = config->Commit();
    }
    RefreshAudioLatency();
    return hr;
}

// Returns 0 after an OK, 1 after a Cancel and E_FAIL when there is no audio configuration. A
// negative startPage opens the page last used.
HRESULT ShowAudioOptions(CMainFrame* frame, int startPage) {
    IAudConfig* config = ProgramAudConfig();
    if (!config) return E_FAIL;
    CTransportStopForEdit stop(frame ? frame->GetCommandProject() : nullptr);
    // The masters before any change. They decide the fallbacks below once the set of drivers has
    // changed; one that can't be read counts as none.
    LONG playbackAtOpen = -1, recordAtOpen = -1;
    if (FAILED(config->GetMainOutput(&playbackAtOpen))) playbackAtOpen = -1;
    if (FAILED(config->GetMainInput(&recordAtOpen))) recordAtOpen = -1;

    // Made outside the loop, so edits and the drivers page's recorded flags survive when the sheet
    // is shown again.
    CAudCfgGeneralPropPage general(config);
    CAudCfgAdvancedPropPage advanced(config);
    CAudCfgDriversPropPage drivers(config);
    CAudCfgDeviceProfilesPropPage profiles(config);
    // The mixing word size lives in g_mixWordBits and not in the engine's configuration, so the
    // page gets it from here before it is first shown.
    general.mix64.SetValue(g_mixWordBits == 64);
    Write64BitMixing(general.mix64.GetValue());

    CString caption = LoadAppText(17382);
    const LONG model = StoredDriverModel();
    // Fixed for the whole call: choosing another model in the sheet doesn't change which pages
    // later passes show.
    const bool asio = model == kDriverModelAsio;
    const UINT modelName = model == 16 ? 18434 : model == 32 ? 18433 : model == 2000 ? 18432 : asio ? 18435 : 0;
    if (modelName) caption += CString(u" - ") + LoadAppText(modelName);

    int current = startPage < 0 ? g_lastAudioPage : startPage;
    HRESULT result = 1;
    for (;;) {
        CGenPropertySheet sheet(caption.GetString(), nullptr, 0);
        sheet.AddPage(&general);
        sheet.AddPage(&advanced);
        sheet.AddPage(&drivers);
        if (!asio) sheet.AddPage(&profiles);
        // Without the profiles page there are only three pages, so a remembered index of 3 falls
        // back to 0.
        sheet.SetActivePage(current >= 0 && current < sheet.GetPageCount() ? current : 0);
        const INT_PTR answer = sheet.DoModal();
        current = sheet.GetActiveIndex();
        if (startPage < 0) g_lastAudioPage = current;
        if (answer != IDOK) {
            // The other pages have written nothing during this showing; only the driver switches
            // need undoing.
            drivers.Apply(FALSE);
            result = 1;
            break;
        }
        if (drivers.ListsChanged()) {
            // A master beyond the drivers now switched on falls back to the first, or to none.
            const LONG inputs = drivers.EnabledCount(0), outputs = drivers.EnabledCount(1);
            // With 2 inputs on, a master of 2 becomes 0 and a master of 1 stays; with none on it
            // becomes -1.
            const LONG record = inputs == 0 ? -1 : recordAtOpen >= inputs ? 0 : recordAtOpen;
            if (record != recordAtOpen) {
                // If the general page was opened, its Apply would write its own choice over a
                // value set here, so the fallback is handed to the page. If not, its Apply returns
                // at once and the engine has to be told directly.
                if (general.Shown()) {
                    general.SetPendingRecord(record);
                } else {
                    config->SetMainInput(record);
                }
            }
            const LONG playback = outputs == 0 ? -1 : playbackAtOpen >= outputs ? 0 : playbackAtOpen;
            if (playback != playbackAtOpen) {
                if (general.Shown()) {
                    general.SetPendingPlayback(playback);
                } else {
                    config->SetMainOutput(playback);
                    // The new master device starts at 100 ms.
                    if (playback >= 0) config->SetLatencyMsec(playback, 100);
                }
            }
        }
        // The order matches the AddPage calls, so `current` is the index of the page that refused.
        // Pages applied before the refusal have already written their values.
        if (FAILED(general.Apply())) {
            current = 0;
            continue;
        }
        if (FAILED(advanced.Apply())) {
            current = 1;
            continue;
        }
        if (FAILED(drivers.Apply(TRUE))) {
            current = 2;
            continue;
        }
        if (!asio && FAILED(profiles.Apply())) {
            current = 3;
            continue;
        }
        // Set only once all pages have been accepted.
        g_mixWordBits = general.mix64.GetValue() ? 64 : 32;
        Write64BitMixing(general.mix64.GetValue());
        // With no master at the start, the fallback above leaves -1 in place, so after a driver
        // change the first device is made master here.
        if (drivers.changed) {
            if (playbackAtOpen == -1) config->SetMainOutput(0);
            if (recordAtOpen == -1) config->SetMainInput(0);
        }
        if (advanced.modelChanged || drivers.changed || (!asio && profiles.changed))
            PlainMessageBoxById(17074, MB_ICONINFORMATION);
        CommitAudioSettings(config, frame ? frame->GetCommandProject() : nullptr);
        // Profiling comes after the commit, so the settings just chosen are already in. The flag
        // is cleared before the sheet opens again, or the next OK would profile once more.
        if (general.profileRequested) {
            config->ProfileDrivers(frame ? frame->m_hWnd : nullptr);
            general.profileRequested = FALSE;
            continue;
        }
        result = 0;
        break;
    }
    // Ends this function's own reference; the pages still hold theirs until they are destroyed on
    // return.
    config->Release();
    return result;
}
