#include "assets/VTLFontAssetRenderer.h"

#include "assets/VTLFontAsset.h"
#include "foundation/VTLGeometry.h"
#include "graphics/VTLFont.h"
#include "web/VTLWebForeignContentProtocol.h"

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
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

namespace {

// The name laid out in the face of the font file itself: a project's fonts are registered with the
// system only a while after their import, and an installed face may share their name, so a face
// looked up by name may be another one or a stand-in. Lines break between words (within a word
// where one word is too wide). No lines when the file cannot be read or the face lacks a
// character of the name (a symbol font): the name is then set by the system.
struct FaceLines
{
    struct Line
    {
        QVector<quint32> glyphs;
        QVector<QPointF> positions;
        double width = 0;
    };
    QList<Line> lines;
    double lineHeight = 0;
    double ascent = 0;
    double width = 0;
};

FaceLines layOutInOwnFace(const QRawFont& face, const QString& name, double wrappingWidth)
{
    FaceLines laid;
    if (!face.isValid() || name.trimmed().isEmpty())
        return laid;
    const auto measure = [&face](const QString& text, FaceLines::Line* line) {
        const QVector<quint32> glyphs = face.glyphIndexesForString(text);
        const QVector<QPointF> advances = face.advancesForGlyphIndexes(glyphs);
        double x = 0;
        QVector<QPointF> positions;
        positions.reserve(glyphs.size());
        for (const QPointF& advance : advances) {
            positions.append(QPointF(x, 0));
            x += advance.x();
        }
        if (line) {
            line->glyphs = glyphs;
            line->positions = positions;
            line->width = x;
        }
        return x;
    };
    for (const QChar c : name)
        if (!c.isSpace() && !face.supportsCharacter(c))
            return {};
    QStringList texts;
    QString current;
    for (const QString& word : name.simplified().split(QLatin1Char(' '))) {
        const QString joined = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        if (measure(joined, nullptr) <= wrappingWidth) {
            current = joined;
            continue;
        }
        if (!current.isEmpty())
            texts << current;
        current.clear();
        // A word wider than a line is broken where the line is full.
        for (const QChar c : word) {
            if (!current.isEmpty() && measure(current + c, nullptr) > wrappingWidth) {
                texts << current;
                current.clear();
            }
            current += c;
        }
    }
    if (!current.isEmpty())
        texts << current;
    for (const QString& text : std::as_const(texts)) {
        FaceLines::Line line;
        measure(text, &line);
        laid.width = std::max(laid.width, line.width);
        laid.lines << line;
    }
    laid.ascent = face.ascent();
    laid.lineHeight = face.ascent() + face.descent() + face.leading();
    return laid;
}

} // namespace

QImage VTLFontAssetRenderer::renderAtSize(const QSizeF& size)
{
    const auto font = std::dynamic_pointer_cast<VTLFontAsset>(asset());
    if (!font || font->fontFileURL().isEmpty())
        return {};
    const VTLFont face = font->fontAtPointSize(kPointSize);
    QImage bitmap = whiteBitmap(size);
    if (face.isNull() || bitmap.isNull())
        return {};
    const QRawFont own(font->fontFileURL().toLocalFile(), kPointSize);
    const FaceLines laid = layOutInOwnFace(own, font->fullFontName(), kWrappingWidth);

    QFont qfont = face.qFont();
    qfont.setPixelSize(int(kPointSize));
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(qfont);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    QSizeF suggested;
    if (laid.lines.isEmpty()) {
        document.setPlainText(font->fullFontName());
        document.setTextWidth(kWrappingWidth);
        // As wide as the longest line, as high as the wrapped text.
        suggested = QSizeF(std::min(document.idealWidth(), kWrappingWidth), document.size().height());
    } else {
        suggested = QSizeF(std::min(laid.width, kWrappingWidth), laid.lineHeight * laid.lines.size());
    }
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
    if (laid.lines.isEmpty()) {
        // The lines are centred in the wrapping width: the text's own box starts that far in.
        painter.translate(-(kWrappingWidth - suggested.width()) / 2, 0);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
    } else {
        painter.setPen(Qt::black);
        for (int i = 0; i < laid.lines.size(); ++i) {
            const FaceLines::Line& line = laid.lines.at(i);
            QGlyphRun run;
            run.setRawFont(own);
            run.setGlyphIndexes(line.glyphs);
            run.setPositions(line.positions);
            painter.drawGlyphRun(QPointF((suggested.width() - line.width) / 2, laid.ascent + i * laid.lineHeight), run);
        }
    }
    painter.end();
    return bitmap;
}
