/*
 * Keeps one counted CStaffDoc per project in a map keyed by the project's pointer. Acquire makes
 * and loads it on the first call and counts its users; Release counts down and erases it at zero,
 * writing no settings.
 */
#include "app/views/staff/StaffDoc.h"

#include <map>
#include <memory>
#include <new>

#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "ui/framework/BaseApp.h"

namespace {
std::map<CFenwirthDoc*, std::unique_ptr<CStaffDoc>>& Docs() {
    // Never deleted, so the map's destructor does not run at process exit.
    static auto* docs = new std::map<CFenwirthDoc*, std::unique_ptr<CStaffDoc>>;
    return *docs;
}
}  // namespace

void CStaffDoc::LoadSettings() {
    CBaseApp* app = GetBaseApp();
    const StaffSettings::IniInt ini = [app](LPCWSTR key, int def) { return app ? app->GetIniInt(key, def) : def; };
    CAppRegKey key(u"Staff View", FALSE);
    settings.Load(&key, ini, LoadAppText(16674));
}

void CStaffDoc::SaveSettings() const {
    CAppRegKey key(u"Staff View", TRUE);
    settings.Save(key);
}

CStaffDoc* CStaffDoc::Acquire(CFenwirthDoc* doc) {
    auto it = Docs().find(doc);
    if (it == Docs().end()) {
        std::unique_ptr<CStaffDoc> made(new (std::nothrow) CStaffDoc(doc));
        if (!made) return nullptr;
        made->LoadSettings();
        it = Docs().emplace(doc, std::move(made)).first;
    }
    ++it->second->m_users;
    return it->second.get();
}

void CStaffDoc::Release(CFenwirthDoc* doc) {
    auto it = Docs().find(doc);
    // A project without an entry is ignored.
    if (it != Docs().end() && --it->second->m_users <= 0) Docs().erase(it);
}
