/*
 * Shows the link to a preview, with buttons to copy it or show it as a QR code, and lets the user
 * save, upload or cancel. updateLabel() puts the link together from the port, the path and a host
 * name; setPort(), setPreviewLocalPath() and two background lookups all lead there, so the parts
 * can arrive in any order. setPreviewURL() then brings the labels and buttons in line. The
 * announcement's state is kept apart and drawn by updateBonjourLabel(). save() and upload() close
 * with the same result and differ only in m_shouldUpload.
 */
#include "export/VTLPreviewExportDialog.h"

#include "export/VTLPreviewAnnouncement.h"
#include "foundation/VTLManagedDispatchQueue.h"
#include "foundation/VTLResources.h"
#include "graphics/VTLImageAdditions.h"
#include "graphics/VTLImageDrawable.h"
#include "ui/VTLTextFields.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

const int kPreviewQRCodeSide = 200;

QString previewText(const QString& key)
{
    return VTLLocalizedString(key, QStringLiteral("DocumentLocalizable"));
}

// Shared by all dialogs; while it is empty, updateLabel() uses VTLPreviewLocalHostName().
std::function<QString()>& localNameLookup()
{
    static std::function<QString()> lookup;
    return lookup;
}

std::function<QString()>& addressLookup()
{
    static std::function<QString()> lookup;
    return lookup;
}

// A round status light, like the system's available and unavailable images.
QPixmap statusLight(bool available)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // With a ratio of 2 this is 28 by 28 pixels, while the drawing below still works in 14 units a
    // side.
    QPixmap light(QSize(14, 14) * ratio);
    light.setDevicePixelRatio(ratio);
    light.fill(Qt::transparent);
    QPainter painter(&light);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
    painter.setBrush(available ? QColor(0x34, 0xc7, 0x59) : QColor(0xe0, 0x3b, 0x30));
    // The outline is 1 wide and reaches half a unit past the ellipse, so it spans 1 to 13 and
    // stays inside the 14 units.
    painter.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    return light;
}

QIcon textIcon(const QString& text, const QSize& size)
{
    return QIcon(QPixmap::fromImage(VTLImageAdditions::imageWithString(text, QSizeF(size)).CGImage()));
}

} // namespace

// Has to be called before a dialog is made, as the constructor already starts the lookups. The
// functions run on a background queue, so they must not touch widgets. An empty function brings
// the default back.
void VTLPreviewExportDialogWindowController::setHostLookups(std::function<QString()> localName,
                                                            std::function<QString()> ipv4Address)
{
    localNameLookup() = std::move(localName);
    addressLookup() = std::move(ipv4Address);
}

