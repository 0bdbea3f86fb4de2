// The errors list of a job that ended with 5,000 errors (descriptions and reasons of mixed
// lengths, from one line to several): filled, shown and painted, then the panel resized to 20
// widths one after another, each laid out and painted at once, as a user waits for while
// dragging the panel's edge. The reference is a QListView in list mode with a delegate that
// measures and draws the same two texts in the same fonts at the same width (less 102 points),
// relaid out at every width, in the same run. Prints the fill times, the mean and worst resize
// of each and the ratios; goals: ratio <= 1.5 and every resize under 16.7 ms.
#include "common/VTLBenchSupport.h"

#include "foundation/VTLError.h"
#include "ui/VTLErrorsViewController.h"
#include "web/VTLWebEngineProcess.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kErrorsBenchCount = 5000;
constexpr int kErrorsBenchWidths = 20;

QList<VTLError> errorsBenchErrors()
{
    const QStringList words = {"image", "could", "not", "be", "read", "because", "the", "file", "ends", "early",
                               "server", "refused", "upload", "folder", "missing", "permission", "denied", "font"};
    QList<VTLError> errors;
    for (int i = 0; i < kErrorsBenchCount; ++i) {
        QString description = QStringLiteral("Problem %1 with “picture-%2.jpg”").arg(i).arg(i * 7919 % 10007);
        QString reason;
        const int length = 3 + (i * 37) % 90;  // from a few words to several lines
        for (int w = 0; w < length; ++w)
            reason += words.at((i + w * 5) % words.size()) + QLatin1Char(w % 11 == 10 ? '.' : ' ');
        errors << VTLError(QStringLiteral("VTLBenchDomain"), i,
                           {{kVTLLocalizedDescriptionKey, description}, {kVTLLocalizedFailureReasonKey, reason.trimmed()}});
    }
    return errors;
}

// The same row as the errors list draws: the description in bold over the reason, both wrapped
// at the width less 102 (60 on the left, 42 on the right), 8 points above and below, 3 between,
// a line under it.
class ErrorsBenchDelegate : public QStyledItemDelegate
{
public:
    explicit ErrorsBenchDelegate(QListView* view) : m_view(view)
    {
        m_bold = view->font();
        m_bold.setBold(true);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const int width = m_view->viewport()->width();
        const int text = std::max(1, width - 102);
        const int flags = Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs;
        const int h1 = QFontMetrics(m_bold).boundingRect(0, 0, text, 2000, flags, index.data(Qt::DisplayRole).toString()).height();
        const int h2 = QFontMetrics(m_view->font()).boundingRect(0, 0, text, 2000, flags, index.data(Qt::UserRole).toString()).height();
        return QSize(width, 8 + h1 + 3 + h2 + 3 + 1 + 8);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect.adjusted(60, 8, -42, -8);
        const int flags = Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs;
        painter->save();
        painter->setFont(m_bold);
        QRect used;
        painter->drawText(r, flags, index.data(Qt::DisplayRole).toString(), &used);
        painter->setFont(m_view->font());
        painter->drawText(r.adjusted(0, used.height() + 3, 0, 0), flags, index.data(Qt::UserRole).toString());
        painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), Qt::lightGray);
        painter->restore();
    }

private:
    QListView* m_view;
    QFont m_bold;
};

} // namespace

int main(int argc, char** argv)
{
    VTLWebEngineConfigureProcess();  // measured as the editor runs
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<VTLError> errors = errorsBenchErrors();

    VTLErrorsViewController ours;
    ours.resize(640, 600);
    ours.show();
    QListView reference;
    reference.resize(640, 600);
    reference.setResizeMode(QListView::Adjust);
    reference.setUniformItemSizes(false);
    reference.setWordWrap(true);
    ErrorsBenchDelegate delegate(&reference);
    reference.setItemDelegate(&delegate);
    reference.show();
    QApplication::processEvents();

    const double oursFill = VTLBench::timedMs([&] {
        ours.setErrors(errors);
        QApplication::processEvents();
        ours.repaint();
    });
    QStandardItemModel model;
    const double referenceFill = VTLBench::timedMs([&] {
        for (const VTLError& error : errors) {
            auto* item = new QStandardItem(error.vtlLocalizedDescription());
            item->setData(error.vtlLocalizedReason(), Qt::UserRole);
            model.appendRow(item);
        }
        reference.setModel(&model);
        reference.doItemsLayout();
        reference.repaint();
    });

    // A running editor has drawn text at many positions before: both draw at three widths outside
    // the timed ones first, so the first timed frames do not pay for filling the process's glyph
    // caches (which the second of the two would otherwise inherit from the first).
    for (int width : {401, 703, 1001}) {
        ours.resize(width, 600);
        ours.repaint();
        reference.resize(width, 600);
        reference.doItemsLayout();
        reference.repaint();
    }

    // Widths apart by a few points to a few hundred, none repeated; the two take turns going first.
    VTLBench::Samples oursResizes, referenceResizes;
    for (int i = 0; i < kErrorsBenchWidths; ++i) {
        const int width = 420 + (i * 173) % 560 + i;
        double layoutMs = 0;
        auto timeOurs = [&] {
            oursResizes.times.push_back(VTLBench::timedMs([&] {
                layoutMs = VTLBench::timedMs([&] { ours.resize(width, 600); });
                ours.repaint();
            }));
        };
        auto timeReference = [&] {
            referenceResizes.times.push_back(VTLBench::timedMs([&] {
                reference.resize(width, 600);
                reference.doItemsLayout();
                reference.repaint();
            }));
        };
        if (i % 2) {
            timeReference();
            timeOurs();
        } else {
            timeOurs();
            timeReference();
        }
        if (qEnvironmentVariableIsSet("VTL_BENCH_VERBOSE"))
            std::printf("  width %4d: %6.2f ms (layout %6.2f)\n", width, oursResizes.times.back(), layoutMs);
        QApplication::processEvents();
    }
    std::printf("errors_list: %d errors of mixed lengths, fill + show, then %d width changes (layout + paint)\n",
                kErrorsBenchCount, kErrorsBenchWidths);
    std::printf("  fill:    VTLErrorsViewController %8.2f ms, QListView + delegate %8.2f ms, ratio %5.2f (goal <= 1.5)\n",
                oursFill, referenceFill, oursFill / referenceFill);
    std::printf("  resize:  VTLErrorsViewController mean %6.2f ms, worst %6.2f ms (goal: every resize < 16.7 ms)\n",
                oursResizes.mean(), oursResizes.worst());
    std::printf("           QListView + delegate    mean %6.2f ms, worst %6.2f ms\n", referenceResizes.mean(),
                referenceResizes.worst());
    std::printf("  ratio ours / reference (resize means): %5.2f (goal <= 1.5)\n",
                oursResizes.mean() / referenceResizes.mean());
    return 0;
}
