#include "app/views/strips/controls/ParamMenu.h"

#include <initializer_list>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "foundation/AutomationTypeLib.h"
#include "model/Seq.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/String.h"
#include "platform/user/Menu.h"

namespace parammenu {

namespace {

constexpr UINT kNewGangText = 17941, kSaveQuickGangText = 17942;

ComPtr<fwauto::IParamGangs> Gangs(CFenwirthMFCDoc* host) {
    ComPtr<fwauto::IParamGangs> gangs;
    IUnknown* automation = host && host->GetSeq() ? host->GetSeq()->GetAudioDocumentInterface() : nullptr;
    if (automation) {
        automation->QueryInterface(fwauto::IID_IParamGangs, reinterpret_cast<void**>(&gangs));
        automation->Release();
    }
    return gangs;
}

ComPtr<IParamGang> GangOf(CWidgetParamConnection* c) {
    ComPtr<IParamGang> gang;
    if (c) c->GetGang(&gang);
    return gang;
}

bool SameGang(IParamGang* a, IParamGang* b) {
    if (!a || !b) return false;
    GUID x{}, y{};
    return SUCCEEDED(a->GetID(&x)) && SUCCEEDED(b->GetID(&y)) && x == y;
}

bool HasMembers(IParamGang* gang) {
    ComPtr<IEnumParamConnectionGroups> groups;
    if (FAILED(gang->EnumParamConnectionGroups(&groups)) || !groups) return false;
    ComPtr<IParamConnectionGroup> first;
    ULONG fetched = 0;
    return groups->Next(1, &first, &fetched) == S_OK && fetched == 1;
}

CString Text(UINT id, const WCHAR* fallback) {
    CString s;
    if (!s.LoadString(id) || s.IsEmpty()) s = fallback;
    return s;
}

}  // namespace

std::vector<GUID> NumberedGangs(CFenwirthMFCDoc* host) {
    std::vector<GUID> numbered;
    ComPtr<fwauto::IParamGangs> gangs = Gangs(host);
    if (!gangs) return numbered;
    for (GUID id : host->GetGangList()) {
        ComPtr<IParamGang> gang;
        if (SUCCEEDED(gangs->Find(&id, &gang)) && gang) numbered.push_back(id);
    }
    return numbered;
}

HRESULT AddParamMenuItems(CFenwirthMFCDoc* host, CWidgetParamConnection* c, HMENU menu) {
    if (!c || !menu) return E_POINTER;
    ComPtr<fwauto::IParamGangs> gangs = Gangs(host);
    HMENU sub = ::CreatePopupMenu();
    if (!sub) return E_FAIL;
    const ComPtr<IParamGang> own = GangOf(c);
    // Both ask for the new gang's name and colour in a dialog this program does not have yet.
    ::AppendMenuW(sub, MF_STRING | MF_GRAYED, kNewGang, Text(kNewGangText, u"New Gang..."));
    ::AppendMenuW(sub, MF_STRING | MF_GRAYED, kSaveQuickGang, Text(kSaveQuickGangText, u"Save Quick Gang as Gang..."));
    ::AppendMenuW(sub, MF_SEPARATOR, 0, nullptr);
    if (gangs) {
        UINT id = kFirstGang;
        for (GUID key : NumberedGangs(host)) {
            ComPtr<IParamGang> gang;
            if (FAILED(gangs->Find(&key, &gang)) || !gang) continue;
            LPWSTR name = nullptr;
            CString text;
            if (SUCCEEDED(gang->GetName(&name)) && name) {
                text = name;
                CoTaskMemFree(name);
            }
            if (HasMembers(gang.Get())) text += u"*";
            ::AppendMenuW(sub, MF_STRING | (SameGang(gang.Get(), own.Get()) ? MF_CHECKED : 0), id++, text);
        }
    }
    ::InsertMenuW(menu, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), Text(kGangTitle, u"Gang"));
    const BOOL ganged = c->IsGanged() == S_OK;
    for (UINT id : {kLeaveGang, kManageGang, kDissolveGang})
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | (ganged ? MF_ENABLED : MF_GRAYED));
    const BOOL grayArm = c->IsSwitchType();
    for (UINT id : {kArmRecord, kSnapshot}) ::EnableMenuItem(menu, id, MF_BYCOMMAND | (grayArm ? MF_GRAYED : MF_ENABLED));
    ::CheckMenuItem(menu, kArmRecord, MF_BYCOMMAND | (c->IsRecordEnabled() == S_OK ? MF_CHECKED : MF_UNCHECKED));
    return S_OK;
}

