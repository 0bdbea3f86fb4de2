/*
 * Builds the pane where a user enters a name and password, has them verified and sees the
 * account's details. Verification starts from the button or from Return in the password field and
 * goes through the manager's token request, whose result code picks the message and, on success,
 * leads to a request for the user. That user arrives separately, through the model-update
 * notification, which fills the user area and slides it open. The steps overlap in time, so a
 * verifying flag, the label's "flashCount" property and the user area's "closing" property carry
 * the state between them. Callbacks hold guarded pointers because the pane may be gone when they
 * run.
 */
#include "service/VTLAccountsPreferencesViewController.h"

#include "ui/VTLContainerViews.h"

#include "service/VTLQMAPIPublisher.h"
#include "service/VTLQMAPIUser.h"
#include "service/VTLQuillmereAPIManager.h"

#include "foundation/VTLResources.h"
#include "graphics/VTLColor.h"
#include "graphics/VTLImageAdditions.h"

#include <QApplication>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kAccountsStringTable = QStringLiteral("PreferencesLocalizable");

QString accountsText(const char* key)
{
    return VTLLocalizedString(QString::fromLatin1(key), kAccountsStringTable);
}

// The status light: green when logged in, red otherwise.
QPixmap accountsStatusImage(bool available)
{
    QPixmap pixmap(14, 14);
    // A new pixmap has undefined content, so without this fill the corners around the circle could
    // show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 90), 1));
    painter.setBrush(available ? QColor(0x34, 0xc7, 0x59) : QColor(0xe0, 0x3e, 0x36));
    // With the 1 pixel pen the outline covers 1 to 13 of the 14 pixels, which leaves a clear pixel
    // on each side, so the smoothed edge is not cut off.
    painter.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    return pixmap;
}

// How long ago a moment was, in words ("just now", "5 minutes ago", "2 days ago").
QString accountsTimeAgoString(const QDateTime& date)
{
    // Before a user is known the date is invalid; the empty result makes updateLastUpdateDate()
    // blank its label.
    if (!date.isValid())
        return {};
    // A date ahead of this machine's clock gives a negative difference; it is raised to 0 and
    // reads as "just now".
    const qint64 seconds = qMax<qint64>(0, date.secsTo(QDateTime::currentDateTimeUtc()));
    if (seconds < 60)
        return QObject::tr("just now");
    // The divisions round down: 3599 seconds give 59 minutes, 3600 move on to 1 hour, and 172799
    // still count as 1 day.
    if (seconds < 3600)
        return QObject::tr("%n minute(s) ago", nullptr, int(seconds / 60));
    if (seconds < 86400)
        return QObject::tr("%n hour(s) ago", nullptr, int(seconds / 3600));
    return QObject::tr("%n day(s) ago", nullptr, int(seconds / 86400));
}

} // namespace

