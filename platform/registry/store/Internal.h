// The headers in this folder are the registry's layers below its calls: only the library's
// own files may include them, so that code above the platform sees the Reg…A calls alone.
#pragma once

#ifndef PELTO_PLATFORM_REGISTRY_INTERNALS
#error "platform/registry/store/ is private to platform_registry; include Registry.h instead"
#endif
