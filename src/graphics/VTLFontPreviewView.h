// VTLFontPreviewView: the inspector's sample of the selection's font: the font's display name
// written in that font, shrunk until it fits, and below it the size as a label. The sample is
// rendered by the web engine from text-format HTML, as the page editor renders text; with several
// fonts selected a neutral grey sample stands in its place.
#pragma once

#include "graphics/VTLFont.h"
#include "platform/VTLNotificationCenter.h"
#include "web/VTLDOMObject.h"
#include "web/VTLWebView.h"

#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Writes the start and end tags of a text format for the editor (the rich text's emitter implements
// it; without one a span carries the format's font, size, weight, style and colour).
class VTLFontPreviewHTMLSpitter
{
public:
    virtual ~VTLFontPreviewHTMLSpitter() = default;
    virtual QString startTag(const QVariantMap& formatAttributes, int textPosition, int boxTextLength) const;
    virtual QString endTag(const QVariantMap& formatAttributes, int textPosition, int boxTextLength) const;
};

extern const QString kVTLMiscHTMLTemplatesResourcesFolder;

// The number of the size label: "12.5" for 12.5 pt, "72" for 72 pt.
QString VTLFontPreviewSizeLabelNumber(double size);  // "MiscTemplates"

class VTLFontPreviewView : public VTLWebView
{
public:
    // The height the template lays out: the sample's 56 px and the size label's 18 px below it.
    static constexpr int kTemplateHeight = 74;

    explicit VTLFontPreviewView(const QRect& frame = {}, QWidget* parent = nullptr);

    using QWidget::setFont;
    // Shows the font (a neutral sample when `isMultiple`); a font given before the template has
    // loaded is shown once it has.
    void setFont(const VTLFont& font, bool isMultiple);
    // The sample overflows its element.
    bool tooBig() const;

    QString styleHTMLStringForFont(const VTLFont& font, bool isMultiple);
    QString styleHTMLStringForFontSize(double size, bool isMultiple) const;
    QVariantMap calcForFont(const VTLFont& font);
    QVariantMap lastFontAttributes() const { return m_lastAttributes; }

    // What new previews write their sample with: the rich text installs an adapter over its editor
    // spitter at start-up (the sample then renders as text in the editor does); until then, or
    // when the factory gives nothing, the plain span above.
    using HtmlSpitterFactory = std::function<std::shared_ptr<VTLFontPreviewHTMLSpitter>()>;
    static void setDefaultHtmlSpitterFactory(HtmlSpitterFactory factory);

    std::shared_ptr<VTLFontPreviewHTMLSpitter> htmlSpitter() const { return m_spitter; }
    void setHtmlSpitter(std::shared_ptr<VTLFontPreviewHTMLSpitter> spitter)
    {
        m_spitter = std::move(spitter);
        m_spitterIsDefault = false;
    }

    // The elements of the loaded template ("text-preview", "size-preview").
    VTLDOMElement textElement() const { return m_textElement; }
    VTLDOMElement sizeElement() const { return m_sizeElement; }
    bool isTemplateLoaded() const { return !m_textElement.isNull() && !m_sizeElement.isNull(); }

protected:
    // The preview has no context menu.
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void lookUpElements();
    QString wrap(const QString& text, const QVariantMap& attributes) const;

    std::shared_ptr<VTLFontPreviewHTMLSpitter> m_spitter;
    bool m_spitterIsDefault = true;
    VTLObserverToken m_fontSetObserver;
    VTLDOMElement m_textElement;
    VTLDOMElement m_sizeElement;
    QVariantMap m_lastAttributes;
    // The font last given, shown again when the template finishes loading.
    std::optional<std::pair<VTLFont, bool>> m_requested;
};
