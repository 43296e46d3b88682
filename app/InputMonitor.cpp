/*
 * Starts and stops the engine's input stream as the window's state changes. Follow can be called
 * repeatedly: m_channels and m_failed remember the last attempt, so it acts only on a change.
 */
#include "app/InputMonitor.h"

#include "engine/audio/TakeFormat.h"

CInputMonitor::CInputMonitor(CAudioEngine& engine, CLevelMeter& meter,
                             const RecorderOptions& options)
    : m_engine(engine), m_meter(meter), m_options(options)
{
}

void CInputMonitor::Follow(bool idle, bool minimised, int channels)
{
    m_meter.ShowThreshold(m_options.startOnSound, m_options.startThresholdDbfs);
    if (!m_options.showInputLevel || !idle || minimised)
    {
        Close();
        // Forgetting the failure here lets the next idle, shown window try the input again.
        m_failed = false;
        m_meter.ForgetNoInput();
        return;
    }
    if (m_engine.IsMonitoring() && m_engine.MonitoringEndedEarly())
    {
        // Closed at once: a stream whose device went may never be called again.
        m_engine.StopMonitoring();
        m_failed = true;
        m_meter.ShowNoInput("the input device stopped");
        return;
    }
    // Without m_failed in this test, an input that cannot be opened would be tried again at each
    // call with the same channels.
    if (channels == m_channels && (m_failed || m_engine.IsMonitoring()))
        return;
    Open(channels);
}

void CInputMonitor::DevicesChanged()
{
    Close();
    m_failed = false;
}

void CInputMonitor::Close()
{
    m_engine.StopMonitoring();
}

void CInputMonitor::Open(int channels)
{
    m_channels = channels;
    m_failed = !m_engine.StartMonitoring(channels, takeformat::kSampleRate);
    if (m_failed)
        m_meter.ShowNoInput(m_engine.GetMonitorErrorText());
    else
        m_meter.ShowInput();
}
