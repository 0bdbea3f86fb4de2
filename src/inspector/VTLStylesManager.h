// VTLStylesManager: the one object behind the text styles panel. It owns the panel, follows the
// project of the main window, remembers for every open project the text box the panel works on
// (weakly), its base attributes and its styles, and hands them to the panel; it applies a style
// dragged out of the list to a text box as one undoable change.
//
// The page editor derives the styles on its serial queue and hands them over on the main thread
// (VTLPageEditorSetStylesPanel); all of the manager's state lives on the main thread. A project's
// entries go when it closes. Main thread only.
#pragma once

#include "operations/VTLContentOperationTextEditingStylesFeed.h"
#include "pageeditor/VTLPageEditorPanels.h"
#include "platform/VTLRange.h"
#include "text/VTLContentTextInspectorServices.h"
#include "text/VTLContentTextStyle.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <memory>

class VTLContentTextBox;
class VTLModelDocumentContext;
class VTLObserverToken;
class VTLStylesPanelController;

extern const QString kVTLStylesManagerPanelIsVisibleKey;  // "stylesPanelVisible"

class VTLStylesManager : public QObject,
                         public VTLPageEditorStylesPanel,
                         public VTLTextStylesManager,
                         public VTLTextEditingStylesTarget
{
    Q_OBJECT
    Q_PROPERTY(bool stylesPanelVisible READ stylesPanelVisible NOTIFY stylesPanelVisibleChanged)
public:
    // Made on first use (and registered with the page editor and the text boxes).
    static VTLStylesManager* sharedManager();
    explicit VTLStylesManager(QObject* parent = nullptr);
    ~VTLStylesManager() override;

    VTLStylesPanelController* panelController() const { return m_panel.get(); }

    // Also what the in-place editing's styles feed hands over (VTLTextEditingStylesTarget).
    std::shared_ptr<VTLModelDocumentContext> currentDocument() const override { return m_currentDocument.lock(); }
    void setCurrentDocument(const std::shared_ptr<VTLModelDocumentContext>& document);
    std::shared_ptr<VTLContentTextBox> targetTextBox() const { return m_targetTextBox.lock(); }
    void setTargetTextBox(const std::shared_ptr<VTLContentTextBox>& box);
    QVariantMap dynamicStylesBaseFormatAttributes() const { return m_baseAttributes; }
    void setDynamicStylesBaseFormatAttributes(const QVariantMap& attributes) override;
    VTLContentTextStyleArray parsedCharacterStyles() const { return m_styles; }
    void setParsedCharacterStyles(const VTLContentTextStyleArray& styles) override;

    bool stylesPanelVisible() const { return m_visible; }
    Q_INVOKABLE void showStylesPanel(QObject* sender = nullptr);
    Q_INVOKABLE void toggleStylesPanel(QObject* sender = nullptr);
    Q_INVOKABLE bool checkIfPanelShouldRemainBoundAfterInteractionWithOtherWindow();
    void updateForSelectedTextRange(const VTLRange& range) override;
    void updateBaseStyleAttributesFromTextBox(const VTLContentTextBox& box);

    // How many projects the manager remembers (for tests of the purge).
    int rememberedProjectCount() const { return int(m_remembered.size()); }

    // VTLPageEditorStylesPanel: the page editor's selection.
    void setParsedCharacterStyles(const VTLContentTextStyleArray& styles, const std::shared_ptr<VTLContentTextBox>& targetTextBox) override;
    void clearStyles() override;
    // VTLTextStylesManager: the whole box while it is not edited, else its selected range.
    void applyTextStyle(const std::shared_ptr<VTLContentTextStyle>& style, VTLContentTextBox& box) override;

signals:
    void stylesPanelVisibleChanged(bool visible);

private:
    struct Remembered
    {
        std::weak_ptr<VTLContentTextBox> targetTextBox;
        QVariantMap baseAttributes;
        VTLContentTextStyleArray styles;
    };
    Remembered* rememberedForCurrentDocument();
    void documentWillClose(const void* document);
    void observeTargetChanges();

    std::unique_ptr<VTLStylesPanelController> m_panel;
    std::weak_ptr<VTLModelDocumentContext> m_currentDocument;
    std::weak_ptr<VTLContentTextBox> m_targetTextBox;
    QVariantMap m_baseAttributes;
    VTLContentTextStyleArray m_styles;
    bool m_visible = false;
    QHash<QString, Remembered> m_remembered;
    std::shared_ptr<VTLObserverToken> m_closingObserver;
    std::shared_ptr<VTLObserverToken> m_changeObserver;
};
