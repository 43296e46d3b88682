/*
 * Turns device names into PortAudio indices and picks the index a stream opens on. A find lists
 * the library's names, lets MatchDevice choose and stores the index with its info; the
 * per-direction lookups later check that choice against the channels wanted. Names can be resolved
 * only while the library is initialized.
 */
#include "engine/audio/DeviceChoice.h"

#include "engine/audio/DeviceMatch.h"

#include <string_view>
#include <vector>

int DeviceChoice::GetDeviceCount()
{
    // A negative count is an error code, such as before Pa_Initialize; it becomes 0.
    const PaDeviceIndex count = Pa_GetDeviceCount();
    return count > 0 ? count : 0;
}

CString DeviceChoice::GetDeviceName(int index)
{
    if (index >= GetDeviceCount())
        return CString();
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    return info != nullptr ? CString(info->name) : CString();
}

bool DeviceChoice::FindDevice(const CString& name, const PaDeviceInfo*& info, PaDeviceIndex& id)
{
    std::vector<const char*> names;
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index)
    {
        const PaDeviceInfo* candidate = Pa_GetDeviceInfo(index);
        // The null placeholder keeps list positions equal to device indices, so the match serves
        // as an id.
        names.push_back(candidate != nullptr ? candidate->name : nullptr);
    }
    const int match =
        MatchDevice(names, std::string_view(static_cast<const char*>(name), name.GetLength()));
    if (match < 0)
        return false;
    info = Pa_GetDeviceInfo(match);
    id = match;
    return true;
}

bool DeviceChoice::FindInputDevice(const CString& name)
{
    return FindDevice(name, m_inputDeviceInfo, m_inputDeviceId);
}

bool DeviceChoice::FindOutputDevice(const CString& name)
{
    return FindDevice(name, m_outputDeviceInfo, m_outputDeviceId);
}

PaDeviceIndex DeviceChoice::InputDeviceFor(int channels) const
{
    // The pointer only tells that a name was resolved, since 0 is a valid index.
    if (m_inputDeviceInfo != nullptr)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(m_inputDeviceId);
        if (info != nullptr && info->maxInputChannels >= channels)
            return m_inputDeviceId;
    }
    return Pa_GetDefaultInputDevice();
}

PaDeviceIndex DeviceChoice::OutputDeviceFor(int channels) const
{
    if (m_outputDeviceInfo != nullptr)
    {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(m_outputDeviceId);
        // With 2 channels wanted, a device offering 1 gives way to the default.
        if (info != nullptr && info->maxOutputChannels >= channels)
            return m_outputDeviceId;
    }
    return Pa_GetDefaultOutputDevice();
}
