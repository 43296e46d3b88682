// RecorderOptions: the user's choices beyond the device names, as the Options window and the
// Sample Options' "Start on sound" box set them. The defaults are what a new user gets.
#pragma once

struct RecorderOptions
{
    // Input monitoring: the meter shows the live input while neither recording nor playing.
    bool showInputLevel = true;
    // Start on sound: Record waits until a sample reaches the threshold, and the take begins
    // the pre-roll before it.
    bool startOnSound = false;
    double startThresholdDbfs = -45.0; // -60 to 0
    int preRollMs = 300;               // 0 to 1000
    // Stop after silence: the take ends once every channel stayed below the start threshold
    // for the seconds given.
    bool stopAfterSilence = false;
    double silenceSeconds = 2.0; // 0.5 to 30
    // Trim Silence, and the fades at every edge a trim made.
    double trimThresholdDbfs = -50.0; // -60 to 0
    int headPadMs = 10;               // 0 to 500
    int tailPadMs = 25;               // 0 to 500
    int fadeInMs = 1;                 // 0 to 100
    int fadeOutMs = 10;               // 0 to 100
    // Normalise brings the take's peak to this level.
    double normaliseTargetDbfs = -1.0; // -20 to 0

    bool operator==(const RecorderOptions&) const = default;
};
