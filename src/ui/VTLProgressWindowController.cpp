/*
 * Runs a job's progress display and later swaps it for a results panel in the same window.
 * Progress arrives either as a fraction or as counts of added and finished tasks; both end in
 * m_progress, which is atomic, and the bar is then redrawn from it on the main thread. Calls from
 * a worker are queued there, so the counters need no lock. The window holds two host widgets, of
 * which the layout contains one at a time, and the transformation replaces the first by the second
 * once. Cancel and the result button run blocks supplied by the caller.
 */
#include "ui/VTLProgressWindowController.h"

#include "foundation/VTLError.h"
#include "foundation/VTLResources.h"
#include "foundation/VTLThreading.h"
#include "graphics/VTLImageAdditions.h"
#include "graphics/VTLImageDrawable.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The bar counts in whole thousandths: a progress of 0.25 is shown as 250, and barValue divides by
// the same constant.
constexpr int kBarMaximum = 1000;
constexpr int kResultImageSide = 64;

// Task counts and the bar change on the main thread: a worker's call is sent there without waiting
// (and dropped once the window has gone). True when it was sent.
bool sentToMainThread(VTLProgressWindowController* controller, std::function<void(VTLProgressWindowController&)> call)
{
    // A widget belongs to the thread of the GUI. False tells the caller that it is already there
    // and has to do the work itself.
    if (QThread::currentThread() == controller->thread())
        return false;
    QPointer<VTLProgressWindowController> weakController(controller);
    VTLThreadingDispatchBlockOnMainThread([weakController, call = std::move(call)] {
        if (weakController)
            call(*weakController);
    }, false);
    return true;
}
}

VTLProgressWindowController::VTLProgressWindowController(bool withCancelButton, QWidget* parent)
    : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* outer = new QVBoxLayout(this);
    // The hosts' own layouts supply the margins. With none here, a host fills the window from (0,
    // 0), which is also where the slide of the results ends.
    outer->setContentsMargins(0, 0, 0, 0);

    m_progressHost = new QWidget(this);
    auto* layout = new QVBoxLayout(m_progressHost);
    m_title = new QLabel(m_progressHost);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_progressText = new QLabel(m_progressHost);
    m_infoText = new QLabel(m_progressHost);
    m_bar = new QProgressBar(m_progressHost);
    m_bar->setTextVisible(false);
    m_bar->setRange(0, kBarMaximum);
    layout->addWidget(m_title);
    auto* barRow = new QHBoxLayout;
    // The bar takes all the stretch, so it widens to the edge when the button beside it is hidden.
    barRow->addWidget(m_bar, 1);
    layout->addLayout(barRow);
    auto* row = new QHBoxLayout;
    row->addWidget(m_progressText, 1);
    row->addWidget(m_infoText);
    layout->addLayout(row);
    // The button always exists: a window made without it can show it later (a caller that reuses
    // a handed-in window for a job that can stop turns it on).
    m_cancelButton = new QPushButton(VTLLocalizedString(QStringLiteral("Cancel"), QStringLiteral("DocumentLocalizable")),
                                     m_progressHost);
    barRow->addWidget(m_cancelButton);
    // The block is looked up at the click, so it can be set or replaced at any time after
    // construction; without one the click does nothing.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_cancelBlock)
            m_cancelBlock(progress());
    });
    setCancelButtonEnabled(withCancelButton);
    outer->addWidget(m_progressHost);

    // The results panel waits outside the layout until the transformation.
    m_resultHost = new QWidget(this);
    auto* result = new QHBoxLayout(m_resultHost);
    m_resultImage = new QLabel(m_resultHost);
    m_resultImage->setFixedSize(kResultImageSide, kResultImageSide);
    // A picture of any size is fitted to the fixed square, so it cannot change the panel's layout.
    m_resultImage->setScaledContents(true);
    result->addWidget(m_resultImage, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_resultHeader = new QLabel(m_resultHost);
    m_resultHeader->setFont(bold);
    m_resultHeader->setWordWrap(true);
    m_resultBody = new QLabel(m_resultHost);
    m_resultBody->setWordWrap(true);
    m_resultButton = new QPushButton(m_resultHost);
    connect(m_resultButton, &QPushButton::clicked, this, [this] {
        // Runs once: the block is cleared before anything it does can click again.
        std::function<void()> block = std::move(m_resultButtonClicked);
        // A moved-from std::function has no specified content, so it is emptied explicitly. The
        // call goes through the local copy, which stays intact if the block sets the member again.
        m_resultButtonClicked = nullptr;
        if (block)
            block();
    });
    texts->addWidget(m_resultHeader);
    texts->addWidget(m_resultBody, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_resultButton);
    texts->addLayout(buttons);
    result->addLayout(texts, 1);
    // As a child outside the layout it would otherwise appear together with the window, on top of
    // the progress content.
    m_resultHost->hide();

    setMinimumWidth(420);
}

