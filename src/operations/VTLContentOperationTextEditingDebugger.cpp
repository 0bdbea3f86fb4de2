#include "operations/VTLContentOperationTextEditingDebugger.h"

#include "operations/VTLContentOperationTextEditing.h"

#include "foundation/VTLDebugging.h"
#include "platform/VTLUserDefaults.h"
#include "text/VTLContentTextBoxDebugger.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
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
{
    VTLUserDefaults::standardUserDefaults().bindBool(kVTLContentOperationTextEditingDebuggerDefaultsKey, this, [this](bool enabled) { setEnabled(enabled); });
}

void VTLContentOperationTextEditingDebugger::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        setupDebuggingWindow();
    else
        tearDownDebuggingWindow();
}

std::optional<VTLAttributedText> VTLContentOperationTextEditingDebugger::highlightedHTML(const QString& html)
{
    if (html.isNull())
        return std::nullopt;
    return VTLDebuggingHighlightTagsInHTMLString(html);
}

void VTLContentOperationTextEditingDebugger::setHTMLForKey(const QString& html, const QString& key)
{
    if (m_windowExists.load() == 1 && !html.isNull())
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
    if (m_windowExists.load() != 1 || !text || key.isEmpty())
        return;
    QTextEdit* view = m_views.value(key);
    if (!view)
        return;
    view->setPlainText(text->string);
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat base;
    base.setFont(textEditingDebuggerFont());
    cursor.setCharFormat(base);
    for (const QTextLayout::FormatRange& range : text->formats) {
        if (range.start < 0 || range.length <= 0 || range.start + range.length > text->string.size())
            continue;
        QTextCursor part(view->document());
        part.setPosition(range.start);
        part.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
        QTextCharFormat format = range.format;
        format.setFont(textEditingDebuggerFont());  // the font stays Menlo 10 over the whole text
        part.mergeCharFormat(format);
    }
    view->updateGeometry();
    if (m_debugWindow)
        m_debugWindow->update();
}

void VTLContentOperationTextEditingDebugger::setupDebuggingWindow()
{
    int closed = 0;
    if (!m_windowExists.compare_exchange_strong(closed, 1))
        return;
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("debug ALL the text-editings!"));
    window->resize(800, 768);
    auto* layout = new QGridLayout(window);
    const QScreen* screen = QGuiApplication::primaryScreen();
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
        m_views.insert(entry.key, view);
        ++column;
    }
    m_debugWindow = window;
    window->installEventFilter(this);
    showDebuggingWindow();
}

void VTLContentOperationTextEditingDebugger::showDebuggingWindow()
{
    if (m_windowExists.load() != 1 || !m_debugWindow)
        return;
    VTLDebuggingWindowShowBesideMainWindow(m_debugWindow);
}

bool VTLContentOperationTextEditingDebugger::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_debugWindow && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void VTLContentOperationTextEditingDebugger::windowWillClose()
{
    // The default's observer switches the debugger off and tears the window down.
    VTLUserDefaults::standardUserDefaults().setBool(false, kVTLContentOperationTextEditingDebuggerDefaultsKey);
    setEnabled(false);
}

void VTLContentOperationTextEditingDebugger::tearDownDebuggingWindow()
{
    int open = 1;
    if (!m_windowExists.compare_exchange_strong(open, 0))
        return;
    QPointer<QWidget> window = m_debugWindow;
    m_debugWindow = nullptr;
    m_views.clear();
    if (!window)
        return;
    window->removeEventFilter(this);
    window->hide();
    window->deleteLater();
}

// ---- The operation's hooks

bool VTLContentOperationTextEditing::isDebuggerEnabled()
{
    return VTLContentOperationTextEditingDebugger::sharedDebugger().enabled();
}

void VTLContentOperationTextEditing::showInDebugger(const QString& key, const QString& text)
{
    VTLContentOperationTextEditingDebugger& debugger = VTLContentOperationTextEditingDebugger::sharedDebugger();
    if (key == kVTLContentOperationTextEditingDebugViewWebkitHTMLKey || key == kVTLContentOperationTextEditingDebugViewGeneratedHTMLKey)
        debugger.setHTMLForKey(text, key);
    else
        debugger.setStringForKey(text, key);
}
