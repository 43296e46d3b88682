#include "app/HostParameters.h"

#include <string>
#include <utility>

void CHostParameters::SetCommandLine(CString commandLine)
{
    m_commandLine = std::move(commandLine);
}

bool CHostParameters::Parse()
{
    // The token grows with what it gathers: a host path is kept whole however long it is.
    std::string token;
    int count = 0;

    auto complete = [&]
    {
        CString* const fields[] = {&m_param1, &m_param2, &m_param3, &m_param4};
        // A field holds the token up to its first zero byte, as a C string would.
        if (count < 4)
            *fields[count] = CString(token.c_str());
        ++count;
        token.clear();
    };

    m_commandLine.TrimLeft(' ');
    const int length = m_commandLine.GetLength();
    for (int i = 0; i < length; ++i)
    {
        const char c = m_commandLine.GetAt(i);
        if (c == '"')
        {
            // The quoted text lands behind what was gathered before the quote.
            for (++i; i < length && m_commandLine.GetAt(i) != '"'; ++i)
                token += m_commandLine.GetAt(i);
            // Without a closing quote the rest is unfinished, and dropped like any
            // unfinished token at the end of the line.
            if (i < length)
                complete();
        }
        else if (c == ' ')
        {
            if (!token.empty())
                complete();
        }
        else
        {
            token += c;
        }
    }
    return count == 4;
}
