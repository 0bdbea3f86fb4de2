/*
 * Shows a snapshot of a tracker's fonts as a two-level tree in one shared window. A tracker handed
 * in while the window is hidden is merely stored; showing the window, or handing in a different
 * tracker while it is visible, copies the fonts and rebuilds the tree. Changes inside the same
 * tracker do not appear until the next reload.
 */
#include "graphics/VTLFontTrackerDebugger.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kNameRowHeight = 20;
constexpr int kFontRowHeight = 115;
} // namespace

// Lays out empty labels, which this widget owns as their parent; reloadFontTracker fills them in.
VTLFontTrackerDebuggerFontInfoView::VTLFontTrackerDebuggerFontInfoView(QWidget* parent) : QWidget(parent)
{
    auto* form = new QFormLayout(this);
    form->setContentsMargins(4, 2, 4, 2);
    fontDisplayNameField = new QLabel(this);
    fontIsBoldField = new QLabel(this);
    fontIsItalicField = new QLabel(this);
    fontMD5HashField = new QLabel(this);
    fontNumOccurrencesField = new QLabel(this);
    form->addRow(QStringLiteral("Name"), fontDisplayNameField);
    form->addRow(QStringLiteral("Bold"), fontIsBoldField);
    form->addRow(QStringLiteral("Italic"), fontIsItalicField);
    form->addRow(QStringLiteral("Hash"), fontMD5HashField);
    form->addRow(QStringLiteral("Boxes"), fontNumOccurrencesField);
}

// Built on the first call and never deleted. Being a widget, it needs the QApplication to exist by
// then.
VTLFontTrackerDebugger& VTLFontTrackerDebugger::sharedDebugger()
{
    static VTLFontTrackerDebugger* debugger = new VTLFontTrackerDebugger;
    return *debugger;
}

VTLFontTrackerDebugger::VTLFontTrackerDebugger() : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("VTLFontTrackerDebugger"));
    setWindowTitle(QStringLiteral("Font Tracker"));
    auto* layout = new QVBoxLayout(this);
    m_header = new QLabel(this);
    m_outline = new QTreeWidget(this);
    m_outline->setHeaderHidden(true);
    m_outline->setColumnCount(1);
    m_outline->setSelectionMode(QAbstractItemView::NoSelection);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_header);
    layout->addWidget(m_outline);
    resize(360, 480);
}

void VTLFontTrackerDebugger::showWindow()
{
    // Needed before showing, because setFontTracker does not reload a hidden window.
    reloadFontTracker();
    show();
    raise();
}

void VTLFontTrackerDebugger::setFontTracker(const VTLFontTrackerPtr& tracker)
{
    if (tracker == m_tracker)
        return;
    m_tracker = tracker;
    if (isVisible())
        reloadFontTracker();
}

void VTLFontTrackerDebugger::reloadFontTracker()
{
    // Without a tracker the list is empty, so the reload clears the rows and the header shows 0.
    m_fonts = m_tracker ? m_tracker->allTrackedFonts() : QList<VTLTrackedFontPtr>();
    m_names.clear();
    for (const VTLTrackedFontPtr& font : std::as_const(m_fonts)) {
        // Fonts without a PostScript name get no row but still count in the header: five fonts,
        // one of them unnamed and two sharing a name, give "TRACKED FONTS (5)" above three rows.
        if (!font->postscriptName().isEmpty() && !m_names.contains(font->postscriptName()))
            m_names.append(font->postscriptName());
    }
    std::sort(m_names.begin(), m_names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    m_header->setText(QStringLiteral("TRACKED FONTS (%1)").arg(m_fonts.size()));

    // Deletes the old rows with their cell widgets; the new rows start collapsed.
    m_outline->clear();
    for (const QString& name : std::as_const(m_names)) {
        auto* row = new QTreeWidgetItem(m_outline, {name});
        row->setSizeHint(0, QSize(0, kNameRowHeight));
        // Setting just the enabled flag drops the default flags for selecting and editing.
        row->setFlags(Qt::ItemIsEnabled);
        // The fonts come in hash order, so when several share a name, the one with the lowest hash
        // is shown.
        const auto font = std::find_if(m_fonts.cbegin(), m_fonts.cend(),
                                       [&](const VTLTrackedFontPtr& f) { return f->postscriptName() == name; });
        if (font == m_fonts.cend())
            continue;
        auto* child = new QTreeWidgetItem(row);
        child->setSizeHint(0, QSize(0, kFontRowHeight));
        child->setFlags(Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
        auto* info = new VTLFontTrackerDebuggerFontInfoView;
        info->fontDisplayNameField->setText((*font)->font().displayName());
        info->fontIsBoldField->setText((*font)->isBold() ? QStringLiteral("Yes") : QStringLiteral("No"));
        info->fontIsItalicField->setText((*font)->isItalic() ? QStringLiteral("Yes") : QStringLiteral("No"));
        // Written in base 16, so a hash of 255 reads "0xff".
        info->fontMD5HashField->setText(QStringLiteral("0x%1").arg((*font)->fmtMd5Hash(), 0, 16));
        info->fontNumOccurrencesField->setText(QString::number((*font)->affectedBoxIdentifiers().size()));
        // The tree takes ownership of the widget, which is why it was made without a parent. The
        // item must already be in the tree, and it is, through its parent row.
        m_outline->setItemWidget(child, 0, info);
    }
}

void VTLAppDelegateShowFontTrackerDebuggerWindow()
{
    VTLFontTrackerDebugger::sharedDebugger().showWindow();
}
