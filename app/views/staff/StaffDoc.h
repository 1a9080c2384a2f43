// What every staff view of one project shares: its notation settings, read when the first staff
// view of the project opens and kept until its last one closes.
#pragma once

#include "app/views/staff/StaffSettings.h"

class CFenwirthDoc;

class CStaffDoc {
public:
    explicit CStaffDoc(CFenwirthDoc* doc) : m_doc(doc) {}
    void LoadSettings();
    void SaveSettings() const;
    CFenwirthDoc* GetDocument() const { return m_doc; }
    StaffSettings settings;

    // The project's object, made (and its settings read) for its first view; null when it cannot
    // be made. Each Acquire is matched by a Release, the last of which frees it.
    static CStaffDoc* Acquire(CFenwirthDoc* doc);
    static void Release(CFenwirthDoc* doc);

private:
    CFenwirthDoc* m_doc;
    int m_users = 0;
};
