// CString: the 8-bit string that every text of the program is kept in.
//
// Texts are bytes in the system code page, never decoded: any byte value, embedded zeros
// included, survives copying, and comparison is byte for byte.
#pragma once

#include "platform/core/Types.h"

#include <string>

class CString
{
public:
    CString() = default;
    // A null pointer gives the empty text.
    CString(const char* text);
    CString(const char* bytes, int length);

    operator const char*() const { return m_bytes.c_str(); }

    int GetLength() const { return static_cast<int>(m_bytes.size()); }
    bool IsEmpty() const { return m_bytes.empty(); }
    void Empty() { m_bytes.clear(); }
    char GetAt(int index) const { return m_bytes[static_cast<std::size_t>(index)]; }
    char operator[](int index) const { return GetAt(index); }

    // Replaces the text with string resource nID; FALSE (text unchanged) when there is none.
    BOOL LoadString(UINT nID);

    // Removes every leading occurrence of `target`.
    CString& TrimLeft(char target);

    CString& operator+=(const CString& other);
    friend CString operator+(CString left, const CString& right) { return left += right; }

    friend bool operator==(const CString& left, const CString& right)
    {
        return left.m_bytes == right.m_bytes;
    }
    friend bool operator==(const CString& left, const char* right)
    {
        return left == CString(right);
    }

private:
    std::string m_bytes;
};
