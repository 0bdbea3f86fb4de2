/*
 * Builds a window of labelled, read-only text columns and routes texts into them. The operation's
 * hooks at the end hand over a key and a text; the key decides whether the text goes through tag
 * highlighting or in plain, and both ways meet in setAttributedStringForKey. That method finds its
 * view in m_views, which buildDebuggingWindow fills and debuggingWindowWillGo empties, so a text
 * reaches a view only between those two calls.
 */
#include "operations/VTLContentOperationTextEditingDebugger.h"

#include "operations/VTLContentOperationTextEditing.h"

#include "foundation/VTLDebugging.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTextCursor>
#include <QTextEdit>

const QString kVTLContentOperationTextEditingDebugViewWebkitHTMLKey = QStringLiteral("webkit-html");
const QString kVTLContentOperationTextEditingDebugViewGeneratedHTMLKey = QStringLiteral("generated-html");
const QString kVTLContentOperationTextEditingDebugViewExtractedFmtKey = QStringLiteral("extracted-fmt");
const QString kVTLContentOperationTextEditingDebugViewFullFmtKey = QStringLiteral("full-fmt");
const QString kVTLContentOperationTextEditingDebuggerDefaultsKey = QStringLiteral("enableDebugTextEditingOperation");

namespace {

struct TextEditingDebuggerColumn
{
    QString key;
    QString label;
};

// The order of the list is the order of the columns from left to right; an entry added here gets
// its label, view and m_views key without further code.
const QList<TextEditingDebuggerColumn>& textEditingDebuggerColumns()
{
    static const QList<TextEditingDebuggerColumn> columns{
        {kVTLContentOperationTextEditingDebugViewWebkitHTMLKey, QStringLiteral("WebKit HTML")},
        {kVTLContentOperationTextEditingDebugViewGeneratedHTMLKey, QStringLiteral("Generated HTML")},
        {kVTLContentOperationTextEditingDebugViewExtractedFmtKey, QStringLiteral("Extracted Format List")},
        {kVTLContentOperationTextEditingDebugViewFullFmtKey, QStringLiteral("Full Format List")},
    };
    return columns;
}

QFont textEditingDebuggerFont()
{
    QFont font(QStringLiteral("Menlo"), 10);
    // Where Menlo is not installed, the hint steers Qt's font matching to another fixed-width
    // family.
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

VTLContentOperationTextEditingDebugger& VTLContentOperationTextEditingDebugger::sharedDebugger()
{
    // Made once, on first use, and kept for the run (the binding to the default with it).
    static auto* debugger = new VTLContentOperationTextEditingDebugger;
    return *debugger;
}

VTLContentOperationTextEditingDebugger::VTLContentOperationTextEditingDebugger()
    : VTLDebuggingWindowController(kVTLContentOperationTextEditingDebuggerDefaultsKey, QStringLiteral("debug ALL the text-editings!"))
{
    // The base is constructed and m_views exists by now, so a virtual call made from here reaches
    // this class's overrides; from the base constructor it would not.
    followDefault();
}

std::optional<VTLAttributedText> VTLContentOperationTextEditingDebugger::highlightedHTML(const QString& html)
{
    // Null and empty differ: null yields no text, so a column keeps what it shows, while an empty
    // string goes on and blanks it.
    if (html.isNull())
        return std::nullopt;
    return VTLDebuggingHighlightTagsInHTMLString(html);
}

void VTLContentOperationTextEditingDebugger::setHTMLForKey(const QString& html, const QString& key)
{
    // The window is tested here as well as in setAttributedStringForKey so that no HTML is
    // highlighted just to be dropped.
    if (windowExists() == 1 && !html.isNull())
        setAttributedStringForKey(highlightedHTML(html), key);
}

void VTLContentOperationTextEditingDebugger::setStringForKey(const QString& text, const QString& key)
{
    if (text.isNull())
        return;
    setAttributedStringForKey(VTLAttributedText{text, {}, {}}, key);
}

void VTLContentOperationTextEditingDebugger::setAttributedStringForKey(const std::optional<VTLAttributedText>& text,
                                                                       const QString& key)
{
    if (windowExists() != 1 || !text || key.isEmpty())
        return;
    QTextEdit* view = m_views.value(key);
    if (!view)
        return;
    view->setPlainText(text->string);
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat base;
    base.setFont(textEditingDebuggerFont());
    // setCharFormat replaces the character format where a merge would add to it, so the ranges
    // below start from the font alone.
    cursor.setCharFormat(base);
    for (const QTextLayout::FormatRange& range : text->formats) {
        // A range that doesn't fit is skipped whole, not clipped: in a text of 10 characters,
        // start 8 with length 2 ends at 10 and is applied, length 3 would end at 11 and is not.
        if (range.start < 0 || range.length <= 0 || range.start + range.length > text->string.size())
            continue;
        QTextCursor part(view->document());
        part.setPosition(range.start);
        part.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
        QTextCharFormat format = range.format;
        format.setFont(textEditingDebuggerFont());  // the font stays Menlo 10 over the whole text
        // Merging keeps what an earlier overlapping range set, unless this one sets the same
        // property.
        part.mergeCharFormat(format);
    }
    view->updateGeometry();
    if (QWidget* window = debugWindow())
        window->update();
}

void VTLContentOperationTextEditingDebugger::buildDebuggingWindow(QWidget* window)
{
    window->resize(800, 768);
    auto* layout = new QGridLayout(window);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Two ninths of the screen width, used below as a minimum capped at 200: a screen 720 wide
    // gives 160, one of 900 or more gives 200.
    const int columnWidth = screen ? int(screen->geometry().width() * 2 / 9) : 200;
    int column = 0;
    for (const TextEditingDebuggerColumn& entry : textEditingDebuggerColumns()) {
        auto* label = new QLabel(entry.label, window);
        QFont bold = label->font();
        bold.setBold(true);
        bold.setPointSize(12);
        label->setFont(bold);
        auto* view = new QTextEdit(window);
        view->setReadOnly(true);
        view->setFont(textEditingDebuggerFont());
        view->setLineWrapMode(QTextEdit::NoWrap);
        view->setMinimumWidth(qMin(columnWidth, 200));
        layout->addWidget(label, 0, column);
        layout->addWidget(view, 1, column);
        layout->setColumnStretch(column, 1);
        // The window owns the view as its parent; the hash only borrows the pointer.
        m_views.insert(entry.key, view);
        ++column;
    }
}

void VTLContentOperationTextEditingDebugger::debuggingWindowWillGo(QWidget*)
{
    // The views are deleted with their window, so pointers kept past this point would dangle in
    // textViewForKey and setAttributedStringForKey.
    m_views.clear();
}

// ---- The operation's hooks

bool VTLContentOperationTextEditing::isDebuggerEnabled()
{
    // The first call also constructs the shared debugger, and with it starts following the
    // default.
    return VTLContentOperationTextEditingDebugger::sharedDebugger().enabled();
}

void VTLContentOperationTextEditing::showInDebugger(const QString& key, const QString& text)
{
    VTLContentOperationTextEditingDebugger& debugger = VTLContentOperationTextEditingDebugger::sharedDebugger();
    // Any key but the two HTML ones takes the plain path, an unknown one too; the lookup in
    // m_views then finds no view and drops it.
    if (key == kVTLContentOperationTextEditingDebugViewWebkitHTMLKey || key == kVTLContentOperationTextEditingDebugViewGeneratedHTMLKey)
        debugger.setHTMLForKey(text, key);
    else
        debugger.setStringForKey(text, key);
}
