// The line box's tool controls in the inspector: the line-style popup ("Solid", "Dotted Round",
// "Dotted Square", "Dashed"; the tag is the style), a preview of the line with the selection's
// settings, and the settings of the chosen style only (spacing for the dotted kinds, spacing and
// segment size for dashes). The controls are bound to the manager's keys like any element; the
// controller only observes those keys and never writes a model.
//
// Settings come from the project: the preview clamps them (width to the preview's height, length
// to its width, spacing and segment size to at least 0), so that no setting makes a large or
// degenerate picture. One per inspector pane; main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QWidget;
class VTLInspectorManager;
class VTLKeyValueObservation;

// Shows exactly the listed sub-elements (built and bound through the manager) in the host, and
// rebuilds nothing when the list is unchanged. Shared by the line and shape controllers.
void VTLInspectorRefreshSubElements(QWidget* host, const QStringList& identifiers,
                                    const std::shared_ptr<VTLInspectorManager>& manager);
QStringList VTLInspectorShownSubElements(const QWidget* host);
// Previews draw on an opaque white ground.
void VTLInspectorSetWhiteBackground(QWidget* view);

class VTLInspectorLineToolViewElementController : public QObject
{
    Q_OBJECT
public:
    enum Style : quint64 { Solid = 0, DottedRound = 1, DottedSquare = 2, Dashed = 3 };
    // The preview's margins: the line runs over the preview's width less this.
    static constexpr int kPreviewHorizontalMargin = 20;
    // Drawn pictures never exceed this on either side, whatever the caller passes.
    static constexpr double kMaximumImageSide = 4096;

    explicit VTLInspectorLineToolViewElementController(const std::shared_ptr<VTLInspectorManager>& manager,
                                                       QObject* parent = nullptr);
    ~VTLInspectorLineToolViewElementController() override;

    // The preview element's label, and the "viewElementLine" element (its "linesPopupButton" and
    // "subElementHost"); either may be replaced when its tab is built anew.
    void setLinePreviewView(QLabel* preview);
    void setView(QWidget* view);
    void setup();

    static QStringList observedKeyPaths();
    QLabel* linePreviewView() const { return m_preview; }
    QComboBox* linesPopupButton() const { return m_popup; }
    QImage previewImage() const { return m_image; }
    QStringList shownSubElements() const;
    // Re-reads the keys and redraws (run on every observed change).
    void updatePreview();

    // The length a whole number of marks fills (dotted: width marks; dashed: segment marks).
    static double fittedLength(double length, double width, double spacing, double segment, quint64 style);
    // One line through the image's vertical middle, `length` (fitted for the marked kinds) by
    // `width`; null for a width or length of no size.
    static QImage solidLineImage(double length, double width, const QColor& color);
    static QImage dottedLineImage(double length, double width, const QColor& color, double spacing);
    static QImage squareDottedLineImage(double length, double width, const QColor& color, double spacing);
    static QImage dashedLineImage(double length, double width, const QColor& color, double spacing, double segment);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showImage(const QImage& image);
    void observe();

    std::weak_ptr<VTLInspectorManager> m_manager;
    QPointer<QLabel> m_preview;
    QPointer<QWidget> m_view;
    QPointer<QComboBox> m_popup;
    QPointer<QWidget> m_host;
    QImage m_image;
    std::vector<std::unique_ptr<VTLKeyValueObservation>> m_observations;
};
