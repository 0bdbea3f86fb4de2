// What a document shows while it copies a package and after a load or a save: the copy progress
// window and the error panel. The model only computes states and texts; the widgets live in a
// later library, which registers its implementation with VTLDocumentSetStorageUI at start-up.
// Without one (tests of the model, tools) nothing is shown and everything else works the same.
#pragma once

#include "foundation/VTLError.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class VTLDocument;

// States of the copy progress window.
enum class VTLDocumentStorageProgressState : quint64 {
    SavingPreparing = 0,   // indeterminate, cancel enabled
    SavingCopying = 1,     // determinate, cancel while a cancel is honoured
    LoadingPreparing = 2,  // indeterminate, cancel enabled
    LoadingCopying = 3,    // determinate, cancel while a cancel is honoured
    LoadingReading = 4,    // indeterminate, cancel disabled
};

struct VTLDocumentStorageProgressConfiguration
{
    VTLDocumentStorageProgressState state = VTLDocumentStorageProgressState::LoadingPreparing;
    double progress = 0;  // 0..1
    bool determinate = false;
    bool cancelEnabled = false;
    QString title;
    QString progressText;
    QString infoText;  // remaining time while loading
};

// Optional per-document supplier of the progress window's parent window and texts; an answer
// replaces the default.
class VTLDocumentStorageUIDelegate
{
public:
    virtual ~VTLDocumentStorageUIDelegate() = default;
    virtual QObject* documentStorageUIWindowForModalProgressControllerInDocument(VTLDocument&) { return nullptr; }
    virtual std::optional<QString> documentStorageUIProgressTitleTextForDocument(VTLDocument&,
                                                                                  VTLDocumentStorageProgressState,
                                                                                  double) { return std::nullopt; }
    virtual std::optional<QString> documentStorageUIProgressDescriptionTextForDocument(
        VTLDocument&, VTLDocumentStorageProgressState, double) { return std::nullopt; }
};

// Main thread only.
class VTLDocumentStorageUI
{
public:
    virtual ~VTLDocumentStorageUI() = default;
    // Shows the progress window of the document (a sheet of `parentWindow` when given, else in
    // front); `cancel` is the cancel button's action, empty for a window without one.
    virtual void showProgress(VTLDocument& document, QObject* parentWindow, std::function<void()> cancel) = 0;
    virtual void configureProgress(VTLDocument& document, const VTLDocumentStorageProgressConfiguration& configuration) = 0;
    virtual void hideProgress(VTLDocument& document) = 0;
    virtual bool isShowingProgress(const VTLDocument& document) const = 0;
    // The error panel over the document's window; `closeDocument` is its close-document button.
    // Answers whether a panel is shown.
    virtual bool showErrorPanel(VTLDocument& document, QObject* parentWindow, const QList<VTLError>& errors,
                                const QString& topTitle, const QString& header, std::function<void()> closeDocument) = 0;
    // One error as an alert; answers whether it was shown.
    virtual bool presentError(QObject* parentWindow, const VTLError& error) = 0;
};

void VTLDocumentSetStorageUI(std::shared_ptr<VTLDocumentStorageUI> ui);
std::shared_ptr<VTLDocumentStorageUI> VTLDocumentStorageUIInstance();
