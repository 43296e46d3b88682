#include "app/HostParameters.h"

#include <cstring>
#include <utility>

void CHostParameters::SetCommandLine(CString commandLine)
{
    m_commandLine = std::move(commandLine);
}

bool CHostParameters::Parse()
{
    char token[kMaxTokenLength + 1] = {};
    int j = 0;
    int count = 0;
    // A token that does not fit is neither cut nor stored: its field is emptied, so that
    // no cut-off path can ever be written to, and the parameters count as invalid. It is
    // still counted, so that the tokens after it keep their places.
    bool tokenTooLong = false;
    bool anyTooLong = false;

    // The last byte of the buffer stays zero whatever the line holds.
    auto put = [&](int at, char c)
    {
        if (at < kMaxTokenLength)
            token[at] = c;
        else
            tokenTooLong = true;
    };
    auto complete = [&]
    {
        CString* const fields[] = {&m_param1, &m_param2, &m_param3, &m_param4};
        if (count < 4)
            *fields[count] = tokenTooLong ? CString() : CString(token);
        anyTooLong = anyTooLong || tokenTooLong;
        ++count;
        std::memset(token, 0, sizeof token);
        j = 0;
        tokenTooLong = false;
    };

    m_commandLine.TrimLeft(' ');
    const int length = m_commandLine.GetLength();
    for (int i = 0; i < length; ++i)
    {
        const char c = m_commandLine.GetAt(i);
        if (c == '"')
        {
            // The quoted text lands behind what was gathered before the quote, and j stays.
            int at = j;
            for (++i; i < length && m_commandLine.GetAt(i) != '"'; ++i)
                put(at++, m_commandLine.GetAt(i));
            // Without a closing quote the rest is unfinished, and dropped like any
            // unfinished token at the end of the line.
            if (i < length)
                complete();
        }
        else if (c == ' ')
        {
            if (j > 0)
                complete();
        }
        else
        {
            put(j, c);
            if (!tokenTooLong)
                ++j;
        }
    }
    return count == 4 && !anyTooLong;
}
