/*
 * Builds, trims, appends to and loads byte texts held in one std::string, changing it on a load
 * only after the table lookup succeeds.
 */
#include "platform/core/String.h"

#include "platform/core/ResourceTable.h"

CString::CString(const char* text)
{
    if (text != nullptr)
        m_bytes = text;
}

CString::CString(const char* bytes, int length) : m_bytes(bytes, static_cast<std::size_t>(length))
{
}

CString& CString::TrimLeft(char target)
{
    // In a text made only of `target` the search gives npos, and erase then clears it all.
    m_bytes.erase(0, m_bytes.find_first_not_of(target));
    return *this;
}

CString& CString::operator+=(const CString& other)
{
    m_bytes += other.m_bytes;
    return *this;
}

BOOL CString::LoadString(UINT nID)
{
    const StringTemplate* entry = AfxFindStringTemplate(nID);
    if (entry == nullptr)
        return FALSE;
    m_bytes = entry->text;
    return TRUE;
}
