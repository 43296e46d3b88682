// Counts the streams opened through the real audio library and not yet closed: linking the
// stream_counter library wraps Pa_OpenStream and Pa_CloseStream (--wrap), so a test over the
// real library can check that no stream is left open, as the fake library lets others do.
#pragma once

namespace fixtures
{
int OpenRealStreamCount();
} // namespace fixtures
