// Remove Silence's options dialog, which the command and the freeze options both show.
#pragma once

#include "app/documents/AudioProcessCommands.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

// Remove Silence's gate: the levels at which it opens and closes, its times in milliseconds.
class CRemoveSilenceDlg final : public CDialog {
public:
    // The pointer is kept and dereferenced on every exchange, so options must be non-null and
    // outlive the dialog.
    explicit CRemoveSilenceDlg(RemoveSilenceOptions* options) : CDialog(8232, nullptr), m_options(options) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CDialog::DoDataExchange(pDX);
        // The exchange works on int copies, so the options stay untouched until every value has
        // passed. The order here must match both the fields array below and the control ids: v[0]
        // is control 1201 and v[5], the look-ahead, is 1206.
        int v[6] = {int(m_options->openDb),    int(m_options->closeDb),   int(m_options->attackMs),
                    int(m_options->holdMs),    int(m_options->releaseMs), int(m_options->lookAheadMs)};
        for (int i = 0; i < 6; ++i) DDX_Text(pDX, 1201 + i, v[i]);
        int split = m_options->splitClips ? 1 : 0;
        DDX_Check(pDX, kSplitClips, split);
        // When the dialog is being filled, the copies have reached the controls and nothing is
        // written back.
        if (!pDX->m_bSaveAndValidate) return;
        const bool levels = v[0] >= -96 && v[0] <= 100 && v[1] >= -96 && v[1] <= 100;
        // Bounds are inclusive, and only the look-ahead must be at least 1: an attack of 0 passes,
        // a look-ahead of 0 is refused.
        const bool times = v[2] >= 0 && v[2] <= 65535 && v[3] >= 0 && v[3] <= 65535 && v[4] >= 0 && v[4] <= 65535 &&
                           v[5] >= 1 && v[5] <= 65535;
        if (!levels || !times) {
            AfxMessageBox(34474, MB_ICONEXCLAMATION);
            pDX->Fail();
            return;
        }
        LONG* fields[6] = {&m_options->openDb,   &m_options->closeDb,   &m_options->attackMs,
                           &m_options->holdMs,   &m_options->releaseMs, &m_options->lookAheadMs};
        for (int i = 0; i < 6; ++i) *fields[i] = v[i];
        m_options->splitClips = split ? TRUE : FALSE;
    }

private:
    static constexpr int kSplitClips = 1207;
    RemoveSilenceOptions* m_options;
};
