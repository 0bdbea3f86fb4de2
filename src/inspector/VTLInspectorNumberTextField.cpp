/*
 * Edits a number as text and reports it as a model value. The text, the bounds and the steps are
 * on the shown scale, which is the model value times the format's multiplier; the conversion
 * happens in showModelValue and commitShown. A step from an arrow key or the stepper commits at
 * once, while typed text waits for Return or the loss of focus, where it is repaired first.
 * m_committedText is the text last shown or reported and keeps unchanged text from being
 * committed, and m_previousString is what Escape and unusable input fall back to.
 */
#include "inspector/VTLInspectorNumberTextField.h"

#include "inspector/VTLInspectorCells.h"

#include "model/VTLInspectorKeys.h"
#include "platform/VTLCommandRouter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <cmath>

namespace {

// The platform number formatter style that shows percentages (shown = value * 100).
constexpr int kNumberFieldPercentStyle = 3;
// How close the current number must be to a bound for applyNumberStep to treat it as already
// there.
constexpr double kNumberFieldEpsilon = 2.220446049250313e-16;

} // namespace

VTLInspectorNumberFormat VTLInspectorNumberFormat::fromOptions(const QVariantMap& options)
{
    VTLInspectorNumberFormat format;
    bool ok = false;
    // A missing or non-numeric option leaves ok false, and the bound then stays unset, which means
    // unlimited on that side.
    const double min = options.value(kVTLInspectorViewElementOptionNumberFormatterMin).toDouble(&ok);
    if (ok && std::isfinite(min))
        format.minimum = min;
    const double max = options.value(kVTLInspectorViewElementOptionNumberFormatterMax).toDouble(&ok);
    if (ok && std::isfinite(max))
        format.maximum = max;
    const int digits = options.value(kVTLInspectorViewElementOptionNumberFormatterDecimalDigits).toInt(&ok);
    // Both limits get the same value, so text() trims no zeros: with 2 digits, 1.5 shows as 1.50.
    if (ok)
        format.minimumFractionDigits = format.maximumFractionDigits = qBound(0, digits, 6);
    if (options.value(kVTLInspectorViewElementOptionNumberFormatterStyle).toInt() == kNumberFieldPercentStyle) {
        format.multiplier = 100;
        format.suffix = QStringLiteral("%");
        // The options bound the model value (0.8 is 80 %); the field compares what it shows.
        if (format.minimum)
            *format.minimum *= format.multiplier;
        if (format.maximum)
            *format.maximum *= format.multiplier;
    }
    // Read after the percent style so that an explicit suffix, even an empty one, replaces the
    // "%".
    if (options.contains(kVTLInspectorViewElementOptionNumberFormatterSuffix))
        format.suffix = options.value(kVTLInspectorViewElementOptionNumberFormatterSuffix).toString();
    return format;
}

QString VTLInspectorNumberFormat::text(double shown) const
{
    QString digits = QString::number(shown, 'f', maximumFractionDigits);
    // Trailing zeros beyond the minimum fraction digits go.
    if (maximumFractionDigits > minimumFractionDigits && digits.contains(QLatin1Char('.'))) {
        // Index of the last character that must stay. With at least 1 and at most 3 digits,
        // "2.500" has its point at 1, so keep is 2 and the result is "2.5". With a minimum of 0,
        // "2.000" shrinks to "2." and the point goes next.
        int keep = digits.indexOf(QLatin1Char('.')) + minimumFractionDigits;
        while (digits.size() - 1 > keep && digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        if (digits.endsWith(QLatin1Char('.')))
            digits.chop(1);
    }
    // A small negative number can round to "-0", as -0.3 does with no fraction digits.
    if (digits == QLatin1String("-0"))
        digits = QStringLiteral("0");
    return digits + suffix;
}

// Reads the number at the start of the text and reports in used how many characters belong to it,
// so that callers can tell a complete entry from one with a rest: "12abc" gives 12 with used = 2.
// The result is on the shown scale, so "80%" gives 80. Without a number used is 0.
std::optional<double> VTLInspectorNumberFormat::parseLeading(const QString& text, int* used) const
{
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][-+]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    *used = 0;
    if (!match.hasMatch())
        return std::nullopt;
    QString digits = match.captured(0).trimmed();
    digits.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = digits.toDouble(&ok);
    // An exponent too large for a double, such as 1e999, counts as no number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Counts leading blanks too, as used is an index into the whole text. For "80 % x" with the
    // suffix "%", the length goes from 2 to 4.
    int length = match.capturedLength(0);
    // A suffix right after the number is part of it.
    if (!suffix.isEmpty() && text.mid(length).trimmed().startsWith(suffix))
        length = text.indexOf(suffix, length) + suffix.size();
    *used = length;
    return value;
}

