// The small window that shows a guide's position next to the mouse while a ruler guide is dragged
// over the page: frameless, translucent, without shadow, never activated and transparent for the
// mouse; it hides when the application becomes inactive. Its content is a VTLPointedTooltipView.
// The caller positions and sizes it (sizeToFitTooltipText gives the size the text needs). Where
// the screen has no compositor it is opaque instead: shaped to the bubble and filled with the grey
// the translucent bubble shows over a white page.
#pragma once

#include "editor/VTLPointedTooltipView.h"

#include <QPointer>
#include <QWidget>

class VTLRulerGuideTooltipWindow : public QWidget
{
    Q_OBJECT
public:
    explicit VTLRulerGuideTooltipWindow(const QRect& contentRect = QRect(0, 0, 100, 10), QWidget* parent = nullptr);

    void setTooltipDirection(unsigned direction);
    void setTooltipLength(double length);
    void setTooltipText(const QString& text);
    // The size the tooltip view needs; the window itself is not resized.
    QSizeF sizeToFitTooltipText() const;

    VTLPointedTooltipView* tooltipView() const { return m_tooltipView; }
    void setTooltipView(VTLPointedTooltipView* view) { m_tooltipView = view; }

    // Translucent (the default where the screen composites) or opaque and shaped; set before the
    // window is first shown.
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShape();
    QPointer<VTLPointedTooltipView> m_tooltipView;
    bool m_translucent = true;
};
