/*
 * Turns the sectioned text of instrument definitions into registered name lists and instruments,
 * and formats those registries back into the same text. Loading splits the input into lines and
 * runs one forward pass of CDefinitionReader, which hands each known section to a name-list or an
 * instrument reader; both move the same line cursor. An import first scans the lines for the lists
 * its chosen instruments refer to, then runs that reader with these names as filters. The writing
 * side builds the whole text in memory before it goes to a file. Instruments refer to lists by
 * name in the text but by pointer in memory, so lists have to be registered before the instrument
 * lines that use them are parsed.
 */
#include "midiplugins/instruments/InstrumentFile.h"

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <utility>

#include "midiplugins/instruments/DefinitionText.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/win/Text.h"

namespace {

using Lines = CDefinitionLines;
using Filter = std::vector<CString>;

// The first five values, 0 to 4, index the filter array of an import, so their order and position
// must stay. Instruments and Other have no name-list registry.
enum class Kind { Patch, Note, Controller, RPN, NRPN, Instruments, Other };

struct SectionInfo {
    const WCHAR* name;
    Kind kind;
    LONG size;
};
// The writer follows this order. Instrument Definitions has to stay last, because an instrument
// line looks its lists up at once and is dropped when the list is not registered yet.
const SectionInfo kSections[] = {
    {u"Patch Names", Kind::Patch, 128},           {u"Note Names", Kind::Note, 128},
    {u"Controller Names", Kind::Controller, 128}, {u"RPN Names", Kind::RPN, 16384},
    {u"NRPN Names", Kind::NRPN, 16384},           {u"Instrument Definitions", Kind::Instruments, 0},
};

CNameListRegistry* RegistryOf(Kind kind) {
    switch (kind) {
    case Kind::Patch: return GetPatchNameLists();
    case Kind::Note: return GetNoteNameLists();
    case Kind::Controller: return GetControllerNameLists();
    case Kind::RPN: return GetRPNNameLists();
    case Kind::NRPN: return GetNRPNNameLists();
    default: return nullptr;
    }
}

// Null means the line is not a header. The text after the dot must match a whole section name,
// ignoring case.
const SectionInfo* SectionOf(std::u16string_view line) {
    if (line.empty() || line[0] != u'.') return nullptr;
    static const SectionInfo other{u"", Kind::Other, 0};
    for (const SectionInfo& s : kSections)
        if (_wcsicmp(line.data() + 1, s.name) == 0) return &s;
    // An unknown header still counts as one: it ends the section before it, and its own lines are
    // passed over.
    return &other;
}

bool InFilter(const Filter* filter, LPCWSTR name) {
    // No filter lets every name through, while an empty filter lets none through. Names compare
    // with case, unlike section names and keys.
    if (!filter) return true;
    return std::any_of(filter->begin(), filter->end(), [name](const CString& f) { return wcscmp(f, name) == 0; });
}

void AddOnce(Filter& filter, LPCWSTR name) {
    if (!InFilter(&filter, name)) filter.emplace_back(name);
}

// "[name]..." gives name; anything else is not an item line.
bool ItemName(std::u16string_view line, std::u16string* name) {
    if (line.empty() || line[0] != u'[') return false;
    // The first "]" ends the name, so "[GM]x" has close at 3 and gives the two characters "GM".
    // "[]" is an item line with an empty name.
    const size_t close = line.find(u']');
    if (close == std::u16string_view::npos) return false;
    name->assign(line.substr(1, close - 1));
    return true;
}

bool StartsWithNoCase(std::u16string_view line, const WCHAR* prefix) {
    const size_t n = wcslen(prefix);
    return line.size() >= n && _wcsnicmp(line.data(), prefix, n) == 0;
}

// A signed decimal in [low, high]: digits after an optional "-", up to end; nothing else.
bool ReadNumber(std::u16string_view text, LONG low, LONG high, LONG* out) {
    bool negative = !text.empty() && text[0] == u'-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return false;
    long long n = 0;
    for (WCHAR c : text) {
        if (c < u'0' || c > u'9') return false;
        n = n * 10 + (c - u'0');
        // Checked after every digit, so a long run of digits cannot overflow the 64-bit sum. The
        // limit applies before the sign, hence -2147483648 is refused while -2147483647 passes.
        if (n > INT_MAX) return false;
    }
    if (negative) n = -n;
    if (n < low || n > high) return false;
    *out = static_cast<LONG>(n);
    return true;
}

// Leading digits, bounded; false when there are none or they overflow.
bool LeadingDigits(std::u16string_view text, LONG* out) {
    long long n = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        n = n * 10 + (text[i] - u'0');
        if (n > INT_MAX) return false;
    }
    // Text after the digits is ignored: "12abc" gives 12, "abc" gives false.
    if (i == 0) return false;
    *out = static_cast<LONG>(n);
    return true;
}