VTLPreviewExportDialogWindowController::VTLPreviewExportDialogWindowController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("previewExportDialog"));
    setWindowTitle(previewText(QStringLiteral("PreviewExportDialogTitle")));
    auto* title = new QLabel(previewText(QStringLiteral("PreviewExportDialogTitle")), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    title->setFont(titleFont);
    auto* message = new QLabel(previewText(QStringLiteral("PreviewExportDialogMessage")), this);
    message->setWordWrap(true);

    m_linkLabel = new VTLPointingHandCursorTextField(this);
    m_linkLabel->setObjectName(QStringLiteral("previewLinkLabel"));
    // Rich text because setPreviewURL() writes an anchor here, which a click then opens outside
    // the program.
    m_linkLabel->setTextFormat(Qt::RichText);
    m_linkLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    m_linkLabel->setOpenExternalLinks(true);
    m_linkLabel->setEnabled(false);
    QFont linkFont = m_linkLabel->font();
    linkFont.setPointSizeF(linkFont.pointSizeF() * 1.15);
    m_linkLabel->setFont(linkFont);
    const QSize buttonSize(30, 26);
    m_ctcButton = new QPushButton(this);
    m_ctcButton->setObjectName(QStringLiteral("copyLinkButton"));
    m_ctcButton->setFixedSize(buttonSize);
    m_ctcButton->setIconSize(buttonSize - QSize(4, 4));
    m_ctcButton->setIcon(textIcon(QStringLiteral("\U0001F4CB"), buttonSize - QSize(4, 4)));
    m_ctcButton->setToolTip(previewText(QStringLiteral("PreviewExportDialogCopyLink")));
    m_showQRButton = new QPushButton(this);
    m_showQRButton->setObjectName(QStringLiteral("showQRCodeButton"));
    m_showQRButton->setFixedSize(buttonSize);
    m_showQRButton->setIconSize(buttonSize - QSize(4, 4));
    m_showQRButton->setIcon(textIcon(QStringLiteral("\u2797"), buttonSize - QSize(4, 4)));
    m_showQRButton->setToolTip(previewText(QStringLiteral("PreviewExportDialogShowQRCode")));
    // The address as text too, for typing it on a device.
    m_addressLabel = new QLabel(this);
    m_addressLabel->setObjectName(QStringLiteral("previewAddressLabel"));
    m_addressLabel->setTextFormat(Qt::PlainText);
    m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* linkColumn = new QVBoxLayout;
    linkColumn->setSpacing(2);
    linkColumn->addWidget(m_linkLabel);
    linkColumn->addWidget(m_addressLabel);
    auto* linkRow = new QHBoxLayout;
    linkRow->addLayout(linkColumn, 1);
    linkRow->addWidget(m_ctcButton);
    linkRow->addWidget(m_showQRButton);

    m_spinner = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(40, 10);
    m_bonjourAvailabilityView = new QLabel(this);
    m_bonjourAvailabilityView->setObjectName(QStringLiteral("bonjourAvailabilityView"));
    m_bonjourAvailabilityView->setFixedSize(16, 16);
    m_bonjourLabel = new QLabel(this);
    m_bonjourLabel->setObjectName(QStringLiteral("bonjourLabel"));
    m_bonjourLabel->setWordWrap(true);
    auto* bonjourRow = new QHBoxLayout;
    bonjourRow->addWidget(m_spinner);
    bonjourRow->addWidget(m_bonjourAvailabilityView);
    bonjourRow->addWidget(m_bonjourLabel, 1);

    m_serverErrorLabel = new QLabel(previewText(QStringLiteral("BuiltinWebPreviewServerFailed")), this);
    m_serverErrorLabel->setObjectName(QStringLiteral("previewServerErrorLabel"));
    m_serverErrorLabel->setStyleSheet(QStringLiteral("color: #c0392b;"));
    m_serverErrorLabel->hide();

    m_problemsLabel = new QLabel(this);
    m_problemsLabel->setObjectName(QStringLiteral("previewExportProblemsLabel"));
    // Problem texts appear literally, so markup characters in them are not interpreted.
    m_problemsLabel->setTextFormat(Qt::PlainText);
    m_problemsLabel->setWordWrap(true);
    m_problemsLabel->hide();

    m_refusalLabel = new QLabel(this);
    m_refusalLabel->setObjectName(QStringLiteral("previewRefusedPeerLabel"));
    m_refusalLabel->setTextFormat(Qt::PlainText);
    m_refusalLabel->setWordWrap(true);
    m_refusalLabel->setStyleSheet(QStringLiteral("color: #c0392b;"));
    m_refusalLabel->hide();

    m_qrView = new QLabel(this);
    m_qrView->setObjectName(QStringLiteral("qrView"));
    m_qrView->setAlignment(Qt::AlignCenter);
    // One pixel is the closed height; showQRCode() takes anything above it as at least partly
    // open.
    m_qrView->setFixedHeight(1);
    m_qrView->hide();
    m_qrAnimation = new QVariantAnimation(this);
    m_qrAnimation->setDuration(250);
    // Progress runs between 0 and 1: 0.5 gives int(100.5), a height of 100, and 0 is raised to 1.
    connect(m_qrAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double progress = value.toDouble();
        m_qrView->setFixedHeight(qMax(1, int(progress * kPreviewQRCodeSide + 0.5)));
    });
    // The view is hidden only when the closing run is over, so it stays visible while it shrinks.
    // m_showsQRCode already holds the new state here, as showQRCode() flips it before starting the
    // animation.
    connect(m_qrAnimation, &QVariantAnimation::finished, this, [this] {
        m_qrView->setFixedHeight(qrViewHeightTarget());
        if (!m_showsQRCode)
            m_qrView->hide();
    });

    auto* cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* uploadButton = new QPushButton(previewText(QStringLiteral("PreviewExportDialogUpload")), this);
    uploadButton->setObjectName(QStringLiteral("uploadButton"));
    auto* saveButton = new QPushButton(previewText(QStringLiteral("PreviewExportDialogSave")), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(cancelButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(uploadButton);
    buttonRow->addWidget(saveButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(message);
    layout->addLayout(linkRow);
    layout->addLayout(bonjourRow);
    layout->addWidget(m_serverErrorLabel);
    layout->addWidget(m_problemsLabel);
    layout->addWidget(m_refusalLabel);
    layout->addWidget(m_qrView);
    layout->addSpacing(6);
    layout->addLayout(buttonRow);
    // The dialog keeps to its layout's size hint, so it grows and shrinks with the QR view and
    // with the labels that start out hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(460);

    connect(m_ctcButton, &QPushButton::clicked, this, &VTLPreviewExportDialogWindowController::copyToClipboard);
    connect(m_showQRButton, &QPushButton::clicked, this, &VTLPreviewExportDialogWindowController::showQRCode);
    connect(saveButton, &QPushButton::clicked, this, &VTLPreviewExportDialogWindowController::save);
    connect(uploadButton, &QPushButton::clicked, this, &VTLPreviewExportDialogWindowController::upload);
    connect(cancelButton, &QPushButton::clicked, this, &VTLPreviewExportDialogWindowController::cancel);

    updateLabel();
    updateBonjourLabel();
}

VTLPreviewExportDialogWindowController::~VTLPreviewExportDialogWindowController() = default;

void VTLPreviewExportDialogWindowController::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The code is what a device needs first: Space shows it.
    if (m_showQRButton->isEnabled())
        m_showQRButton->setFocus();
}

void VTLPreviewExportDialogWindowController::setPort(int port)
{
    m_port = port;
    updateLabel();
}

void VTLPreviewExportDialogWindowController::setPreviewLocalPath(const QString& path)
{
    m_previewLocalPath = path;
    updateLabel();
}

void VTLPreviewExportDialogWindowController::updateLabel()
{
    // The dialog may be deleted while a lookup runs; the pointer then reads null on the main
    // thread and the answer is dropped.
    QPointer<VTLPreviewExportDialogWindowController> self(this);
    // Each lookup runs once; its answer, found or not, rebuilds the link on the main thread.
    const auto lookUp = [self](bool* started, std::function<QString()> lookup, QString VTLPreviewExportDialogWindowController::*field) {
        if (*started)
            return;
        *started = true;
        // Off the main thread because the host name lookup blocks until the daemon answers. The
        // block holds its own copy of the lookup, so a later setHostLookups() does not change it.
        VTLManagedDispatchQueue::globalQueue().enqueueBlock([self, lookup, field](VTLManagedDispatchQueue&) {
            const QString found = lookup();
            // The receiver is qApp, which lives on the main thread, since the dialog itself may be
            // gone by now.
            QMetaObject::invokeMethod(qApp, [self, found, field] {
                if (!self)
                    return;
                (self.data()->*field) = found;
                // This enters updateLabel() again, but the started flags stay set, so an empty
                // answer is not looked up a second time and the calls come to an end.
                self->updateLabel();
            }, Qt::QueuedConnection);
        });
    };
    if (m_bonjourName.isEmpty())
        lookUp(&m_isResolvingBonjour, localNameLookup() ? localNameLookup() : &VTLPreviewLocalHostName,
               &VTLPreviewExportDialogWindowController::m_bonjourName);
    if (m_addressName.isEmpty())
        lookUp(&m_isResolvingAddress, addressLookup() ? addressLookup() : &VTLPreviewLocalIPv4Address,
               &VTLPreviewExportDialogWindowController::m_addressName);
    // The lookups above start even without these two values. A negative port also stands for a
    // failed server, so a lookup that ends late cannot bring the link back.
    if (m_port < 0 || m_previewLocalPath.isEmpty())
        return;
    // The ".local" name wins over the IPv4 address. "localhost" reaches the server only from this
    // computer; it is used until an answer comes, or when neither lookup finds anything.
    const QString host = !m_bonjourName.isEmpty() ? m_bonjourName
                         : !m_addressName.isEmpty() ? m_addressName
                                                    : QStringLiteral("localhost");
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(m_port);
    // The slash is added here, so the path has to come without one: "book/index.html" becomes
    // "/book/index.html".
    url.setPath(QLatin1Char('/') + m_previewLocalPath);
    setPreviewURL(url);
}

void VTLPreviewExportDialogWindowController::setPreviewURL(const QUrl& url)
{
    // An invalid URL or one without a host becomes an empty one, which blanks the texts and
    // disables the link and both buttons. The other methods therefore test only whether
    // m_previewURL is empty.
    m_previewURL = url.isValid() && !url.host().isEmpty() ? url : QUrl();
    const bool hasLink = !m_previewURL.isEmpty();
    // Names found on the network are outside input: escaped before they become rich text.
    const QString address = m_previewURL.toString(QUrl::FullyEncoded).toHtmlEscaped();
    // Both values go into a single arg() call, so a percent code in the address, such as %20, is
    // not taken for a placeholder.
    m_linkLabel->setText(hasLink ? QStringLiteral("<a href=\"%1\">%2</a>")
                                       .arg(address, previewText(QStringLiteral("BuiltinWebPreviewLinkName")).toHtmlEscaped())
                                 : QString());
    m_linkLabel->setToolTip(hasLink ? m_previewURL.toString(QUrl::FullyEncoded) : QString());
    m_addressLabel->setText(hasLink ? m_previewURL.toString(QUrl::FullyEncoded) : QString());
    m_linkLabel->setEnabled(hasLink);
    m_ctcButton->setEnabled(hasLink);
    m_showQRButton->setEnabled(hasLink);
}

void VTLPreviewExportDialogWindowController::bonjourRegistrationFinishedWithSuccess(bool success)
{
    // Set on failure as well: it says that the outcome is known, and m_bonjourAvailable says which
    // one it was.
    m_bonjourRegistrationDone = true;
    m_bonjourAvailable = success;
    updateBonjourLabel();
}

void VTLPreviewExportDialogWindowController::previewServerDidFailToStart()
{
    m_serverFailed = true;
    m_port = -1;
    setPreviewURL(QUrl());
    m_serverErrorLabel->show();
    // The server error takes the place of the announcement's row, which is hidden even if its
    // outcome is still open.
    updateBonjourLabel();
}

void VTLPreviewExportDialogWindowController::setExportProblems(const QStringList& problems)
{
    const int shown = 3;
    // The count covers all problems, not just those listed: five give the count line, the first
    // three and "…", while three give no "…". With none the label is hidden.
    QStringList lines{previewText(QStringLiteral("PreviewExportProblemsFmt")).replace(QStringLiteral("%@"), QString::number(problems.size()))};
    lines += problems.mid(0, shown);
    if (problems.size() > shown)
        lines.append(QStringLiteral("…"));
    m_problemsLabel->setText(lines.join(QLatin1Char('\n')));
    m_problemsLabel->setVisible(!problems.isEmpty());
}

void VTLPreviewExportDialogWindowController::peerWasRefused(const QString& peer, const QString& reason)
{
    // Each refusal replaces the one before, so the label shows the latest.
    m_refusalLabel->setText(VTLLocalizedFormat(QStringLiteral("BuiltinWebPreviewPeerRefusedFmt"),
                                               QStringLiteral("DocumentLocalizable"), {peer, reason}));
    m_refusalLabel->show();
}

void VTLPreviewExportDialogWindowController::updateBonjourLabel()
{
    // There are three states: pending shows the spinner and a text, a known outcome shows the
    // light and a text, and a failed server hides all three widgets, whatever the announcement
    // did.
    const bool pending = !m_bonjourRegistrationDone && !m_serverFailed;
    m_spinner->setVisible(pending);
    m_bonjourAvailabilityView->setVisible(!pending && !m_serverFailed);
    m_bonjourLabel->setVisible(!m_serverFailed);
    if (pending) {
        m_bonjourLabel->setText(previewText(QStringLiteral("BuiltinWebPreviewIsVendingBonjour")));
        return;
    }
    m_bonjourLabel->setText(previewText(m_bonjourAvailable ? QStringLiteral("BuiltinWebPreviewBonjourAvailable")
                                                           : QStringLiteral("BuiltinWebPreviewBonjourUnavailable")));
    m_bonjourAvailabilityView->setPixmap(statusLight(m_bonjourAvailable));
}

void VTLPreviewExportDialogWindowController::copyToClipboard()
{
    if (!m_previewURL.isEmpty())
        QApplication::clipboard()->setText(m_previewURL.toString(QUrl::FullyEncoded));
}

// Opens and closes the code in turn; a press while the animation runs turns it round.
void VTLPreviewExportDialogWindowController::showQRCode()
{
    if (!m_showsQRCode) {
        // Made anew each time, so it carries the link as it stands now.
        const VTLDrawableImage logo = VTLDrawableImage::imageWithContentsOfURL(
            QUrl::fromLocalFile(VTLResourcePath(QStringLiteral("desktop/vantolo.svg"))));
        // Without a link the image is null and the view opens blank.
        const QImage code = m_previewURL.isEmpty()
                                ? QImage()
                                : VTLImageAdditions::qrCodeWithString(m_previewURL.toString(QUrl::FullyEncoded),
                                                                      kPreviewQRCodeSide, logo, QSizeF(30, 30), true)
                                      .CGImage();
        m_qrView->setPixmap(QPixmap::fromImage(code));
        m_qrView->show();
    }
    m_showsQRCode = !m_showsQRCode;
    m_qrAnimation->stop();
    // An interrupted run goes on from the present height: 120 of 200 pixels gives a start value of
    // 0.6. The closed height of 1 counts as 0, so opening starts from nothing.
    const double from = m_qrView->height() > 1 ? double(m_qrView->height()) / kPreviewQRCodeSide : 0.0;
    m_qrAnimation->setStartValue(qMin(from, 1.0));
    m_qrAnimation->setEndValue(m_showsQRCode ? 1.0 : 0.0);
    m_qrAnimation->start();
}

bool VTLPreviewExportDialogWindowController::isQRAnimationRunning() const
{
    return m_qrAnimation->state() == QAbstractAnimation::Running;
}

void VTLPreviewExportDialogWindowController::save()
{
    // Set before done(), because code waiting for the dialog to finish may read it as soon as that
    // call reports the result.
    m_shouldUpload = false;
    done(1);
}

void VTLPreviewExportDialogWindowController::upload()
{
    m_shouldUpload = true;
    done(1);
}

void VTLPreviewExportDialogWindowController::cancel()
{
    // The result 0 is QDialog::Rejected, the same as closing with Escape. m_shouldUpload keeps its
    // earlier value, so it has a meaning only with the result 1.
    done(0);
}
