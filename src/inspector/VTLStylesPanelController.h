// VTLStylesPanelController: the floating text styles panel (the flat window with a pin) around the
// styles list. It turns what the user does in the list into changes of the target box's text:
// editing a style rewrites every range with that style (a drag in the colour panel is one undo
// step at the release), stripping a style removes its attributes from the text (one undo step),
// highlighting marks its ranges in the page editor. Undo steps go to the target box's own
// project. Main thread only.
#pragma once

#include "inspector/VTLTextStylesListView.h"
#include "ui/VTLFlatTitleBarWindow.h"

#include <QObject>
#include <QPointer>
#include <memory>

class VTLChangeActionChangeTextOperation;
class VTLChangeActionChangeTextOperationAccumulator;
class VTLContentTextBox;
class VTLPinnedWindowPreference;

extern const QString kVTLStylesPanelWindowIsVisibleKey;                      // "stylesPanelVisible"
extern const QString kVTLStylesPanelHighlightTypeIdentifier;                 // "text-highlight-styles"

class VTLStylesPanelController : public QObject, public VTLTextStylesListViewDelegate
{
    Q_OBJECT
    Q_PROPERTY(bool stylesPanelVisible READ stylesPanelVisible NOTIFY stylesPanelVisibleChanged)
public:
    explicit VTLStylesPanelController(QObject* parent = nullptr);
    ~VTLStylesPanelController() override;

    VTLIOs7StyleWindow* window() const { return m_window.data(); }
    VTLTextStylesListView* listView() const { return m_list.data(); }

    std::shared_ptr<VTLContentTextBox> targetTextBox() const { return m_targetTextBox.lock(); }
    void setTargetTextBox(const std::shared_ptr<VTLContentTextBox>& box);
    void setDynamicStylesBaseFormatAttributes(const QVariantMap& attributes);
    void setParsedCharacterStyles(const VTLContentTextStyleArray& styles);
    void updateForSelectedTextRange(const VTLRange& range);
    void updateBaseStyleAttributesFromTextBox(const VTLContentTextBox& box);
    bool checkIfPanelShouldRemainBoundAfterInteractionWithOtherWindow();

    bool stylesPanelVisible() const { return m_visible; }
    bool stylesPanelInspectorBound() const { return m_inspectorBound; }
    void showStylesPanel();
    void toggleStylesPanel();

    // VTLTextStylesListViewDelegate
    void textStylesListViewDidSelectTextStyle(VTLTextStylesListView* view, const VTLContentTextStylePtr& style) override;
    void textStylesListViewDidUpdateTextStyleFormatAttributes(VTLTextStylesListView* view, const VTLContentTextStylePtr& style,
                                                              const QVariantMap& previousAttributes) override;
    void textStylesListViewDidBindToInspector(VTLTextStylesListView* view) override;
    void textStylesListViewDidUnbindFromInspector(VTLTextStylesListView* view) override;
    void highlightTextStyle(const VTLContentTextStylePtr& style) override;
    void stripTextStyle(const VTLContentTextStylePtr& style) override;

    // Rewrites the target box's text after the style took its new attributes.
    void updateTextStyleFormatAttributes(const VTLContentTextStylePtr& style, const QVariantMap& previousAttributes);
    // Derives the box's styles again (base style first) and lists them.
    void refreshListStylesFromTextBox(VTLContentTextBox& box);

signals:
    void stylesPanelVisibleChanged(bool visible);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setStylesPanelVisible(bool visible);
    void clearHighlight();
    void rewriteText(const VTLContentTextStylePtr& style, const QVariantMap& previousAttributes, VTLContentTextBox* box);
    void submit(const std::shared_ptr<VTLChangeActionChangeTextOperation>& operation, VTLContentTextBox& box, const QString& label);
    void mouseReleasedAfterStyleEdits();

    QPointer<VTLIOs7StyleWindow> m_window;
    QPointer<VTLTextStylesListView> m_list;
    std::unique_ptr<VTLPinnedWindowPreference> m_pinnedPreference;
    std::weak_ptr<VTLContentTextBox> m_targetTextBox;
    QVariantMap m_baseAttributes;
    VTLContentTextStyleArray m_styles;
    bool m_visible = false;
    bool m_inspectorBound = false;
    std::weak_ptr<VTLContentTextStyle> m_highlightedStyle;
    std::shared_ptr<VTLChangeActionChangeTextOperationAccumulator> m_accumulator;
    bool m_watchingMouseRelease = false;
};
