// The text editing debugger: a developer window with four text columns side by side that show
// what in-place text editing works with: a text container's HTML as the web view left it, the same
// after it was filled again from the model, the format list parsed from the edited HTML and the
// text asset's whole format list with its text.
//
// The window follows the user default "enableDebugTextEditingOperation": it exists exactly while
// the default is on (setting up and tearing down each happen once in turn, by compare-and-swap on
// the window flag); closing the window turns the default off. Texts sent while there is no window,
// or under a key without a column, are dropped. Main thread.
#pragma once

#include "foundation/VTLDrawing.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <optional>

class QTextEdit;
class QWidget;

extern const QString kVTLContentOperationTextEditingDebugViewWebkitHTMLKey;    // "webkit-html"
extern const QString kVTLContentOperationTextEditingDebugViewGeneratedHTMLKey; // "generated-html"
extern const QString kVTLContentOperationTextEditingDebugViewExtractedFmtKey;  // "extracted-fmt"
extern const QString kVTLContentOperationTextEditingDebugViewFullFmtKey;       // "full-fmt"
// The user default that switches the window.
extern const QString kVTLContentOperationTextEditingDebuggerDefaultsKey;       // "enableDebugTextEditingOperation"

class VTLContentOperationTextEditingDebugger : public QObject
{
public:
    static VTLContentOperationTextEditingDebugger& sharedDebugger();

    bool enabled() const { return m_enabled; }
    // A different value builds (true) or tears down (false) the window; the same does nothing.
    void setEnabled(bool enabled);

    // Shown in "Menlo" 10 in the column of the key; a plain text shows unformatted. Nothing without
    // a window, a text or a column for the key.
    void setAttributedStringForKey(const std::optional<VTLAttributedText>& text, const QString& key);
    void setStringForKey(const QString& text, const QString& key);
    // HTML with its tags highlighted, for the two HTML columns.
    static std::optional<VTLAttributedText> highlightedHTML(const QString& html);
    // Highlighted HTML to a key (nothing for a null string).
    void setHTMLForKey(const QString& html, const QString& key);

    int windowExists() const { return m_windowExists.load(); }
    QWidget* debugWindow() const { return m_debugWindow; }
    // The text view of a column (null without a window or for an unknown key).
    QTextEdit* textViewForKey(const QString& key) const { return m_views.value(key); }
    // 30 points left of and above the main window when there is one; brought to the front, the
    // main window keeps the focus.
    void showDebuggingWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VTLContentOperationTextEditingDebugger();
    void setupDebuggingWindow();
    void tearDownDebuggingWindow();
    void windowWillClose();

    bool m_enabled = false;
    std::atomic<int> m_windowExists{0};
    QPointer<QWidget> m_debugWindow;
    QHash<QString, QTextEdit*> m_views;
};
