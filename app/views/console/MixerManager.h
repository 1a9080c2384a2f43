// What a console knows beside its strips: the ten module rows (shown, larger, their heights and
// order), and per strip key its width mode, shown flag, size step and meter records. The panes and
// strips ask it whenever they lay out; it keeps the three panes of its frame in step and travels
// with the project in the data bag "MixMgrBag2".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

class CFenwirthDoc;
class CFile;
class CMixerBaseView;
class CMixerViewFrame;
class CSeq;

// The meter options of a strip: 28 bytes when saved, in this order.
struct MixerMeterRecord {
    int32_t tap = 2;
    int32_t scaleMode = 5;
    int32_t displayMode = 0;
    int32_t range = 3;
    int32_t enabled = 1;
    int32_t stripClass = 0;
    int32_t ownerKey = -1;
};

struct CStripInfo;

struct MixerStripEntry {
    int32_t widthMode = 1;
    int32_t shown = 1;
    int32_t stripClass = 0;
    int32_t sizeStep = 0;
};

// One MIDI controller assignment a track strip keeps (kind, number, a third word).
struct MixerStripItem {
    int32_t kind = 0, number = 0, extra = 0;
};

// What the inspector keeps as its console's defaults: the console state without strips, the
// width modes of the track, bus and mains panes, and the track pane's two meter records, the bus
// pane's and the mains pane's, in that order.
struct MixerManagerDefaults {
    std::vector<BYTE> console;
    std::array<int32_t, 3> widths{1, 1, 1};
    std::array<MixerMeterRecord, 4> meters{};
};

class CMixerManager {
public:
    static constexpr int kModuleCount = 10;
    // The picture row, whose large state (2) stands outside its list of allowed states.
    static constexpr int kPictureModule = 9;
    // The band below the module rows that holds the name and number.
    static constexpr int kBottomBand = 40;
    // The console's tag in the saved state and the project's bag.
    static const GUID kStateTag;

    explicit CMixerManager(CMixerViewFrame* owner);
    virtual ~CMixerManager() = default;
    CMixerManager(const CMixerManager&) = delete;
    CMixerManager& operator=(const CMixerManager&) = delete;

    virtual HRESULT GetStripItems(int key, std::vector<MixerStripItem>* list);
    virtual HRESULT SetStripItem(int key, size_t index, const MixerStripItem& item);

    // ---- Module rows ----
    int GetModuleState(int module) const;
    void SetModuleState(int module, int state, BOOL notify);
    int GetModuleHeight(int module) const;
    int GetModuleTop(int module) const;
    int GetTotalModuleHeight() const;
    int GetStripAreaBottom() const;
    // Held over a pass of row lookups (a pane's layout, a strip's layout or paint), the strip
    // area's foot is read of the frame once: the panes keep their size meanwhile.
    class CAreaHold {
    public:
        explicit CAreaHold(const CMixerManager* m) : m_m(m) {
            if (m_m) ++m_m->m_areaHolds;
        }
        ~CAreaHold() {
            if (m_m && --m_m->m_areaHolds == 0) m_m->m_areaHeld = false;
        }
        CAreaHold(const CAreaHold&) = delete;
        CAreaHold& operator=(const CAreaHold&) = delete;

    private:
        const CMixerManager* m_m;
    };
    const std::vector<int>& GetAllowedStates(int module) const;
    CMixerBaseView* GetPaneByIndex(int index) const;
    int GetEqPlotRange() const { return m_eqPlotRange; }
    void SetEqPlotRange(int value);
    // Row 2 is taller while the graph has a surround node (the frame follows the graph).
    void SetSurroundPresent(BOOL present) { m_surroundPresent = present; }
    BOOL IsSurroundPresent() const { return m_surroundPresent; }

    // ---- Strip table ----
    HRESULT RegisterStrip(int key, const MixerStripEntry& entry, const MixerMeterRecord& record,
                          const MixerMeterRecord* secondary, const std::vector<MixerStripItem>* items);
    HRESULT GetStripWidthMode(int key, int* mode) const;
    HRESULT IsStripShown(int key, BOOL* shown) const;
    HRESULT GetStripSizeStep(int key, int* step);
    HRESULT SetStripWidthMode(int key, int mode);
    HRESULT SetStripShown(int key, BOOL shown);
    HRESULT SetStripSizeStep(int key, int step);
    HRESULT SetAllStripsWidthMode(int pane, int mode);
    BOOL HasStrip(int key) const { return m_strips.count(key) != 0; }

    // ---- The show-strips dialog ----
    // One row per track and folder of the project's order, then one per bus: a key the manager
    // does not know, or a track the project cannot find, ends the filling with its failure.
    HRESULT FillStripRows(CFenwirthDoc* doc, std::vector<CStripInfo>* rows) const;
    // Every track and bus row's strip shown or hidden, laid out once; the first failure ends it.
    HRESULT ApplyStripRows(const std::vector<CStripInfo>& rows);
    // Filled, shown and, on OK, applied (the project marked changed); S_FALSE when cancelled.
    HRESULT ShowStripsDialog(CFenwirthDoc* doc);

