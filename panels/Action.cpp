/*
 * Turns what a panel's widget does into MIDI messages, text lines, host commands or track
 * properties, and turns incoming messages and track state back into variable values. Setup
 * compiles the user's texts into up to three parameter nodes plus a byte pattern of fixed and
 * linked entries. On the way out, Update calls Fire, which builds events from the widget's current
 * action and sends them to a track or port, or hands the kinds from 256 up to the host. On the way
 * in, MatchesEvent decides whether a message fits and ApplyEvent then writes it into the
 * variables, while PullTrackProperty does the same for track state. Both directions share the
 * flags m_dirty and m_updating, which the incoming paths clear themselves so that a received value
 * is not fired again.
 */
#include <climits>
#include <cstdio>
#include <cwctype>
#include <vector>

#include "panels/Panel.h"
#include "panels/PanelExpr.h"
#include "panels/PanelHost.h"
#include "panels/PanelValues.h"
#include "panels/Widget.h"
#include "platform/win/Text.h"

namespace {

int ClampTo(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The kinds described by a channel, data1 and, for some, data2. Setup, BuildEvent and MatchesEvent
// all branch on this one list, so a new message kind has to be added here as well as to their
// switches.
bool IsChannelKind(DWORD k) {
    switch (k) {
    case CAction::kRpn: case CAction::kNrpn: case CAction::kNote: case CAction::kKeyAftertouch: case CAction::kController:
    case CAction::kPatch: case CAction::kChannelAftertouch: case CAction::kWheel: case CAction::kWide:
        return true;
    default:
        return false;
    }
}

// Kinds whose data1 runs past 127 and so takes two pattern entries of seven bits each.
bool TwoByteData1(DWORD k) { return k == CAction::kRpn || k == CAction::kNrpn || k == CAction::kPatch || k == CAction::kWheel; }
bool HasData2(DWORD k) { return k == CAction::kRpn || k == CAction::kNrpn || k == CAction::kNote || k == CAction::kKeyAftertouch || k == CAction::kController || k == CAction::kPatch; }

}  // namespace

// A line of user text with the value put in place of its first integer conversion; every other
// "%" stays as written, so no conversion reads anything but the value. At most 255 characters.
std::u16string FormatPanelLine(const std::u16string& line, int value) {
    std::u16string out;
    bool done = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (done || line[i] != u'%') {
            out += line[i];
            continue;
        }
        size_t j = i + 1;
        std::string conversion = "%";
        while (j < line.size() && (line[j] == u'-' || line[j] == u'+' || line[j] == u' ' || line[j] == u'0' || line[j] == u'#'))
            conversion += static_cast<char>(line[j++]);
        int digits = 0;
        // Digits after the second are read but dropped, so "%500d" formats as "%50d". That keeps
        // width and precision at 99 or less, which fits the 128-character buffer below.
        while (j < line.size() && line[j] >= u'0' && line[j] <= u'9')
            if (++digits <= 2) conversion += static_cast<char>(line[j++]); else ++j;
        if (j < line.size() && line[j] == u'.') {
            conversion += '.';
            ++j;
            digits = 0;
            while (j < line.size() && line[j] >= u'0' && line[j] <= u'9')
                if (++digits <= 2) conversion += static_cast<char>(line[j++]); else ++j;
        }
        while (j < line.size() && (line[j] == u'h' || line[j] == u'l')) ++j;
        // A "%" at the end of the line gives 0 here, which matches no conversion. The "%" is then
        // copied alone and the loop goes on with the character after it.
        const char16_t conv = j < line.size() ? line[j] : 0;
        if (conv == u'd' || conv == u'i' || conv == u'u' || conv == u'x' || conv == u'X' || conv == u'o') {
            conversion += static_cast<char>(conv);
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, conversion.c_str(), value);
            for (const char* p = buffer; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
            // Leaves i on the conversion letter, which the loop's own increment then steps over.
            i = j;
            done = true;
        } else {
            out += line[i];
        }
    }
    if (out.size() > 255) out.resize(255);
    return out;
}

CAction::CAction(CPanel* panel, CWidget* widget, DWORD kind) : CDependent(panel), m_widget(widget), m_kind(kind) {
    if (panel) panel->AddAction(this);
}

// The parameters and the pattern are released while the panel still knows the action; leaving the
// panel comes last.
CAction::~CAction() {
    ClearParams();
    ClearPattern();
    if (m_owner) m_owner->RemoveAction(this);
}

// Fires only while m_updating is set, then drops both flags, so one change gives one firing. A
// value that came in from outside has already had its flags cleared and passes through here
// without being sent.
BOOL CAction::Update(DWORD now) {
    if (m_updating) Fire(now);
    m_dirty = FALSE;
    m_updating = FALSE;
    return TRUE;
}