// A null manager selects the shared one. The end of the constructor depends on order: the widgets
// and connections must exist before loadSettings() fills the fields and a cached user opens the
// user area.
VTLAccountsPreferencesViewController::VTLAccountsPreferencesViewController(VTLQuillmereAPIManager* manager, QWidget* parent)
    : QWidget(parent), m_manager(manager ? manager : VTLQuillmereAPIManager::sharedManager())
{
    setObjectName(QStringLiteral("VTLAccountsPreferencesViewController"));
    m_usernameField = new QLineEdit(this);
    m_usernameField->setObjectName(QStringLiteral("usernameField"));
    m_passwordField = new QLineEdit(this);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_verifyButton = new QPushButton(accountsText("AccountPreferencesVerifyButton"), this);
    m_verifyButton->setObjectName(QStringLiteral("verifyButton"));
    m_verifyButton->setAutoDefault(true);
    m_verifySpinner = new QProgressBar(this);
    m_verifySpinner->setObjectName(QStringLiteral("verifySpinner"));
    // An equal minimum and maximum turn the bar into a busy indicator, as the length of a request
    // is not known.
    m_verifySpinner->setRange(0, 0);
    m_verifySpinner->setTextVisible(false);
    m_verifySpinner->setFixedWidth(60);
    m_verifySpinner->setVisible(false);
    m_authenticatedIndicator = new QLabel(this);
    m_authenticatedIndicator->setObjectName(QStringLiteral("authenticatedIndicator"));
    m_authenticatedLabel = new QLabel(this);
    m_authenticatedLabel->setObjectName(QStringLiteral("authenticatedLabel"));
    // The label takes ownership of the effect. It starts fully transparent, and the flash method
    // later fetches it through graphicsEffect() to animate its opacity.
    auto* labelOpacity = new QGraphicsOpacityEffect(m_authenticatedLabel);
    labelOpacity->setOpacity(0);
    m_authenticatedLabel->setGraphicsEffect(labelOpacity);
    m_authenticatedLabel->setWordWrap(true);  // the longer failures do not fit the row
    m_authenticatedLabel->setVisible(false);
    m_sessionOnlyNote = new QLabel(accountsText("AccountPreferencesSessionOnlyLabel"), this);
    m_sessionOnlyNote->setObjectName(QStringLiteral("sessionOnlyNote"));
    m_sessionOnlyNote->setWordWrap(true);

    auto* checkRow = new QHBoxLayout;
    checkRow->addWidget(m_authenticatedIndicator);
    checkRow->addWidget(m_verifyButton);
    checkRow->addWidget(m_verifySpinner);
    checkRow->addWidget(m_authenticatedLabel, 1);
    auto* form = new QFormLayout;
    form->addRow(accountsText("AccountPreferencesUsernameLabel"), m_usernameField);
    form->addRow(accountsText("AccountPreferencesPasswordLabel"), m_passwordField);
    form->addRow(QString(), checkRow);
    form->addRow(QString(), m_sessionOnlyNote);

    m_userInfoView = new QWidget(this);
    m_userInfoView->setObjectName(QStringLiteral("userInfoView"));
    m_userInfoFullNameView = new QLabel(m_userInfoView);
    m_userInfoFullNameView->setObjectName(QStringLiteral("userInfoFullNameView"));
    QFont nameFont = m_userInfoFullNameView->font();
    nameFont.setBold(true);
    m_userInfoFullNameView->setFont(nameFont);
    m_userInfoLastUpdatedView = new QLabel(m_userInfoView);
    m_userInfoLastUpdatedView->setObjectName(QStringLiteral("userInfoLastUpdatedView"));
    m_publishersCollectionView = new QListWidget(m_userInfoView);
    m_publishersCollectionView->setObjectName(QStringLiteral("publishersCollectionView"));
    m_publishersCollectionView->setSelectionMode(QAbstractItemView::NoSelection);
    m_publishersCollectionView->setDragEnabled(false);
    m_publishersCollectionView->setMinimumHeight(90);
    m_publishersCollectionView->setStyleSheet(
        QStringLiteral("QListWidget { border: 1px solid lightgray; border-radius: 2px; }"));
    auto* userLayout = new QVBoxLayout(m_userInfoView);
    userLayout->setContentsMargins(0, 8, 0, 0);
    userLayout->addWidget(m_userInfoFullNameView);
    userLayout->addWidget(m_userInfoLastUpdatedView);
    userLayout->addWidget(new QLabel(accountsText("AccountPreferencesPublishersLabel"), m_userInfoView));
    userLayout->addWidget(m_publishersCollectionView);
    // showAndUpdateUserInfoViewForUser() reads this hidden state to decide whether the area still
    // has to be opened.
    m_userInfoView->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_userInfoView);
    layout->addStretch(1);

    connect(m_verifyButton, &QPushButton::clicked, this, &VTLAccountsPreferencesViewController::verifyQuillmereAccount);
    connect(m_passwordField, &QLineEdit::returnPressed, this, &VTLAccountsPreferencesViewController::verifyQuillmereAccount);
    if (m_manager)
        connect(m_manager, &VTLQuillmereAPIManager::authenticatedChanged, this,
                &VTLAccountsPreferencesViewController::setAuthenticatedImageForAuthenticatedState);
    QPointer<VTLAccountsPreferencesViewController> self(this);
    m_modelUpdateObserver = VTLNotificationCenter::defaultCenter().addObserver(
        kVTLQMAPIModelDidUpdateNotification, nullptr, [self](const VTLNotification& notification) {
            // The notification may carry other model objects; the cast gives null for those, and
            // they are ignored.
            auto user = std::dynamic_pointer_cast<VTLQMAPIUser>(
                notification.userInfo.value(QStringLiteral("object")).value<VTLKeyValueObjectPtr>());
            if (self && user)
                self->showAndUpdateUserInfoViewForUser(user);
        });

    loadSettings();
    // An already logged-in account with a cached user is shown at once, without a request.
    if (m_manager && m_manager->isAuthenticated())
        if (auto user = m_manager->cachedUserInformation())
            showAndUpdateUserInfoViewForUser(user);
}

