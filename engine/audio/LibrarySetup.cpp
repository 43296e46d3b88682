#include "engine/audio/LibrarySetup.h"

#include <alsa/asoundlib.h>
#include <cstdlib>
#include <cstring>
#include <jack/jack.h>

namespace
{
void DropAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/,
                     const char* /*format*/, ...)
{
}

void DropJackMessage(const char* /*message*/) {}

bool DebugAsked()
{
    const char* debug = std::getenv("PELTO_AUDIO_DEBUG");
    return debug != nullptr && std::strcmp(debug, "1") == 0;
}
} // namespace

void PrepareLibraries()
{
    // Read at each client's open, the ALSA jack plugin's included.
    setenv("JACK_NO_START_SERVER", "1", 0);
    if (DebugAsked())
        return;
    snd_lib_error_set_handler(DropAlsaMessage);
    jack_set_error_function(DropJackMessage);
    jack_set_info_function(DropJackMessage);
}