BOOL CAction::KindNeedsTrack(DWORD kind) {
    switch (kind) {
    case 1: case 2: case kSysx: case kRpn: case kNrpn: case kNote: case kKeyAftertouch: case kController: case kPatch:
    case kChannelAftertouch: case kWheel: case kWide: case kTrackProperty:
        return TRUE;
    default:
        return FALSE;
    }
}

// Accepts the prefix in any case followed by at least one digit; whatever follows the digits is
// ignored. "Checksum_5" gives a start of 5, while "checksum_" alone is refused. The start may be
// null when only the test is wanted.
BOOL CAction::IsChecksumName(const WCHAR* name, int* start) {
    static const char kPrefix[] = "checksum_";
    if (!name) return FALSE;
    // A name shorter than the prefix fails at its terminator, so nothing behind its end is read.
    for (int i = 0; kPrefix[i]; ++i)
        if (std::towlower(static_cast<wint_t>(name[i])) != static_cast<wint_t>(kPrefix[i])) return FALSE;
    const WCHAR* p = name + 9;
    if (*p < u'0' || *p > u'9') return FALSE;
    // Any number of digits: the index saturates rather than wraps.
    int64_t v = 0;
    // One step from just below INT_MAX still fits in 64 bits; the result is cut to INT_MAX when it
    // is stored.
    for (; *p >= u'0' && *p <= u'9'; ++p) v = v >= INT_MAX ? INT_MAX : v * 10 + (*p - u'0');
    if (start) *start = static_cast<int>(v > INT_MAX ? INT_MAX : v);
    return TRUE;
}

// Tries the text as a formula first, then as an expression. Blank text and text that compiles as
// neither both give null; Setup tells them apart through GetExprError. A shared node from an
// expression comes back already linked, whereas an unshared one has no link yet and belongs to the
// caller.
CDependent* CAction::ResolveParam(const WCHAR* text) {
    if (!m_owner || IsBlankText(text)) return nullptr;
    CFormula* f = nullptr;
    if (CompileFormula(m_owner, text, &f)) return f;
    // Clears the error of the failed formula attempt, so that what remains afterwards speaks only
    // of the expression.
    ResetExprError();
    CExpression* e = nullptr;
    if (!CompileExpression(m_owner, text, &e)) return nullptr;
    if (CDependent* v = e->IsShared()) {
        Link(v, Mutual);
        // The expression was only a wrapper around the shared variable, which is now linked
        // directly.
        if (v != e) delete e;
        return v;
    }
    return e;
}

// Resolves one parameter and appends its pattern entries, one or two of them. Mask 0xFF marks a
// fixed byte held in values; mask 0 marks a byte that comes from the linked node. The three
// vectors must grow together, since an entry is found by the same index in each.
CDependent* CAction::ResolvePatternParam(const WCHAR* text, BOOL two, std::vector<int>* links, std::vector<BYTE>* masks,
                                         std::vector<BYTE>* values) {
    auto entry = [&](int link, BYTE mask, BYTE value) {
        links->push_back(link);
        masks->push_back(mask);
        values->push_back(value);
    };
    CDependent* node = ResolveParam(text);
    if (!node) {
        // A parameter without a node still takes its place as a fixed 0, so the entries that
        // follow keep their positions.
        entry(0, 0xFF, 0);
        if (two) entry(0, 0xFF, 0);
        return nullptr;
    }
    if (node->IsConstant()) {
        Link(node, Input);
        const int c = node->GetValue();
        // A constant is split into seven-bit halves, low half first: 300 becomes 44 and 2, as 2 *
        // 128 + 44 = 300. The link count read right after Link serves as the link's number; 0
        // stands for no link.
        entry(GetLinkCount(), 0xFF, static_cast<BYTE>(c & 0x7F));
        if (two) entry(0, 0xFF, static_cast<BYTE>((c >> 7) & 0x7F));
        return node;
    }
    if (CDependent* v = node->IsShared()) {
        Link(v, Mutual);
        if (v != node) delete node;
        node = v;
    } else {
        Link(node, Input);
    }
    // Only the first entry carries the link; the second just holds the place of the upper half.
    entry(GetLinkCount(), 0, 0);
    if (two) entry(0, 0, 0);
    return node;
}

// Puts a node and its source text into a slot: 0 channel, 1 data1, 2 data2. The previous node is
// unlinked first, then told so if it is shared, or deleted if it is not, because the slot owns
// unshared nodes. The new node must therefore not be the unshared one the slot already holds.
void CAction::SetParam(int slot, const WCHAR* text, CDependent* node) {
    if (CDependent* old = m_params[slot]) {
        m_params[slot] = nullptr;
        Unlink(old);
        if (old->IsShared())
            old->OnUnlinked();
        else
            delete old;
    }
    m_texts[slot] = text ? text : u"";
    m_params[slot] = node;
    if (node) node->OnLinked();
}

void CAction::ClearParams() {
    for (int i = 0; i < 3; ++i) SetParam(i, nullptr, nullptr);
}

