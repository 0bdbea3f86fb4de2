// The small popover a click on a manual guide opens: the guide's position ("%.0fpx", read only)
// and a colour well; a colour picked there recolours the guide at once, and the guides overlay
// stores it when the popover closes. A frameless popup; closing it (a click elsewhere, Escape)
// emits aboutToClose once.
#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>

class QLineEdit;
class QPushButton;

class VTLGuideLinePopoverViewController : public QFrame
{
    Q_OBJECT
public:
    explicit VTLGuideLinePopoverViewController(QWidget* parent = nullptr);

    QString guideIdentifier() const { return m_guideIdentifier; }
    void setGuideIdentifier(const QString& identifier) { m_guideIdentifier = identifier; }
    QLineEdit* positionField() const { return m_positionField; }
    QPushButton* colorWell() const { return m_colorWell; }
    QColor color() const { return m_color; }
    // Shows the colour in the well; picking one emits colorChanged.
    void setColor(const QColor& color);
    void pickColor(const QColor& color);

signals:
    void colorChanged(const QColor& color);
    void aboutToClose();

protected:
    void hideEvent(class QHideEvent* event) override;

private:
    QString m_guideIdentifier;
    QLineEdit* m_positionField = nullptr;
    QPushButton* m_colorWell = nullptr;
    QColor m_color;
    bool m_closed = false;
};
