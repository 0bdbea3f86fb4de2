/*
 * Shows a list of errors and works out how high its rows must be. setErrors wraps the errors in
 * entries carrying their index and the count, and hands them to the list, which builds rows from
 * the entries and asks heightForRowAtIndexPath for their heights. Those heights come from an
 * off-screen row that supplies fonts and margins, together with shaped texts kept per row and
 * results kept per width. New content drops the texts and heights; a font or style change drops
 * the off-screen row as well.
 */
#include "ui/VTLErrorsViewController.h"

#include "foundation/VTLErrorCollection.h"
#include "graphics/VTLColor.h"
#include "ui/VTLWrappedTextHeight.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The rows, the height measure and errorRowText take their description from here, so the text
// measured is the text shown. The general description is used only when the first one is empty.
QString vtlErrorsListDescription(const VTLError& error)
{
    const QString text = error.vtlLocalizedDescription();
    return text.isEmpty() ? error.localizedDescription() : text;
}

// Same fallback as the description. The result may still be empty, and callers then leave the
// reason out of the row or the text.
QString vtlErrorsListReason(const VTLError& error)
{
    const QString text = error.vtlLocalizedReason();
    return text.isEmpty() ? error.localizedFailureReason() : text;
}

// Must stay equal to the sum of the left and right margins set in loadView, or texts are measured
// at a width they are not shown at. A list 400 wide leaves 298 for the text.
constexpr int kErrorsRowTextInset = 102; // the text runs this much narrower than the list
// With four widths kept, asking for a fifth drops the one that was added first.
constexpr int kErrorsRowHeightWidthsKept = 4;

} // namespace

VTLErrorsHeaderView::VTLErrorsHeaderView(QWidget* parent)
    : VTLVerticalGradientHeaderView(parent)
{
    setSplitPosition(0.85);
    // Both ends of the gradient derive from the same color, so changing that one color shifts the
    // whole bar.
    setTopColor(VTLColor::errorFlashColor().lighterColor().toQColor());
    setBottomColor(VTLColor::errorFlashColor().darkerColor().toQColor());
}

// Both height calculations read the margins and spacing back from this layout, but they name the
// labels and the line themselves. A widget added here needs its height added there too.
QWidget* VTLErrorsListCollectionViewItem::loadView()
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    // 60 points on the left (room for the error's mark), 42 on the right: 102 in all.
    layout->setContentsMargins(60, 8, 42, 8);
    layout->setSpacing(3);
    // Error texts carry names from outside (files, servers): shown as they are, never as markup.
    m_description = new QLabel(view);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    QFont bold = m_description->font();
    bold.setBold(true);
    m_description->setFont(bold);
    m_reason = new QLabel(view);
    m_reason->setTextFormat(Qt::PlainText);
    m_reason->setWordWrap(true);
    m_line = new QWidget(view);
    m_line->setFixedHeight(1);
    m_line->setAutoFillBackground(true);
    QPalette palette = m_line->palette();
    palette.setColor(QPalette::Window, VTLColor::vtlLightGraySeparatorColor().toQColor());
    m_line->setPalette(palette);
    layout->addWidget(m_description);
    layout->addWidget(m_reason);
    // A row given more height than its texts need puts the surplus here, which keeps the line at
    // the bottom edge.
    layout->addStretch(1);
    layout->addWidget(m_line);
    // The line flag and the represented object can be set before the view exists, as
    // newItemForRepresentedObject does. They are only remembered then, and take effect here and in
    // fillTexts.
    m_line->setVisible(m_showsBottomLine);
    fillTexts();
    return view;
}

// Called both when the view is built and when the object is set, so the order of the two does not
// matter: the later call finds labels and object in place.
void VTLErrorsListCollectionViewItem::fillTexts()
{
    if (!m_description)
        return;
    // A variant holding something else yields a default entry, so the labels show the texts of a
    // default error.
    const VTLError error = representedObject().value<VTLErrorsListEntry>().error;
    m_description->setText(vtlErrorsListDescription(error));
    m_reason->setText(vtlErrorsListReason(error));
    // An empty reason takes no room: the row's height leaves it out too.
    m_reason->setVisible(!m_reason->text().isEmpty());
}

void VTLErrorsListCollectionViewItem::setRepresentedObject(const QVariant& object)
{
    VTLCollectionViewItem::setRepresentedObject(object);
    fillTexts();
}

void VTLErrorsListCollectionViewItem::setShowsBottomLine(bool shows)
{
    if (shows == m_showsBottomLine)
        return;
    m_showsBottomLine = shows;
    if (m_line)
        m_line->setVisible(shows);
}