void CAction::ClearPattern() {
    // Runs from the last entry down, so that removing a link cannot move the lower-numbered ones
    // still to be visited.
    for (int i = static_cast<int>(m_patternLinks.size()) - 1; i >= 0; --i) {
        EDependencyType type{};
        CDependent* node = GetLink(m_patternLinks[i], &type);
        if (!node || !(type & (Input | Output))) continue;
        const bool shared = node->IsShared() != nullptr;
        const bool inSlot = node == m_params[0] || node == m_params[1] || node == m_params[2];
        RemoveLinkAt(m_patternLinks[i]);
        // Shared nodes outlive the action, and a node that also sits in a slot is left for
        // SetParam to delete. Without the slot test it would be deleted twice.
        if (!shared && !inSlot) delete node;
    }
    m_patternLinks.clear();
    m_patternMasks.clear();
    m_patternValues.clear();
}

// Rebuilds the action for a kind from its texts, using only the arguments that kind needs. For the
// channel kinds a compile error ends the work early and stays readable through GetExprError; slots
// handled by then hold their new contents, and the pattern is replaced only once every parameter
// has compiled.
void CAction::Setup(DWORD kind, const WCHAR* channel, const WCHAR* data1, const WCHAR* data2, int commandId, int selector) {
    m_kind = kind;
    ResetExprError();
    if (kind == 0 || kind == kMenuCommand || kind == kNone) {
        ClearParams();
        m_commandId = commandId;
        ClearPattern();
        return;
    }
    // The value comes from data2 alone and there is no byte pattern. A constant goes into the slot
    // without a link here.
    if (kind == kTrackProperty) {
        ClearParams();
        CDependent* node = ResolveParam(data2);
        if (node && !node->IsConstant()) {
            if (CDependent* v = node->IsShared())
                Link(v, Mutual);
            else
                Link(node, Input);
        }
        SetParam(2, data2, node);
        m_selector = selector;
        ClearPattern();
        return;
    }
    // These kinds keep their text as written in slot 1, with no node. Only kSysx is parsed
    // further; the others use the text when they fire.
    if (kind == kMci || kind == kSysx || kind == kMacro || kind == kKeystrokes || kind == kHostOperation) {
        SetParam(0, nullptr, nullptr);
        SetParam(2, nullptr, nullptr);
        SetParam(1, data1, nullptr);
        if (kind == kSysx)
            ParseSysxPattern(data1);
        else
            ClearPattern();
        return;
    }
    if (!IsChannelKind(kind)) return;
    std::vector<int> links;
    std::vector<BYTE> masks, values;
    SetParam(0, channel, ResolvePatternParam(channel, TRUE, &links, &masks, &values));
    if (GetExprError(nullptr, nullptr)) return;
    // The channel's second entry gives way to the first of data1.
    links.pop_back();
    masks.pop_back();
    values.pop_back();
    SetParam(1, data1, ResolvePatternParam(data1, TwoByteData1(kind), &links, &masks, &values));
    if (GetExprError(nullptr, nullptr)) return;
    if (HasData2(kind)) {
        // kPatch is missing here because its data2 stops at 127, although its data1 takes two
        // entries.
        const BOOL two = kind == kRpn || kind == kNrpn;
        SetParam(2, data2, ResolvePatternParam(data2, two, &links, &masks, &values));
        if (GetExprError(nullptr, nullptr)) return;
    } else {
        SetParam(2, nullptr, nullptr);
    }
    ClearPattern();
    // The finished pattern holds one entry for the channel, then data1, then data2: three for
    // kController, four for kPatch (1 + 2 + 1) and five for kRpn (1 + 2 + 2).
    m_patternLinks = std::move(links);
    m_patternMasks = std::move(masks);
    m_patternValues = std::move(values);
}

// Compiles the other action's texts again instead of sharing its nodes, so names are looked up in
// this action's own panel and neither action depends on the other's lifetime.
void CAction::CopyFrom(const CAction& other) {
    Setup(other.m_kind, other.m_texts[0].c_str(), other.m_texts[1].c_str(), other.m_texts[2].c_str(), other.m_commandId,
          other.m_selector);
}

