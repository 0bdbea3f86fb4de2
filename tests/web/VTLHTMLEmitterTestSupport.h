// Helpers of the emitter tests (web and export): a node that emits fixed markup and rules, and a
// synchronous run of one emission.
#pragma once

#include "VTLWebTestSupport.h"
#include "web/VTLDOMFunctions.h"
#include "web/VTLHTMLEmitter.h"

namespace VTLHTMLEmitterTest {

// Emits the given markup (parsed in the emission's document) and rules, after its children.
class Node : public VTLWebkitHTMLEmittingNode
{
public:
    explicit Node(QString html, QList<QPair<QString, QString>> rules = {}) : html(std::move(html)), rules(std::move(rules)) {}

    VTLWebkitHTMLEmittedContent vtlEmittedDomNodesAndStylesForDocument(const VTLDOMDocument& document,
                                                                      const QVariantMap& attributes) override
    {
        seenAttributes = attributes;
        VTLWebkitHTMLEmittedContent content;
        const VTLDOMNode fragment = VTLDOMCreateFragmentInDocumentWithHTMLString(document, QUrl(), html);
        content.domElements = fragment.childNodes();
        for (const auto& rule : rules)
            content.domStyles << VTLCSSRuleMake(rule.first, rule.second);
        return content;
    }
    QList<VTLWebkitHTMLEmittingNode*> vtlEmittedDomChildren() override
    {
        QList<VTLWebkitHTMLEmittingNode*> list;
        for (const auto& child : children)
            list << child.get();
        return list;
    }

    QString html;
    QList<QPair<QString, QString>> rules;
    QList<std::shared_ptr<Node>> children;
    QVariantMap seenAttributes;
};

struct Result
{
    bool called = false;
    bool calledAtOnce = false;
    QByteArray data;
    QString encoding;
    QString html() const { return QString::fromUtf8(data); }
};

// Starts an emission and waits (bounded) for its finish block.
inline Result emitAndWait(VTLWebkitHTMLEmitter& emitter, VTLWebkitHTMLEmittingNodeRef root,
                          const QVariantMap& attributes, const QVariantMap& rootStyles = {})
{
    auto result = std::make_shared<Result>();
    emitter.emitHTMLFromEmittingNode(root, attributes, rootStyles, [result](const QByteArray& data, const QString& encoding) {
        result->called = true;
        result->data = data;
        result->encoding = encoding;
    });
    result->calledAtOnce = result->called;
    VTLTest::waitUntil([&] { return result->called; }, 10000);
    return *result;
}

inline QVariantMap attributes(int target, int configuration)
{
    return {{QLatin1String(kVTLWebkitContentDeploymentTargetKey), target},
            {QLatin1String(kVTLWebkitContentDeploymentConfigurationKey), configuration}};
}

} // namespace VTLHTMLEmitterTest
