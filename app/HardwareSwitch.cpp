/*
 * Moves the hardware from one project document to another, at once through SetActiveEngineDocument
 * or after a delay that Check starts and Switch ends. m_bound is the document that has the
 * hardware, m_pending the one waiting for the switch timer. A repeated Check of the same active
 * document leaves the timer running, so the delay counts from the first notice. A closing document
 * has to pass through OnDocumentClosing, or these plain pointers would outlive it.
 */
#include "app/HardwareSwitch.h"


#include "app/documents/FenwirthDoc.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/SeqPerProjectHost.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Window.h"
#include "platform/win/Debug.h"

namespace {

constexpr LONG kHintHardwareBound = 13;

void SetRemoteActive(CFenwirthDoc* doc, BOOL active) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CSeqPerProjectHost* host = project ? project->GetPerProjectHost() : nullptr;
    if (CRemoteControlMgr* remote = host ? host->GetRemoteControlMgr() : nullptr) remote->SetActive(active);
}

IProjectEngineObjects* EngineOf(CFenwirthDoc* doc) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    return project ? project->GetServices().engineObjects : nullptr;
}

}  // namespace

CHardwareSwitch::CHardwareSwitch(IHardwareSwitchSite& site, IHardwareSoundFonts& soundFonts)
    : m_site(site), m_soundFonts(soundFonts) {}

void CHardwareSwitch::StartSwitchTimer(UINT delay) {
    if (HWND w = m_site.TimerWindow()) ::SetTimer(w, kSwitchTimer, delay, nullptr);
}

void CHardwareSwitch::StopSwitchTimer() {
    if (HWND w = m_site.TimerWindow()) ::KillTimer(w, kSwitchTimer);
}

void CHardwareSwitch::SetActiveEngineDocument(CFenwirthDoc* doc) {
    // Playback returns before the timer and m_pending are touched, so a waiting switch is left to
    // Check and Switch.
    if (m_site.IsTransportPlaying()) return;
    StopSwitchTimer();
    m_pending = nullptr;
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    // With no new document the engine is reached through the one still bound, so that it can be
    // told to drop its project.
    IProjectEngineObjects* engine = doc ? EngineOf(doc) : EngineOf(m_bound);
    // Being bound is not enough to skip the work: when the engine meanwhile holds another project,
    // the same document is bound again in full.
    if (doc == m_bound && (!doc || (engine && engine->GetEngineSeq() == project))) return;
    if (m_bound) SetRemoteActive(m_bound, FALSE);
    if (doc) SetRemoteActive(doc, TRUE);
    m_bound = doc;

    CWinApp* app = AfxGetApp();
    if (app) app->BeginWaitCursor();
    if (doc) {
        CString text;
        text.Format(u"Updating hardware state for %s", doc->GetTitle().GetString());
        m_site.ShowStatus(text.GetString());
    }
    if (engine) engine->SetEngineSeq(project);
    if (project) {
        doc->NotifyViews(nullptr, kHintHardwareBound, 0);
        const LONG current = doc->GetCurrentTrack();
        if (current >= 0 && project->HasTrackId(current)) {
            m_site.SetEngineCurrentTrack(current);
            // The strips' echo lamps show the echo track.
            doc->NotifyViews(nullptr, 18, -1);
        }
        // The open asked whether the banks go out; a project that never asked sends its marked ones.
        auto* projectDoc = dynamic_cast<CFenwirthMFCDoc*>(doc);
        if (!projectDoc || projectDoc->DecideSysxAutoSend(FALSE)) project->SendAutoSysxBanks();
        project->CacheOutputPatches();
        m_soundFonts.ActivateProject(doc->GetPathName().GetString(), project);
    }
    m_site.ShowStatus(nullptr);
    m_site.ResetDropoutIndicator();
    if (app) app->EndWaitCursor();
}

BOOL CHardwareSwitch::OnDocumentClosing(CFenwirthDoc* doc) {
    if (!doc) return FALSE;
    if (doc == m_bound) m_bound = nullptr;
    if (doc == m_pending) {
        IProjectEngineObjects* boundEngine = EngineOf(m_bound);
        // m_bound may have been cleared just above; boundEngine is then null and the test ends
        // before m_bound is dereferenced.
        if (!m_site.IsTransportPlaying() && boundEngine && boundEngine->GetEngineSeq() != m_bound->GetSeq()) {
            // The bound one lost the engine to the closing one: it takes the hardware back.
            m_pending = m_bound;
            // Left in m_bound, the document would look settled to Check, which would stop the
            // timer and drop the pending switch.
            m_bound = nullptr;
            StartSwitchTimer(kSwitchDelay);
        } else {
            m_pending = nullptr;
            StopSwitchTimer();
        }
    }
    return m_soundFonts.DeactivateProject(doc->GetSeq());
}

void CHardwareSwitch::OnTimer(UINT_PTR id) {
    if (id == kCheckTimer) Check();
    else if (id == kSwitchTimer) Switch();
}

void CHardwareSwitch::Check() {
    if (m_site.IsTransportPlaying()) return;
    CFenwirthDoc* active = m_site.GetActiveProjectDoc();
    if (!active) return;
    // The user came back to the bound project before the delay ended, so the waiting switch is
    // dropped.
    if (active == m_bound) {
        StopSwitchTimer();
        m_pending = nullptr;
        return;
    }
    // Starting the timer again here would put the switch off by another 3000 ms at each check, and
    // with a check every 500 ms it would not come.
    if (active == m_pending) return;
    StartSwitchTimer(kSwitchDelay);
    m_pending = active;
}

void CHardwareSwitch::Switch() {
    if (m_site.IsTransportPlaying()) {
        StopSwitchTimer();
        m_pending = nullptr;
        return;
    }
    // A window timer repeats until it is killed. Setting it again under the same id replaces its
    // period, so after a refused switch the next try comes in 1000 ms instead of 3000.
    if (!m_pending) StopSwitchTimer();
    else if (m_site.CanSwitchNow()) SetActiveEngineDocument(m_pending);
    else StartSwitchTimer(kRetryDelay);
}