HRESULT TakeSnapshot(CFenwirthMFCDoc* host, CWidgetParamConnection* c) {
    if (!c) return E_POINTER;
    ComPtr<IParamConnectionGroups> groups;
    if (!host || !host->GetSeq() || FAILED(host->GetSeq()->GetAudioParamInterface(&groups)) || !groups) return E_FAIL;
    const BOOL wasArmed = c->IsRecordEnabled() == S_OK;
    // Every armed group is disarmed for the snapshot and armed again after it, also when it fails.
    std::vector<ComPtr<IParamConnectionGroup>> armed;
    ComPtr<IEnumParamConnectionGroups> found;
    if (SUCCEEDED(groups->EnumRecordEnabled(&found)) && found) {
        for (;;) {
            ComPtr<IParamConnectionGroup> g;
            ULONG fetched = 0;
            if (found->Next(1, &g, &fetched) != S_OK || fetched != 1 || !g) break;
            armed.push_back(g);
        }
    }
    for (auto& g : armed) g->EnableRecord(FALSE);
    HRESULT hr = c->EnableRecord(TRUE);
    if (hr == S_OK) {
        hr = groups->Snapshot(fwauto::SNAPSHOT_ENABLED);
    } else if (SUCCEEDED(hr)) {
        hr = E_FAIL;  // no group of its own
    }
    c->EnableRecord(FALSE);
    for (auto& g : armed) g->EnableRecord(TRUE);
    if (wasArmed) c->EnableRecord(TRUE);
    return hr;
}

HRESULT HandleParamMenuCommand(UINT id, CFenwirthMFCDoc* host, CWidgetParamConnection* c, BOOL* handled) {
    if (!handled) return E_POINTER;
    *handled = TRUE;
    if (!c) return E_POINTER;
    HRESULT hr = S_OK;
    if (id == kLeaveGang) {
        hr = c->LeaveGang();
    } else if (id == kArmRecord) {
        hr = c->EnableRecord(c->IsRecordEnabled() == S_OK ? FALSE : TRUE);
    } else if (id == kSnapshot) {
        hr = TakeSnapshot(host, c);
    } else if (id == kDissolveGang) {
        const ComPtr<IParamGang> gang = GangOf(c);
        if (!gang) return S_FALSE;
        ComPtr<IEnumParamConnectionGroups> members;
        std::vector<ComPtr<IParamConnectionGroup>> all;
        if (SUCCEEDED(gang->EnumParamConnectionGroups(&members)) && members)
            for (;;) {
                ComPtr<IParamConnectionGroup> g;
                ULONG fetched = 0;
                if (members->Next(1, &g, &fetched) != S_OK || fetched != 1 || !g) break;
                all.push_back(g);
            }
        for (auto& g : all) gang->Unadvise(g.Get());
        c->LeaveGang();
    } else {
        const std::vector<GUID> numbered = NumberedGangs(host);
        if (id < kFirstGang || id >= kFirstGang + numbered.size()) {
            *handled = FALSE;
            return S_OK;
        }
        // The gang the item showed: numbered the same way the submenu was.
        ComPtr<fwauto::IParamGangs> gangs = Gangs(host);
        GUID key = numbered[id - kFirstGang];
        if (!gangs) return E_FAIL;
        c->LeaveGang();
        hr = c->JoinGangById(gangs.Get(), &key);
    }
    if (SUCCEEDED(hr) && host) host->SetModifiedFlag(TRUE);
    return hr;
}

}  // namespace parammenu