VTLInspectorNumberTextField::VTLInspectorNumberTextField(QWidget* parent) : VTLEditingTextField(parent)
{
    // Keeps the text clear of the stepper drawn at the right edge.
    setTextMargins(0, 0, kStepperWidth, 0);
    // The press itself makes the first step; holding it adds one after 500 ms and then one every
    // 100 ms. Shift is queried at each tick, so it can change the step size while the button is
    // held.
    m_once.setSingleShot(true);
    m_once.setInterval(500);
    m_repeating.setInterval(100);
    connect(&m_once, &QTimer::timeout, this, [this] {
        applyNumberStep(m_stepUp, QApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
        if (!m_repeating.isActive())
            m_repeating.start();
    });
    connect(&m_repeating, &QTimer::timeout, this,
            [this] { applyNumberStep(m_stepUp, QApplication::queryKeyboardModifiers() & Qt::ShiftModifier); });
    // Undo and Redo act on the window's steps (the project's), before the field's own text: they
    // go on along the chain from the field's parent.
    m_undoTarget = std::make_unique<VTLCommandTargetTable>();
    for (const QString action : {QStringLiteral("undo:"), QStringLiteral("redo:")}) {
        m_undoTarget->addHandler(
            action,
            [this, action](QObject* sender) {
                if (parentWidget())
                    VTLCommandRouter::shared()->sendAction(action, nullptr, sender, parentWidget());
            },
            [this, action](VTLActionState& state) {
                state = parentWidget() ? VTLCommandRouter::shared()->validateAction(action, nullptr, parentWidget()) : VTLActionState{false};
            });
    }
    VTLCommandRouter::shared()->setInjectedTarget(this, m_undoTarget.get(), VTLCommandRouter::Placement::BeforeView);
}

VTLInspectorNumberTextField::~VTLInspectorNumberTextField()
{
    // The router was given a raw pointer to m_undoTarget, so it is withdrawn before that member is
    // destroyed.
    VTLCommandRouter::shared()->setInjectedTarget(this, nullptr, VTLCommandRouter::Placement::BeforeView);
}

// Recording the text as committed keeps a later endEditing from sending it back. A missing value
// shows as an empty field.
void VTLInspectorNumberTextField::showModelValue(const std::optional<double>& value)
{
    const QString shown = value ? m_format.text(*value * m_format.multiplier) : QString();
    m_committedText = shown;
    // Equal text is left alone because setText would move the cursor and clear the selection.
    if (text() != shown)
        setText(shown);
    m_previousString = shown;
}

double VTLInspectorNumberTextField::currentlyGuessedNumber() const
{
    int used = 0;
    const std::optional<double> parsed = m_format.parseLeading(text(), &used);
    // Only a text that is a number to its end counts; for "12x" the step starts from
    // m_previousString, or from 0 if that holds no number either.
    if (parsed && used == text().size())
        return *parsed;
    const std::optional<double> previous = m_format.parseLeading(m_previousString, &used);
    return previous.value_or(0);
}

bool VTLInspectorNumberTextField::applyNumberStep(bool up, bool shift)
{
    const double current = currentlyGuessedNumber();
    // The step is 1 without fraction digits and 0.1 with one or more; Shift makes it 10 or 1. In
    // percent style a step of 1 changes the model value by 0.01.
    const int digits = m_format.minimumFractionDigits <= 1 ? m_format.minimumFractionDigits : 1;
    double step = std::pow(10.0, -digits) * (shift ? 10 : 1);
    double value = up ? current + step : current - step;
    // A plain step that would pass the bound is refused, while a Shift step stops on the bound
    // unless it is already there. With a minimum of 0, Shift-Down from 3 would give -7 and lands
    // on 0; a second one beeps.
    if (m_format.minimum && value < *m_format.minimum) {
        if (!shift || std::fabs(current - *m_format.minimum) <= kNumberFieldEpsilon) {
            QApplication::beep();
            return false;
        }
        value = *m_format.minimum;
    }
    if (m_format.maximum && value > *m_format.maximum) {
        if (!shift || std::fabs(current - *m_format.maximum) <= kNumberFieldEpsilon) {
            QApplication::beep();
            return false;
        }
        value = *m_format.maximum;
    }
    // The text goes in first because commitShown records text() as committed.
    setText(m_format.text(value));
    commitShown(value);
    return true;
}

// Makes typed text usable without reporting it. With a maximum of 100, "150abc" becomes the
// formatted 100, "12abc" becomes "12", and "abc" goes back to m_previousString. A complete number
// within the bounds stays as typed.
void VTLInspectorNumberTextField::repairText()
{
    const QString typed = text();
    int used = 0;
    const std::optional<double> parsed = m_format.parseLeading(typed, &used);
    if (!parsed) {
        setText(m_previousString);
        return;
    }
    if (m_format.minimum && *parsed < *m_format.minimum)
        setText(m_format.text(*m_format.minimum));
    else if (m_format.maximum && *parsed > *m_format.maximum)
        setText(m_format.text(*m_format.maximum));
    else if (used < typed.size())
        setText(typed.left(used).trimmed());
}

void VTLInspectorNumberTextField::commitShown(double shown)
{
    // Both strings are updated before the signal, so a slot that leads back into this field
    // already finds the new state.
    m_committedText = text();
    m_previousString = text();
    emit valueCommitted(shown / m_format.multiplier);
}

void VTLInspectorNumberTextField::endEditing()
{
    // Untouched text must not be committed, since it may be rounded: a model value of 0.256 shown
    // as 26% would otherwise turn into 0.26.
    if (text() == m_committedText)
        return;
    repairText();
    int used = 0;
    // Parsed again because the repair may have clamped the number or restored the committed text,
    // in which case nothing is reported.
    const std::optional<double> parsed = m_format.parseLeading(text(), &used);
    if (parsed && text() != m_committedText)
        commitShown(*parsed);
}

bool VTLInspectorNumberTextField::event(QEvent* event)
{
    // Undo and Redo belong to the window (the project's steps), not to the field's own text.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->matches(QKeySequence::Undo) || keyEvent->matches(QKeySequence::Redo)) {
            // An accepted override would deliver the key to this field as ordinary input; ignoring
            // it lets the window's shortcut act.
            event->ignore();
            return true;
        }
    }
    return VTLEditingTextField::event(event);
}