// Adds up the column built in loadView. With a description 16 high and a reason 32 high this is 8
// + 16 + 3 + (32 + 3) + 1 + 8 = 71; with an empty reason it is 36.
int VTLErrorsListCollectionViewItem::heightForWidth(int listWidth)
{
    // Has to come first: the labels used below are null until loadView has run.
    QWidget* v = view();
    // A list of 102 or narrower would give zero or a negative width, so at least 1 is used.
    const int textWidth = std::max(1, listWidth - kErrorsRowTextInset);
    const QMargins margins = v->layout()->contentsMargins();
    const int spacing = v->layout()->spacing();
    const int reasonHeight = m_reason->text().isEmpty() ? 0 : m_reason->heightForWidth(textWidth) + spacing;
    return margins.top() + m_description->heightForWidth(textWidth) + spacing + reasonHeight + 1 + margins.bottom();
}

VTLErrorsListCollectionView::VTLErrorsListCollectionView(QWidget* parent)
    : VTLCollectionView(parent)
{
    setListLayout();
    // The list layout must be in place before a provider can be attached. Through it the layout
    // gets a height per row instead of a uniform one.
    listLayout()->setRowHeightProvider(
        [this](const VTLCollectionIndexPath& path, double width) { return heightForRowAtIndexPath(path, width); });
    setItemPrototype(new VTLErrorsListCollectionViewItem);
    setItemsOrderChangeableByDragAndDrop(true);
    setRenderDraggedImageFromThumbnailImageViewIfPossible(false);
    setShowsDropTargetView(true);
    setSelectable(true);
    setPreventsDraggingOfElements(true);
    setShowsBorder(true);
    setBorderColor(palette().color(QPalette::Mid));
}

VTLErrorsListCollectionView::~VTLErrorsListCollectionView() = default;

VTLCollectionViewItem* VTLErrorsListCollectionView::newItemForRepresentedObject(const QVariant& object)
{
    auto* item = new VTLErrorsListCollectionViewItem;
    item->setRepresentedObject(object);
    const VTLErrorsListEntry entry = object.value<VTLErrorsListEntry>();
    // With three entries, indexes 0 and 1 keep their line and index 2 loses it. The position comes
    // from the entry itself, so entries must be rebuilt when errors are added or removed.
    item->setShowsBottomLine(entry.index != entry.count - 1);
    return item;
}

struct VTLErrorsListCollectionView::RowTexts
{
    VTLWrappedTextHeight description;
    VTLWrappedTextHeight reason;
};

// Shapes a row's texts on first use and keeps them for other widths. The index must be within the
// content and m_sizingItem must exist; heightForRowAtIndexPath sees to both before calling. The
// reference holds until invalidateRowHeights runs.
const VTLErrorsListCollectionView::RowTexts& VTLErrorsListCollectionView::rowTexts(int index)
{
    if (m_rowTexts.size() != size_t(content().size()))
        m_rowTexts.resize(size_t(content().size()));
    std::unique_ptr<RowTexts>& texts = m_rowTexts[size_t(index)];
    if (!texts) {
        const VTLError error = content().at(index).value<VTLErrorsListEntry>().error;
        // The two labels have different fonts, the description being bold, so each text is shaped
        // with the font of its own label.
        texts = std::make_unique<RowTexts>(
            RowTexts{VTLWrappedTextHeight(vtlErrorsListDescription(error), m_sizingItem->descriptionTextField()->font()),
                     VTLWrappedTextHeight(vtlErrorsListReason(error), m_sizingItem->reasonTextField()->font())});
    }
    return *texts;
}