// Splits the text into elements, one for each byte of the message, in two passes: the first notes
// where elements start, the second turns each into a fixed or linked entry. "x (y+1) z" gives
// three elements.
void CAction::ParseSysxPattern(const WCHAR* text) {
    ClearPattern();
    if (!text || !m_owner) return;
    std::vector<int> starts;
    CExprLexer lexer(text);
    int depth = 0;
    CExprToken t;
    while (!lexer.AtEnd()) {
        if (!lexer.Peek(&t)) {
            // Stepping over a character the lexer cannot read keeps the loop moving.
            lexer.SkipCharacter();
            continue;
        }
        // Only an identifier, a number or an opening bracket outside all brackets starts an
        // element. A computed byte therefore needs brackets: a bare "x+1" would be cut in two
        // before the 1.
        if (depth == 0 && (t.code == kTokIdent || t.code == kTokNumber || t.code == kTokOpen)) starts.push_back(lexer.GetPosition());
        if (t.code == kTokOpen) ++depth;
        if (t.code == kTokClose && depth > 0) --depth;
        lexer.Advance();
    }
    const std::u16string all(text);
    for (size_t i = 0; i < starts.size() && m_patternLinks.size() < static_cast<size_t>(kMaxPattern); ++i) {
        const size_t end = i + 1 < starts.size() ? static_cast<size_t>(starts[i + 1]) : all.size();
        const std::u16string element = all.substr(starts[i], end - starts[i]);
        CExprLexer first(element.c_str());
        CExprToken token;
        // An element that begins with a number is a fixed byte, cut to its low eight bits, and is
        // not compiled.
        if (first.Peek(&token) && token.code == kTokNumber) {
            m_patternLinks.push_back(0);
            m_patternMasks.push_back(0xFF);
            m_patternValues.push_back(static_cast<BYTE>(token.value & 0xFF));
            continue;
        }
        CExpression* e = nullptr;
        // One element that does not compile empties the whole pattern, so a message is never built
        // from only some of its elements.
        if (!CompileExpression(m_owner, element.c_str(), &e) || GetExprError(nullptr, nullptr)) {
            delete e;
            ClearPattern();
            return;
        }
        if (CDependent* v = e->IsShared()) {
            // A checksum variable is linked as output only: BuildSysx computes its byte instead of
            // reading the variable, and an incoming message writes it.
            Link(v, IsChecksumName(v->GetName()) ? Output : Mutual);
            if (v != e) delete e;
        } else {
            Link(e, Input);
        }
        m_patternLinks.push_back(GetLinkCount());
        m_patternMasks.push_back(0);
        m_patternValues.push_back(0);
    }
}

// Gives a channel from 0 to 15. The parameter counts from 1, so 10 gives 9, while 0 and 20 are
// clamped to 0 and 15. Without a parameter the channel of the widget's track is used, and 0 when
// there is none.
int CAction::ChannelOf() {
    if (m_params[0]) return ClampTo(m_params[0]->GetValue() - 1, 0, 15);
    if (m_widget && m_widget->GetOutputMode() == 0) {
        const int ch = m_widget->GetTrackChannel();
        if (ch != -1) return ClampTo(ch, 0, 15);
    }
    return 0;
}

// Builds one message for each call, starting at the pattern index in *position. On return
// *position is the index of the next message, or 0 when the pattern is used up, which is what ends
// the loop in Fire.
BOOL CAction::BuildSysx(PanelEvent* event, int* position) {
    const int count = GetPatternCount();
    event->kind = static_cast<int>(kSysx);
    event->sysx.clear();
    if (count >= 256) {
        *position = 0;
        return FALSE;
    }
    int checksumAt = -1, start = 0;
    int i = *position;
    *position = 0;
    for (; i < count; ++i) {
        BYTE b = m_patternValues[i];
        if (m_patternMasks[i] != 0xFF) {
            EDependencyType type{};
            CDependent* node = GetLink(m_patternLinks[i], &type);
            int s = 0;
            if (node && (type & Input)) b = static_cast<BYTE>(node->GetValue() & 0xFF);
            // The checksum byte is held at 0 until the message is complete. If a message names
            // several checksum variables, only the last is computed and the earlier ones stay 0.
            if (node && (type & Output) && node->IsVariable() && IsChecksumName(node->GetName(), &s)) {
                b = 0;
                checksumAt = static_cast<int>(event->sysx.size());
                start = s;
            }
        }
        event->sysx.push_back(b);
        // An 0xF7 with entries behind it ends this message but not the pattern. With eight entries
        // and 0xF7 at index 3, the next call begins at index 4.
        if (b == 0xF7 && i + 1 < count) {
            *position = i + 1;
            break;
        }
    }
    if (checksumAt >= 0) {
        // The start comes from the panel's text: never before the message nor past the placeholder.
        start = ClampTo(start, 0, checksumAt);
        int sum = 0;
        // Sums from the start index, counted within this message, up to the checksum, then takes
        // the value that brings the low seven bits to zero. Bytes 16, 32 and 127 add up to 175,
        // whose low seven bits are 47, so the checksum is 81. The last mask turns 128 into 0 when
        // the sum is already a multiple of 128.
        for (int k = start; k < checksumAt; ++k) sum += event->sysx[k];
        event->sysx[checksumAt] = static_cast<BYTE>((128 - (sum & 0x7F)) & 0x7F);
    }
    return TRUE;
}

