/*
 * Renders a font sample and its size label as HTML inside a small web template. A request enters
 * through setFont, which builds markup from the font's attributes, lets the current writer put
 * tags around the escaped text, and rewrites the sample at smaller sizes while the page reports
 * overflow. The writer comes from a replaceable factory, with a plain span writer behind it. The
 * template may finish loading after a font was asked for, so the last request is kept and shown
 * again once the main frame has loaded.
 */
#include "graphics/VTLFontPreviewView.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLFontLookup.h"
#include "graphics/VTLFontManager.h"


#include <QContextMenuEvent>
#include <cmath>
#include <QPointer>
#include <QWebFrame>

const QString kVTLMiscHTMLTemplatesResourcesFolder = QStringLiteral("MiscTemplates");

namespace {

const QString kTempFontFaceUnrelatedToBox = QStringLiteral("fTempFontFaceUnrelatedToBox");
const QString kColor = QStringLiteral("fColor");

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The function-local static is built on first use, so a factory can be installed even while other
// globals are still being initialised.
VTLFontPreviewView::HtmlSpitterFactory& defaultSpitterFactory()
{
    static VTLFontPreviewView::HtmlSpitterFactory factory;
    return factory;
}

std::shared_ptr<VTLFontPreviewHTMLSpitter> defaultSpitter()
{
    std::shared_ptr<VTLFontPreviewHTMLSpitter> spitter;
    // An unset factory and a factory that returns null both end in the plain writer, so a new view
    // starts with a non-null writer and wrap can call it unchecked.
    if (const auto& factory = defaultSpitterFactory())
        spitter = factory();
    return spitter ? spitter : std::make_shared<VTLFontPreviewHTMLSpitter>();
}

} // namespace

QString VTLFontPreviewHTMLSpitter::startTag(const QVariantMap& attributes, int, int) const
{
    using namespace VTLFontFormatKeys;
    const double size = attributes.value(fontSize).toDouble();
    const VTLFont font = VTLFont::fontWithName(attributes.value(fontFace).toString(), size);
    const QString family = font ? VTLFontWebkitFamilyNameForFont(font) : attributes.value(fontFace).toString();
    QString style = QStringLiteral("font-family:'%1';").arg(family);
    // A missing or zero size writes no font-size, and the span then inherits the size of the
    // element around it; 12.5 becomes "font-size:12.50px;".
    if (size > 0)
        style += QStringLiteral("font-size:%1px;").arg(QString::number(size, 'f', 2));
    if (attributes.contains(fontWeight))
        style += QStringLiteral("font-weight:%1;").arg(attributes.value(fontWeight).toString());
    if (attributes.contains(fontStyle))
        style += QStringLiteral("font-style:%1;").arg(attributes.value(fontStyle).toString());
    if (attributes.contains(kColor))
        style += QStringLiteral("color:%1;").arg(attributes.value(kColor).toString());
    // The style is escaped as a whole, so a double quote inside a value cannot end the attribute
    // early.
    return QStringLiteral("<span style=\"%1\">").arg(escaped(style));
}

QString VTLFontPreviewHTMLSpitter::endTag(const QVariantMap&, int, int) const
{
    return QStringLiteral("</span>");
}

VTLFontPreviewView::VTLFontPreviewView(const QRect& frame, QWidget* parent)
    : VTLWebView(frame, parent), m_spitter(defaultSpitter())
{
    mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    // The callbacks hold a QPointer, which turns null when the view is destroyed, so a late call
    // does nothing. The load callback is set before the load starts, so the end of the load cannot
    // be missed.
    QPointer<VTLFontPreviewView> weak(this);
    setLoadFinishedBlock([weak](VTLWebView* webView, QWebFrame* frame) {
        if (weak && frame == webView->mainFrame()) {
            weak->lookUpElements();
            // The inspector gives the first selection's font as soon as it makes the view.
            if (weak->m_requested && weak->isTemplateLoaded())
                weak->setFont(weak->m_requested->first, weak->m_requested->second);
        }
        return false;
    });
    // The default writer remembers the faces it looked up, those it did not find too: a font
    // that arrives later (a project's font, imported or opened) gets a writer that finds it.
    m_fontSetObserver = VTLNotificationCenter::defaultCenter().addObserver(kVTLFontSetChangedNotification, nullptr,
                                                                           [weak](const VTLNotification&) {
                                                                               // A writer given through setHtmlSpitter stays in
                                                                               // place. The sample on show is not rewritten here;
                                                                               // the new writer serves the next setFont.
                                                                               if (weak && weak->m_spitterIsDefault)
                                                                                   weak->m_spitter = defaultSpitter();
                                                                           });
    loadHTMLFromPath(VTLResourcePath(kVTLMiscHTMLTemplatesResourcesFolder + QStringLiteral("/preview-view.html")));
    lookUpElements();
}

void VTLFontPreviewView::setDefaultHtmlSpitterFactory(HtmlSpitterFactory factory)
{
    // Existing views keep their writer for now; those still on the default one ask the new factory
    // at the next font set change.
    defaultSpitterFactory() = std::move(factory);
}

