#include "surfaces/MidiOutConnection.h"

#include <algorithm>
#include <cmath>

#include "foundation/props/FaderTaper.h"
#include "model/Event.h"
#include "model/ParamConnectionTemplate.h"
#include "platform/win/Errors.h"

namespace {

int Step(double position, DWORD type) {
    const bool fine = type == CBaseMidiConnection::MT_NRPN || type == CBaseMidiConnection::MT_RPN ||
                      type == CBaseMidiConnection::MT_SYSX_14BIT_MSB_FIRST ||
                      type == CBaseMidiConnection::MT_SYSX_14BIT_LSB_FIRST || type == CBaseMidiConnection::MT_WHEEL;
    const double p = position > 0.0 ? (position < 1.0 ? position : 1.0) : 0.0;
    return static_cast<int>(p * (fine ? 16383 : 127) + 0.5);
}

// The words of a name with one "In"/"Input" word made "Out"/"Output" at the given word.
std::u16string OutputWord(const std::u16string& word) {
    if (word == u"In") return u"Out";
    if (word == u"in") return u"out";
    if (word == u"IN") return u"OUT";
    if (word == u"Input") return u"Output";
    if (word == u"input") return u"output";
    if (word == u"INPUT") return u"OUTPUT";
    return std::u16string();
}

bool WordChar(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

void CMidiOutConnection::Describe(const CBaseMidiConnection& from) {
    const double last = GetLastValue();
    const BOOL inactive = IsInactive();
    CBaseMidiConnection::operator=(from);
    SetLastValue(last);
    SetInactive(inactive);
}

double CMidiOutConnection::WithOffset(const CBaseMidiConnection& m, double value, double offset) {
    if (m.GetMsgType() == MT_CONTROLLER && m.GetCtrlNum() == 7)
        value = GainToFaderPosition(FaderPositionToGain(float(value)) * FaderPositionToGain(float(offset)));
    else
        value += 2.0 * (offset - 0.5);
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

HRESULT CMidiOutConnection::Notify(IParamConnectionGroup* group, BOOL offsetable, DWORD heardDevice) {
    if (IsInactive()) return S_OK;
    if (!group) return S_FALSE;
    double value = 0.0;
    HRESULT hr = group->GetValue(&value);
    if (FAILED(hr)) return hr;
    double offset = 0.5;
    if (offsetable && group->GetOffsetValue(&offset) == S_OK) value = WithOffset(*this, value, offset);
    return SendValue(value, heardDevice);
}

HRESULT CMidiOutConnection::SendValue(double value, DWORD heardDevice) {
    if (IsInactive()) return S_OK;
    CEvent event;
    double position = 0.0;
    const HRESULT hr = ValueToEvent(AddEdgeMargin(value), &event, &position);
    if (FAILED(hr)) return hr;
    const int step = Step(position, GetMsgType());
    const bool repeat = step == m_sentStep;
    m_sentStep = step;
    SetLastValue(position);
    // Suspended: the controller made this value, it shows it already.
    if (m_suspended || repeat || !m_out) return S_OK;
    m_out->SendFeedback(event, heardDevice);
    return S_OK;
}

int PairedOutputIndex(const std::u16string& input, const std::vector<std::u16string>& outputs) {
    if (input.empty()) return -1;
    for (size_t k = 0; k < outputs.size(); ++k)
        if (outputs[k] == input) return int(k);
    // Each whole word "In"/"Input" in turn, read as its output word.
    for (size_t at = 0; at < input.size();) {
        if (!WordChar(input[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < input.size() && WordChar(input[end])) ++end;
        const std::u16string out = OutputWord(input.substr(at, end - at));
        if (!out.empty()) {
            const std::u16string paired = input.substr(0, at) + out + input.substr(end);
            for (size_t k = 0; k < outputs.size(); ++k)
                if (outputs[k] == paired) return int(k);
        }
        at = end;
    }
    return -1;
}
