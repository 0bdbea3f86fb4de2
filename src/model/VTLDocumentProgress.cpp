// The document's storage progress window (copying a package in or out, with its rate and the time
// left) and the modal panel of the errors a load or a save collected.
#include "model/VTLDocumentProgressState.h"

#include "foundation/VTLResources.h"
#include "foundation/VTLThreading.h"

namespace {

const QString kProgressTextTable = QStringLiteral("DocumentLocalizable");

} // namespace

// ---- Copy progress ----

void VTLDocument::cancelCopying()
{
    // A request made while cancelling is not allowed is dropped, not remembered for later.
    if (!m_copyingCancelAllowed)
        return;
    // The flag makes the next copyProgress call answer false; the call below tells the persistence
    // manager at once, without waiting for that.
    m_copyingCanceled = true;
    m_persistenceManager->cancelCurrentSubPathPropagation();
}

void VTLDocument::initCopyProgressNotificationBlock()
{
    // A flag left over from an earlier cancelled copy would make the first progress call stop this
    // one.
    m_copyingCanceled = false;
    std::weak_ptr<VTLKeyValueObject> weak = weak_from_this();
    // The UI may be used on the main thread only, so the window is opened through a dispatch. The
    // weak pointer lets the block do nothing if the document has gone by then.
    VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([weak] {
        if (auto self = std::static_pointer_cast<VTLDocument>(weak.lock()))
            self->showProgressWindow();
    });
    // exchange answers the previous value, so the block is installed once per document, even with
    // concurrent callers. Later calls still reset the flag and show the window.
    if (!m_progressBlockInitialized.exchange(true)) {
        // The block holds the document weakly; a strong reference would keep the document alive
        // for as long as the manager keeps the block.
        m_persistenceManager->setCopyProgressUpdateBlock(
            [weak](const QString& from, const QString& to, int64_t copied, int64_t total, bool finished,
                   const VTLError& error) {
                auto self = std::static_pointer_cast<VTLDocument>(weak.lock());
                // With the document gone the answer is false, the same as for a cancelled copy.
                return self ? self->copyProgress(from, to, copied, total, finished, error) : false;
            });
    }
}

void VTLDocument::showProgressWindow()
{
    auto ui = VTLDocumentStorageUIInstance();
    // A window already showing is left as it is, so repeated calls neither open a second one nor
    // set it back to the preparing state.
    if (!ui || !m_showsStorageProgress || ui->isShowingProgress(*this))
        return;
    QObject* parent = m_documentWindow;
    // The delegate's window replaces the document window only when it is not null.
    if (m_storageUIDelegate)
        if (QObject* window = m_storageUIDelegate->documentStorageUIWindowForModalProgressControllerInDocument(*this))
            parent = window;
    std::weak_ptr<VTLKeyValueObject> weak = weak_from_this();
    ui->showProgress(*this, parent, [weak] {
        if (auto self = std::static_pointer_cast<VTLDocument>(weak.lock()))
            self->cancelCopying();
    });
    configureProgressWindow(m_documentIsSaving ? VTLDocumentStorageProgressState::SavingPreparing
                                               : VTLDocumentStorageProgressState::LoadingPreparing,
                            0);
}

void VTLDocument::configureProgressWindow(VTLDocumentStorageProgressState state, double progress,
                                          const QString& infoText)
{
    auto ui = VTLDocumentStorageUIInstance();
    // Updates that arrive after the window was hidden are dropped here and do not reopen it.
    if (!ui || !ui->isShowingProgress(*this))
        return;
    VTLDocumentStorageProgressConfiguration configuration = progressConfigurationForState(state, progress);
    // Set after the call above, which leaves infoText empty; an empty text also clears an earlier
    // remaining time.
    configuration.infoText = infoText;
    ui->configureProgress(*this, configuration);
}

void VTLDocument::hideProgressWindow()
{
    if (auto ui = VTLDocumentStorageUIInstance(); ui && ui->isShowingProgress(*this))
        ui->hideProgress(*this);
}

