#include "assets/VTLFontAssetRenderer.h"

#include "assets/VTLFontAsset.h"
#include "foundation/VTLGeometry.h"
#include "graphics/VTLFont.h"
#include "web/VTLWebForeignContentProtocol.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

VTLClassRef VTLFontAssetRenderer::staticClass()
{
    static const VTLClassRef cls = VTLThumbnailRendererRegisterClass(
        QStringLiteral("VTLFontAssetRenderer"), VTLAssetRenderer::staticClass(),
        [] { return QList<VTLClassRef>{VTLFontAsset::staticClass().vtlClass()}; },
        [](const VTLModelObjectPtr& object) -> std::shared_ptr<VTLThumbnailRenderer> {
            if (!std::dynamic_pointer_cast<VTLFontAsset>(object))
                return nullptr;
            return std::shared_ptr<VTLFontAssetRenderer>(new VTLFontAssetRenderer(object, staticClass()));
        });
    return cls;
}

QImage VTLFontAssetRenderer::renderAtSize(const QSizeF& size)
{
    const auto font = std::dynamic_pointer_cast<VTLFontAsset>(asset());
    if (!font || font->fontFileURL().isEmpty())
        return {};
    const VTLFont face = font->fontAtPointSize(kPointSize);
    QImage bitmap = whiteBitmap(size);
    if (face.isNull() || bitmap.isNull())
        return {};
    QFont qfont = face.qFont();
    qfont.setPixelSize(int(kPointSize));
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(qfont);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setPlainText(font->fullFontName());
    document.setTextWidth(kWrappingWidth);
    // The suggested size: as wide as the longest line, as high as the wrapped text.
    const QSizeF suggested(std::min(document.idealWidth(), kWrappingWidth), document.size().height());
    const QSizeF canvas(bitmap.width(), bitmap.height());
    double scale = 1;
    const QSizeF fitted = VTLGeometryScaleSizeToContainSizePreservingAspectRatio(&scale, suggested, canvas * kFitRatio);
    if (!(scale > 0) || !std::isfinite(scale))
        return {};
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate((canvas.width() - fitted.width()) / 2, (canvas.height() - fitted.height()) / 2);
    painter.scale(scale, scale);
    // The lines are centred in the wrapping width: the text's own box starts that far in.
    painter.translate(-(kWrappingWidth - suggested.width()) / 2, 0);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Qt::black);
    document.documentLayout()->draw(&painter, context);
    painter.end();
    return bitmap;
}
