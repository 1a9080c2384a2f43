// Remote-control feedback: the message a parameter's new value stands for, sent back to the
// hardware the assignment listens to, so motor faders, rings and lights follow a change made on
// screen, by automation or by another controller. Each change is sent once; while the assignment
// itself is moving the parameter (its own controller's message) the feedback is suspended, so a
// controller never hears its own move back, and an output looped into the input cannot ring.
#pragma once

#include <string>
#include <vector>

#include "model/engine/AutomationFwd.h"
#include "platform/win/Types.h"
#include "surfaces/BaseMidiConnection.h"

class CEvent;

// Where feedback goes. heardDevice: the input device the assignment's last message came on, or
// kAnyInput when none has come yet.
struct IMidiFeedbackOut {
    static constexpr DWORD kAnyInput = 0xFFFFFFFF;
    virtual void SendFeedback(const CEvent& event, DWORD heardDevice) = 0;

protected:
    ~IMidiFeedbackOut() = default;
};

class CMidiOutConnection : public CBaseMidiConnection {
public:
    void SetOut(IMidiFeedbackOut* out) { m_out = out; }
    BOOL IsSuspended() const { return m_suspended; }
    void SetSuspended(BOOL suspended) { m_suspended = suspended ? TRUE : FALSE; }
    // Takes the message description (type, numbers, channel, frames, curve, margin) of another
    // connection; its own state (last value, suspension, activity) stays.
    void Describe(const CBaseMidiConnection& from);

    // The group's value (moved by the group's offset when the parameter takes one) sent as the
    // message. S_OK with nothing sent while inactive or suspended (a suspended send still counts
    // as what the hardware shows) or when the message would repeat the last one sent; S_FALSE
    // without a group; E_NOTIMPL for a message with no output form (a toggling note).
    HRESULT Notify(IParamConnectionGroup* group, BOOL offsetable, DWORD heardDevice);
    // The value as the message, by the same rules.
    HRESULT SendValue(double value, DWORD heardDevice);

    // A value moved by a group's offset: fader gains multiply for controller 7, other messages
    // shift by twice the offset's distance from its neutral 0.5; within [0, 1].
    static double WithOffset(const CBaseMidiConnection& message, double value, double offset);

private:
    IMidiFeedbackOut* m_out = nullptr;  // not owned
    BOOL m_suspended = FALSE;
    // The value step (7 or 14 bits) last sent or shown, -1 for none.
    int m_sentStep = -1;
};

// The output that carries feedback for an input, by name: one named as the input is, or with
// its word "In" or "Input" read as "Out" or "Output" ("Faders In" pairs with "Faders Out"). The
// index into outputs, -1 when none pairs.
int PairedOutputIndex(const std::u16string& input, const std::vector<std::u16string>& outputs);
