// What the DOM tests of the content boxes share (the export's answers are in VTLContentTestSupport.h): the rendering attributes,
// the editor skeleton and loading a page into a view.
#pragma once

#include "VTLContentTestSupport.h"

#include "common/VTLTestSupport.h"
#include "common/VTLWebLoadTestSupport.h"
#include "model/VTLUUIDMap.h"
#include "web/VTLCSSStyleSheet.h"
#include "web/VTLHTMLEmitter.h"
#include "web/VTLHTMLExportServices.h"
#include "web/VTLWebView.h"
#include "web/VTLWebkitContent.h"

#include <QFile>

namespace VTLContentTest {

inline QVariantMap attributes(int configuration, const QVariantMap& more = {})
{
    QVariantMap a{{QLatin1String(kVTLWebkitContentDeploymentTargetKey), 1},
                  {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), configuration}};
    for (auto it = more.begin(); it != more.end(); ++it)
        a.insert(it.key(), it.value());
    return a;
}

inline QString editorSkeleton()
{
    QFile file(VTLWebkitHTMLEmitterTemplatePathForDeploymentTargetAndConfiguration(1, 1));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline bool load(VTLWebView& view, const QByteArray& html, const QUrl& base)
{
    return VTLTest::loadWebkitContent(view, VTLWebkitContent::create(html, QStringLiteral("text/html"), QStringLiteral("utf-8"), base));
}

// The page the emitter makes of the node's tree; empty when it makes none in time.
inline QByteArray emitPage(VTLWebkitHTMLEmittingNodeRef root, const QVariantMap& attributes)
{
    VTLWebkitHTMLEmitter emitter;
    QByteArray html;
    bool done = false;
    emitter.emitHTMLFromEmittingNode(std::move(root), attributes, [&](const QByteArray& data, const QString&) {
        html = data;
        done = true;
    });
    return VTLTest::waitUntil([&] { return done; }, 10000) ? html : QByteArray();
}

} // namespace VTLContentTest