// Returns one non-empty line for each call, with the source variable's value formatted in.
// *position is the character to go on from, and 0 once the text is finished. Blank lines are
// skipped, so text that ends in line breaks costs one more call, which returns FALSE.
BOOL CAction::BuildText(PanelEvent* event, int* position) {
    const std::u16string& t = m_texts[1];
    CDependent* source = m_widget ? m_widget->GetSourceVariable() : nullptr;
    const int value = source ? source->GetValue() : 0;
    std::u16string line;
    size_t i = static_cast<size_t>(*position);
    while (i < t.size()) {
        const char16_t c = t[i];
        if (c == u'\r' || c == u'\n') {
            if (!line.empty()) {
                event->text = Utf16ToAnsi(FormatPanelLine(line, value));
                *position = static_cast<int>(i);
                return TRUE;
            }
            ++i;
            continue;
        }
        line += c;
        ++i;
        if (line.size() >= 256) break;
    }
    *position = 0;
    if (line.empty()) return FALSE;
    event->text = Utf16ToAnsi(FormatPanelLine(line, value));
    return TRUE;
}

// Fills one event from the current parameter values, each clamped to the range of its kind. A slot
// without a node leaves the event's field as it was. FALSE means the kind has no message to build
// or none is left.
BOOL CAction::BuildEvent(PanelEvent* event, int* position) {
    const int channel = ChannelOf();
    if (m_kind < 256) {
        event->kind = static_cast<int>(m_kind);
        event->time = 0;
    }
    if (m_kind == kMci) return BuildText(event, position);
    if (m_kind == kSysx) return BuildSysx(event, position);
    *position = 0;
    if (!IsChannelKind(m_kind)) return FALSE;
    event->channel = channel;
    CDependent* d1 = m_params[1];
    CDependent* d2 = m_params[2];
    switch (m_kind) {
    case kRpn: case kNrpn:
        if (d1) event->data1 = ClampTo(d1->GetValue(), 0, 16383);
        if (d2) event->data2 = ClampTo(d2->GetValue(), 0, 16383);
        break;
    case kNote: case kKeyAftertouch: case kController:
        if (d1) event->data1 = ClampTo(d1->GetValue(), 0, 127);
        if (d2) event->data2 = ClampTo(d2->GetValue(), 0, 127);
        break;
    case kPatch:
        if (d1) event->data1 = ClampTo(d1->GetValue(), 0, 16383);
        if (d2) event->data2 = ClampTo(d2->GetValue(), 0, 127);
        break;
    case kChannelAftertouch:
        if (d1) event->data1 = ClampTo(d1->GetValue(), 0, 127);
        break;
    case kWheel:
        // The parameter is centred on zero and the message is not: -8192 becomes 0, 0 becomes 8192
        // and 8191 becomes 16383.
        if (d1) event->data1 = ClampTo(d1->GetValue() + 8192, 0, 16383);
        break;
    case kWide:
        if (d1) event->data1 = ClampTo(d1->GetValue(), 0, 8192);
        break;
    }
    return TRUE;
}

// Carries out the kinds that ask something of the host instead of sending a message. It uses
// m_owner and m_widget unchecked, relying on the tests at the top of Fire.
void CAction::FireHostKind() {
    IPanelHost* host = m_owner->GetHost();
    CDependent* source = m_widget->GetSourceVariable();
    switch (m_kind) {
    case kMenuCommand:
        if (m_commandId != 0 && host) host->PostCommand(static_cast<UINT>(m_commandId));
        break;
    case kMacro:
        if (!host || m_texts[1].empty()) break;
        if (source) {
            int value = source->GetValue();
            const int before = value;
            host->RunMacro(m_texts[1].c_str(), source->GetName(), &value);
            // The macro may change the value it is given; the variable is written only if it did.
            if (value != before) source->SetValue(value, TRUE, nullptr, FALSE);
        } else {
            host->RunMacro(m_texts[1].c_str(), nullptr, nullptr);
        }
        break;
    case kKeystrokes:
        if (host && !m_texts[1].empty()) SendPanelKeystrokes(host, m_texts[1].c_str());
        break;
    case kHostOperation:
        if (host && !m_texts[1].empty()) host->RunNamedCommand(m_texts[1].c_str(), source ? source->GetValue() : 0);
        break;
    case kTrackProperty:
        PushTrackProperty();
        break;
    default:
        break;
    }
}

