// The headers in this folder are the windowing layer's Qt side: only the layer's own files
// may include them, so that code above the platform never sees Qt.
#pragma once

#ifndef PELTO_PLATFORM_WINDOWS_INTERNALS
#error "platform/windows/qt/ is private to platform_windows; include the public headers instead"
#endif