VTLDocumentStorageProgressConfiguration VTLDocument::progressConfigurationForState(VTLDocumentStorageProgressState state,
                                                                                   double progress)
{
    VTLDocumentStorageProgressConfiguration configuration;
    configuration.state = state;
    configuration.progress = progress;
    // Only the copying states have a measurable fraction, so the others keep determinate at false.
    // The default branch serves the two preparing states.
    switch (state) {
    case VTLDocumentStorageProgressState::SavingCopying:
    case VTLDocumentStorageProgressState::LoadingCopying:
        configuration.determinate = true;
        configuration.cancelEnabled = m_copyingCancelAllowed;
        break;
    case VTLDocumentStorageProgressState::LoadingReading:
        configuration.cancelEnabled = false;
        break;
    default:
        configuration.cancelEnabled = true;
        break;
    }
    configuration.title = progressTitleTextForState(state, progress);
    configuration.progressText = progressDescriptionTextForState(state, progress);
    return configuration;
}

QString VTLDocument::progressTitleTextForState(VTLDocumentStorageProgressState state, double progress)
{
    if (m_storageUIDelegate)
        if (auto title = m_storageUIDelegate->documentStorageUIProgressTitleTextForDocument(*this, state, progress))
            return *title;
    const QString name = displayName();
    switch (state) {
    case VTLDocumentStorageProgressState::SavingPreparing:
    case VTLDocumentStorageProgressState::SavingCopying:
        return VTLLocalizedFormat(QStringLiteral("SavingFileFmt"), kProgressTextTable, {name});
    // Covers the three loading states.
    default:
        return VTLLocalizedFormat(QStringLiteral("OpeningFileFmt"), kProgressTextTable, {name});
    }
}

QString VTLDocument::progressDescriptionTextForState(VTLDocumentStorageProgressState state, double progress)
{
    if (m_storageUIDelegate)
        if (auto text = m_storageUIDelegate->documentStorageUIProgressDescriptionTextForDocument(*this, state, progress))
            return *text;
    switch (state) {
    case VTLDocumentStorageProgressState::SavingPreparing:
        return VTLLocalizedString(QStringLiteral("SavingPreparation"), kProgressTextTable);
    case VTLDocumentStorageProgressState::LoadingPreparing:
        return VTLLocalizedString(QStringLiteral("LoadingPreparation"), kProgressTextTable);
    case VTLDocumentStorageProgressState::LoadingReading:
        return VTLLocalizedString(QStringLiteral("DocumentLoadingAfterCopyingProgressText"), kProgressTextTable);
    case VTLDocumentStorageProgressState::SavingCopying:
        // The fraction becomes a whole percentage: 0.426 gives 42.6 and is shown as "43 %",
        // followed by the localized words.
        return VTLStringWithFormat(QStringLiteral("%1.0f %% %@"),
                                   {progress * 100, VTLLocalizedString(QStringLiteral("SavingSpeedSaved"), kProgressTextTable)});
    case VTLDocumentStorageProgressState::LoadingCopying:
        return VTLStringWithFormat(QStringLiteral("%1.0f %% %@"),
                                   {progress * 100, VTLLocalizedString(QStringLiteral("LoadingSpeedLoaded"), kProgressTextTable)});
    }
    // Reached only for a value outside the enumeration.
    return {};
}

QString VTLDocumentRemainingTimeText(int64_t bytesLeft, double megabytesPerSecond)
{
    // Without a measured rate there is no estimate, and the division below never sees zero.
    if (megabytesPerSecond <= 0)
        return {};
    // Bytes to megabytes, then seconds, then minutes: 600,000,000 bytes left at 2 MB/s are 600 / 2
    // / 60 = 5, shown as "~ 5 - 6" and the localized word for minutes.
    const double minutes = double(bytesLeft) * 0.000001 / megabytesPerSecond / 60.0;
    if (minutes >= 1)
        return VTLStringWithFormat(QStringLiteral("~ %1.0f - %1.0f %@"),
                                   {minutes, minutes + 1, VTLLocalizedString(QStringLiteral("minutes"), kProgressTextTable)});
    return VTLLocalizedString(QStringLiteral("LessThanAMinute"), kProgressTextTable);
}

