// What the instrument definitions and the port assignments were when a dialog opened, so that its
// Cancel can put back whatever the user changed in the meantime.
#pragma once

#include <array>
#include <string>
#include <vector>

class AssignmentSnapshot {
public:
    void Take();
    // Puts back every port and channel whose instrument differs from the one taken.
    void Restore() const;
    bool operator==(const AssignmentSnapshot& other) const { return m_names == other.m_names; }

private:
    // By port * 16 + channel: the instrument, found again by its name when it was replaced.
    std::vector<std::u16string> m_names;
    std::vector<const void*> m_instruments;
};

class DefinitionsSnapshot {
public:
    void Take();
    // Nothing when nothing changed; else instruments and lists made since go, and the
    // definitions and assignments taken are read back in.
    void Restore() const;

private:
    std::u16string m_text;
    std::vector<std::u16string> m_instruments;
    std::array<std::vector<std::u16string>, 5> m_lists;
    AssignmentSnapshot m_assignments;
};
