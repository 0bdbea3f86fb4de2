#include "content/VTLContentElementDeclarations.h"

#include <QHash>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct Registry
{
    std::mutex mutex;
    QHash<const VTLKeyValueClass*, VTLContentElementClassDeclaration> declarations;
    QHash<const VTLKeyValueClass*, std::shared_ptr<const VTLContentElementTables>> merged;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

void VTLContentElementDeclareClass(const VTLKeyValueClass& cls, VTLContentElementClassDeclaration declaration)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.declarations.insert(&cls, std::move(declaration));
    r.merged.clear();
}

const VTLContentElementTables& VTLContentElementTablesForClass(const VTLKeyValueClass& cls)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (const auto found = r.merged.constFind(&cls); found != r.merged.constEnd())
        return **found;
    std::vector<const VTLContentElementClassDeclaration*> chain;  // the class first
    for (const VTLKeyValueClass* c = &cls; c; c = c->superclass()) {
        if (const auto declared = r.declarations.constFind(c); declared != r.declarations.constEnd())
            chain.push_back(&*declared);
    }
    auto tables = std::make_shared<VTLContentElementTables>();
    for (const VTLContentElementClassDeclaration* declaration : chain) {
        if (declaration->acceptsElementTags) {
            tables->acceptsElementTags = *declaration->acceptsElementTags;
            break;
        }
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->declare)
            (*it)->declare(*tables);
    }
    // Merged tables live as long as the registry; a later declaration only clears the cache for
    // new look-ups, so references handed out stay valid.
    static std::vector<std::shared_ptr<const VTLContentElementTables>> keptAlive;
    keptAlive.push_back(tables);
    r.merged.insert(&cls, tables);
    return *tables;
}