// "[b]=" or "[b,p]=" at p; the numbers ("*" is any, -1) and what follows the "=".
bool ReadBrackets(std::u16string_view rest, int count, SHORT numbers[2], std::u16string_view* after) {
    if (rest.empty() || rest[0] != u'[') return false;
    rest.remove_prefix(1);
    for (int i = 0; i < count; ++i) {
        // "=" is among the stops so that the search cannot run on into the value: "[5=x]" stops at
        // "=" and fails. With count 2, "[*,5]=Kit" yields -1 and 5 and leaves "Kit".
        const size_t end = rest.find_first_of(u",=]");
        if (end == std::u16string_view::npos) return false;
        const WCHAR want = i + 1 < count ? u',' : u']';
        if (rest[end] != want) return false;
        std::u16string_view text = rest.substr(0, end);
        LONG n = 0;
        if (!text.empty() && text[0] == u'*') n = -1;
        // The file keeps 16-bit halves of a key; larger numbers would come back as others.
        else if (!ReadNumber(text, -1, SHRT_MAX, &n)) return false;
        // Numbers are stored as they are parsed, so after a false return the array may be half
        // filled and must not be used.
        numbers[i] = static_cast<SHORT>(n);
        rest.remove_prefix(end + 1);
    }
    if (rest.empty() || rest[0] != u'=') return false;
    *after = rest.substr(1);
    return true;
}

bool FlagChar(std::u16string_view value) {
    // The first character decides: "1", "True" and "yes" are set, while "0", "on" and an empty
    // value are not.
    return !value.empty() && (value[0] == u'1' || value[0] == u'T' || value[0] == u'Y' || value[0] == u't' || value[0] == u'y');
}

// A list that is found comes with a reference the caller releases; null means no such name. The
// kind must be one that has a registry.
CNameList* FindIn(Kind kind, LPCWSTR name) {
    CNameList* list = nullptr;
    FindNameList(RegistryOf(kind), name, &list);
    return list;
}

// What an instrument line says: the key, and the part after it.
struct InstrumentLine {
    std::u16string key;
    // Starts at the "[" or "=" that ended the key. It is a view into the line, so it must not
    // outlive the line's text.
    std::u16string_view rest;
};

bool SplitInstrumentLine(std::u16string_view line, InstrumentLine* out) {
    size_t start = 0;
    while (start < line.size() && (line[start] == u' ' || line[start] == u'\t')) ++start;
    // "  Patch[3]=GM" splits into the key "Patch" and the rest "[3]=GM". Blanks before the key are
    // dropped, but one between key and "=" stays in the key, which then matches nothing.
    const size_t end = line.find_first_of(u"[=", start);
    if (end == std::u16string_view::npos) return false;
    out->key.assign(line.substr(start, end - start));
    out->rest = line.substr(end);
    return true;
}

bool KeyIs(const InstrumentLine& l, const WCHAR* key) { return _wcsicmp(l.key.c_str(), key) == 0; }