VTLProgressWindowController* VTLProgressWindowController::createWithoutCancelButton(QWidget* parent)
{
    return new VTLProgressWindowController(false, parent);
}

VTLProgressWindowController::~VTLProgressWindowController() = default;

void VTLProgressWindowController::setTitle(const QString& title)
{
    m_title->setText(title);
    setWindowTitle(title);
}

// The text setters, like setTitle, write straight to the labels without a thread switch, so they
// belong on the main thread.
void VTLProgressWindowController::setProgressText(const QString& text) { m_progressText->setText(text); }
void VTLProgressWindowController::setInfoText(const QString& text) { m_infoText->setText(text); }

// A range of 0 to 0 makes QProgressBar show its busy animation, so the maximum doubles as the mode
// flag that the other methods test. Updates skip the bar while it is busy, so the value is
// restored from m_progress on the way back: 0.4 reported meanwhile appears as 400. Call this on
// the main thread, as it touches the bar directly.
void VTLProgressWindowController::setDeterminate(bool determinate)
{
    m_bar->setRange(0, determinate ? kBarMaximum : 0);
    if (determinate)
        m_bar->setValue(int(std::clamp(progress(), 0.0, 1.0) * kBarMaximum));
}

void VTLProgressWindowController::setProgress(double progress)
{
    // Stored at once on the calling thread and not clamped; only the bar is limited. After 1.2,
    // progress() returns 1.2 while the bar stands at 1000.
    m_progress = progress;
    updateProgressBar();
}

// Three finished of four give 0.75. Adding tasks can move the value back: 1 of 2 is 0.5, but 1 of
// 4 is 0.25. A finish reported before any task was added divides by the initial -1, and the
// negative result is clamped to 0.
void VTLProgressWindowController::progressFromTasks()
{
    const double quotient = double(m_finishedTasks) / double(m_totalTasks);
    m_progress = std::clamp(std::isfinite(quotient) ? quotient : 0.0, 0.0, 1.0);
}

// The reporter and task arguments are not used, so the call repeated on the main thread passes
// empty ones.
void VTLProgressWindowController::vtlProgresserDidAddTask(const void*, qint64)
{
    if (sentToMainThread(this, [](VTLProgressWindowController& c) { c.vtlProgresserDidAddTask(nullptr, 0); }))
        return;
    // -1 means that no task was ever added. The first one switches the bar to determinate mode and
    // starts the count at zero, so one added task gives a total of 1.
    if (m_totalTasks < 0) {
        setDeterminate(true);
        m_totalTasks = 0;
    }
    ++m_totalTasks;
    progressFromTasks();
    updateProgressBar();
}

// Only counts; unlike adding a task, it does not change the bar's mode.
void VTLProgressWindowController::vtlProgresserDidFinishTask(const void*, qint64)
{
    if (sentToMainThread(this, [](VTLProgressWindowController& c) { c.vtlProgresserDidFinishTask(nullptr, 0); }))
        return;
    ++m_finishedTasks;
    progressFromTasks();
    updateProgressBar();
}

// The queued call carries no value: progress is read when it runs, so updates that pile up all
// show the latest state.
void VTLProgressWindowController::updateProgressBar()
{
    if (!sentToMainThread(this, [](VTLProgressWindowController& c) { c.updateProgressBarInternal(); }))
        updateProgressBarInternal();
}

void VTLProgressWindowController::updateProgressBarInternal()
{
    // The first update of a job enables Cancel, unless the window runs without the button. It also
    // overrides an earlier setCancelEnabled(false); after that first update, such a call lasts.
    if (m_firstUpdate) {
        if (!m_cancelDisabled)
            m_cancelButton->setEnabled(true);
        m_firstUpdate = false;
    }
    if (m_bar->maximum() > 0)
        m_bar->setValue(int(std::clamp(progress(), 0.0, 1.0) * kBarMaximum));
}

// Controls visibility, while setCancelEnabled controls whether the button reacts. The flag also
// keeps the first update from enabling a hidden button.
void VTLProgressWindowController::setCancelButtonEnabled(bool enabled)
{
    m_cancelDisabled = !enabled;
    m_cancelButton->setVisible(enabled);
}

void VTLProgressWindowController::setCancelEnabled(bool enabled)
{
    m_cancelButton->setEnabled(enabled);
}

void VTLProgressWindowController::setCancelAction(std::function<void()> action)
{
    // An empty action must clear the block. Wrapped in the lambda it would count as set, and the
    // click would throw std::bad_function_call.
    if (!action) {
        m_cancelBlock = nullptr;
        return;
    }
    m_cancelBlock = [action = std::move(action)](double) { action(); };
}

bool VTLProgressWindowController::isShowingResults() const
{
    return m_transformed;
}

