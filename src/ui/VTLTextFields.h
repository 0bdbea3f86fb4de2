// Small text field classes, each changing one behaviour of the toolkit's labels and fields:
// vertically centred text, a field that knows whether the user edits it, a label that acts like
// a link, a label with the pointing-hand cursor, and shrinking a label's font until it fits.
#pragma once

#include "platform/VTLCommandRouter.h"

#include <QLabel>
#include <QLineEdit>
#include <QRectF>
#include <QSizeF>

// The text rectangle of a vertically centred cell: inset 1 point left and right, centred
// vertically and rounded down to whole points.
struct VTLVerticallyCenteredTextFieldCell
{
    static QRectF drawingRectForBounds(const QRectF& bounds, double textHeight);
};

// A label that draws its (single-line) text in the vertically centred cell's rectangle.
class VTLVerticallyCenteredTextField : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Knows whether the user is editing it: from a click into it until editing ends.
class VTLEditingTextField : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    bool isEditing() const { return m_editing; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_editing = false;
};

// A label that sends an action to a target when clicked (released over it), like a link.
class VTLClickableTextField : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The target is held weakly; nullptr routes the action along the command router's chain.
    void setClickableTargetAndAction(VTLCommandTarget* target, const QString& action);
    VTLCommandTarget* clickableTarget() const;
    void setClickableTarget(VTLCommandTarget* target);
    QString clickableAction() const { return m_action; }
    void setClickableAction(const QString& action) { m_action = action; }

signals:
    // Also told of every click that sends the action.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    VTLCommandTarget::Ref m_target;
    bool m_hasTarget = false;
    QString m_action;
};

// Shows the pointing-hand cursor over its whole bounds.
class VTLPointingHandCursorTextField : public QLabel
{
    Q_OBJECT
public:
    explicit VTLPointingHandCursorTextField(QWidget* parent = nullptr);
    explicit VTLPointingHandCursorTextField(const QString& text, QWidget* parent = nullptr);
};

// Shrinks the label's font one point at a time from its size until the label, sized to fit,
// is narrower and lower than `size`; without a fitting positive size the former font comes back
// (the label keeps its last sizing). Answers the point size used, 0 when none fitted.
double VTLTextFieldScaleFontToFitSize(QLabel* label, const QSizeF& size);
