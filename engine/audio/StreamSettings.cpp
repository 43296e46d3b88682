#include "engine/audio/StreamSettings.h"

PaStreamParameters StreamSettings::Parameters(PaDeviceIndex device, bool input) const
{
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = channels;
    parameters.sampleFormat = sampleFormat;
    // 0 buffers asks for the device's own latency; otherwise the buffers give it. Nobody
    // listens to a recording as it is made, so the record stream takes the high latency,
    // which loses no samples on a busy machine; playback keeps the low one to start promptly.
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (numberOfBuffers > 0 && sampleRate > 0)
        parameters.suggestedLatency =
            double(numberOfBuffers) * framesPerBuffer / double(sampleRate);
    else if (info != nullptr)
        parameters.suggestedLatency =
            input ? info->defaultHighInputLatency : info->defaultLowOutputLatency;
    return parameters;
}
