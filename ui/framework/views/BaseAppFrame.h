// The frame mix-in every view host carries (MDI child frames and floating frames): what a window
// layout keeps of a frame (floating flag, dock site, placement, title, lock) and its frame record.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"
#include "platform/user/Window.h"

class CFile;

struct CDockRecord {
    LONG value1 = 0;
    LONG value2 = 0;
    GUID site{};
};

class CBaseAppFrame {
public:
    explicit CBaseAppFrame(const GUID& host);
    virtual ~CBaseAppFrame() = default;

    virtual BOOL IsFloating() { return m_floating; }
    virtual BOOL CanFloat() = 0;
    virtual BOOL CanDock() = 0;
    virtual BOOL IsLockable() = 0;
    virtual void Float(const RECT* at);
    virtual void Dock(const GUID* site, int how);
    virtual void GetSavedPlacement(WINDOWPLACEMENT* out) { *out = m_placement; }
    virtual void GetWindowPlacement(WINDOWPLACEMENT* out) = 0;
    virtual void SetWindowPlacement(const WINDOWPLACEMENT* wp) { m_placement = *wp; }
    virtual void CloseFrame() = 0;
    virtual void RestorePosition() = 0;
    virtual void ActivateFrame() = 0;
    // Frame records never fail past the record's start: FALSE leaves the file where it was.
    virtual BOOL LoadState(CFile* file) = 0;
    virtual BOOL SaveState(CFile* file) = 0;
    virtual void SetLocked(int lock) { m_lock = lock; }
    virtual void SetDockPosition(const GUID* site) { m_dock.site = *site; }
    virtual void SetTitle(const CString& title) { m_title = title; }
    virtual void GetDockInfo(CDockRecord* out) { *out = m_dock; }

    const GUID& GetHostGuid() const { return m_host; }
    int GetLockState() const { return m_lock; }
    const CString& GetTitle() const { return m_title; }

protected:
    CDockRecord m_dock;
    CString m_title;
    GUID m_host;
    BOOL m_floating = FALSE;
    int m_lock = 0;
    WINDOWPLACEMENT m_placement;
};

class CBaseAppMDIFrame : public CBaseAppFrame {
public:
    CBaseAppMDIFrame();
    BOOL CanFloat() override { return TRUE; }
    BOOL CanDock() override { return TRUE; }
    BOOL IsLockable() override { return FALSE; }
    void RestorePosition() override {}
    // Reads an MDI record, skips an older record, lets a throw-away docking frame read a docking
    // record (a view that floated when saved and comes back in an MDI child).
    BOOL LoadState(CFile* file) override;
    BOOL SaveState(CFile* file) override;
};

// Where a docking frame restores to: the registered dock sites, the default floating rectangle
// and the screen's work areas. Handed in by the frame's owner (the main frame's dock bars).
class IDockingFramePlaces {
public:
    virtual BOOL IsRegisteredDockSite(const GUID& site) = 0;
    virtual RECT GetDefaultFloatingRect() = 0;
    // Monitor work areas in screen coordinates; empty when unknown.
    virtual std::vector<RECT> GetWorkAreas() = 0;

protected:
    ~IDockingFramePlaces() = default;
};

class CBaseAppDockingFrame : public CBaseAppMDIFrame {
public:
    CBaseAppDockingFrame();
    BOOL CanFloat() override { return TRUE; }
    BOOL CanDock() override { return TRUE; }
    BOOL IsLockable() override { return FALSE; }
    BOOL LoadState(CFile* file) override;
    BOOL SaveState(CFile* file) override;
    // Re-docks into a registered site, else floats at the stored rectangle (or the default one),
    // brought onto a work area when it lies off every monitor.
    void RestorePosition(IDockingFramePlaces* places);
    void RestorePosition() override = 0;
};

// Reads a docking record on behalf of an MDI frame and is thrown away.
class CDummyDockingFrame : public CBaseAppDockingFrame {
public:
    void GetWindowPlacement(WINDOWPLACEMENT*) override {}
    void CloseFrame() override {}
    void ActivateFrame() override {}
    void RestorePosition() override {}
};

// A rectangle that meets no work area moves (keeping its size, shrunk to fit) into the first one.
RECT BringOnScreen(const RECT& rect, const std::vector<RECT>& workAreas);

// The cascade of default floating rectangles over the MDI client's rectangle (screen coordinates);
// advances *counter. Without an MDI client (clientRect null) the rectangle is (0, 0, 400, 200).
RECT DefaultFloatingRect(int* counter, const RECT* clientRect, int captionHeight);
