/*
 * Hands out 16-bit numbers for strings and takes them back by reference count. One map leads from
 * the upper-case name to the number, the other from the number to the stored spelling and its
 * count; both change together under the table's mutex, so an entry is in both or in neither.
 * Integer atoms are answered from their value or text before the lock is taken and never enter the
 * maps. A string added several times keeps its number until it has been deleted as often.
 */
#include "platform/user/Atom.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/win/Errors.h"
#include "platform/win/Text.h"

namespace {

// The name keeps the spelling of the first add; a later add that differs in case raises refs and
// leaves it alone.
struct Entry {
    std::u16string name;
    int refs;
};

struct Table {
    std::mutex lock;
    std::map<std::u16string, ATOM> byName;  // upper-case names
    std::map<ATOM, Entry> byAtom;
    // Where the search for a free number starts; it stays within 0xC000 to 0xFFFF and wraps back
    // to the start.
    ATOM next = 0xC000;
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

// Add, find and delete must all fold names through here, because delete rebuilds the map key from
// the stored spelling.
std::u16string upper(LPCWSTR s) {
    std::u16string out;
    for (; *s; ++s) out += static_cast<char16_t>(towupper(*s));
    return out;
}

// A pointer with nothing above its low 16 bits is a number, not text, so this must be asked before
// the name is read. Null passes too, which is why callers reject it first.
bool isIntegerAtom(LPCWSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }

// "#123" names the integer atom 123; 0 when the text is not one.
ATOM integerName(LPCWSTR name) {
    if (name[0] != u'#' || !name[1]) return 0;
    unsigned v = 0;
    for (LPCWSTR p = name + 1; *p; ++p) {
        if (*p < u'0' || *p > u'9') return 0;
        v = v * 10 + static_cast<unsigned>(*p - u'0');
        // Checked at each digit, so v cannot overflow however long the text is. "#49151" gives
        // 49151, while "#49152" gives 0 and is then treated by the callers as an ordinary string
        // name.
        if (v >= 0xC000) return 0;
    }
    return static_cast<ATOM>(v);
}

const size_t kMaxAtomName = 255;

}  // namespace

ATOM GlobalAddAtomW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (isIntegerAtom(name)) {
        auto v = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        if (v == 0 || v >= 0xC000) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return v;
    }
    if (ATOM v = integerName(name)) return v;
    std::u16string key = upper(name);
    if (key.empty() || key.size() > kMaxAtomName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.byName.find(key);
    if (found != t.byName.end()) {
        ++t.byAtom[found->second].refs;
        return found->second;
    }
    // 0x4000 is the count of numbers from 0xC000 to 0xFFFF. With the table full, the search below
    // would find no free number and never end.
    if (t.byAtom.size() >= 0x4000) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    while (t.byAtom.count(t.next)) t.next = t.next == 0xFFFF ? 0xC000 : static_cast<ATOM>(t.next + 1);
    ATOM atom = t.next;
    // Stepping past the number just given delays its reuse: if 0xC000 is deleted at once, the next
    // new name still gets 0xC001.
    t.next = t.next == 0xFFFF ? 0xC000 : static_cast<ATOM>(t.next + 1);
    t.byName[key] = atom;
    t.byAtom[atom] = {std::u16string(name), 1};
    return atom;
}

ATOM GlobalFindAtomW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (isIntegerAtom(name)) {
        auto v = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        return v && v < 0xC000 ? v : 0;
    }
    if (ATOM v = integerName(name)) return v;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // A lookup leaves the count alone, so the caller owes no delete for it.
    auto found = t.byName.find(upper(name));
    if (found == t.byName.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return found->second;
}

ATOM GlobalDeleteAtom(ATOM atom) {
    if (atom && atom < 0xC000) return 0;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.byAtom.find(atom);
    if (found == t.byAtom.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return atom;
    }
    if (--found->second.refs == 0) {
        // The name must go first: its key is read through found, which the second erase
        // invalidates.
        t.byName.erase(upper(found->second.name.c_str()));
        t.byAtom.erase(found);
    }
    return 0;
}

UINT GlobalGetAtomNameW(ATOM atom, LPWSTR buffer, int size) {
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name;
    if (atom && atom < 0xC000) {
        std::string digits = std::to_string(atom);
        name.assign(1, u'#');
        for (char c : digits) name += static_cast<char16_t>(c);
    } else {
        Table& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto found = t.byAtom.find(atom);
        if (found == t.byAtom.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            buffer[0] = 0;
            return 0;
        }
        name = found->second.name;
    }
    // One place is kept for the terminator, and a longer name is cut without an error: "Hello"
    // with size 4 gives "Hel" and returns 3.
    size_t n = std::min(name.size(), static_cast<size_t>(size) - 1);
    name.copy(buffer, n);
    buffer[n] = 0;
    return static_cast<UINT>(n);
}
