/*
 * Shows one list of audio destinations and one of MIDI ports and hands the picks back through two
 * pointers. OnInitDialog fills the lists and selects nothing, so a list the user does not touch
 * comes back as kUnchanged. OnOK reads the two lists differently: an audio entry carries its bus
 * id as item data, while a MIDI entry is known by its position.
 */
#include "app/documents/TrackPortDlg.h"

#include <vector>

#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackPortCommand.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "seqengine/MidiDevices.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

// The result pointers are kept and written in OnOK, so their targets must live until the dialog
// has closed; either may be null. Without a document the lists stay empty.
CTrackPortDlg::CTrackPortDlg(CFenwirthDoc* doc, LONG* audioDestination, LONG* midiPort, BOOL audioEnabled,
                             BOOL midiEnabled, CWnd* parent)
    : CGenDialog(kTrackPortDialog, parent),
      m_document(doc),
      m_audioResult(audioDestination),
      m_midiResult(midiPort),
      m_audioEnabled(audioEnabled),
      m_midiEnabled(midiEnabled) {}

BOOL CTrackPortDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    HWND dlg = GetSafeHwnd();
    HWND audio = ::GetDlgItem(dlg, kTrackPortAudioList), midi = ::GetDlgItem(dlg, kTrackPortMidiList);
    // Project buses, then the main outputs, each under the topology's name.
    CProjectGraph* graph = m_document ? m_document->GetProjectGraph() : nullptr;
    if (graph) {
        CTopologyManager& topology = graph->Manager();
        for (LONG kind : {static_cast<LONG>(kPlainBusKind), static_cast<LONG>(kMainBusKind)}) {
            LONG count = 0;
            std::vector<LONG> ids;
            // This break ends the audio list altogether, whereas the one on a failed name below
            // ends only the current kind and goes on with the next.
            if (FAILED(topology.GetBusCount(&count, kind)) || FAILED(topology.GetBusIdList(kind, &ids, count))) break;
            for (LONG id : ids) {
                CString name;
                if (FAILED(topology.GetBusName(id, &name))) break;
                // The id is attached at the position the list answers with, so it stays with its
                // name wherever the entry was put.
                const LRESULT at = ::SendMessageW(audio, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
                ::SendMessageW(audio, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(id));
            }
        }
    }
    if (CSeq* project = m_document ? m_document->GetSeq() : nullptr) {
        CSeqPortList ports = CSeqPortList::OfProject(project);
        // Entries carry no data, so port n has to be entry n; the text counts from 1, and port 0
        // reads "1-" and its name.
        for (int port = 0; port < ports.GetOutputCount(); ++port) {
            CString line;
            line.Format(u"%d-%s", port + 1, ports.GetOutputName(port).c_str());
            ::SendMessageW(midi, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.GetString()));
        }
    }
    ::EnableWindow(audio, m_audioEnabled);
    ::EnableWindow(midi, m_midiEnabled);
    return TRUE;
}

void CTrackPortDlg::OnOK() {
    HWND dlg = GetSafeHwnd();
    HWND audio = ::GetDlgItem(dlg, kTrackPortAudioList), midi = ::GetDlgItem(dlg, kTrackPortMidiList);
    // A disabled list counts as having no selection, so the kind of track that is not among the
    // targets comes back as kUnchanged.
    const LRESULT a = ::IsWindowEnabled(audio) ? ::SendMessageW(audio, CB_GETCURSEL, 0, 0) : CB_ERR;
    const LRESULT m = ::IsWindowEnabled(midi) ? ::SendMessageW(midi, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (m_audioResult)
        *m_audioResult = a >= 0 ? static_cast<LONG>(::SendMessageW(audio, CB_GETITEMDATA, static_cast<WPARAM>(a), 0))
                                : CCmdSetTrackPort::kUnchanged;
    if (m_midiResult) *m_midiResult = m >= 0 ? static_cast<LONG>(m) : CCmdSetTrackPort::kUnchanged;
    // Closes the dialog once the results are written. Cancel does not pass through here and leaves
    // the caller's values as they were.
    CGenDialog::OnOK();
}
