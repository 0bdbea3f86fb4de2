#include "ui/VTLProgressWindowController.h"

#include "foundation/VTLResources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kBarMaximum = 1000;
}

VTLProgressWindowController::VTLProgressWindowController(bool withCancelButton, QWidget* parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_progressText = new QLabel(this);
    m_infoText = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 0);
    layout->addWidget(m_title);
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addWidget(m_progressText, 1);
    row->addWidget(m_infoText);
    layout->addLayout(row);
    if (withCancelButton) {
        m_cancelButton = new QPushButton(VTLLocalizedString(QStringLiteral("Cancel"), QStringLiteral("DocumentLocalizable")), this);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(m_cancelButton);
        layout->addLayout(buttons);
        connect(m_cancelButton, &QPushButton::clicked, this, [this] {
            if (m_cancelAction)
                m_cancelAction();
        });
    }
    setMinimumWidth(420);
}

VTLProgressWindowController::~VTLProgressWindowController() = default;

void VTLProgressWindowController::setTitle(const QString& title)
{
    m_title->setText(title);
    setWindowTitle(title);
}

void VTLProgressWindowController::setProgressText(const QString& text) { m_progressText->setText(text); }
void VTLProgressWindowController::setInfoText(const QString& text) { m_infoText->setText(text); }

void VTLProgressWindowController::setDeterminate(bool determinate)
{
    m_bar->setRange(0, determinate ? kBarMaximum : 0);
}

void VTLProgressWindowController::setProgress(double progress)
{
    if (m_bar->maximum() > 0)
        m_bar->setValue(int(qBound(0.0, progress, 1.0) * kBarMaximum));
}

void VTLProgressWindowController::setCancelEnabled(bool enabled)
{
    if (m_cancelButton)
        m_cancelButton->setEnabled(enabled);
}

void VTLProgressWindowController::showForWindow(QWidget* parentWindow)
{
    m_sheet = parentWindow != nullptr;
    if (m_sheet) {
        setParent(parentWindow, windowFlags() | Qt::Sheet);
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    show();
    raise();
    activateWindow();
}

QString VTLProgressWindowController::title() const { return m_title->text(); }
QString VTLProgressWindowController::progressText() const { return m_progressText->text(); }
QString VTLProgressWindowController::infoText() const { return m_infoText->text(); }
bool VTLProgressWindowController::isDeterminate() const { return m_bar->maximum() > 0; }
double VTLProgressWindowController::progress() const { return m_bar->maximum() > 0 ? double(m_bar->value()) / kBarMaximum : 0; }
bool VTLProgressWindowController::isCancelEnabled() const { return m_cancelButton && m_cancelButton->isEnabled(); }
