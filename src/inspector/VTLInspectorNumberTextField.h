// The inspector's number fields. A field shows a number through its format (limits, fraction
// digits, multiplier, suffix), remembers its text when editing begins and never ends editing with
// text that is not a number: a leading number keeps only that part, a number out of range becomes
// the bound it broke, anything else (also "inf", "nan" and numbers too large to hold) brings the
// remembered text back. Up and Down step the value (Shift: ten steps), a stepper at the right end
// steps on a click and repeats while held (at once, after 0.5 s, then every 0.1 s). A step out of
// range beeps and changes nothing. Finished values are sent through valueCommitted, in model units.
#pragma once

#include "ui/VTLTextFields.h"

#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <optional>

class VTLCommandTargetTable;

struct VTLInspectorNumberFormat
{
    std::optional<double> minimum, maximum;  // in shown units (the options give model units)
    int minimumFractionDigits = 0;
    int maximumFractionDigits = 0;
    double multiplier = 1;  // shown = model value * multiplier
    QString suffix;

    // From the element options' formatter dictionary ("viewElementOptionNumberFormatter…").
    static VTLInspectorNumberFormat fromOptions(const QVariantMap& options);
    QString text(double shown) const;
    // The number the text's leading part stands for; `used` is that part's length (0: none).
    // Non-finite results count as no number.
    std::optional<double> parseLeading(const QString& text, int* used) const;
};

class VTLInspectorNumberTextField : public VTLEditingTextField
{
    Q_OBJECT
public:
    static constexpr int kStepperWidth = 13;

    explicit VTLInspectorNumberTextField(QWidget* parent = nullptr);
    ~VTLInspectorNumberTextField() override;

    const VTLInspectorNumberFormat& format() const { return m_format; }
    void setFormat(const VTLInspectorNumberFormat& format) { m_format = format; }
    // Shows a model value (no value: empty, with the placeholder).
    void showModelValue(const std::optional<double>& value);
    QString previousString() const { return m_previousString; }
    // The shown number the text stands for, else the remembered text read as a number (0).
    double currentlyGuessedNumber() const;
    // One step up or down; false (with a beep) when it would leave the range.
    bool applyNumberStep(bool up, bool shift);
    // Makes the text a number again (see above); the repaired text stays in the field.
    void repairText();
    QRect stepperRect() const;
    // An icon name gives the field a header at its left showing that icon; clicks there neither
    // edit nor step.
    void setIconName(const QString& name);
    QString iconName() const { return m_iconName; }
    QRect headerRect() const;
    // The stepper's timers: the first repeat (0.5 s after the press) and the following (0.1 s).
    QTimer* firstRepeatTimer() { return &m_once; }
    QTimer* repeatTimer() { return &m_repeating; }

signals:
    void valueCommitted(double modelValue);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void endEditing();
    void commitShown(double shown);

    VTLInspectorNumberFormat m_format;
    QString m_previousString;
    QString m_committedText;  // the text last shown or committed; unchanged text commits nothing
    QTimer m_once, m_repeating;
    bool m_stepUp = true;
    QString m_iconName;
    std::unique_ptr<VTLCommandTargetTable> m_undoTarget;
};