// Applies one line to the instrument. Unknown keys, malformed brackets and names of unregistered
// lists leave it unchanged, and none of them stops the load.
void ParseInstrumentLine(std::u16string_view text, CInstrument* instrument) {
    InstrumentLine l;
    if (!SplitInstrumentLine(text, &l)) return;
    SHORT n[2] = {0, 0};
    std::u16string_view value;
    // False for the bracket keys, whose rest starts with "["; for those ReadBrackets fills in
    // value instead.
    const bool hasEq = !l.rest.empty() && l.rest[0] == u'=';
    if (hasEq) value = l.rest.substr(1);
    // The value runs to the end of the line, which ends with a NUL.
    auto withList = [&](Kind kind, auto&& set) {
        // value is captured by reference, so this sees what ReadBrackets has just stored. The
        // lookup's reference is released after the call, so a setter that keeps the list needs its
        // own.
        if (CNameList* list = FindIn(kind, value.data())) {
            set(list);
            list->Release();
        }
    };
    if (KeyIs(l, u"Patch")) {
        if (ReadBrackets(l.rest, 1, n, &value)) withList(Kind::Patch, [&](CNameList* list) { instrument->SetPatchNames(n[0], list); });
    } else if (KeyIs(l, u"Key")) {
        if (ReadBrackets(l.rest, 2, n, &value)) withList(Kind::Note, [&](CNameList* list) { instrument->SetNoteNames(n[0], n[1], list); });
    } else if (KeyIs(l, u"Drum")) {
        if (ReadBrackets(l.rest, 2, n, &value)) instrument->SetDrumPatch(n[0], n[1], FlagChar(value));
    } else if (!hasEq) {
        // From here on the keys take a plain "=value", and value is empty without the "=".
        return;
    } else if (KeyIs(l, u"Control")) {
        withList(Kind::Controller, [&](CNameList* list) { instrument->SetControllerNames(list); });
    } else if (KeyIs(l, u"RPN")) {
        withList(Kind::RPN, [&](CNameList* list) { instrument->SetRPNNames(list); });
    } else if (KeyIs(l, u"NRPN")) {
        withList(Kind::NRPN, [&](CNameList* list) { instrument->SetNRPNNames(list); });
    } else if (KeyIs(l, u"BankSelMethod")) {
        LONG method = 0;
        if (ReadNumber(value, 0, 3, &method)) instrument->m_bankSelMethod = method;
    } else if (KeyIs(l, u"UsesNotesAsControllers")) {
        LONG flag = 0;
        // Here the value must be a number, and any nonzero one sets the flag; "T" leaves it as it
        // was. The lower bound is the smallest number ReadNumber can return.
        if (ReadNumber(value, INT_MIN + 1, INT_MAX, &flag)) instrument->m_usesNotesAsControllers = flag != 0;
    } else if (KeyIs(l, u"NoControllerReset")) {
        instrument->m_noControllerReset = FlagChar(value);
    }
}

// Good for one pass: the cursor moves forward and is never reset. The lines are held by reference
// and must outlive the reader.
class CDefinitionReader {
public:
    CDefinitionReader(const Lines& lines, DefinitionLoadError* error) : m_lines(lines), m_error(error) {}

    // Reads the sections; the name filters and chosen instruments narrow it for an import.
    bool Read(const Filter* filters, const Filter* chosen, bool setDefaults) {
        // Lines ahead of the first header, and those below an unknown one, fall through here one
        // at a time.
        while (m_at < m_lines.size()) {
            const SectionInfo* section = SectionOf(m_lines[m_at]);
            // The header has to be passed first, or the section readers would take it for the end
            // of their section.
            ++m_at;
            if (!section) continue;
            bool ok = true;
            if (section->kind == Kind::Instruments) {
                ok = ReadInstrumentSection(chosen);
            } else if (section->kind != Kind::Other) {
                ok = ReadNameListSection(section->kind, section->size,
                                         filters ? &filters[static_cast<int>(section->kind)] : nullptr);
                // Defaults are picked up as soon as their section is read, so later sections
                // already see them. An import passes false and keeps the current ones.
                if (ok && setDefaults) SetDefaultsAfter(section->kind);
            }
            if (!ok) {
                if (m_error) m_error->line = static_cast<LONG>(m_at + 1);
                return false;
            }
        }
        return true;
    }

private:
    // The next header is left for Read to look at, so the section readers must not step over it.
    bool AtSectionEnd() const { return m_at >= m_lines.size() || (!m_lines[m_at].empty() && m_lines[m_at][0] == u'.'); }