VTLAccountsPreferencesViewController::~VTLAccountsPreferencesViewController() = default;

// The widget and the icon are made inside the two lambdas, so asking for the description creates
// neither.
VTLPreferencesPane VTLAccountsPreferencesViewController::pane()
{
    return {QStringLiteral("VTLAccountsPreferencesViewController"),
            VTLLocalizedString(QStringLiteral("AccountPreferencesTitle"), kAccountsStringTable),
            QStringLiteral("VTLAccountsPreferencesViewController"),
            {},
            [] { return new VTLAccountsPreferencesViewController; },
            [] {
                // A newspaper drawn as text.
                QPixmap pixmap(128, 128);
                pixmap.fill(Qt::transparent);
                QPainter painter(&pixmap);
                VTLImageAdditions::imageWithString(QString::fromUtf8("\xF0\x9F\x93\xB0"), QSizeF(128, 128))
                    .draw(painter, QRectF(0, 0, 128, 128));
                return QIcon(pixmap);
            }};
}

QWidget* VTLAccountsPreferencesViewController::initialKeyView() const
{
    return m_usernameField;
}

// The area counts as gone from the moment it starts to slide shut, although the widget stays
// visible until the animation ends. A "closing" property that was never set reads as false.
bool VTLAccountsPreferencesViewController::isUserInfoShown() const
{
    return !m_userInfoView->isHidden() && !m_userInfoView->property("closing").toBool();
}

void VTLAccountsPreferencesViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the pane puts the manager's stored login back into the fields, replacing text that
    // was typed but not taken over by the manager.
    loadSettings();
    updateLastUpdateDate();
    // The user name field is where typing starts, unless a field of the pane has the focus.
    if (!isAncestorOf(QApplication::focusWidget()))
        m_usernameField->setFocus(Qt::OtherFocusReason);
}

void VTLAccountsPreferencesViewController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // "Updated …" stays true while the window was in the background.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        updateLastUpdateDate();
}

void VTLAccountsPreferencesViewController::loadSettings()
{
    if (!m_manager)
        return;
    m_usernameField->setText(m_manager->userName());
    m_passwordField->setText(m_manager->passWord());
    setAuthenticatedImageForAuthenticatedState(m_manager->isAuthenticated());
    m_sessionOnlyNote->setVisible(!m_manager->loginIsKeptAcrossRestarts());
}

void VTLAccountsPreferencesViewController::setAuthenticatedImageForAuthenticatedState(bool authenticated)
{
    m_authenticatedIndicator->setPixmap(accountsStatusImage(authenticated));
    m_authenticatedIndicator->setProperty("authenticatedState", authenticated);
    m_authenticatedIndicator->setToolTip(authenticated ? accountsText("AccountPreferencesLoggedInToolTip")
                                                       : accountsText("AccountPreferencesLoggedOutToolTip"));
}

