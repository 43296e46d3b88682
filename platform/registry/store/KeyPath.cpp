/*
 * Cuts a path into views of the caller's string, which must outlive them.
 */
#include "platform/registry/store/KeyPath.h"

namespace registry
{
bool SplitPath(LPCSTR path, std::vector<std::string_view>& names)
{
    names.clear();
    std::string_view rest = path != nullptr ? path : "";
    while (!rest.empty() && rest.back() == '\\')
        rest.remove_suffix(1);
    // An empty path gives no names and true; a path of backslashes alone also ends up here and is
    // refused.
    if (rest.empty())
        return path == nullptr || path[0] != '\\';
    for (;;)
    {
        const std::size_t end = rest.find('\\');
        const std::string_view name = rest.substr(0, end);
        if (name.empty())
            return false;
        names.push_back(name);
        if (end == std::string_view::npos)
            return true;
        rest.remove_prefix(end + 1);
    }
}
} // namespace registry
