// The widgets behind VTLDocumentStorageUI: one progress window per document while it copies a
// package, the error panel after a load or a save, and alerts. VTLUIRegisterDocumentStorageUI()
// installs them for every document (at start-up, by the application).
#pragma once

#include "model/VTLDocumentStorageUI.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>

class VTLDocumentDefaultErrorPanel;
class VTLProgressWindowController;


class VTLDocumentStorageWidgets : public VTLDocumentStorageUI
{
public:
    VTLDocumentStorageWidgets();
    ~VTLDocumentStorageWidgets() override;

    void showProgress(VTLDocument& document, QObject* parentWindow, std::function<void()> cancel) override;
    void configureProgress(VTLDocument& document, const VTLDocumentStorageProgressConfiguration& configuration) override;
    void hideProgress(VTLDocument& document) override;
    bool isShowingProgress(const VTLDocument& document) const override;
    bool showErrorPanel(VTLDocument& document, QObject* parentWindow, const QList<VTLError>& errors,
                        const QString& topTitle, const QString& header, std::function<void()> closeDocument) override;
    bool presentError(QObject* parentWindow, const VTLError& error) override;

    // For the application and tests: what a document shows now.
    VTLProgressWindowController* progressWindowForDocument(const VTLDocument& document) const;
    VTLDocumentDefaultErrorPanel* errorPanelForDocument(const VTLDocument& document) const;
    QMessageBox* lastAlert() const { return m_lastAlert; }

private:
    QHash<const VTLDocument*, QPointer<VTLProgressWindowController>> m_progress;
    QHash<const VTLDocument*, QPointer<VTLDocumentDefaultErrorPanel>> m_panels;
    QPointer<QMessageBox> m_lastAlert;
};

// Installs the widgets as the documents' storage UI; answers them.
std::shared_ptr<VTLDocumentStorageWidgets> VTLUIRegisterDocumentStorageUI();
