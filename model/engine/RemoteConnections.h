// What the project's per-project host uses of the control-surface and remote-control code: MIDI
// remote-control input connections, the control-surface object that makes them, and the block of
// surface connections (five rows for each of eight strips and the master).
#pragma once

#include "platform/com/Unknown.h"

class CFile;
class CSeq;
class CMidiInConnection;

// The registry a connection belongs to; unregistering returns 0 on success.
struct IConnectionOwner {
    virtual LONG Unregister(IUnknown* connection) = 0;

protected:
    ~IConnectionOwner() = default;
};

// A MIDI remote-control input connection of the remote-control manager (reference counted).
class CMidiInConnection : public IUnknown {
public:
    // Each writes or reads the connection through the file; *result holds 22 on success.
    virtual void Save(CFile* file, CSeq* project, LONG* result) = 0;
    virtual void Load(CFile* file, CSeq* project, LONG* result) = 0;
    virtual IConnectionOwner* GetOwner() = 0;
    virtual BOOL BelongsToProject(CSeq* project) = 0;
    virtual void SwitchOn() = 0;
    virtual void ClearPending() = 0;
    virtual void Start() = 0;
    // The parameter it drives has gone (its plug-in left its bin): it sends and takes nothing more.
    virtual void Detach() = 0;

protected:
    virtual ~CMidiInConnection() = default;
};

// One connection of the surface block.
struct ISurfaceConnection : public IUnknown {
    virtual IConnectionOwner* GetOwner() = 0;
    virtual void TearDown() = 0;
    virtual BOOL IsValid() = 0;
    virtual HRESULT Validate() = 0;
    virtual HRESULT GetCurrentValue(double* value) = 0;
    virtual HRESULT SendValue(double value) = 0;
    virtual LONG SendValues(LONG a, LONG b, LONG c) = 0;

protected:
    ~ISurfaceConnection() = default;
};

// The block the control-surface code fills: slots[row][position], positions 0..7 the strips
// from the bank start, 8 the master.
struct CSurfaceSlots {
    static constexpr int kRows = 5;
    static constexpr int kPositions = 9;
    static constexpr int kMaster = 8;
    ISurfaceConnection* slots[kRows][kPositions] = {};
    LONG bankStart = 0;
};

// The control-surface object of a per-project host.
class CControlSurface {
public:
    virtual ~CControlSurface() = default;
    // A new connection of the given kind, with one reference; null on failure.
    virtual CMidiInConnection* CreateConnection(LONG kind) = 0;
};
