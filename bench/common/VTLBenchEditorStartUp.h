// What the editor sets up at start-up for projects, their content and their thumbnails, and a
// scratch folder that also holds the working copies of the projects a benchmark opens.
#pragma once

#include "common/VTLBenchSupport.h"

#include "assets/VTLAssetServices.h"
#include "assets/VTLPageThumbnailRendering.h"
#include "content/VTLContentElement.h"
#include "model/VTLDocumentPackage.h"
#include "model/VTLMagazineDocument.h"
#include "text/VTLContentTextFlowLayout.h"
#include "text/VTLTextClasses.h"
#include "web/VTLWebForeignContentRenderer.h"

#include <QTemporaryDir>

#include <memory>

namespace VTLBench {

inline void registerEditorClasses()
{
    VTLAssetsRegister();
    VTLDocumentRegisterClasses();
    VTLTextRegisterClasses();
    VTLContentRegisterClasses();
    VTLContentTextFlowRegister();
    VTLAssetsRegisterPageThumbnails();
    VTLWebForeignContentRenderer::setHelperProgramPath(QStringLiteral(VTL_RENDER_HELPER_PATH));
}

// A scratch folder "<name>-XXXXXX"; the working copies of opened projects go to its "active".
inline std::unique_ptr<QTemporaryDir> projectScratchFolder(const QString& name)
{
    auto dir = std::make_unique<QTemporaryDir>(scratchBase() + QLatin1Char('/') + name + QStringLiteral("-XXXXXX"));
    VTLDocumentSetActiveDocumentStorageBaseOverride(dir->filePath(QStringLiteral("active")));
    return dir;
}

} // namespace VTLBench
