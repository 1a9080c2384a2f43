// The Audition button (1452) of a command's options dialog, one for every such dialog: a press
// runs the trial with the values the fields show, the button reading "Stop" and OK and Cancel off
// until it has played; a press meanwhile stops it. The options keep their values until OK.
#pragma once

#include <functional>

#include "platform/mfc/Dialog.h"

enum : int { kAuditionButtonId = 1452 };

// Runs play with the dialog's button and OK and Cancel set for a trial that plays.
void PlayAuditionTrial(CDialog* dialog, const std::function<void()>& play);
void EnableAuditionButton(CDialog* dialog, BOOL enable);

template <class Options>
class CAuditionDlg : public CDialog {
public:
    enum : int { kAuditionButton = kAuditionButtonId };
    // The trial run with the given values (it returns when it has played; a call while it plays
    // stops it); without it the button is off.
    std::function<void(const Options&)> m_audition;

protected:
    CAuditionDlg(UINT id, Options* options, CWnd* parent) : CDialog(id, parent), m_options(options) {}
    void OfferAudition(BOOL offered) { EnableAuditionButton(this, offered && m_audition); }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) != kAuditionButton) return CDialog::OnCommand(wParam, lParam);
        if (!m_audition) return TRUE;
        if (m_auditioning) {
            m_audition(*m_options);
            return TRUE;
        }
        const Options saved = *m_options;
        const BOOL read = UpdateData(TRUE);
        const Options trial = *m_options;
        *m_options = saved;
        if (!read) return TRUE;
        m_auditioning = TRUE;
        PlayAuditionTrial(this, [this, &trial] { m_audition(trial); });
        m_auditioning = FALSE;
        return TRUE;
    }

    Options* m_options;

private:
    BOOL m_auditioning = FALSE;
};