void VTLProgressWindowController::transformToResultsPanel(bool success, const QString& header, const QImage& image,
                                                          const QString& body, const QString& buttonText,
                                                          std::function<void()> buttonClicked)
{
    // The flag is not reset anywhere, so a window transforms once in its lifetime, even if it is
    // closed and shown again.
    if (m_transformed)
        return;
    m_transformed = true;
    QImage picture = image;
    if (picture.isNull()) {
        // Three quarters of the 64-point label, so the sign is drawn at 48 by 48.
        const QSizeF side = QSizeF(m_resultImage->size()) * 0.75;
        picture = VTLImageAdditions::imageWithString(success ? QStringLiteral("\u2705") : QStringLiteral("\u26D4"), side)
                      .CGImage();
    }
    // Keeps the picture in use, so resultImage() returns the drawn sign when the caller passed a
    // null image.
    m_resultImageValue = picture;
    m_resultImage->setPixmap(QPixmap::fromImage(picture));
    m_resultHeader->setText(header);
    m_resultBody->setText(body);
    m_resultButton->setText(buttonText);
    m_resultButtonClicked = std::move(buttonClicked);

    // The results slide in from the bottom over the progress content, which leaves.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // Removing a widget from a layout neither hides nor deletes it, hence the separate hide.
    outer->removeWidget(m_progressHost);
    m_progressHost->hide();
    outer->addWidget(m_resultHost);
    m_resultHost->show();
    // A result may need more room than the progress had (a long reason): the window grows to
    // show it whole.
    outer->activate();
    // Wrapped labels need more height the narrower they are, so the height is asked for at the
    // current width. A 420 by 120 window whose results need 200 becomes 420 by 200; one that is
    // tall enough keeps its size.
    const int needed = outer->hasHeightForWidth() ? outer->totalHeightForWidth(width()) : outer->totalSizeHint().height();
    if (needed > height())
        resize(width(), needed);
    // A window not yet on screen skips the slide and opens with the results where the layout put
    // them.
    if (isVisible()) {
        auto* slide = new QPropertyAnimation(m_resultHost, "pos", this);
        slide->setDuration(250);
        slide->setStartValue(QPoint(0, height()));
        slide->setEndValue(QPoint(0, 0));
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// Takes header, body and image from the error. An error with a null image gets the no-entry sign,
// since success is passed as false.
void VTLProgressWindowController::transformToPresentError(const VTLError& error, std::function<void()> buttonClicked)
{
    transformToResultsPanel(false, error.localizedDescription(), error.vtlErrorImage(), error.localizedFailureReason(),
                            VTLLocalizedString(QStringLiteral("ErrorGenericButtonOK"), QStringLiteral("ErrorsLocalizable")),
                            std::move(buttonClicked));
}

void VTLProgressWindowController::closeEvent(QCloseEvent* event)
{
    // Ready for another job: empty texts and bar; counters, blocks and results stay.
    m_progressText->clear();
    m_infoText->clear();
    m_progress = 0;
    m_bar->setValue(0);
    // Lets the next job's first update enable Cancel again, in case this job had turned it off.
    m_firstUpdate = true;
    // Not QDialog's: it closes through reject(), which a progress window ignores, so the window
    // (application modal) would stay up and block every other window.
    QWidget::closeEvent(event);
}

void VTLProgressWindowController::reject()
{
    // Escape does not close a progress window; the caller ends it.
}

void VTLProgressWindowController::showForWindow(QWidget* parentWindow)
{
    m_sheet = parentWindow != nullptr;
    if (m_sheet) {
        // The flags are passed along because setParent without them would turn the dialog into an
        // ordinary child inside the parent. Reparenting hides the widget, so show() has to come
        // afterwards.
        setParent(parentWindow, windowFlags() | Qt::Sheet);
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    // Unlike exec(), show() returns at once, so the caller goes on with its job and ends the
    // window itself.
    show();
    raise();
    activateWindow();
}

QString VTLProgressWindowController::title() const { return m_title->text(); }
QString VTLProgressWindowController::progressText() const { return m_progressText->text(); }
QString VTLProgressWindowController::infoText() const { return m_infoText->text(); }
bool VTLProgressWindowController::isDeterminate() const { return m_bar->maximum() > 0; }
double VTLProgressWindowController::barValue() const
{
    // Reads back what the bar shows, in steps of 0.001 and 0 while it is busy. A progress of
    // 0.12345 is cut to 123 and comes back as 0.123.
    return m_bar->maximum() > 0 ? double(m_bar->value()) / kBarMaximum : 0;
}
// A hidden button can still report enabled; hasCancelButton() tells whether it is shown.
bool VTLProgressWindowController::isCancelEnabled() const { return m_cancelButton->isEnabled(); }
QString VTLProgressWindowController::resultHeaderText() const { return m_resultHeader->text(); }
QString VTLProgressWindowController::resultBodyText() const { return m_resultBody->text(); }
QImage VTLProgressWindowController::resultImage() const { return m_resultImageValue; }
