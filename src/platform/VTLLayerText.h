// A layer that draws a plain string from the visual top of its bounds: one line (truncated as
// truncationMode says) or wrapped to the bounds' width, aligned as alignmentMode says. The font is
// a family or PostScript name; fontSize is in layer units.
#pragma once

#include "platform/VTLLayer.h"

#include <QFont>
#include <QTextLayout>

class VTLTextLayer : public VTLLayer
{
public:
    static std::shared_ptr<VTLTextLayer> create() { return std::make_shared<VTLTextLayer>(); }
    VTLLayerPtr createLayerOfSameClass() const override { return create(); }
    QString className() const override { return QStringLiteral("VTLTextLayer"); }
    ~VTLTextLayer() override;

    QString string() const { return m_string; }
    void setString(const QString& string);
    QString font() const { return m_font; }
    void setFont(const QString& font);
    double fontSize() const { return m_fontSize; }
    void setFontSize(double size);
    QColor foregroundColor() const { return m_foregroundColor; }
    void setForegroundColor(const QColor& color);
    bool isWrapped() const { return m_wrapped; }
    void setWrapped(bool wrapped);
    // "none" (default), "start", "middle" or "end".
    QString truncationMode() const { return m_truncationMode; }
    void setTruncationMode(const QString& mode);
    // "natural" (default, as "left"), "left", "right", "center" or "justified".
    QString alignmentMode() const { return m_alignmentMode; }
    void setAlignmentMode(const QString& mode);

    // The font the layer draws with.
    QFont qfont() const;

    void drawInContext(QPainter& painter) override;
    bool needsDisplayForKey(const QString& key) const override;
    VTLActionPtr defaultActionForKey(const QString& key) override;

protected:
    bool valueForOwnKey(const QString& key, QVariant* value) const override;
    bool setValueForOwnKey(const QString& key, const QVariant& value) override;

private:
    QString m_string;
    QString m_font{QStringLiteral("Helvetica")};
    double m_fontSize = 36.0;
    QColor m_foregroundColor{Qt::white};
    bool m_wrapped = false;
    QString m_truncationMode{QStringLiteral("none")};
    QString m_alignmentMode{QStringLiteral("natural")};
    // The laid-out text of the last paint, kept while its inputs stay the same.
    std::unique_ptr<QTextLayout> m_layout;
    QString m_layoutKey;
};
