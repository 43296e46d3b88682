// CRuntimeClass: the name and base of a class, for IsKindOf and diagnostics.
#pragma once

struct CRuntimeClass
{
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass; // nullptr for CObject

    // TRUE when this class is `base` or derives from it.
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

// In the class body: the class's run-time information and its GetRuntimeClass override.
#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static const CRuntimeClass* GetThisClass();                                                    \
    const CRuntimeClass* GetRuntimeClass() const override;

// In the class's .cpp. No creation by name.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    const CRuntimeClass* class_name::GetThisClass()                                                \
    {                                                                                              \
        static const CRuntimeClass runtimeClass{#class_name, RUNTIME_CLASS(base_class_name)};      \
        return &runtimeClass;                                                                      \
    }                                                                                              \
    const CRuntimeClass* class_name::GetRuntimeClass() const                                       \
    {                                                                                              \
        return GetThisClass();                                                                     \
    }
