// CCmdTarget: an object with a message map; commands are routed through it.
#pragma once

#include "platform/windows/MessageMap.h"
#include "platform/windows/Object.h"

class CCmdTarget : public CObject
{
    DECLARE_DYNAMIC(CCmdTarget)

public:
    // Runs the handler of command `nID` with notification `nCode` from this object's maps;
    // FALSE when none has an entry for it.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The first entry of this object's maps (own table first) for the message; for
    // WM_COMMAND the code and id must match too. nullptr when there is none.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage, UINT nCode, UINT nID) const;
};