void VTLInspectorNumberTextField::focusInEvent(QFocusEvent* event)
{
    // The text on entry is what Escape restores, until a step or a commit moves that point.
    m_previousString = text();
    VTLEditingTextField::focusInEvent(event);
}

void VTLInspectorNumberTextField::focusOutEvent(QFocusEvent* event)
{
    // Comes before the base class handles the loss of focus, so that its handling already finds
    // the repaired text.
    endEditing();
    VTLEditingTextField::focusOutEvent(event);
}

void VTLInspectorNumberTextField::keyPressEvent(QKeyEvent* event)
{
    // Never the field's own text undo (see the constructor).
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        applyNumberStep(event->key() == Qt::Key_Up, event->modifiers() & Qt::ShiftModifier);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        endEditing();
        // Set even if nothing was committed, so a later Escape returns to the text as it stood at
        // Return.
        m_previousString = text();
        break;
    case Qt::Key_Escape:
        // Restores the text without reporting a value; steps made before it have been committed
        // and stay.
        setText(m_previousString);
        break;
    default:
        break;
    }
    VTLEditingTextField::keyPressEvent(event);
}

QRect VTLInspectorNumberTextField::stepperRect() const
{
    return QRect(width() - kStepperWidth, 0, kStepperWidth, height());
}