    bool ReadNameListSection(Kind kind, LONG size, const Filter* filter) {
        CNameListRegistry* registry = RegistryOf(kind);
        CNameList* current = nullptr;
        bool skipping = false;
        // Bases are linked after the whole section is read, since a list may name one that is
        // defined further down. Each entry holds a reference to its list.
        std::vector<std::pair<CNameList*, std::u16string>> basedOn;
        for (; !AtSectionEnd(); ++m_at) {
            const std::u16string_view line = m_lines[m_at];
            std::u16string name;
            if (ItemName(line, &name)) {
                if (current) current->Release();
                current = nullptr;
                skipping = !InFilter(filter, name.c_str());
                // With current null and skipping set, the lines of this item are passed over until
                // the next item.
                if (skipping) continue;
                if (!FindNameList(registry, name.c_str(), &current)) {
                    current = NewRealNameList(size, name.c_str());
                    // break skips the cursor's increment, so the cursor stays on this line, short
                    // of the section's end. The test after the loop recognises the failure by
                    // that.
                    if (!current) break;
                    // Gives current a reference of its own, as a successful lookup does, so both
                    // paths end in the same Release.
                    current->AddRef();
                    AddNameList(registry, current);
                } else if (current->IsGenerated()) {
                    // The shared generated lists are never refilled from a file.
                    current->Release();
                    current = nullptr;
                } else {
                    // A registered list is emptied and refilled in place, not replaced, so
                    // pointers that instruments hold to it stay good. Names the file does not give
                    // are gone afterwards.
                    current->RemoveAll();
                    current->SetBasedOn(nullptr);
                }
                continue;
            }
            if (!current || skipping || line.empty() || line[0] == u';') continue;
            const size_t eq = line.find(u'=');
            if (eq == std::u16string_view::npos) continue;
            if (line[0] >= u'0' && line[0] <= u'9') {
                LONG value = 0;
                // "35=Kick" sets name 35 to "Kick". The name is read up to the line's NUL, so it
                // may itself contain "=".
                if (LeadingDigits(line.substr(0, eq), &value)) current->SetName(value, line.data() + eq + 1);
            } else if (StartsWithNoCase(line, u"BasedOn")) {
                auto it = std::find_if(basedOn.begin(), basedOn.end(), [&](const auto& p) { return p.first == current; });
                // A repeated BasedOn replaces the earlier name, which keeps it to one entry and
                // one extra reference per list.
                if (it != basedOn.end()) it->second.assign(line.substr(eq + 1));
                else {
                    // current is released at the next item line, so the pending link must keep the
                    // list alive itself.
                    current->AddRef();
                    basedOn.emplace_back(current, std::u16string(line.substr(eq + 1)));
                }
            }
        }
        const bool failed = !AtSectionEnd();
        if (current) current->Release();
        for (auto& [list, baseName] : basedOn) {
            CNameList* base = nullptr;
            // After a failure no links are made, but the loop still runs to release the
            // references. A base that is not found leaves the list without one.
            if (!failed && FindNameList(registry, baseName.c_str(), &base)) {
                list->SetBasedOn(base);  // refuses itself and generated lists
                base->Release();
            }
            list->Release();
        }
        return !failed;
    }

    bool ReadInstrumentSection(const Filter* chosen) {
        CInstrument* current = nullptr;
        bool skipping = false;
        for (; !AtSectionEnd(); ++m_at) {
            const std::u16string_view line = m_lines[m_at];
            std::u16string name;
            if (ItemName(line, &name)) {
                current = nullptr;
                skipping = !InFilter(chosen, name.c_str());
                if (skipping) continue;
                CInstrument* old = nullptr;
                // The filter above compares the name as the file has it, which is also how
                // ListInstrumentNames returns it; the registry is searched with the cleaned name.
                const CString clean = CleanDefinitionName(name.c_str());
                if (FindInstrument(clean, &old)) {
                    // The default instrument is neither deleted nor redefined by a file; its lines
                    // are skipped.
                    if (old == GetDefaultInstrument()) {
                        skipping = true;
                        continue;
                    }
                    // The old instrument goes before the new one is added, so nothing of it
                    // survives and the name is free again.
                    delete old;  // leaves the registry; its ports go back to the default
                }
                // The name stays reserved even when the lookup found no instrument under it.
                if (clean == u"<default>") {
                    skipping = true;
                    continue;
                }
                current = new (std::nothrow) CInstrument(clean);
                // Returning from inside the loop keeps the cursor on this item line for the error
                // report.
                if (!current) return false;
                if (!AddInstrument(current)) {
                    delete current;
                    // With no current instrument the lines that follow are skipped, and the load
                    // goes on.
                    current = nullptr;
                }
                continue;
            }
            if (!current || skipping || line.empty() || line[0] == u';') continue;
            ParseInstrumentLine(line, current);
        }
        return true;
    }

