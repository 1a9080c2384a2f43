#include "commands/UndoAction.h"

#include <new>
#include <stdexcept>

#include "platform/win/Errors.h"

HRESULT CUndoAction::AddHint(LONG key, LONG value, LONG extra, const void* sender) {
    auto found = m_hints.find(key);
    if (found == m_hints.end()) {
        try {
            m_hints.emplace(key, Hint{value, extra, sender});
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        m_hintSender = sender;
        return S_OK;
    }
    if (found->second.value != value) found->second.value = -1;
    if (m_hintSender && sender != m_hintSender) m_hintSender = nullptr;
    return S_OK;
}

UINT CaughtExceptionText() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kShortOfMemoryText;
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold: a shortage too.
        return kShortOfMemoryText;
    } catch (...) {
        return kCommandFaultText;
    }
}
