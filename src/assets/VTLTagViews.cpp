#include "assets/VTLTagViews.h"

#include "ui/VTLRoundColorView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

VTLTagsBottomBarView::VTLTagsBottomBarView(QWidget* parent) : VTLTransparentBlurringBackgroundView(parent)
{
    setObjectName(QStringLiteral("tagsBottomBar"));
}

void VTLTagsBottomBarView::setup()
{
    VTLTransparentBlurringBackgroundView::setup();
    m_separator = new QWidget(this);
    m_separator->setObjectName(QStringLiteral("tagsBottomBarSeparator"));
    m_separator->setAutoFillBackground(true);
    QPalette palette = m_separator->palette();
    palette.setColor(QPalette::Window, separatorColor());
    m_separator->setPalette(palette);
    m_separator->setGeometry(0, 0, width(), 1);
}

void VTLTagsBottomBarView::resizeEvent(QResizeEvent* event)
{
    VTLTransparentBlurringBackgroundView::resizeEvent(event);
    if (m_separator)
        m_separator->setGeometry(0, 0, width(), 1);
}

VTLTagsIDMLExportSaveAccessoryViewController::VTLTagsIDMLExportSaveAccessoryViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tagsExportAccessory"));
    auto* list = new QWidget;
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(4, 4, 4, 4);
    m_rows->setSpacing(0);
    m_rows->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    scroll->setMinimumHeight(38 * 3 + 10);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

void VTLTagsIDMLExportSaveAccessoryViewController::setTagCollection(const VTLAssetTagCollectionPtr& collection)
{
    m_collection = collection;
    m_items.clear();
    m_counts.clear();
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (!collection)
        return;
    for (const VTLAssetTagPtr& tag : collection->tags()) {
        const int index = m_items.size();
        m_items.append({tag->name(), tag->color(), tag->identifier(), 1});
        auto* row = new QWidget;
        row->setFixedHeight(38);
        auto* swatch = new VTLRoundColorView(row);
        swatch->setEditable(false);
        swatch->setColor(tag->color());
        swatch->setFixedSize(14, 14);
        auto* name = new QLabel(row);
        name->setTextFormat(Qt::PlainText);
        name->setText(tag->name());
        auto* count = new QSpinBox(row);
        count->setObjectName(QStringLiteral("tagsExportCount"));
        count->setRange(0, kVTLTagsExportMaximumCount);
        count->setValue(1);
        connect(count, QOverload<int>::of(&QSpinBox::valueChanged), this, [this, index](int value) {
            if (index < m_items.size())
                m_items[index].count = quint64(value);
        });
        m_counts.append(count);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(6, 0, 6, 0);
        layout->addWidget(swatch);
        layout->addWidget(name, 1);
        layout->addWidget(count);
        m_rows->insertWidget(m_rows->count() - 1, row);
    }
}

void VTLTagsIDMLExportSaveAccessoryViewController::finishEditing()
{
    for (QSpinBox* count : std::as_const(m_counts))
        count->interpretText();
}

quint64 VTLTagsIDMLExportSaveAccessoryViewController::countForTagWithIdentifier(const QString& identifier) const
{
    if (identifier.isEmpty())
        return 0;
    for (const Item& item : m_items)
        if (item.identifier == identifier)
            return item.count;
    return 0;
}

QHash<QString, quint64> VTLTagsIDMLExportSaveAccessoryViewController::countDictionary() const
{
    QHash<QString, quint64> counts;
    if (m_collection)
        for (const VTLAssetTagPtr& tag : m_collection->tags())
            counts.insert(tag->identifier(), countForTagWithIdentifier(tag->identifier()));
    return counts;
}
