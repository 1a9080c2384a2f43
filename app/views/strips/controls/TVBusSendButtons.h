// The buttons and the name line of a send row: the enable button switches the send on and off in
// the audio graph, the pre/post button moves its tap before or after the owner's fader, and the
// name line shows where the send plays to and opens the send's menu. Each reads the graph again on
// every refresh and never holds a state of its own; a refresh only shows, it never writes the
// parameter's group.
#pragma once

#include "app/views/strips/controls/TVStripButtons.h"

class CTopologyManager;

// The graph of a strip's project (null without one).
CTopologyManager* StripTopology(CTVStripBase* strip);
// The node the owner's output stream plays to; -1 when the graph has no connection for it.
LONG GetSendDestinationNode(CTopologyManager* topology, LONG owner, LONG sendStream);
// The position of the send's stream among the owner's outputs; FALSE when the owner or the
// stream is unknown.
BOOL GetSendOutputIndex(CTopologyManager* topology, LONG owner, LONG sendStream, LONG* index);
// The tap flag of a send: S_OK while the send takes its signal before the owner's fader.
HRESULT IsSendTapSet(CTopologyManager* topology, LONG owner, LONG index);

// While one lives, values a send button's new connection reports are shown only: the graph keeps
// the state it was saved or made with, and the project is not changed by opening it.
class CSendButtonBindScope {
public:
    CSendButtonBindScope();
    ~CSendButtonBindScope();
    CSendButtonBindScope(const CSendButtonBindScope&) = delete;
    CSendButtonBindScope& operator=(const CSendButtonBindScope&) = delete;
    static bool Active();
};

// Asked by the name line: the strip opens the send's menu at the line.
class ISendRowMenuHost {
public:
    virtual void OpenSendMenu(LONG sendStream) = 0;

protected:
    ~ISendRowMenuHost() = default;
};

class CTVBusEnableButton : public CTVButtonControl {
public:
    CTVBusEnableButton(CNWControlSite* site, CTVStripBase* strip, int owner, int sendStream);
    void Toggle() override;
    void SetValue(double v, BOOL notify) override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void GetTooltipText(CString* out) const override;
    int GetSendStream() const { return m_sendStream; }

private:
    int m_owner, m_sendStream;
};

class CTVBusPrePostButton : public CTVButtonControl {
public:
    CTVBusPrePostButton(CNWControlSite* site, CTVStripBase* strip, int owner, int sendStream);
    void Toggle() override;
    void SetValue(double v, BOOL notify) override;
    void Refresh() override;
    void Draw(CDC* dc) override;
    void GetTooltipText(CString* out) const override;
    // 1.0 while the send's tap flag is clear (after the fader), else 0.0.
    static double GraphValue(CTopologyManager* topology, int owner, int sendStream);

private:
    int m_owner, m_sendStream;
    CString m_offText, m_onText;
};

class CTVBusSendNameCtrl : public CTVControl {
public:
    CTVBusSendNameCtrl(CNWControlSite* site, CTVStripBase* strip, int owner, int sendStream, ISendRowMenuHost* host);
    void Draw(CDC* dc) override;
    void Refresh() override;
    BOOL OnAction(int code) override;
    void GetTooltipText(CString* out) const override;
    int GetSendStream() const { return m_sendStream; }

private:
    int m_owner, m_sendStream;
    ISendRowMenuHost* m_host;
};
