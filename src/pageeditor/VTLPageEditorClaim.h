// One claim on a page's content elements manager for the length of a scope: taken from the
// content provider when made, given back on every path out. Without a provider it holds nothing.
#pragma once

#include "content/VTLContentElementsManager.h"
#include "web/VTLWebkitContent.h"

class VTLPageEditorClaim
{
public:
    explicit VTLPageEditorClaim(VTLWebkitContentProvider* provider)
        : m_provider(provider), m_manager(provider ? provider->contentElementsManager() : nullptr)
    {
    }
    ~VTLPageEditorClaim()
    {
        if (m_provider)
            m_provider->unrefContentElementsManager();
    }
    VTLPageEditorClaim(const VTLPageEditorClaim&) = delete;
    VTLPageEditorClaim& operator=(const VTLPageEditorClaim&) = delete;

    VTLContentElementsManager* manager() const { return m_manager; }
    VTLModelObjectPtr childForIdentifier(const QString& identifier) const
    {
        return m_manager && !identifier.isEmpty() ? m_manager->childForIdentifier(identifier) : nullptr;
    }

private:
    VTLWebkitContentProvider* m_provider;
    VTLContentElementsManager* m_manager;
};