void VTLAccountsPreferencesViewController::verifyQuillmereAccount()
{
    // Return and the button can both land here; while a request is running, further calls are
    // dropped. The request's callback clears the flag.
    if (m_verifying || !m_manager)
        return;
    // Trimming serves the emptiness test alone: a name of three spaces is refused, but " anna" is
    // sent with its leading space.
    if (m_usernameField->text().trimmed().isEmpty()) {
        m_usernameField->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_passwordField->text().trimmed().isEmpty()) {
        m_passwordField->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The flag and the spinner are set before the request goes out, so the callback finds them in
    // place however soon it runs.
    m_verifying = true;
    m_verifySpinner->setVisible(true);
    // The last attempt's message goes with the new attempt, not before.
    m_authenticatedLabel->setVisible(false);
    QPointer<VTLAccountsPreferencesViewController> self(this);
    m_manager->requestAuthTokenForUserName(m_usernameField->text(), m_passwordField->text(),
                                           [self](VTLQMAPIResultCode code, const QString&) {
        if (!self)
            return;
        // The flag and spinner are reset for every result code, so a failed attempt can be
        // repeated.
        self->m_verifying = false;
        self->m_verifySpinner->setVisible(false);
        // Rejected credentials shake the window and, a second later, close the user area. Other
        // failures, such as no network, say nothing about the account, so the area stays.
        if (code == kVTLQMAPIResultBadRequest) {
            self->shakeWindow();
            QTimer::singleShot(1000, self, [self] {
                if (self)
                    self->hideUserInfoView();
            });
        } else if (code == kVTLQMAPIResultSuccess && self->m_manager) {
            // The pane learns the user through the model-update notification.
            self->m_manager->requestUserInformation([](VTLQMAPIResultCode, const std::shared_ptr<VTLQMAPIUser>&) {});
        }
        // The message follows the token's result and does not wait for the user information
        // requested above.
        self->flashAuthenticationLabelForAuthenticatedState(code);
    });
}

void VTLAccountsPreferencesViewController::flashAuthenticationLabelForAuthenticatedState(qint64 code)
{
    // Codes not matched below keep this general server error text.
    const char* key = "AccountPreferencesServerErrorLabel";
    if (code == kVTLQMAPIResultSuccess)
        key = "AccountPreferencesVerifiedLabel";
    else if (code == kVTLQMAPIResultBadRequest)
        key = "AccountPreferencesInvalidCredentialsLabel";
    else if (code == kVTLQMAPIResultNoNetwork)
        key = "AccountPreferencesNoNetworkLabel";
    else if (code == kVTLQMAPIResultTimeout)
        key = "AccountPreferencesTimeoutErrorLabel";
    m_authenticatedLabel->setText(accountsText(key));
    m_authenticatedLabel->setProperty("flashedKey", QString::fromLatin1(key));
    // The count numbers the messages, so a delayed fade can tell whether its own is still the one
    // showing. An unset property reads as 0, which makes the first message 1.
    m_authenticatedLabel->setProperty("flashCount", m_authenticatedLabel->property("flashCount").toInt() + 1);
    const QColor color = (code == kVTLQMAPIResultSuccess ? VTLColor::successFlashColor() : VTLColor::errorFlashColor()).toQColor();
    m_authenticatedLabel->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    m_authenticatedLabel->setVisible(true);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_authenticatedLabel->graphicsEffect());
    auto* fadeIn = new QPropertyAnimation(effect, "opacity", m_authenticatedLabel);
    fadeIn->setDuration(1000);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    // A failure stays until the next attempt: the user must be able to read it.
    if (code != kVTLQMAPIResultSuccess)
        return;
    QPointer<QLabel> label(m_authenticatedLabel);
    const int flash = m_authenticatedLabel->property("flashCount").toInt();
    // The timer starts together with the one-second fade-in, so a success message is fully visible
    // for about a second, then fades for another and is hidden after about three. The plain effect
    // pointer is covered by the label check, because the label owns the effect.
    QTimer::singleShot(2000, m_authenticatedLabel, [label, effect, flash] {
        // A later attempt's message is not this one's to fade.
        if (!label || label->property("flashCount").toInt() != flash)
            return;
        auto* fadeOut = new QPropertyAnimation(effect, "opacity", label);
        fadeOut->setDuration(1000);
        // Starting from the current opacity avoids a jump if the fade-in has not quite finished.
        fadeOut->setStartValue(effect->opacity());
        fadeOut->setEndValue(0.0);
        QObject::connect(fadeOut, &QPropertyAnimation::finished, label, [label] {
            if (label)
                label->setVisible(false);
        });
        fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// Opens the area if it is hidden and otherwise just refreshes its content, so repeated model
// updates do not replay the slide.
void VTLAccountsPreferencesViewController::showAndUpdateUserInfoViewForUser(const std::shared_ptr<VTLQMAPIUser>& user)
{
    if (!user)
        return;
    if (m_userInfoView->isHidden()) {
        // The window takes its new height at once; the user area slides open inside it.
        m_userInfoView->setMaximumHeight(QWIDGETSIZE_MAX);
        // The area must be visible and without a height limit before the window is fitted, since a
        // hidden widget does not count in the layout's size hint.
        m_userInfoView->setVisible(true);
        fitWindowToPane();
        slideUserInfoView(true);
    }
    const QString first = user->firstName();
    const QString last = user->lastName();
    // The space is added when both names exist; with one missing the other stands alone, and with
    // both missing the label is empty.
    m_userInfoFullNameView->setText(!first.isEmpty() && !last.isEmpty() ? first + QLatin1Char(' ') + last
                                                                         : (!first.isEmpty() ? first : last));
    // The date is kept so that showEvent() and changeEvent() can work out the elapsed time again
    // later.
    m_lastUpdateDate = user->creationDate();
    updateLastUpdateDate();
    m_currentUser = user;
    m_publishersCollectionView->clear();
    for (const QVariant& identifier : user->publishers()) {
        // Names come from the manager's cache; a publisher not found there is left out of the
        // list.
        const auto publisher = m_manager ? m_manager->cachedPublisherInformationForAPIIdentifier(identifier.toULongLong()) : nullptr;
        if (publisher)
            m_publishersCollectionView->addItem(publisher->name());
    }
}

void VTLAccountsPreferencesViewController::hideUserInfoView()
{
    // A second call during the closing slide would start a competing animation, so it returns
    // here.
    if (m_userInfoView->isHidden() || m_userInfoView->property("closing").toBool())
        return;
    m_userInfoView->setProperty("closing", true);
    slideUserInfoView(false);
}

void VTLAccountsPreferencesViewController::slideUserInfoView(bool open)
{
    const int full = m_userInfoView->sizeHint().height();
    auto* slide = new QPropertyAnimation(m_userInfoView, "maximumHeight", m_userInfoView);
    slide->setDuration(650);
    // Closing starts from the smaller of the hint and the real height. With a hint of 150 and a
    // height of 120 it starts at 120; from 150 the first part of the slide would change nothing on
    // screen.
    slide->setStartValue(open ? 0 : qMin(full, m_userInfoView->height()));
    slide->setEndValue(open ? full : 0);
    QPointer<VTLAccountsPreferencesViewController> self(this);
    connect(slide, &QPropertyAnimation::finished, m_userInfoView, [self, open] {
        if (!self)
            return;
        // The limit served the slide alone; lifting it lets the area grow again with its content.
        self->m_userInfoView->setMaximumHeight(QWIDGETSIZE_MAX);
        if (!open) {
            // The area is hidden before the window is fitted, so that the size hint no longer
            // includes it and the window shrinks.
            self->m_userInfoView->setVisible(false);
            self->m_userInfoView->setProperty("closing", false);
            self->fitWindowToPane();
        }
    });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void VTLAccountsPreferencesViewController::fitWindowToPane()
{
    // The window grows by the user area when it appears and shrinks back when it goes.
    QWidget* top = window();
    // A pane that is its own window, or whose window is not on screen, is not resized.
    if (!top || top == this || !top->isVisible())
        return;
    // Layout changes are normally processed later through posted events; activating now makes the
    // size hint below reflect the area just shown or hidden.
    if (top->layout())
        top->layout()->activate();
    top->resize(top->width(), top->sizeHint().height());
}

void VTLAccountsPreferencesViewController::updateLastUpdateDate()
{
    const QString ago = accountsTimeAgoString(m_lastUpdateDate);
    m_userInfoLastUpdatedView->setText(
        ago.isEmpty() ? QString() : VTLLocalizedFormat(QStringLiteral("AccountPreferencesUpdatedLabel"), kAccountsStringTable, {ago}));
}

void VTLAccountsPreferencesViewController::shakeWindow()
{
    QWidget* top = window();
    if (!top || !top->isVisible())
        return;
    // The count rises when VTLWindowShake() returns true, so it does not include refused shakes.
    if (VTLWindowShake(top))
        setProperty("shakeCount", property("shakeCount").toInt() + 1);
}
