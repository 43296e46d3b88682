// Makes a name made or changed in `folder` durable: the folder itself is synced. Best
// effort: by then the file is in place, so a folder that cannot be opened or synced is left.
#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>

inline void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}
