// The instrument definition of one channel of a soft synth.
#pragma once

#include <string>

#include "platform/win/Types.h"

struct IUnknown;

class CSoftInstrument {
public:
    CSoftInstrument(LPCWSTR name, IUnknown* plugin, int channel)
        : m_name(name ? name : u""), m_plugin(plugin), m_channel(channel) {}

    LPCWSTR GetName() const { return m_name.c_str(); }
    IUnknown* GetPlugin() const { return m_plugin; }  // not held: the output device holds it
    int GetChannel() const { return m_channel; }

private:
    std::u16string m_name;
    IUnknown* m_plugin;
    int m_channel;
};