// Turns the path into a flat index, looks for the height under the asked width, and measures only
// when none is stored there.
double VTLErrorsListCollectionView::heightForRowAtIndexPath(const VTLCollectionIndexPath& path, double width)
{
    const QVariantList& all = content();
    if (all.isEmpty())
        return 40;
    const qint64 index = VTLCollectionViewFlatIndexForIndexPath(path, all.size(), qMax<qint64>(1, numSections()));
    if (index < 0 || index >= all.size())
        return 40;
    // Fractions are cut off, so 300.2 and 300.9 share one set of heights.
    const int listWidth = int(width);
    auto cached = std::find_if(m_heightsByWidth.begin(), m_heightsByWidth.end(),
                               [&](const auto& entry) { return entry.first == listWidth; });
    if (cached == m_heightsByWidth.end()) {
        if (m_heightsByWidth.size() >= kErrorsRowHeightWidthsKept)
            m_heightsByWidth.removeLast();
        // A new width starts with no row measured; rows are filled in one by one as the layout
        // asks for them.
        m_heightsByWidth.prepend({listWidth, QVector<double>(all.size(), -1)});
        // Prepending invalidates the earlier iterator, so it is taken again.
        cached = m_heightsByWidth.begin();
    }
    double& height = cached->second[int(index)];
    // A measured height is never negative, which lets -1 stand for a missing one.
    if (height >= 0)
        return height;
    if (!m_sizingItem) {
        // Measured in the fonts the shown rows inherit from the list.
        m_sizingItem = std::make_unique<VTLErrorsListCollectionViewItem>();
        // The labels inherit this font, while the bold weight set on the description label stays.
        m_sizingItem->view()->setFont(font());
    }
    // The row's own arithmetic (VTLErrorsListCollectionViewItem::heightForWidth), with the texts'
    // heights replayed rather than laid out.
    const RowTexts& texts = rowTexts(int(index));
    const int textWidth = std::max(1, listWidth - kErrorsRowTextInset);
    const QLayout* layout = m_sizingItem->view()->layout();
    const QMargins margins = layout->contentsMargins();
    const int spacing = layout->spacing();
    height = margins.top() + texts.description.heightForWidth(textWidth) + spacing
             + texts.reason.heightForWidth(textWidth) + spacing + 1 + margins.bottom();
    // Reached only by real measurements; heights answered from the store are not counted.
    ++m_measuredRows;
    return height;
}

// Texts and heights go together, since the heights were computed from the texts. The off-screen
// row stays, because it depends on the fonts and not on the content.
void VTLErrorsListCollectionView::invalidateRowHeights()
{
    m_rowTexts.clear();
    m_heightsByWidth.clear();
    m_measuredRows = 0;
}

// Texts and heights are stored by row position, so after a content change they would be answered
// for the wrong errors.
void VTLErrorsListCollectionView::contentDidChange()
{
    invalidateRowHeights();
}

void VTLErrorsListCollectionView::changeEvent(QEvent* event)
{
    VTLCollectionView::changeEvent(event);
    // Other fonts wrap otherwise.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // The off-screen row was given the old font when it was made. It and the stored heights
        // must go before the reload, which would otherwise lay the rows out with old values.
        m_sizingItem.reset();
        invalidateRowHeights();
        reload();
    }
}

void VTLErrorsListCollectionView::keyPressEvent(QKeyEvent* event)
{
    // Only the standard key bindings (moving the selection, copying); nothing else acts here.
    VTLCollectionView::keyPressEvent(event);
}

VTLErrorsViewController::VTLErrorsViewController(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_headerView = new VTLErrorsHeaderView(this);
    m_headerView->setFixedHeight(28);
    m_headerLabel = new QLabel(this);
    m_headerLabel->setWordWrap(true);
    m_headerLabel->setContentsMargins(20, 6, 20, 6);
    m_list = new VTLErrorsListCollectionView(this);
    layout->addWidget(m_headerView);
    layout->addWidget(m_headerLabel);
    // The list alone stretches: the bar is fixed at 28 and the header text takes what its wrapped
    // lines need.
    layout->addWidget(m_list, 1);
}

VTLErrorsViewController::~VTLErrorsViewController() = default;

void VTLErrorsViewController::setErrorCollection(const VTLErrorCollection& collection)
{
    setErrors(collection.errors());
}

void VTLErrorsViewController::setErrors(const QList<VTLError>& errors)
{
    // The copy answers errorRowText and errorRowCount without going through the list's variants.
    m_errors = errors;
    QVariantList content;
    for (int i = 0; i < errors.size(); ++i)
        content << QVariant::fromValue(VTLErrorsListEntry{errors.at(i), i, int(errors.size())});
    // The content is set before the reload so that the rows are built from the new entries.
    m_list->setContent(content);
    m_list->reloadDataImmediately();
}

void VTLErrorsViewController::setErrorHeadlineText(const QString& text)
{
    m_headerView->setStringValue(text);
}

QString VTLErrorsViewController::errorHeadlineText() const
{
    return m_headerView->stringValue();
}

void VTLErrorsViewController::setErrorHeaderText(const QString& text)
{
    m_headerLabel->setText(text.isNull() ? QString(QLatin1String("")) : text);
}

QString VTLErrorsViewController::errorHeaderText() const
{
    return m_headerLabel->text();
}

// A row outside the list gives a null string. The line break is added only when there is a reason,
// so a lone description has no trailing newline.
QString VTLErrorsViewController::errorRowText(int row) const
{
    if (row < 0 || row >= m_errors.size())
        return QString();
    const QString description = vtlErrorsListDescription(m_errors.at(row));
    const QString reason = vtlErrorsListReason(m_errors.at(row));
    return reason.isEmpty() ? description : description + QLatin1Char('\n') + reason;
}
