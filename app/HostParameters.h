// CHostParameters: the four parameters the host passes on the command line.
//
// The recorder uses only the third, the path that "Save && Go" writes; the recorder window
// reads and writes it directly. The others are kept and never read.
#pragma once

#include "platform/core/String.h"

class CHostParameters
{
public:
    virtual ~CHostParameters() = default;

    void SetCommandLine(CString commandLine);
    // Splits the command line into the four fields, each token whole whatever its length;
    // true when exactly four tokens were completed. Trims the command line's leading blanks.
    bool Parse();

    CString m_param4;
    CString m_param3;
    CString m_param2;
    CString m_param1;
    CString m_commandLine;
};