    static void SetDefaultsAfter(Kind kind) {
        const WCHAR* name = kind == Kind::Patch ? u"General MIDI" : u"Standard";
        if (kind != Kind::Patch && kind != Kind::Controller && kind != Kind::RPN) return;
        CNameList* list = FindIn(kind, name);
        // When the file brought no list of that name and none was registered before, the current
        // default stays.
        if (!list) return;
        if (kind == Kind::Patch) SetDefaultPatchNames(list);
        else if (kind == Kind::Controller) SetDefaultControllerNames(list);
        else SetDefaultRPNNames(list);
        list->Release();
    }

    const Lines& m_lines;
    // May be null, as it is for an import; failures are then not recorded.
    DefinitionLoadError* m_error;
    size_t m_at = 0;
};

// ---- Writer -------------------------------------------------------------------------------------

void AppendNumber(std::u16string& out, LONG n) {
    // The longest value, "-2147483648", takes 11 characters and the NUL, so 16 are enough.
    WCHAR buf[16];
    swprintf(buf, u"%d", n);
    out += buf;
}

void WriteSectionHeader(std::u16string& out, const WCHAR* name) {
    // The dot that makes the line a header is the last character of this literal. The dashed line
    // starts with ";", which the section readers skip.
    out += u"\n; ----------------------------------------------------------------------\n\n.";
    out += name;
    out += u"\n\n";
}

void WriteNameList(std::u16string& out, const CNameList* list) {
    // The reader does not refill a generated list, so its names would be of no use in the file.
    if (list->IsGenerated()) return;
    out += u"\n[";
    out += list->GetListName();
    out += u"]\n";
    if (const CNameList* base = list->PeekBasedOn()) {
        out += u"BasedOn=";
        out += base->GetListName();
        out += u'\n';
    }
    auto entry = [&](LONG v) {
        AppendNumber(out, v);
        out += u'=';
        out += list->GetName(v).GetString();
        out += u'\n';
    };
    const LONG size = list->GetSize();
    for (LONG v = 0; v < size; ++v)
        if (list->HasName(v, TRUE)) entry(v);
    // Own names beyond the list's size are kept too, or a save would drop them.
    LONG pos = -1, value = 0;
    // Values below size were written by the loop above; the test keeps them from appearing twice.
    while (list->GetNextName(&pos, &value, nullptr))
        if (value >= size) entry(value);
}

void AppendBracketNumber(std::u16string& out, SHORT n) {
    // The counterpart of "*" in ReadBrackets, so wildcards survive saving and loading.
    if (n == -1) out += u'*';
    else AppendNumber(out, n);
}

// prefix, the bank (and the patch), "]=", value and the line end.
void AppendEntry(std::u16string& out, const WCHAR* prefix, DWORD key, bool withPatch, LPCWSTR value) {
    // The prefix brings its own "[". Key 0x0005FFFF with "Key[" and a patch becomes "Key[*,5]=". A
    // patch-name key passes withPatch false, which leaves out its filler high word.
    out += prefix;
    AppendBracketNumber(out, static_cast<SHORT>(key & 0xFFFF));
    if (withPatch) {
        out += u',';
        AppendBracketNumber(out, static_cast<SHORT>(key >> 16));
    }
    out += u"]=";
    out += value;
    out += u'\n';
}

template <typename Map>
std::vector<std::pair<DWORD, typename Map::mapped_type>> SortedEntries(const Map& map) {
    // An unordered map has no fixed order, so the entries are copied and sorted to make equal
    // definitions give equal text.
    std::vector<std::pair<DWORD, typename Map::mapped_type>> entries(map.begin(), map.end());
    // Bank, then patch, each as the signed 16-bit half: a stable order that reads well.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // The signed halves put wildcards first: 0xFFFF counts as -1 and sorts before bank 0.
        auto k = [](DWORD key) { return std::pair<int, int>(static_cast<SHORT>(key & 0xFFFF), static_cast<SHORT>(key >> 16)); };
        return k(a.first) < k(b.first);
    });
    return entries;
}

