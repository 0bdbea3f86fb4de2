// The errors of a job that ended with errors: a red gradient headline bar, a header text, and a
// bordered list with one row per error (its description and its reason, wrapped, rows as high as
// their texts need, separated by a line; no line under the last row). The document's error panel,
// the export, the upload and publishing sheets and the asset grid's import errors use it: make
// it, place it, then set the collection and the texts.
#pragma once

#include "foundation/VTLError.h"
#include "ui/VTLCollectionView.h"
#include "ui/VTLCollectionViewItem.h"
#include "ui/VTLGradientViews.h"

#include <QWidget>

class QLabel;
class VTLErrorCollection;

class VTLErrorsHeaderView : public VTLVerticalGradientHeaderView
{
    Q_OBJECT
public:
    explicit VTLErrorsHeaderView(QWidget* parent = nullptr);
};

// One row: the error's description and reason, and a line under it.
class VTLErrorsListCollectionViewItem : public VTLCollectionViewItem
{
    Q_OBJECT
public:
    VTLErrorsListCollectionViewItem* createItemOfSameClass() const override { return new VTLErrorsListCollectionViewItem; }
    void setRepresentedObject(const QVariant& object) override;
    bool showsBottomLine() const { return m_showsBottomLine; }
    void setShowsBottomLine(bool shows);
    QLabel* descriptionTextField() const { return m_description; }
    QLabel* reasonTextField() const { return m_reason; }
    QWidget* horizontalLine() const { return m_line; }
    void prepareForReuse() override {}
    // The row's height for a list of that width (texts wrapped at the width less 102).
    int heightForWidth(int listWidth);

protected:
    QWidget* loadView() override;

private:
    void fillTexts();
    QLabel* m_description = nullptr;
    QLabel* m_reason = nullptr;
    QWidget* m_line = nullptr;
    bool m_showsBottomLine = true;
};

class VTLErrorsListCollectionView : public VTLCollectionView
{
    Q_OBJECT
public:
    explicit VTLErrorsListCollectionView(QWidget* parent = nullptr);
    ~VTLErrorsListCollectionView() override;
    VTLCollectionViewItem* newItemForRepresentedObject(const QVariant& object) override;
    // The row height the list asks for, for a list of that width; 40 without content. Heights
    // are kept per width (a few widths) until the content or the rows' fonts change: a list
    // resized only in height measures nothing, one resized in width replays each row's shaped
    // texts (VTLWrappedTextHeight) instead of laying them out again.
    double heightForRowAtIndexPath(const VTLCollectionIndexPath& path, double width);
    // How many rows were measured since the content was set (tests).
    int measuredRowCount() const { return m_measuredRows; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contentDidChange() override;

private:
    struct RowTexts;
    void invalidateRowHeights();
    const RowTexts& rowTexts(int index);

    // The off-screen row whose fonts and margins the measures use.
    std::unique_ptr<VTLErrorsListCollectionViewItem> m_sizingItem;
    std::vector<std::unique_ptr<RowTexts>> m_rowTexts;
    // Width -> height of each row (-1: not measured yet); the most recent width first.
    QList<QPair<int, QVector<double>>> m_heightsByWidth;
    int m_measuredRows = 0;
};

class VTLErrorsViewController : public QWidget
{
    Q_OBJECT
public:
    explicit VTLErrorsViewController(QWidget* parent = nullptr);
    ~VTLErrorsViewController() override;

    // The errors oldest first.
    void setErrorCollection(const VTLErrorCollection& collection);
    void setErrors(const QList<VTLError>& errors);
    QList<VTLError> errors() const { return m_errors; }
    // The title drawn in the headline bar (empty: none).
    void setErrorHeadlineText(const QString& text);
    QString errorHeadlineText() const;
    // The text under the headline.
    void setErrorHeaderText(const QString& text);
    QString errorHeaderText() const;

    VTLErrorsHeaderView* headerView() const { return m_headerView; }
    QLabel* headerLabel() const { return m_headerLabel; }
    VTLErrorsListCollectionView* collectionView() const { return m_list; }
    int errorRowCount() const { return int(m_errors.size()); }
    // "description\nreason" of a row, for tests and accessibility.
    QString errorRowText(int row) const;

private:
    VTLErrorsHeaderView* m_headerView = nullptr;
    QLabel* m_headerLabel = nullptr;
    VTLErrorsListCollectionView* m_list = nullptr;
    QList<VTLError> m_errors;
};

// A row's represented object: the error and where it stands in the list.
struct VTLErrorsListEntry
{
    VTLError error;
    int index = 0;
    int count = 0;
};
Q_DECLARE_METATYPE(VTLErrorsListEntry)
