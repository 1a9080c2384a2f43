/*
 * Ties one strip control to the group of connections that shares its automated parameter. Values
 * from the group arrive in OnNotify as 0..1 and are scaled to the widget's range; moves of the
 * control go the other way through NotifyValue, which expects 0..1 already. m_widget is null until
 * it is attached and again after DetachWidget, so its users test it, and m_widgetLock guards the
 * pointer. Group() hands out a reference that its caller must release. CreateWidgetParamConnection
 * builds a connection, sets its attributes and attaches the widget last.
 */
#include "app/views/strips/controls/WidgetParamConnection.h"

#include <new>
#include <string>

#include "platform/com/Unknown.h"
#include "ui/controls/WidgetAutomation.h"

namespace {
// GetParamInfo gives parameters of these types the unit "dB"; other types get "%".
constexpr GUID kDbParameterTypes[] = {
    {0xb7bdd94f, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}},
    {0x934c883c, 0x1d13, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}},
    {0xf2e61c62, 0x284f, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}},
};

// NaN fails both comparisons, so it is refused along with values outside the range.
bool InUnitRange(double v) { return v >= 0.0 && v <= 1.0; }

// Cuts the text to capacity - 1 characters and ends it with a zero, so 32 leaves room for 31. A
// null source gives an empty text; capacity must be at least 1, as the final zero is written in
// every case.
void CopyText(WCHAR* to, size_t capacity, const WCHAR* from) {
    size_t n = 0;
    if (from)
        for (; n + 1 < capacity && from[n]; ++n) to[n] = from[n];
    to[n] = 0;
}

// The connection's group as the controls' punch code holds it.
class GroupFace final : public IWidgetConnectionGroup {
public:
    // Takes over the caller's reference on the group and gives it back in Release. The connection
    // is held without a reference, so this object must not outlive it.
    GroupFace(IParamConnectionGroup* group, IParamConnection* connection) : m_group(group), m_connection(connection) {}
    HRESULT PunchIn(void*, DWORD, int punchType) override {
        return m_group->PunchIn(m_connection, 0, static_cast<PUNCH_TYPE>(punchType));
    }
    HRESULT PunchOut(void*, DWORD, int punchType) override {
        return m_group->PunchOut(m_connection, 0, static_cast<PUNCH_TYPE>(punchType));
    }
    void Release() override {
        m_group->Release();
        delete this;
    }

private:
    // Private, so that outside code can end the object only through Release, which also frees the
    // group.
    ~GroupFace() override = default;
    IParamConnectionGroup* m_group;  // one reference
    IParamConnection* m_connection;
};
}  // namespace

