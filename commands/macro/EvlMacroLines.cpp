// The commands' macro lines: what a recording macro editor writes for a command run from its
// menu, in the order the command's macro form reads its values back.
#include "commands/edit/CutCopyDelete.h"
#include "commands/macro/Evl.h"
#include "commands/midi/LengthRetrograde.h"
#include "commands/midi/InsertControllers.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/midi/SlideNudge.h"

void CCmdQuantize::GetMacroValues(std::vector<EvlValue>* values) {
    const QuantizeOptions& o = m_options;
    *values = {o.resolution, o.strength, o.startTimes, o.durations, o.swing, o.window, o.offset, o.notesOnly};
}

void CCmdTranspose::GetMacroValues(std::vector<EvlValue>* values) { *values = {m_interval, m_diatonic, m_audio}; }

void CCmdVelocityScale::GetMacroValues(std::vector<EvlValue>* values) { *values = {m_begin, m_end, m_percentage}; }

void CCmdDeglitch::GetMacroValues(std::vector<EvlValue>* values) { *values = {m_duration, m_pitch, m_velocity}; }

void CCmdLength::GetMacroValues(std::vector<EvlValue>* values) {
    *values = {m_percent, m_startTimes, m_durations, m_stretchAudio};
}

void CCmdSlide::GetMacroValues(std::vector<EvlValue>* values) {
    *values = {m_options.amount, m_options.units, m_options.events, m_options.markers};
}

// A controller series in the six-value form; the other kinds name theirs last.
void CCmdInsertControllers::GetMacroValues(std::vector<EvlValue>* values) {
    const InsertControllersOptions& o = m_options;
    *values = {o.from, o.thru, o.number, o.channel, o.begin, o.end};
    if (o.type != InsertControllersOptions::kController) values->emplace_back(o.type);
}

// The fifth value is not used; 1 as the menu's copy writes it.
void CCmdCopy::GetMacroValues(std::vector<EvlValue>* values) {
    const CopyOptions& o = m_options;
    *values = {o.events, o.tempos, o.meters, o.markers, 1, o.linked};
}

// The sixth value is not used; 1 as the menu's cut and delete write it.
void CCmdCutOrDelete::GetMacroValues(std::vector<EvlValue>* values) {
    const CutOrDeleteOptions& o = m_options;
    *values = {o.events, o.tempos, o.meters, o.markers, o.deleteHole, 1, o.wholeMeasures};
}

CString EvlMacroLine(CFenwCommand& command) {
    const CString name = command.GetMacroName();
    if (name.IsEmpty()) return CString();
    // Only a word the interpreter knows makes a line that runs again.
    BOOL known = FALSE;
    for (const EvlCommandRecord& r : GetEvlCommandTable()) known = known || name == r.name;
    if (!known) return CString();
    std::vector<EvlValue> values;
    command.GetMacroValues(&values);
    CString line = u"(" + name;
    for (const EvlValue& v : values) {
        line += u" ";
        if (!v.isText) {
            line.AppendFormat(u"%lld", static_cast<long long>(v.number));
        } else {
            // A text holding a quote has no way into a macro string.
            if (v.text.Find(u'"') >= 0) return CString();
            line += u"\"" + v.text + u"\"";
        }
    }
    return line + u")";
}