// Writes the parameter's value to a property of the widget's track, and only for a widget that
// plays to an existing track. Branches that return leave the change notice to ArmTrack or the
// mixer; those that break reach the notice at the end.
void CAction::PushTrackProperty() {
    const int track = m_widget->GetTrackIndex();
    CDependent* d2 = m_params[2];
    if (m_widget->GetOutputMode() != 0 || !d2 || track < 0 || !m_owner->HasTrack(track)) return;
    // The values a load or a new panel starts its widgets at are not the user's: the tracks keep
    // theirs, and the widgets read them back afterwards.
    if (m_owner->GetLoadDepth() > 0) return;
    IPanelHost* host = m_owner->GetHost();
    const int v = d2->GetValue();
    switch (m_selector) {
    case 3:
        ArmTrack(track, v);
        return;
    case 6: case 7:
        // The mixer sink tells the program the track changed.
        m_owner->SetTrackMixer(track, m_selector == 7, v / 127.0);
        return;
    case 2:
        if (host && v != 0) {
            int armed = 0;
            if (host->GetTrackProperty(track, 3, &armed) && armed) {
                // A soloed track is not armed: the arm goes and the solo stays off.
                ArmTrack(track, -1);
                host->SetTrackProperty(track, 2, 0);
                break;
            }
        }
        if (host) host->SetTrackProperty(track, 2, v);
        break;
    default:
        if (m_selector < 0 || m_selector > 10) return;
        if (host) host->SetTrackProperty(track, m_selector, v);
        break;
    }
    if (host) host->OnTrackChanged(track);
}

BOOL CAction::ArmTrack(int track, int value) {
    IPanelHost* host = m_owner ? m_owner->GetHost() : nullptr;
    if (!host) return FALSE;
    // Arming is refused with a beep while the transport runs or records, before anything has been
    // changed.
    if (host->IsTransportRunning() || host->IsTransportRecording()) {
        host->Beep();
        return FALSE;
    }
    if (!m_owner->HasTrack(track)) {
        if (!host->CreateTrack(track)) return FALSE;
        host->OnTrackChanged(track);
    }
    const int n = host->GetAudioInputCount();
    const int input = n > 0 ? value % n : -1;
    const BOOL arm = input != -1;
    host->SetTrackProperty(track, 3, arm ? 1 : 0);
    if (host->GetPlayState() == 0 && arm) {
        host->SetPlayState(3);
        host->SetModified();
    }
    host->OnTrackChanged(track);
    return TRUE;
}

// A track of -1 stands for all tracks, so it matches whatever track the widget has.
BOOL CAction::IsTrackPropertyFor(int track) const {
    if (m_kind != kTrackProperty || !m_widget) return FALSE;
    return track == -1 || m_widget->GetTrackIndex() == track;
}

int CAction::TrackIndexOfWidget() const { return m_widget ? m_widget->GetTrackIndex() : -1; }

// The counterpart of PushTrackProperty: reads the track's property back into the data2 variable.
// An action with a change still pending is left alone, so the user's new value is not overwritten
// by the old one.
void CAction::PullTrackProperty(int track) {
    if (m_dirty || m_updating) return;
    m_updating = TRUE;
    CDependent* d2 = m_params[2];
    if (m_kind == kTrackProperty && m_widget && m_widget->GetOutputMode() == 0 && d2 && d2->IsVariable() && track >= 0 &&
        m_owner->HasTrack(track)) {
        int value = 0;
        BOOL have = FALSE;
        // Levels from 0 to 1 become 0 to 127 with rounding, so a pushed value reads back
        // unchanged: 64 goes out as 64 / 127 and returns as 64.5 cut to 64.
        if (m_selector == 6 || m_selector == 7) {
            double level = 0.0;
            if ((have = m_owner->GetTrackMixer(track, m_selector == 7, &level)) != FALSE)
                value = static_cast<int>(level * 127.0 + 0.5);
        } else if (IPanelHost* host = m_owner->GetHost()) {
            have = host->GetTrackProperty(track, m_selector, &value);
            if (have && m_selector == 3) value = value ? 1 : -1;
        }
        // An equal value changes nothing, so nothing is marked: a view's every update reads the
        // tracks back, and the widgets are not repainted for it.
        if (have && value != d2->GetValue()) {
            d2->SetValue(value, FALSE, nullptr, FALSE);
            MarkOutputsDirty();
        }
    }
    Propagate(m_owner, nullptr);
    m_dirty = FALSE;
    m_updating = FALSE;
}

// Sends what the widget's current action describes, which need not be this action. All messages
// are built before the first is sent, so they share one set of values.
void CAction::Fire(DWORD now) {
    if (!m_owner || !m_owner->IsEnabled() || !m_widget) return;
    CAction& current = m_widget->CurrentAction();
    if (current.m_kind == 0 || current.m_kind == kNone) return;
    if (current.m_kind >= 256) {
        current.FireHostKind();
        return;
    }
    std::vector<PanelEvent> events;
    int position = 0;
    do {
        PanelEvent event;
        if (!current.BuildEvent(&event, &position)) break;
        event.time = now;
        events.push_back(std::move(event));
    } while (position > 0);
    // At the very start a volume or pan controller was written into its track's mixer, which
    // may send it itself.
    BOOL mixerSent = FALSE;
    if (now == 0 && m_owner->GetLoadDepth() == 0 && &current == &m_widget->MainAction() && current.m_kind == kController &&
        m_widget->GetOutputMode() == 0)
        if (CDependent* number = current.m_params[1]) {
            const int controller = number->GetValue(), track = m_widget->GetTrackIndex();
            if ((controller == 7 || controller == 10) && track >= 0 && m_owner->HasTrack(track))
                mixerSent = m_owner->TrackMixerSends(track, controller == 10);
        }
    for (const PanelEvent& event : events) {
        if (m_widget->GetOutputMode() == 0) {
            const int track = m_widget->GetTrackIndex();
            if (track >= 0 && m_owner->HasTrack(track)) {
                // Even when the mixer sends the controller itself, the event is still captured for
                // recording.
                if (!mixerSent) m_owner->Send(0, track, event);
                m_owner->CaptureForRecording(&current, track, event);
            }
        } else if (CDependent* port = m_widget->GetPortNode()) {
            m_owner->Send(1, port->GetValue(), event);
        }
    }
}

