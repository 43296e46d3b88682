// CAudioEngine, continued: input monitoring. While no take records or plays, an input-only
// stream on the chosen input device feeds the level meter; its callback measures and keeps
// nothing. It takes the device's high latency: 50 ms of resolution is all a meter needs.
#include "engine/audio/AudioEngine.h"
#include "engine/audio/streams/ServerWatch.h"
#include "engine/audio/streams/StreamControl.h"

bool CAudioEngine::StartMonitoring(std::int32_t channels, std::int32_t sampleRate)
{
    StopMonitoring();
    // A record stream kept open after its take holds a card's device, which the monitor needs.
    if (!IsRecording())
        CloseRecordStream();
    StreamSettings settings;
    settings.channels = channels;
    settings.sampleFormat = paInt16;
    settings.sampleRate = sampleRate;
    settings.flags = paDitherOff;
    m_levels.Reset(channels, sampleRate);
    const PaDeviceIndex device = m_devices.InputDeviceFor(channels);
    const PaStreamParameters input = settings.Parameters(device, true);
    m_monitorError =
        streamcontrol::Open(m_monitorStream, settings, &input, nullptr, MonitorCallback, &m_levels);
    if (m_monitorError == paNoError)
        m_monitorError = Pa_StartStream(m_monitorStream);
    if (m_monitorError != paNoError)
    {
        streamcontrol::Close(m_monitorStream);
        return false;
    }
    if (m_watch)
        m_watch->Follow(ServerWatch::Direction::Capture, m_levels.deviceGone);
    return true;
}

void CAudioEngine::StopMonitoring()
{
    if (m_monitorStream == nullptr)
        return;
    if (m_watch)
        m_watch->Forget();
    streamcontrol::Stop(m_monitorStream);
}

bool CAudioEngine::MonitoringEndedEarly() const
{
    return EndedByItself(m_monitorStream, m_levels.deviceGone);
}

CString CAudioEngine::GetMonitorErrorText() const
{
    return CString(Pa_GetErrorText(m_monitorError));
}
