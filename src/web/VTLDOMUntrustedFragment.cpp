#include "web/VTLDOMUntrustedFragment.h"

#include "web/VTLDOMFunctions.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const QString kActiveElements = QStringLiteral("script, iframe, frame, frameset, object, embed, applet, meta, link, base");
const QStringList kURLAttributes = {QStringLiteral("href"), QStringLiteral("src"), QStringLiteral("action"),
                                    QStringLiteral("formaction")};
// `*|href` also finds SVG's xlink:href, which is namespaced.
const QString kURLAttributeElements = QStringLiteral("[*|href], [src], [action], [formaction]");
const QString kXLinkNamespace = QStringLiteral("http://www.w3.org/1999/xlink");

// The names of the event-handler attributes the markup may carry, read from its serialised form
// (the serialiser writes every attribute as ` name="..."`; a name found in text matches nothing).
QSet<QString> handlerAttributeNames(const QString& markup)
{
    static const QRegularExpression pattern(QStringLiteral("\\s(on[a-z]+)\\s*="),
                                            QRegularExpression::CaseInsensitiveOption);
    QSet<QString> names;
    for (auto it = pattern.globalMatch(markup); it.hasNext();)
        names.insert(it.next().captured(1).toLower());
    return names;
}

bool isScriptURL(const QString& value)
{
    QString compact;
    for (const QChar c : value)
        if (!c.isSpace() && c.unicode() >= 0x20)
            compact.append(c.toLower());
    return compact.startsWith(QLatin1String("javascript:")) || compact.startsWith(QLatin1String("vbscript:"));
}

// The page knows about a hundred handler names; markup with many more is made to cost a look
// through the tree per name, and is given as text instead.
constexpr int kMaximumHandlerNames = 200;

// False when the markup is too costly to clean (its text is used instead).
bool removeActiveContent(const VTLDOMElement& root)
{
    for (const VTLDOMElement& element : VTLDOMNodesMatchingSelector(root, kActiveElements))
        VTLDOMRemoveNode(element);
    const QSet<QString> handlerNames = handlerAttributeNames(root.innerHTML());
    if (handlerNames.size() > kMaximumHandlerNames)
        return false;
    for (const QString& name : handlerNames)
        for (const VTLDOMElement& element : VTLDOMNodesMatchingSelector(root, QStringLiteral("[%1]").arg(name)))
            element.removeAttribute(name);
    for (const VTLDOMElement& element : VTLDOMNodesMatchingSelector(root, kURLAttributeElements)) {
        for (const QString& name : kURLAttributes)
            if (isScriptURL(element.attribute(name)))
                element.removeAttribute(name);
        if (isScriptURL(element.invoke(QStringLiteral("getAttributeNS"), {kXLinkNamespace, QStringLiteral("href")}).toString()))
            element.invoke(QStringLiteral("removeAttributeNS"), {kXLinkNamespace, QStringLiteral("href")});
    }
    return true;
}

} // namespace

VTLDOMNode VTLDOMFragmentFromUntrustedHTML(const VTLDOMDocument& document, const QString& html)
{
    if (document.isNull())
        return {};
    const VTLDOMObject implementation = document.property(QStringLiteral("implementation")).value<VTLDOMObject>();
    const VTLDOMDocument inert(implementation.invoke(QStringLiteral("createHTMLDocument"), {QString()})
                                   .value<VTLDOMObject>());
    const VTLDOMElement body = inert.body();
    const VTLDOMNode fragment = document.createDocumentFragment();
    if (body.isNull())
        return fragment;
    body.setInnerHTML(html);
    if (!removeActiveContent(body))
        return VTLDOMFragmentWithText(document, body.textContent());
    const VTLDOMNode imported = VTLDOMNode::fromVariant(document.invoke(QStringLiteral("importNode"),
                                                                        {QVariant::fromValue<VTLDOMObject>(body), true}));
    VTLDOMAppendAllChildrenOfNodeToNode(fragment, imported);
    return fragment;
}

VTLDOMNode VTLDOMFragmentWithText(const VTLDOMDocument& document, const QString& text)
{
    if (document.isNull())
        return {};
    const VTLDOMNode fragment = document.createDocumentFragment();
    VTLDOMAppendNode(fragment, document.createTextNode(text));
    return fragment;
}
