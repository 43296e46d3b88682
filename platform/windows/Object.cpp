/*
 * Answers kind queries by walking the chain of static class records from a class to its bases.
 */
#include "platform/windows/Object.h"

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    for (const CRuntimeClass* runtimeClass = this; runtimeClass != nullptr;
         runtimeClass = runtimeClass->m_pBaseClass)
    {
        // Records are compared by address, not by name; a null base matches nothing.
        if (runtimeClass == base)
            return true;
    }
    return false;
}

const CRuntimeClass* CObject::GetThisClass()
{
    static const CRuntimeClass runtimeClass{"CObject", nullptr};
    return &runtimeClass;
}

const CRuntimeClass* CObject::GetRuntimeClass() const
{
    return GetThisClass();
}
