// CInputMonitor: the recorder window's input monitoring. While the window is open, shown and
// idle (neither recording nor playing) and the options show the input level, the engine's
// monitor stream runs on the chosen input with the Sample Options' channels, for the level
// meter alone. It closes before a take or a play opens its own stream and while the window
// is minimised, and opens again after. An input that cannot be opened, or that goes while it
// is monitored, is told in the meter ("No input: <reason>"), never in a message box.
#pragma once

#include "app/LevelMeter.h"
#include "engine/audio/AudioEngine.h"
#include "setup/RecorderOptions.h"

class CInputMonitor
{
public:
    CInputMonitor(CAudioEngine& engine, CLevelMeter& meter, const RecorderOptions& options);

    // Matches the monitor to the window: open with `channels` while `idle` and not
    // `minimised` (and the options ask for it), closed otherwise. An input that failed is
    // tried again only once something changed: the channels, the device choice, the window
    // idle or shown again.
    void Follow(bool idle, bool minimised, int channels);
    // The device choice changed: the monitor opens again on it at the next Follow.
    void DevicesChanged();
    void Close();

private:
    void Open(int channels);

    CAudioEngine& m_engine;
    CLevelMeter& m_meter;
    const RecorderOptions& m_options;
    int m_channels = 0;    // of the last open, whether it worked or not
    bool m_failed = false; // the last open failed, or its device went
};