void VTLFontPreviewView::lookUpElements()
{
    const VTLDOMDocument document = domDocument();
    m_textElement = document.elementById(QStringLiteral("text-preview"));
    m_sizeElement = document.elementById(QStringLiteral("size-preview"));
}

void VTLFontPreviewView::contextMenuEvent(QContextMenuEvent* event)
{
    // Accepting the event without calling the base class opens no menu here and keeps Qt from
    // handing the event on to the parent widget.
    event->accept();
}

bool VTLFontPreviewView::tooBig() const
{
    // Without a loaded template there is nothing to measure; answering false also ends the
    // shrinking loop in setFont at once.
    if (m_textElement.isNull())
        return false;
    return m_textElement.property(QStringLiteral("scrollWidth")).toDouble()
            > m_textElement.property(QStringLiteral("offsetWidth")).toDouble()
        || m_textElement.property(QStringLiteral("scrollHeight")).toDouble()
            > m_textElement.property(QStringLiteral("offsetHeight")).toDouble();
}

QVariantMap VTLFontPreviewView::calcForFont(const VTLFont& font)
{
    QVariantMap attributes = VTLFontContentTextAttributesForFont(font);
    attributes.insert(VTLFontFormatKeys::fontFace, font.fontName());
    // The sample is not written below 8, so a 6 pt font is shown at 8 while its size label still
    // says 6.
    attributes.insert(VTLFontFormatKeys::fontSize, std::max(font.pointSize(), 8.0));
    attributes.insert(kTempFontFaceUnrelatedToBox, true);
    // Stored before styleHTMLStringForFont adds the grey, so lastFontAttributes never carries that
    // colour.
    m_lastAttributes = attributes;
    return attributes;
}

QString VTLFontPreviewView::wrap(const QString& text, const QVariantMap& attributes) const
{
    const int length = text.size();
    // The positions count characters of the unescaped text: the start tag is asked for at 0, the
    // end tag at the text's length.
    return m_spitter->startTag(attributes, 0, length) + escaped(text) + m_spitter->endTag(attributes, length, length);
}

QString VTLFontPreviewView::styleHTMLStringForFont(const VTLFont& font, bool isMultiple)
{
    const QString text = isMultiple
        ? VTLLocalizedString(QStringLiteral("MultipleFontsSelectedPreviewText"), QStringLiteral("DocumentLocalizable"))
        : font.displayName();
    QVariantMap attributes = calcForFont(font);
    if (isMultiple)
        attributes.insert(kColor, QStringLiteral("rgba(166,166,166,1.00)"));  // white level 0.65
    return wrap(text, attributes);
}

QString VTLFontPreviewSizeLabelNumber(double size)
{
    // A size is shown as set: 12.5 stays 12.5 (whole sizes have no decimals); sizes are kept to
    // hundredths of a point.
    if (!std::isfinite(size))
        return QStringLiteral("0");
    // Zeros are stripped only as far as the decimal point: 12.5 goes "12.50" to "12.5", and 100
    // goes "100.00" to "100." to "100", keeping the zeros of the whole number.
    QString text = QString::number(std::round(size * 100) / 100, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString VTLFontPreviewView::styleHTMLStringForFontSize(double size, bool isMultiple) const
{
    if (isMultiple)
        return {};
    const VTLFont label = VTLFont::fontWithNameOrSubstitute(QStringLiteral("HelveticaNeue"), 12, QStringLiteral("Helvetica Neue"));
    // No size is passed, so with the plain writer the label takes its size from the template.
    return wrap(QStringLiteral("%1 px").arg(VTLFontPreviewSizeLabelNumber(size)), {{VTLFontFormatKeys::fontFace, label.fontName()}});
}

void VTLFontPreviewView::setFont(const VTLFont& font, bool isMultiple)
{
    m_requested.emplace(font, isMultiple);
    const VTLFont shown = isMultiple ? VTLFont::fontWithNameOrSubstitute(QStringLiteral("Palatino-Roman"), 16, QStringLiteral("Palatino"))
                                     : font;
    m_textElement.setInnerHTML(styleHTMLStringForFont(shown, isMultiple));
    VTLFontManager& manager = VTLFontManager::sharedFontManager();
    // The first step down comes from the whole part of the size: a 30.5 pt font is tried at 30.5,
    // then 29, 28 and so on until it fits. The n > 0 test bounds the loop when the text overflows
    // even at the smallest size.
    for (int n = int(shown.pointSize()); tooBig() && n > 0;) {
        --n;
        m_textElement.setInnerHTML(styleHTMLStringForFont(manager.convertFontToSize(shown, n), isMultiple));
    }
    // The label gives the size of the requested font, not the shrunken one; for several fonts the
    // string is empty, which clears the label.
    m_sizeElement.setInnerHTML(styleHTMLStringForFontSize(font.pointSize(), isMultiple));
}
