// The first page of a new project ("Hello!": issue > ressort > article > page), which the page
// benchmarks render and edit.
#pragma once

#include "content/VTLPage.h"
#include "model/VTLMagazineDocument.h"
#include "model/VTLTreeModelObject.h"

#include <memory>

namespace VTLBench {

inline std::shared_ptr<VTLPage> firstPageOfNewProject(const std::shared_ptr<VTLMagazineDocument>& project)
{
    VTLModelObjectPtr node = project ? project->selectedStructureRoot() : nullptr;
    for (int level = 0; level < 3 && node; ++level) {
        const auto tree = std::dynamic_pointer_cast<VTLTreeModelObject>(node);
        node = tree && !tree->children().isEmpty() ? tree->children().first() : nullptr;
    }
    return std::dynamic_pointer_cast<VTLPage>(node);
}

} // namespace VTLBench
