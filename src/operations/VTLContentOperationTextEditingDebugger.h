// The text editing debugger: a developer window with four text columns side by side that show
// what in-place text editing works with: a text container's HTML as the web view left it, the same
// after it was filled again from the model, the format list parsed from the edited HTML and the
// text asset's whole format list with its text.
//
// The window follows the user default "enableDebugTextEditingOperation" as
// VTLDebuggingWindowController says: it exists exactly while the default is on; closing it turns
// the default off. Texts sent while there is no window, or under a key without a column, are
// dropped. Main thread.
#pragma once

#include "foundation/VTLDrawing.h"
#include "platform/VTLDebuggingWindowController.h"

#include <QHash>
#include <QString>
#include <optional>

class QTextEdit;
class QWidget;

extern const QString kVTLContentOperationTextEditingDebugViewWebkitHTMLKey;    // "webkit-html"
extern const QString kVTLContentOperationTextEditingDebugViewGeneratedHTMLKey; // "generated-html"
extern const QString kVTLContentOperationTextEditingDebugViewExtractedFmtKey;  // "extracted-fmt"
extern const QString kVTLContentOperationTextEditingDebugViewFullFmtKey;       // "full-fmt"
// The user default that switches the window.
extern const QString kVTLContentOperationTextEditingDebuggerDefaultsKey;       // "enableDebugTextEditingOperation"

class VTLContentOperationTextEditingDebugger : public VTLDebuggingWindowController
{
public:
    static VTLContentOperationTextEditingDebugger& sharedDebugger();

    bool enabled() const { return isEnabled(); }

    // Shown in "Menlo" 10 in the column of the key; a plain text shows unformatted. Nothing without
    // a window, a text or a column for the key.
    void setAttributedStringForKey(const std::optional<VTLAttributedText>& text, const QString& key);
    void setStringForKey(const QString& text, const QString& key);
    // HTML with its tags highlighted, for the two HTML columns.
    static std::optional<VTLAttributedText> highlightedHTML(const QString& html);
    // Highlighted HTML to a key (nothing for a null string).
    void setHTMLForKey(const QString& html, const QString& key);

    // The text view of a column (null without a window or for an unknown key).
    QTextEdit* textViewForKey(const QString& key) const { return m_views.value(key); }

protected:
    void buildDebuggingWindow(QWidget* window) override;
    void debuggingWindowWillGo(QWidget* window) override;

private:
    VTLContentOperationTextEditingDebugger();

    QHash<QString, QTextEdit*> m_views;
};