void VTLInspectorNumberTextField::setIconName(const QString& name)
{
    m_iconName = name;
    const QMargins margins = textMargins();
    // Only the left margin changes; the right one holds the stepper's space from the constructor.
    setTextMargins(name.isEmpty() ? 0 : int(VTLInspectorCellGeometry::kHeaderWidth) + 2, margins.top(), margins.right(), margins.bottom());
    // A click gives focus only outside the header (mousePressEvent), never before the field
    // sees where it went.
    setFocusPolicy(name.isEmpty() ? Qt::StrongFocus : Qt::TabFocus);
    update();
}

QRect VTLInspectorNumberTextField::headerRect() const
{
    // Without an icon the rectangle is empty and contains no point, so mousePressEvent needs no
    // separate check.
    return m_iconName.isEmpty() ? QRect() : QRect(0, 0, int(VTLInspectorCellGeometry::kHeaderWidth), height());
}

void VTLInspectorNumberTextField::mousePressEvent(QMouseEvent* event)
{
    if (headerRect().contains(event->pos())) {
        event->accept();  // the icon's place: no editing, no step
        return;
    }
    // With an icon the focus policy ignores clicks, so a click outside the header has to take
    // focus here.
    if (!m_iconName.isEmpty() && !hasFocus() && event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && stepperRect().contains(event->pos())) {
        m_stepUp = event->pos().y() < stepperRect().center().y();
        applyNumberStep(m_stepUp, event->modifiers() & Qt::ShiftModifier);
        // A new press starts the delay afresh, so repeating left over from an earlier one must not
        // run on.
        m_repeating.stop();
        m_once.start();
        return;
    }
    VTLEditingTextField::mousePressEvent(event);
}

void VTLInspectorNumberTextField::mouseReleaseEvent(QMouseEvent* event)
{
    // Both timers stop wherever the button is released, or the steps would go on without it.
    m_once.stop();
    m_repeating.stop();
    VTLEditingTextField::mouseReleaseEvent(event);
}

void VTLInspectorNumberTextField::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(stepperRect().contains(event->pos()) ? Qt::ArrowCursor : Qt::IBeamCursor);
    VTLEditingTextField::mouseMoveEvent(event);
}

void VTLInspectorNumberTextField::paintEvent(QPaintEvent* event)
{
    // The base class paints first so that the stepper and the icon lie on top of its background.
    VTLEditingTextField::paintEvent(event);
    // The stepper: a light grey footer split in two, a white chevron in each half.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF footer = QRectF(stepperRect()).adjusted(0.25, 1.25, -1.25, -1.25);
    QPainterPath background;
    background.addRoundedRect(footer, 2, 2);
    painter.fillPath(background, QColor::fromRgbF(0.8, 0.8, 0.8));
    painter.setPen(QPen(Qt::white, 1));
    const double middle = footer.center().y();
    painter.drawLine(QPointF(footer.left(), middle), QPointF(footer.right(), middle));
    const double cx = footer.center().x();
    painter.drawPolyline(QPolygonF(QVector<QPointF>{QPointF(cx - 3.5, middle - 3), QPointF(cx, middle - 6.5), QPointF(cx + 3.5, middle - 3)}));
    painter.drawPolyline(QPolygonF(QVector<QPointF>{QPointF(cx - 3.5, middle + 3), QPointF(cx, middle + 6.5), QPointF(cx + 3.5, middle + 3)}));
    if (!m_iconName.isEmpty()) {
        VTLInspectorCellGeometry geometry = VTLInspectorCellGeometry::forFrame(rect(), true);
        VTLInspectorDrawIcon(painter, geometry.headerIconRect(), m_iconName);
        painter.fillRect(geometry.headerSeparatorRect(), VTLInspectorCellColors::separator());
    }
}
