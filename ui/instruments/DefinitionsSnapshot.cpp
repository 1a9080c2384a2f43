/*
 * Records the instrument definitions and port assignments and puts them back on request.
 * Definitions are kept as one formatted text plus the names of the instruments and lists that
 * existed, assignments as a name and an address for each of 256 * 16 slots. Restoring removes what
 * was added, loads the text again and only then reassigns the slots, because these need the
 * instruments to be in place.
 */
#include "ui/instruments/DefinitionsSnapshot.h"

#include <algorithm>

#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/InstrumentFile.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/win/Text.h"
#include "ui/instruments/NameListNodes.h"

namespace {

// Ports and channels an assignment file can name.
constexpr int kAssignablePorts = 256, kAssignableChannels = 16;

bool contains(const std::vector<std::u16string>& names, LPCWSTR name) {
    return std::find(names.begin(), names.end(), std::u16string(name)) != names.end();
}

// Each kind's value is used as an index into m_lists, which has five places, so a further kind
// needs a larger array.
constexpr NameKind kSnapshotKinds[] = {NameKind::Patch, NameKind::Note, NameKind::Controller, NameKind::Rpn, NameKind::Nrpn};

}  // namespace

void AssignmentSnapshot::Take() {
    m_names.clear();
    m_instruments.clear();
    m_names.reserve(kAssignablePorts * kAssignableChannels);
    for (int p = 0; p < kAssignablePorts; ++p)
        for (int c = 0; c < kAssignableChannels; ++c) {
            // Name and address are added together, so both vectors share the index port * 16 +
            // channel; slot 35 is port 2, channel 3.
            CInstrument* i = GetAssignedInstrument(p, c);
            m_names.push_back(i ? i->GetName() : u"");
            m_instruments.push_back(i);
        }
}

void AssignmentSnapshot::Restore() const {
    CInstrumentRegistry* registry = GetInstruments();
    if (!registry) return;
    for (size_t k = 0; k < m_names.size(); ++k) {
        LONG port = static_cast<LONG>(k / kAssignableChannels), channel = static_cast<LONG>(k % kAssignableChannels);
        CInstrument* now = GetAssignedInstrument(port, channel);
        CInstrument* was = nullptr;
        // The stored address is only compared with the registry's entries and not followed, as the
        // instrument may have been deleted since. A match also covers an instrument that was
        // renamed; otherwise the name decides, and failing that the default instrument is used.
        auto alive = std::find(registry->begin(), registry->end(), m_instruments[k]);
        if (alive != registry->end()) was = *alive;
        else if (!FindInstrument(m_names[k].c_str(), &was)) was = GetDefaultInstrument();
        if (was != now) AssignInstrument(port, channel, was);
    }
}

void DefinitionsSnapshot::Take() {
    m_text = FormatAllDefinitions();
    m_instruments.clear();
    if (CInstrumentRegistry* r = GetInstruments())
        for (CInstrument* i : *r) m_instruments.push_back(i->GetName());
    for (NameKind kind : kSnapshotKinds) {
        auto& names = m_lists[static_cast<size_t>(kind)];
        names.clear();
        if (CNameListRegistry* r = RegistryOf(kind))
            for (CNameList* l : *r) names.push_back(l->GetListName());
    }
    m_assignments.Take();
}

void DefinitionsSnapshot::Restore() const {
    AssignmentSnapshot now;
    now.Take();
    // Both comparisons are needed, since a change of assignment alone does not have to show in the
    // definition text.
    if (FormatAllDefinitions() == m_text && now == m_assignments) return;
    if (CInstrumentRegistry* r = GetInstruments()) {
        // Candidates are gathered first and deleted after the loop, so the registry is not walked
        // while its instruments are deleted. Transient instruments and the default one are left
        // alone.
        std::vector<CInstrument*> made;
        for (CInstrument* i : *r)
            if (!i->IsTransient() && i != GetDefaultInstrument() && !contains(m_instruments, i->GetName())) made.push_back(i);
        for (CInstrument* i : made) delete i;
    }
    for (NameKind kind : kSnapshotKinds) {
        CNameListRegistry* r = RegistryOf(kind);
        if (!r) continue;
        // As with the instruments, the lists are destroyed only after the walk; transient and
        // generated lists stay.
        std::vector<CNameList*> made;
        for (CNameList* l : *r)
            if (!l->m_transient && !l->IsGenerated() && !contains(m_lists[static_cast<size_t>(kind)], l->GetListName()))
                made.push_back(l);
        for (CNameList* l : made) l->Destroy();
    }
    // Lists are refilled and instruments replaced by name.
    LoadDefinitionBytes(Utf16ToAnsi(m_text, 1252));
    // This has to come last: instruments replaced by the load have new addresses and are found
    // again by name.
    m_assignments.Restore();
}