// A variable channel accepts any channel, since ApplyEvent will store it. A fixed one must be
// equal after the same shift from 1-based to 0-based as in ChannelOf. With no parameter, channel 0
// and the channel of the widget's track fit.
BOOL CAction::MatchChannel(int channel) {
    if (CDependent* c = m_params[0]) return c->IsVariable() || channel == ClampTo(c->GetValue() - 1, 0, 15);
    if (channel == 0) return TRUE;
    return m_widget && m_widget->GetTrackChannel() == channel;
}

// Tests a message without changing anything. A channel of -1 means the event's own, and if that is
// -1 too the channel is not tested.
BOOL CAction::MatchesEvent(const PanelEvent& event, int channel) {
    if (m_kind >= 256 || event.kind != static_cast<int>(m_kind)) return FALSE;
    if (m_kind == kMci) return FALSE;
    if (m_kind == kSysx) return MatchSysx(event.sysx.data(), event.sysx.size());
    if (!IsChannelKind(m_kind)) return FALSE;
    if (channel == -1) channel = event.channel;
    if (channel != -1 && !MatchChannel(channel)) return FALSE;
    CDependent* d1 = m_params[1];
    CDependent* d2 = m_params[2];
    if (!d1 || (HasData2(m_kind) && !d2)) return FALSE;
    // A variable takes whatever arrives; a constant or computed parameter must equal the field.
    auto fits = [](CDependent* p, int field) { return p->IsVariable() || p->GetValue() == field; };
    switch (m_kind) {
    case kWheel: return fits(d1, event.data1 - 8192);
    case kChannelAftertouch: case kWide: return fits(d1, event.data1);
    default: return fits(d1, event.data1) && fits(d2, event.data2);
    }
}

// Writes a message into the variables, undoing the shifts of BuildEvent: channel 9 is stored as 10
// and a wheel value of 8192 as 0. Call it only after MatchesEvent has accepted the event, because
// the length of a system-exclusive message is not checked again here.
void CAction::ApplyEvent(const PanelEvent& event) {
    if (m_kind == kSysx) {
        ApplySysx(event.sysx.data());
        return;
    }
    m_updating = TRUE;
    auto write = [](CDependent* p, int v) {
        if (p && p->IsVariable()) p->SetValue(v, FALSE, nullptr, FALSE);
    };
    if (m_kind != kWide) write(m_params[0], event.channel + 1);
    write(m_params[1], m_kind == kWheel ? event.data1 - 8192 : event.data1);
    if (HasData2(m_kind)) write(m_params[2], event.data2);
    Propagate(m_owner, nullptr);
    m_dirty = FALSE;
    m_updating = FALSE;
}

BOOL CAction::MatchSysx(const BYTE* bytes, size_t length) {
    if (length != m_patternLinks.size()) return FALSE;
    for (size_t i = 0; i < length; ++i) {
        // With mask 0xFF any differing bit rejects the message; with mask 0 the test passes and
        // the linked node decides below.
        if (((bytes[i] ^ m_patternValues[i]) & m_patternMasks[i]) != 0) return FALSE;
        if (m_patternMasks[i] != 0) continue;
        EDependencyType type{};
        CDependent* node = GetLink(m_patternLinks[i], &type);
        if (!node || (type & Output)) continue;
        // A computed element has to match the low byte of its present value: an expression worth
        // 300 fits only byte 44.
        if ((type & Input) && !(node->IsVariable() && IsChecksumName(node->GetName())) && (node->GetValue() & 0xFF) != bytes[i])
            return FALSE;
    }
    return TRUE;
}

// Stores the bytes at the places of linked variables. It reads as many bytes as the pattern has
// entries, so MatchSysx must have confirmed that length. A variable named twice keeps the later
// byte.
void CAction::ApplySysx(const BYTE* bytes) {
    m_updating = TRUE;
    for (size_t i = 0; i < m_patternLinks.size(); ++i) {
        if (m_patternMasks[i] != 0) continue;
        EDependencyType type{};
        CDependent* node = GetLink(m_patternLinks[i], &type);
        if (node && (type & Output) && node->IsVariable()) {
            node->SetValue(bytes[i], FALSE, nullptr, FALSE);
            node->MarkDirty();
        }
    }
    Propagate(m_owner, nullptr);
    m_dirty = FALSE;
    m_updating = FALSE;
}