// The windowless controls' view of the connection; it lives as long as the connection and counts
// its references there.
class CWidgetParamConnection::ControlFace final : public IWidgetParamConnection {
public:
    explicit ControlFace(CWidgetParamConnection* owner) : m_owner(owner) {}
    HRESULT SetInitialOffset(double offset) override { return m_owner->SetInitialOffset(offset); }
    BOOL IsInConnectionGroup() override { return IsBound(); }
    HRESULT BindToConnectionGroup() override { return m_owner->BindToConnectionGroup(); }
    // Being bound means that a group can be had; the reference is needed only for the test and
    // goes back at once.
    BOOL IsBound() override {
        IParamConnectionGroup* group = m_owner->Group();
        if (!group) return FALSE;
        group->Release();
        return TRUE;
    }
    HRESULT GetConnectionGroup(IWidgetConnectionGroup** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        IParamConnectionGroup* group = m_owner->Group();
        // S_FALSE passes SUCCEEDED, so callers must test the pointer as well, which is null here.
        if (!group) return S_FALSE;
        *out = new (std::nothrow) GroupFace(group, m_owner);
        if (!*out) {
            // No GroupFace exists to take over the reference, so it is released here.
            group->Release();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT NotifyValue(double value) override { return m_owner->NotifyValue(value, FALSE); }
    HRESULT SyncWidget() override { return m_owner->RefreshWidget(); }
    // The windowless binding's attribute words have no meaning for a strip control's connection.
    HRESULT GetParameterAttributes(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetCategoryAttributes(DWORD*, DWORD*) override { return E_NOTIMPL; }
    // The order matters: DetachWidget(FALSE) clears m_keepAdvised, which would otherwise make
    // Disconnect(TRUE) return without leaving the group. With the widget already gone,
    // notifications that arrive meanwhile reach no control.
    void Unadvise() override {
        m_owner->DetachWidget(FALSE);
        m_owner->Disconnect(TRUE);
    }
    // Drops a reference of the connection, not of the face; the connection's destructor deletes
    // the face.
    void Release() override { m_owner->Release(); }

private:
    CWidgetParamConnection* m_owner;
};

CWidgetParamConnection::CWidgetParamConnection() = default;

CWidgetParamConnection::~CWidgetParamConnection() {
    {
        std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
        m_widget = nullptr;
    }
    if (m_gang) m_gang->Release();
    if (m_suspendedGang) m_suspendedGang->Release();
    delete m_face;
}

HRESULT CWidgetParamConnection::CreateInstance(CWidgetParamConnection** out, IUnknown* automationDoc, IUnknown* outer) {
    if (!out || !automationDoc) return E_POINTER;
    *out = nullptr;
    auto* c = new (std::nothrow) CWidgetParamConnection;
    if (!c) return E_OUTOFMEMORY;
    if (!c->IsUsable()) {
        delete c;
        return E_OUTOFMEMORY;
    }
    c->SetOuter(outer);
    // This reference covers both initialisation steps. On failure the Release below gives it up;
    // on success it passes to the caller.
    c->AddRef();
    HRESULT hr = c->CParamConnection<IParamConnection>::Initialize(GUID_NULL, automationDoc);
    if (SUCCEEDED(hr)) hr = c->Initialize();
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }
    *out = c;
    return S_OK;
}

HRESULT CWidgetParamConnection::Initialize() {
    std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
    return S_OK;
}

// The face is made on first use and then reused. Each non-null return adds a reference to the
// connection, which the caller gives back through the face's Release.
IWidgetParamConnection* CWidgetParamConnection::GetControlFace() {
    if (!m_face) m_face = new (std::nothrow) ControlFace(this);
    if (m_face) AddRef();
    return m_face;
}

// The result code is dropped, so a null pointer is the one sign that there is no group.
IParamConnectionGroup* CWidgetParamConnection::Group() {
    IParamConnectionGroup* group = nullptr;
    GetConnectionGroup(&group);
    return group;
}

CStripWidgetAdvise* CWidgetParamConnection::GetWidget() const {
    std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
    return m_widget;
}

HRESULT CWidgetParamConnection::ShowNormalised(double value) {
    if (!m_widget) return S_OK;
    double lo = 0.0, hi = 1.0;
    HRESULT hr = m_widget->GetRange(&lo, &hi);
    if (FAILED(hr)) return hr;
    return m_widget->SetValue(lo + (hi - lo) * value);
}

// ---- binding and notifications from the group ----

STDMETHODIMP CWidgetParamConnection::BindToConnectionGroup() {
    const HRESULT hr = CParamConnection<IParamConnection>::BindToConnectionGroup();
    // While the group is not enabled, the widget takes on the group's current value at binding. A
    // value that can't be read or lies outside 0..1 is passed over and does not change the result
    // of the binding.
    if (SUCCEEDED(hr) && IsGroupEnabled() != S_OK) {
        IParamConnectionGroup* group = Group();
        double v = 0.0;
        if (group && SUCCEEDED(group->GetCurrentValue(&v)) && InUnitRange(v)) {
            std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
            ShowNormalised(v);
        }
        if (group) group->Release();
    }
    return hr;
}

// The group is asked before the widget lock is taken: the group holds its own lock while it
// notifies, so the order is always group, then widget.
STDMETHODIMP CWidgetParamConnection::OnAdvise(IParamConnection* connection) {
    const BOOL envelope = HasEnvelope() == S_OK;
    std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
    m_hasEnvelope = envelope;
    return m_widget ? m_widget->OnConnectionAdvised(connection) : S_OK;
}

STDMETHODIMP CWidgetParamConnection::OnUnadvise(IParamConnection* connection) {
    // Without a group HasEnvelope gives S_FALSE, so the cached flag becomes FALSE.
    const BOOL envelope = HasEnvelope() == S_OK;
    std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
    m_hasEnvelope = envelope;
    return m_widget ? m_widget->OnConnectionUnadvised(connection) : S_OK;
}

STDMETHODIMP CWidgetParamConnection::OnNotify(double value) {
    std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
    // Comes before the range test, so without a widget even a value outside 0..1 gets S_OK.
    if (!m_widget) return S_OK;
    if (!InUnitRange(value)) return E_INVALIDARG;
    ShowNormalised(value);
    return S_OK;
}

// The group's value is fetched before the lock and shown before the new mode is set; if either
// step fails, the mode stays as it was. Without a group only the mode is set.
STDMETHODIMP CWidgetParamConnection::OnModeChange(int32_t offsetMode) {
    if (!GetWidget()) return S_OK;
    bool grouped = false;
    double v = 0.0;
    if (IParamConnectionGroup* group = Group()) {
        grouped = true;
        const HRESULT hr = group->GetCurrentValue(&v);
        group->Release();
        if (FAILED(hr)) return hr;
    }
    std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
    // Tested again, as the widget may have been detached while the group was asked without the
    // lock.
    if (!m_widget) return S_OK;
    if (grouped) {
        const HRESULT hr = InUnitRange(v) ? ShowNormalised(v) : E_INVALIDARG;
        if (FAILED(hr)) return hr;
    }
    return m_widget->SetConnectionMode(offsetMode);
}

// The neutral value is a position in 0..1, so 0.5 puts a widget with the range -1 to 1 at 0. If it
// can't be read, the widget keeps its value.
STDMETHODIMP CWidgetParamConnection::OnReset() {
    std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
    double neutral = 0.5;
    const HRESULT hr = GetNeutralValue(&neutral);
    if (SUCCEEDED(hr) && m_widget) ShowNormalised(neutral);
    return hr;
}

STDMETHODIMP CWidgetParamConnection::OnEnableGroup(int32_t enabled) {
    CStripWidgetAdvise* w = GetWidget();
    return w ? w->EnableAutomation(enabled) : S_OK;
}

STDMETHODIMP CWidgetParamConnection::OnEnableRecord(int32_t enabled) {
    CStripWidgetAdvise* w = GetWidget();
    return w ? w->EnableRecord(enabled) : S_OK;
}

STDMETHODIMP CWidgetParamConnection::OnPunchIn(LONGLONG, PUNCH_TYPE) {
    CStripWidgetAdvise* w = GetWidget();
    return w ? w->SetPunched(TRUE) : S_OK;
}

STDMETHODIMP CWidgetParamConnection::OnPunchOut(LONGLONG, PUNCH_TYPE) {
    CStripWidgetAdvise* w = GetWidget();
    return w ? w->SetPunched(FALSE) : S_OK;
}

STDMETHODIMP CWidgetParamConnection::OnGangAdvise(IParamConnectionGroup* group, IParamGang* gang) {
    if (!group || !gang) return E_INVALIDARG;
    IParamConnectionGroup* own = nullptr;
    const HRESULT hr = GetConnectionGroup(&own);
    if (FAILED(hr)) return hr;
    // Notices about another group are ignored and still answered with S_OK.
    if (own == group) {
        // AddRef comes before the Release of the old gang, so the same gang announced twice can't
        // lose its last reference in between.
        gang->AddRef();
        if (m_gang) m_gang->Release();
        m_gang = gang;
        void* data = nullptr;
        ULONG size = 0;
        if (SUCCEEDED(gang->GetData(&data, &size))) {
            // The colour is the block's first word; a shorter block has none.
            static const DWORD kNoColour = 0;
            // A gang without a colour is passed as a pointer to zero, not as null, because null
            // tells the widget that it has left its gang. The block is freed right after the call,
            // so the widget must have taken what it needs by then.
            if (CStripWidgetAdvise* w = GetWidget()) w->SetGang(data && size >= sizeof(DWORD) ? data : &kNoColour);
            CoTaskMemFree(data);
        }
    }
    if (own) own->Release();
    return S_OK;
}

STDMETHODIMP CWidgetParamConnection::OnGangUnadvise(IParamConnectionGroup* group, IParamGang*) {
    IParamConnectionGroup* own = Group();
    if (own && own == group)
        if (CStripWidgetAdvise* w = GetWidget()) w->SetGang(nullptr);
    if (own) own->Release();
    return S_OK;
}

// Describes the parameter in 0..1 whatever range the widget uses. The result is that of GetName:
// when that fails, the other fields are filled all the same and the label is empty.
STDMETHODIMP CWidgetParamConnection::GetParamInfo(_MP_PARAMINFO* info) {
    if (!info) return E_INVALIDARG;
    CStripWidgetAdvise* w = GetWidget();
    if (!w) return E_POINTER;
    info->mpType = w->IsContinuous() ? MPT_FLOAT : MPT_BOOL;
    info->mopCaps = 0;
    info->mpdMinValue = 0.0f;
    info->mpdMaxValue = 1.0f;
    double neutral = 0.5;
    GetNeutralValue(&neutral);
    info->mpdNeutralValue = static_cast<float>(neutral);
    GUID type = GUID_NULL;
    DWORD number = 0;
    GetParameterAttributes(&type, &number);
    bool decibels = false;
    for (const GUID& g : kDbParameterTypes) decibels = decibels || g == type;
    CopyText(info->szUnitText, 32, decibels ? u"dB" : u"%");
    LPWSTR name = nullptr;
    const HRESULT hr = GetName(&name);
    CopyText(info->szLabel, 32, SUCCEEDED(hr) ? name : nullptr);
    if (name) CoTaskMemFree(name);
    return hr;
}

// ---- what the control and its menu call ----

HRESULT CWidgetParamConnection::NotifyValue(double value, BOOL includeSelf) {
    if (!InUnitRange(value)) return E_INVALIDARG;
    IParamConnectionGroup* group = Group();
    if (!group) return S_FALSE;
    // Sending a value switches the group on if it was off.
    SetGroupEnabled(TRUE);
    // With includeSelf the group gets null as the sender; otherwise it is told that the value
    // comes from this connection.
    const HRESULT hr = group->Notify(includeSelf ? nullptr : static_cast<IParamConnection*>(this), value, FALSE);
    group->Release();
    return hr;
}

// Returns the group's value in the widget's range: with 0 to 127, 0.5 becomes 63.5. Unlike
// ShowNormalised it leaves the widget as it is.
HRESULT CWidgetParamConnection::GetAutomationValue(double* value) {
    if (!value) return E_POINTER;
    if (!GetWidget()) return E_POINTER;
    double v = 0.0;
    HRESULT hr = GetCurrentValue(&v);
    if (FAILED(hr)) return hr;
    if (!InUnitRange(v)) return E_UNEXPECTED;
    std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
    if (!m_widget) return E_POINTER;
    double lo = 0.0, hi = 1.0;
    hr = m_widget->GetRange(&lo, &hi);
    if (FAILED(hr)) return hr;
    *value = lo + (hi - lo) * v;
    return S_OK;
}

HRESULT CWidgetParamConnection::RefreshWidget() {
    double v = 0.0;
    HRESULT hr = GetAutomationValue(&v);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
    if (!m_widget) return E_POINTER;
    double shown = 0.0;
    // Both values are in the widget's range. The widget is set only when its value differs or
    // can't be read, which spares it a needless change.
    if (FAILED(m_widget->GetValue(&shown)) || shown != v) hr = m_widget->SetValue(v);
    return hr;
}

HRESULT CWidgetParamConnection::SetGroupEnabled(BOOL enabled) {
    IParamConnectionGroup* group = Group();
    if (!group) return S_FALSE;
    HRESULT hr = S_OK;
    // Both sides are brought to a plain true or false first, so any nonzero BOOL counts as on, and
    // EnableGroup is called only for a real change.
    if ((group->IsGroupEnabled() == S_OK) != (enabled != FALSE)) hr = group->EnableGroup(enabled);
    group->Release();
    return hr;
}

HRESULT CWidgetParamConnection::EnableRecord(BOOL enabled) {
    IParamConnectionGroup* group = Group();
    if (!group) return S_FALSE;
    const HRESULT hr = group->EnableRecord(enabled);
    group->Release();
    return hr;
}

// Gives E_FAIL without a group, while HasEnvelope gives S_FALSE; comparing with S_OK covers both.
HRESULT CWidgetParamConnection::IsGroupEnabled() {
    IParamConnectionGroup* group = Group();
    if (!group) return E_FAIL;
    const HRESULT hr = group->IsGroupEnabled();
    group->Release();
    return hr;
}

HRESULT CWidgetParamConnection::IsRecordEnabled() {
    IParamConnectionGroup* group = Group();
    if (!group) return E_FAIL;
    const HRESULT hr = group->IsRecordEnabled();
    group->Release();
    return hr;
}

HRESULT CWidgetParamConnection::HasEnvelope() {
    IParamConnectionGroup* group = Group();
    if (!group) return S_FALSE;
    const HRESULT hr = group->HasEnvelope();
    group->Release();
    return hr;
}

BOOL CWidgetParamConnection::IsSwitchType() {
    GUID type = GUID_NULL;
    return SUCCEEDED(GetConnectionType(&type)) && type == GUID_SwitchWidgetConnection;
}

// The caller releases the gang. Without a group the result is S_FALSE and the pointer null.
HRESULT CWidgetParamConnection::GetGang(IParamGang** gang) {
    if (!gang) return E_POINTER;
    *gang = nullptr;
    IParamConnectionGroup* group = Group();
    if (!group) return S_FALSE;
    const HRESULT hr = group->GetGang(gang);
    group->Release();
    return hr;
}

HRESULT CWidgetParamConnection::IsGanged() {
    IParamGang* gang = nullptr;
    GetGang(&gang);
    if (!gang) return S_FALSE;
    gang->Release();
    return S_OK;
}

// It is the group that joins, not this connection alone, and it is enabled first.
HRESULT CWidgetParamConnection::JoinGang(IParamGang* gang) {
    if (!gang) return E_INVALIDARG;
    IParamConnectionGroup* group = Group();
    if (!group) return S_FALSE;
    SetGroupEnabled(TRUE);
    const HRESULT hr = gang->Advise(group);
    group->Release();
    return hr;
}

HRESULT CWidgetParamConnection::JoinGangByIndex(fwauto::IParamGangs* gangs, int index) {
    if (!gangs || index < 0) return E_INVALIDARG;
    fwauto::IEnumParamGangs* all = nullptr;
    HRESULT hr = gangs->Enum(&all);
    if (FAILED(hr) || !all) return FAILED(hr) ? hr : E_FAIL;
    // The index counts from zero: 2 skips two gangs and takes the third. Skipping past the end
    // gives S_FALSE, a success code, hence the tests against S_OK, which turn it into
    // E_INVALIDARG.
    if (index > 0) hr = all->Skip(static_cast<ULONG>(index));
    IParamGang* gang = nullptr;
    ULONG got = 0;
    if (hr == S_OK) hr = all->Next(1, &gang, &got);
    all->Release();
    if (hr != S_OK || got != 1 || !gang) return E_INVALIDARG;
    hr = JoinGang(gang);
    gang->Release();
    return hr;
}

HRESULT CWidgetParamConnection::JoinGangById(fwauto::IParamGangs* gangs, GUID* id) {
    if (!gangs || !id) return E_INVALIDARG;
    IParamGang* gang = nullptr;
    if (FAILED(gangs->Find(id, &gang)) || !gang) return E_INVALIDARG;
    const HRESULT hr = JoinGang(gang);
    gang->Release();
    return hr;
}

HRESULT CWidgetParamConnection::LeaveGang() {
    IParamConnectionGroup* group = Group();
    HRESULT hr = S_FALSE;
    // The gang is the group's: a connection made after the group joined it never heard of it.
    IParamGang* gang = nullptr;
    if (group) group->GetGang(&gang);
    if (group && gang) hr = gang->Unadvise(group);
    if (gang) gang->Release();
    if (group) group->Release();
    // The connection's own reference is dropped even when the group had no gang to leave.
    if (m_gang) {
        m_gang->Release();
        m_gang = nullptr;
    }
    return hr;
}

HRESULT CWidgetParamConnection::SuspendGang() {
    if (m_suspendedGang) return S_FALSE;
    IParamGang* gang = nullptr;
    GetGang(&gang);
    if (!gang) return S_FALSE;
    // Keeps the reference from GetGang, so the gang outlives LeaveGang and can be joined again. A
    // second suspend returns early and leaves the first gang in place.
    m_suspendedGang = gang;
    return LeaveGang();
}

HRESULT CWidgetParamConnection::ResumeGang() {
    if (!m_suspendedGang) return S_FALSE;
    const HRESULT hr = JoinGang(m_suspendedGang);
    // After a failed join the gang stays remembered, so ResumeGang can be tried again.
    if (SUCCEEDED(hr)) {
        m_suspendedGang->Release();
        m_suspendedGang = nullptr;
    }
    return hr;
}

// Only cuts the link to the widget; the connection stays in its group until Disconnect.
// keepAdvised makes a later Disconnect(TRUE) do nothing, while Disconnect(FALSE) leaves the group
// regardless.
HRESULT CWidgetParamConnection::DetachWidget(BOOL keepAdvised) {
    std::lock_guard<std::recursive_mutex> hold(m_widgetLock);
    m_widget = nullptr;
    m_keepAdvised = keepAdvised;
    return S_OK;
}

HRESULT CWidgetParamConnection::Disconnect(BOOL honourKeep) {
    if (m_keepAdvised && honourKeep) return S_OK;
    IParamConnectionGroup* group = Group();
    if (!group) return S_FALSE;
    const HRESULT hr = group->Unadvise(this);
    group->Release();
    return hr;
}

HRESULT CreateWidgetParamConnection(LPCWSTR name, double neutral, const GUID* connectionType, const GUID* containerId,
                                    LONG containerNumber, const GUID* containerGuid, const GUID* categoryId,
                                    const GUID* categoryClsid, const GUID* parameterType, DWORD parameterNumber,
                                    CStripWidgetAdvise* widget, IUnknown* automationDoc, CWidgetParamConnection** out) {
    if (!out || !widget) return E_INVALIDARG;
    *out = nullptr;
    if (!connectionType || !containerId || !containerGuid || !categoryId || !categoryClsid || !parameterType)
        return E_POINTER;
    CWidgetParamConnection* c = nullptr;
    HRESULT hr = CWidgetParamConnection::CreateInstance(&c, automationDoc, nullptr);
    if (FAILED(hr)) return hr;
    WCHAR text[256];
    CopyText(text, 256, name ? name : u"");
    hr = c->SetName(text);
    if (SUCCEEDED(hr)) hr = c->SetNeutralValue(neutral);
    // The attributes are set under this lock. It is tried even after an earlier error, and hr
    // keeps the first failure.
    const HRESULT locked = c->Lock(TRUE);
    if (SUCCEEDED(hr)) hr = locked;
    // The setters are given local copies, as the arguments point to const GUIDs.
    GUID type = *connectionType, container = *containerId, containerId2 = *containerGuid;
    GUID category = *categoryId, clsid = *categoryClsid, parameter = *parameterType;
    if (SUCCEEDED(hr)) hr = c->SetConnectionType(&type);
    if (SUCCEEDED(hr)) hr = c->SetContainerAttributes(&container, containerNumber, &containerId2);
    if (SUCCEEDED(hr)) hr = c->SetCategoryAttributes(&category, &clsid);
    if (SUCCEEDED(hr)) hr = c->SetParameterAttributes(&parameter, parameterNumber);
    // Unlocks whenever the lock was obtained, even if an attribute failed; an error in unlocking
    // counts only if nothing failed before.
    if (SUCCEEDED(locked)) {
        const HRESULT unlocked = c->Lock(FALSE);
        if (SUCCEEDED(hr)) hr = unlocked;
    }
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }
    {
        // Attached only after the whole setup has succeeded, so a failed creation never touches
        // the widget.
        std::lock_guard<std::recursive_mutex> hold(c->m_widgetLock);
        c->m_widget = widget;
    }
    *out = c;
    // Needs the widget in place, since it moves it to the neutral position; its result does not
    // affect the creation.
    c->OnReset();
    return S_OK;
}
