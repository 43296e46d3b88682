// The users that tests make files for or run as: root ignores file modes, so what an
// unprivileged user may do is seen in a child that has become one.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

namespace fixtures
{
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr uid_t kAnotherUser = 4242; // a user with no name, who owns nothing else here

// Makes the calling process the user `uid` in the group `gid` alone; false when it may not.
inline bool BecomeUser(uid_t uid, gid_t gid)
{
    return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
           setresuid(uid, uid, uid) == 0;
}
} // namespace fixtures