void WriteInstrument(std::u16string& out, const CInstrument* instrument) {
    out += u"\n[";
    out += instrument->GetName();
    out += u"]\n";
    // Zero is what a new CInstrument starts with, so leaving the line out reads back the same. The
    // two flags below follow the same rule.
    if (instrument->m_bankSelMethod != 0) {
        out += u"BankSelMethod=";
        AppendNumber(out, instrument->m_bankSelMethod);
        out += u'\n';
    }
    if (instrument->m_usesNotesAsControllers) out += u"UsesNotesAsControllers=1\n";
    if (instrument->m_noControllerReset) out += u"NoControllerReset=1\n";
    auto own = [&](const WCHAR* key, CNameList* list, const CNameList* fallback) {
        // A list that is the current default is not named in the text, so the file records just
        // the choices that differ from it. The getter's reference is released either way.
        if (list != fallback) {
            out += key;
            out += u'=';
            out += list->GetListName();
            out += u'\n';
        }
        list->Release();
    };
    own(u"Control", instrument->GetControllerNames(), PeekDefaultControllerNames());
    own(u"RPN", instrument->GetRPNNames(), PeekDefaultRPNNames());
    own(u"NRPN", instrument->GetNRPNNames(), PeekDefaultNRPNNames());
    for (const auto& [key, list] : SortedEntries(instrument->PatchMap()))
        AppendEntry(out, u"Patch[", key, false, list->GetListName());
    for (const auto& [key, list] : SortedEntries(instrument->NoteMap()))
        AppendEntry(out, u"Key[", key, true, list->GetListName());
    // An explicit 0 is written too: it hides a wildcard kit for one patch.
    for (const auto& [key, flag] : SortedEntries(instrument->DrumMap())) AppendEntry(out, u"Drum[", key, true, flag ? u"1" : u"0");
}

// Applies to the full save; ExportInstrument writes whatever instrument it is asked for.
bool WritableInstrument(const CInstrument* i) { return !i->IsTransient() && i != GetDefaultInstrument(); }

BOOL FailLoad(LPCWSTR path, DefinitionLoadError* error, LONG line) {
    if (error) {
        // A null path is stored as empty text, and a null error is accepted. The constant result
        // lets a caller report and return in one statement.
        error->path = path ? path : u"";
        error->line = line;
    }
    return FALSE;
}

}  // namespace

BOOL LoadDefinitionBytes(const std::string& bytes, DefinitionLoadError* error) {
    Lines lines;
    SplitDefinitionLines(bytes, &lines);
    // There is no path here, so on failure just the line is filled in; path keeps what the caller
    // had in it.
    return CDefinitionReader(lines, error).Read(nullptr, nullptr, true);
}

BOOL LoadDefinitions(LPCWSTR path, DefinitionLoadError* error) {
    Lines lines;
    if (!ReadDefinitionLines(path, &lines)) return FailLoad(path, error, 0);
    // The reader reports into a local, so the caller's error stays untouched on success and may be
    // null.
    DefinitionLoadError where;
    if (!CDefinitionReader(lines, &where).Read(nullptr, nullptr, true)) return FailLoad(path, error, where.line);
    return TRUE;
}

std::u16string FormatAllDefinitions() {
    std::u16string out;
    for (const SectionInfo& s : kSections) {
        // The header is written even when nothing follows it, so a section without entries still
        // appears in the text.
        WriteSectionHeader(out, s.name);
        if (s.kind == Kind::Instruments) {
            if (CInstrumentRegistry* r = GetInstruments())
                for (const CInstrument* i : *r)
                    if (WritableInstrument(i)) WriteInstrument(out, i);
        } else if (CNameListRegistry* r = RegistryOf(s.kind)) {
            // Transient lists are left out here; generated ones are dropped inside WriteNameList.
            for (const CNameList* l : *r)
                if (!l->m_transient) WriteNameList(out, l);
        }
    }
    return out;
}

BOOL SaveAllDefinitions(LPCWSTR path) { return WriteDefinitionText(path, FormatAllDefinitions()); }