bool VTLDocument::copyProgress(const QString&, const QString&, int64_t bytesCopied, int64_t bytesToCopy, bool finished,
                               const VTLError& error)
{
    double rate = 0;
    {
        // This scope must end before the window update below, which takes the same non-recursive
        // mutex. The clock starts at the first progress call of a copy.
        std::lock_guard guard(m_progress->lock);
        if (!m_progress->started) {
            m_progress->started = true;
            m_progress->clock.start();
        }
        const qint64 elapsed = m_progress->clock.elapsed();
        // Average rate since the clock started. Bytes per millisecond times 0.001 are megabytes
        // per second: 50,000,000 bytes in 4,000 ms give 12,500, so 12.5 MB/s. The division is in
        // integers, so less than one byte per millisecond counts as 0. With no time elapsed the
        // rate stays 0 and no remaining time is shown.
        if (elapsed > 0)
            rate = double(bytesCopied / elapsed) * 0.001;
    }
    const bool saving = m_documentIsSaving;
    if (!error.isNull()) {
        if (saving) {
            if (auto errors = savingErrorCollection())
                errors->addError(error);
        } else if (m_loading) {
            // A file missing from the working copy would be missing from every save over the package.
            reportDamage(error);
        }
        // An error in mid-copy does not stop the copy by itself; only a cancel does. An error on
        // the final call goes on below, so that the window is still updated or hidden and the
        // clock reset.
        if (!finished)
            return !m_copyingCanceled;
    }
    // A copy with nothing to transfer counts as complete, which also avoids dividing by zero.
    const double fraction = bytesToCopy > 0 ? double(bytesCopied) / double(bytesToCopy) : 1.0;
    QString remaining;
    // The estimate is given for loading only, and only once more than 5 percent is copied: at 4 of
    // 100 MB the text is still empty.
    if (!saving && rate > 0 && fraction > 0.05)
        remaining = VTLDocumentRemainingTimeText(bytesToCopy - bytesCopied, rate);

    std::weak_ptr<VTLKeyValueObject> weak = weak_from_this();
    if (VTLDocumentStorageUIInstance()) {
        std::lock_guard guard(m_progress->lock);
        const auto state = saving ? VTLDocumentStorageProgressState::SavingCopying
                                  : VTLDocumentStorageProgressState::LoadingCopying;
        // State, fraction and text are captured by value, so the block does not depend on this
        // call's locals.
        VTLThreadingDispatchBlockOnMainThreadImmediatelyIfPossible([weak, state, fraction, remaining] {
            if (auto self = std::static_pointer_cast<VTLDocument>(weak.lock()))
                self->configureProgressWindow(state, fraction, remaining);
        });
    }
    if (finished) {
        // Decided now rather than in the block, since the loading flags may have changed by the
        // time it runs.
        const bool loadingWithWindow = m_loading && m_finishesLoadingWithWindow;
        VTLThreadingDispatchBlockOnMainThread(
            [weak, loadingWithWindow] {
                auto self = std::static_pointer_cast<VTLDocument>(weak.lock());
                if (!self)
                    return;
                // A project's load keeps the window up, reading, until its main window exists.
                if (loadingWithWindow)
                    self->configureProgressWindow(VTLDocumentStorageProgressState::LoadingReading, 1.0);
                else
                    self->hideProgressWindow();
            },
            false);
        std::lock_guard guard(m_progress->lock);
        // Makes the next copy start its own clock; otherwise its rate would be averaged over the
        // time since this one began.
        m_progress->started = false;
    }
    if (m_copyingCanceled) {
        // The propagation must know too, so that a stopped copy is never committed.
        m_persistenceManager->cancelCurrentSubPathPropagation();
        return false;
    }
    return true;
}

// ---- Error panel ----

void VTLDocument::showModalErrorPanelIfNecessaryForErrorCollectionName(const QString& name)
{
    // Any name other than the loading one selects the saving errors.
    const auto collection = name == kVTLDocumentLoadingErrorCollectionName ? loadingErrorCollection()
                                                                           : savingErrorCollection();
    if (!collection || !collection->hasErrors())
        return;
    auto ui = VTLDocumentStorageUIInstance();
    if (!ui)
        return;
    std::weak_ptr<VTLKeyValueObject> weak = weak_from_this();
    ui->showErrorPanel(*this, m_documentWindow, collection->errors(), errorPanelTopTitleForErrorCollectionName(name),
                       errorPanelHeaderForErrorCollectionName(name), [weak] {
                           if (auto self = std::static_pointer_cast<VTLDocument>(weak.lock())) {
                               // The change count is cleared before close(), so the document no
                               // longer counts as changed when it closes.
                               self->updateChangeCount(VTLDocumentChangeKind::Cleared);
                               self->close();
                           }
                       });
}
