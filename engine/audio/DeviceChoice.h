// DeviceChoice: the input and output devices that the stored names resolved to, and the
// device a stream of so many channels opens on.
//
// A stream opens on the resolved device when it can serve the channels, else on the
// library's default device.
#pragma once

#include "platform/core/String.h"

#include <portaudio.h>

class DeviceChoice
{
public:
    static int GetDeviceCount();
    // Empty for an index past the list.
    static CString GetDeviceName(int index);

    // Resolves `name` among the library's devices; false, with the last choice kept, when
    // none matches.
    bool FindInputDevice(const CString& name);
    bool FindOutputDevice(const CString& name);

    PaDeviceIndex InputDeviceFor(int channels) const;
    PaDeviceIndex OutputDeviceFor(int channels) const;

private:
    static bool FindDevice(const CString& name, const PaDeviceInfo*& info, PaDeviceIndex& id);

    const PaDeviceInfo* m_inputDeviceInfo = nullptr;
    const PaDeviceInfo* m_outputDeviceInfo = nullptr;
    PaDeviceIndex m_inputDeviceId = 0;
    PaDeviceIndex m_outputDeviceId = 0;
};