namespace {

struct KeyToken {
    const char* name;
    UINT key;
    int send;  // 0 press and release, 1 down only, 2 up only
};

// Keys are Win32 virtual-key codes. The "+" and "-" forms hold and release a modifier around other
// keys: "{+Shift}a{-Shift}" presses Shift, types A and lets Shift go. Nothing releases a held key
// unless the text does.
const KeyToken kKeyTokens[] = {
    {"{Alt}", 0x12, 0},       {"{+Alt}", 0x12, 1},   {"{-Alt}", 0x12, 2},   {"{Shift}", 0x10, 0}, {"{+Shift}", 0x10, 1},
    {"{-Shift}", 0x10, 2},    {"{Ctrl}", 0x11, 0},   {"{+Ctrl}", 0x11, 1},  {"{-Ctrl}", 0x11, 2}, {"{Up}", 0x26, 0},
    {"{Down}", 0x28, 0},      {"{Left}", 0x25, 0},   {"{Right}", 0x27, 0},  {"{Enter}", 0x0D, 0}, {"{Tab}", 0x09, 0},
    {"{Add}", 0x6B, 0},       {"{Subtract}", 0x6D, 0}, {"{Esc}", 0x1B, 0},
};

// The token at the text's position, whole and without regard to case: its length, else 0.
size_t MatchToken(const WCHAR* at, const char* token) {
    size_t i = 0;
    for (; token[i]; ++i)
        if (!at[i] || std::towlower(static_cast<wint_t>(at[i])) != std::towlower(static_cast<wint_t>(token[i]))) return 0;
    return i;
}

void Press(IPanelHost* host, UINT key, int send) {
    if (send != 2) host->SendKey(key, TRUE);
    if (send != 1) host->SendKey(key, FALSE);
}

}  // namespace

// Plays a text of key tokens and plain characters to the host from left to right. The focus
// context is read once, so the whole text is interpreted for the place that had the focus at the
// start; values outside 0 to 3 count as 0.
void SendPanelKeystrokes(IPanelHost* host, const WCHAR* text) {
    if (!host || !text) return;
    int context = host->GetFocusContext();
    if (context < 0 || context > 3) context = 0;
    for (const WCHAR* p = text; *p;) {
        size_t length = 0;
        if (*p == u'{') {
            for (const KeyToken& t : kKeyTokens)
                if ((length = MatchToken(p, t.name)) != 0) {
                    Press(host, t.key, t.send);
                    break;
                }
            // The tokens from here on depend on the context, and each is tried only if no earlier
            // one matched. In context 1 the arrow keys move between items, elsewhere Tab and
            // Shift+Tab do.
            if (!length && (length = MatchToken(p, "{Next}")) != 0) Press(host, context == 1 ? 0x28 : 0x09, 0);
            if (!length && (length = MatchToken(p, "{Prev}")) != 0) {
                if (context == 1) {
                    Press(host, 0x26, 0);
                } else {
                    host->SendKey(0x10, TRUE);
                    Press(host, 0x09, 0);
                    host->SendKey(0x10, FALSE);
                }
            }
            if (!length && (length = MatchToken(p, "{Cancel}")) != 0) Press(host, context == 1 ? 0x12 : 0x1B, 0);
            // In context 0 these tokens run a named host command instead of pressing a key.
            static const struct {
                const char* name;
                const char16_t* command;
                UINT near, far;  // contexts 1 and 2, context 3
            } kSteps[] = {{"{FastDown}", u"PrevMeas", 0x26, 0xDB},
                          {"{FastUp}", u"NextMeas", 0x28, 0xDD},
                          {"{SlowDown}", u"PrevTick", 0x26, 0x6D},
                          {"{SlowUp}", u"NextTick", 0x28, 0x6B}};
            for (const auto& step : kSteps) {
                if (length) break;
                if ((length = MatchToken(p, step.name)) == 0) continue;
                if (context == 0) host->RunNamedCommand(step.command, 0);
                else Press(host, context == 3 ? step.far : step.near, 0);
            }
        }
        // When no token matched, length is 0 and the brace is consumed as an ordinary character
        // that types nothing. An unknown "{Foo}" therefore types F, O and O.
        if (length) {
            p += length;
            continue;
        }
        // A plain letter, digit or space types its own key.
        const WCHAR c = *p++;
        // Letter keys have the codes of the capitals, so "a" and "A" press the same key and no
        // Shift is added. Characters that are not letters, digits or spaces are skipped.
        if (c >= u'a' && c <= u'z') Press(host, static_cast<UINT>(c - u'a' + u'A'), 0);
        else if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ') Press(host, static_cast<UINT>(c), 0);
    }
}