    // ---- Meter records ----
    HRESULT GetStripMeterRecord(int key, MixerMeterRecord* record) const;
    HRESULT GetStripSecondaryMeterRecord(int key, MixerMeterRecord* record) const;
    HRESULT SetStripMeterRecord(int key, const MixerMeterRecord& record);
    HRESULT SetStripSecondaryMeterRecord(int key, const MixerMeterRecord& record);
    // The fields of mask (1 tap, 2 scaleMode, 4 displayMode, 8 enabled, 0x10 range; 0xFFFF all)
    // copied into every strip record of the record's class and into that class's pane record,
    // the pane's meters connected again. E_INVALIDARG for class 0, E_FAIL without the pane.
    HRESULT ApplyMeterRecordToAll(const MixerMeterRecord& record, int mask);
    // The same over the track strips' second meters (class 1 only) and the track pane's record.
    HRESULT ApplySecondaryMeterRecordToAll(const MixerMeterRecord& record, int mask);
    static void CopyMeterFields(const MixerMeterRecord& from, int mask, MixerMeterRecord* to);
    // Fields outside what the meters take put back to their defaults.
    static MixerMeterRecord SanitisedMeterRecord(const MixerMeterRecord& record);

    // ---- The effects bins' value-bar lists ----
    // A list names the parameter each value bar shows; one holds at most kMaxParamList entries.
    static constexpr size_t kMaxParamList = 4;
    // The key's own list for the instance, else the class default: S_OK when one was copied,
    // S_FALSE (the list untouched) when neither is stored.
    HRESULT GetPluginParamList(int key, const GUID& classId, const GUID& instanceId, std::vector<int32_t>* list) const;
    // Stored for the key and instance and as the class default; entries past the fourth are cut.
    HRESULT SetPluginParamList(int key, const GUID& classId, const GUID& instanceId, const std::vector<int32_t>& list);
    // The key's lists of instances not in keep are dropped; the class defaults stay.
    HRESULT PrunePluginParamLists(int key, const std::vector<std::pair<GUID, GUID>>& keep);

    // ---- Persistence ----
    // keep: which keys still stand for a track, bus or output (the rest are left out of the tables).
    using KeepKey = BOOL (*)(void* context, int key);
    HRESULT SaveState(std::vector<BYTE>* out, BOOL withStrips, KeepKey keep = nullptr, void* context = nullptr) const;
    // E_FAIL for another tag (nothing more read); counts, states and fields out of range are
    // clamped, and a section cut short is read as far as it goes. used: the bytes the state took.
    HRESULT LoadState(const BYTE* data, size_t size, BOOL withStrips, size_t* used = nullptr);
    // The bag is replaced only once the new one is whole.
    HRESULT SaveToProject(CSeq* project, KeepKey keep, void* context);
    // S_FALSE without the bag.
    HRESULT LoadFromProject(CSeq* project);
    // The frame's panes answer for the widths and records; E_FAIL without one of them.
    HRESULT SaveDefaults(MixerManagerDefaults* out) const;
    // The console state, then the panes' widths and the records applied to every strip of their
    // class; E_FAIL (nothing changed) for a console state of another tag or a pane missing.
    HRESULT LoadDefaults(const MixerManagerDefaults& defaults);

    // ---- Batched layout ----
    void BeginSuspend() { ++m_suspend; }
    void EndSuspend();
    BOOL IsLayoutSuspended() const { return m_suspend > 0; }
    void RefreshPanes();

    class CSuspend {
    public:
        explicit CSuspend(CMixerManager& m) : m_manager(m) { m_manager.BeginSuspend(); }
        ~CSuspend() { m_manager.EndSuspend(); }
        CSuspend(const CSuspend&) = delete;
        CSuspend& operator=(const CSuspend&) = delete;

    private:
        CMixerManager& m_manager;
    };

private:
    BOOL IsAllowed(int module, int state) const;
    BOOL IsSettable(int module, int state) const { return IsAllowed(module, state) || (module == kPictureModule && state == 2); }

    std::array<int, kModuleCount> m_states{1, 1, 1, 1, 0, 1, 0, 0, 1, 1};
    std::array<std::vector<int>, kModuleCount> m_allowed;
    int32_t m_reservedOption = 0;
    std::map<int, MixerStripEntry> m_strips;
    mutable int m_areaHolds = 0;
    mutable bool m_areaHeld = false;
    mutable int m_heldAreaBottom = 0;
    std::map<int, MixerMeterRecord> m_meters;
    std::map<int, MixerMeterRecord> m_secondaryMeters;
    std::map<int, std::vector<MixerStripItem>> m_items;
    int32_t m_eqPlotRange = 0;
    std::vector<std::pair<GUID, std::vector<int32_t>>> m_pluginDefaults;
    struct PluginParamList {
        GUID classId;
        GUID instanceId;
        std::vector<int32_t> list;
    };
    std::map<int, std::vector<PluginParamList>> m_pluginLists;
    CMixerViewFrame* m_owner;
    std::array<int, kModuleCount> m_order{0, 9, 1, 2, 3, 4, 5, 6, 7, 8};
    int m_suspend = 0;
    BOOL m_surroundPresent = FALSE;
};
