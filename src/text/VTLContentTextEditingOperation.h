// What a text box needs of the in-place text editing operation (subsystem 8, built later): the
// operation sets itself on the box when editing begins (VTLContentTextBox::setEditingOperation)
// and clears itself when it ends; meanwhile it keeps the box's selected range and paragraphs up
// to date. Selection-bound inspector writes run on it as one undoable step; after an undo or redo
// that touched the box it refreshes the selection from its view.
// Main thread only.
#pragma once

#include "model/VTLChangeActionServices.h"

#include <QString>
#include <QVariant>

#include <functional>

class VTLContentTextBox;
class VTLEditingWebView;

// The operation property that holds the editing web view (a VTLEditingWebView* as QObject*).
extern const QString kVTLContentOperationPropertiesWebViewKey;  // "webView"

class VTLContentTextEditingOperation : public VTLChangeActionTextEditing
{
public:
    using TextBoxBlock = std::function<void(VTLContentTextBox& box)>;

    // Runs the block for each affected text box and records the resulting change of the text
    // asset as one undoable step with that name, then refreshes the web view.
    virtual void updateTextAssetAndWebViewWhileRecordingUndoActionWithName(const QString& name, const TextBoxBlock& block) = 0;
    virtual QVariant operationPropertyForKey(const QString& key) const = 0;
    // Recomputes the box's selected range and paragraphs from the view's selection.
    virtual void refreshSelectedTextRangeAndParagraphs() = 0;

    // The editing web view the operation works in: its "webView" property, null without one.
    VTLEditingWebView* editingWebView() const;
};