BOOL ExportInstrument(LPCWSTR path, LPCWSTR instrumentName) {
    CInstrument* instrument = nullptr;
    if (!FindInstrument(instrumentName, &instrument)) return FALSE;
    std::u16string out;
    // Several keys may share a list, so it is kept at its first place in key order and written
    // once: banks 0 and 2 with the same list give one block. The default list is left out.
    auto collected = [](const auto& map, const CNameList* leaveOut) {
        std::vector<const CNameList*> lists;
        for (const auto& [key, list] : SortedEntries(map))
            if (list != leaveOut && std::find(lists.begin(), lists.end(), list) == lists.end()) lists.push_back(list);
        return lists;
    };
    WriteSectionHeader(out, u"Patch Names");
    for (const CNameList* l : collected(instrument->PatchMap(), PeekDefaultPatchNames())) WriteNameList(out, l);
    WriteSectionHeader(out, u"Note Names");
    for (const CNameList* l : collected(instrument->NoteMap(), PeekDefaultNoteNames())) WriteNameList(out, l);
    auto single = [&](const WCHAR* section, CNameList* list, const CNameList* fallback) {
        // Header and list go together, so no header is written when the instrument uses the
        // default. The patch and note headers above are written regardless.
        if (list != fallback) {
            WriteSectionHeader(out, section);
            WriteNameList(out, list);
        }
        list->Release();
    };
    single(u"Controller Names", instrument->GetControllerNames(), PeekDefaultControllerNames());
    single(u"RPN Names", instrument->GetRPNNames(), PeekDefaultRPNNames());
    single(u"NRPN Names", instrument->GetNRPNNames(), PeekDefaultNRPNNames());
    WriteSectionHeader(out, u"Instrument Definitions");
    // Comes after the lists it names, so that reading the file back finds them registered.
    WriteInstrument(out, instrument);
    return WriteDefinitionText(path, out);
}

BOOL ListInstrumentNames(LPCWSTR path, std::vector<CString>* names) {
    Lines lines;
    if (!names || !ReadDefinitionLines(path, &lines)) return FALSE;
    bool inInstruments = false;
    for (const std::u16string_view line : lines) {
        if (const SectionInfo* s = SectionOf(line)) {
            inInstruments = s->kind == Kind::Instruments;
            continue;
        }
        std::u16string name;
        // Names are appended to what the vector already holds, and are not cleaned, so they can be
        // passed back to ImportDefinitions as they are.
        if (inInstruments && ItemName(line, &name)) names->emplace_back(name.c_str());
    }
    return TRUE;
}

void ImportDefinitions(LPCWSTR path, const std::vector<CString>& chosenNames) {
    Lines lines;
    if (!ReadDefinitionLines(path, &lines)) return;
    // One filter for each name-list kind, indexed by the Kind value from Patch (0) to NRPN (4).
    Filter filters[5];
    // These two lists are taken from the file whether or not a chosen instrument refers to them.
    AddOnce(filters[static_cast<int>(Kind::Patch)], u"General MIDI");
    AddOnce(filters[static_cast<int>(Kind::Controller)], u"Standard");
    bool inInstruments = false, chosen = false;
    for (const std::u16string_view line : lines) {
        if (const SectionInfo* s = SectionOf(line)) {
            inInstruments = s->kind == Kind::Instruments;
            // The choice ends with its section, so lines under a later header do not count until
            // another chosen item line.
            chosen = false;
            continue;
        }
        if (!inInstruments) continue;
        std::u16string name;
        if (ItemName(line, &name)) {
            chosen = InFilter(&chosenNames, name.c_str());
            continue;
        }
        InstrumentLine l;
        if (!chosen || line.empty() || line[0] == u';' || !SplitInstrumentLine(line, &l)) continue;
        SHORT n[2];
        std::u16string_view value;
        const bool hasEq = !l.rest.empty() && l.rest[0] == u'=';
        if (hasEq) value = l.rest.substr(1);
        // Copied before ReadBrackets can change value; the keys without brackets use it. For
        // bracket keys the name is what follows the "]=", so "Patch[3]=GM" adds "GM" to filter 0.
        const std::u16string listName(value);
        if (KeyIs(l, u"Patch")) {
            if (ReadBrackets(l.rest, 1, n, &value)) AddOnce(filters[0], std::u16string(value).c_str());
        } else if (KeyIs(l, u"Key")) {
            if (ReadBrackets(l.rest, 2, n, &value)) AddOnce(filters[1], std::u16string(value).c_str());
        } else if (hasEq && KeyIs(l, u"Control")) {
            AddOnce(filters[2], listName.c_str());
        } else if (hasEq && KeyIs(l, u"RPN")) {
            AddOnce(filters[3], listName.c_str());
        } else if (hasEq && KeyIs(l, u"NRPN")) {
            AddOnce(filters[4], listName.c_str());
        }
    }
    // The second pass over the same lines, now filtered. Its result is not passed on: if it stops
    // early, what it has read so far stays registered.
    CDefinitionReader(lines, nullptr).Read(filters, &chosenNames, false);
}
