// VTLAccountsPreferencesViewController: the Accounts pane of the preferences window, where the
// user enters the publishing service's login and checks it. It shows whether the client is
// logged in (indicator), flashes the outcome of each check for about three seconds, and once a
// user is known shows the user's name, when the user's data were fetched and the user's
// publishers known in the cache (the user area slides open and shut in 0.65 s). A check with
// wrong credentials shakes the window and hides the user one second later. Without a Secret Service it says that the login lasts this session.
// Main thread.
#pragma once

#include "app/VTLAppServices.h"
#include "platform/VTLNotificationCenter.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class VTLQuillmereAPIManager;
class VTLQMAPIUser;

class VTLAccountsPreferencesViewController : public QWidget
{
    Q_OBJECT
public:
    // `manager` nullptr: the shared client.
    explicit VTLAccountsPreferencesViewController(VTLQuillmereAPIManager* manager = nullptr, QWidget* parent = nullptr);
    ~VTLAccountsPreferencesViewController() override;

    static VTLPreferencesPane pane();

    bool isVerifyingAccount() const { return m_verifying; }
    std::shared_ptr<VTLQMAPIUser> currentUser() const { return m_currentUser; }
    bool isUserInfoShown() const;
    QWidget* initialKeyView() const;

public slots:
    void verifyQuillmereAccount();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void loadSettings();
    void setAuthenticatedImageForAuthenticatedState(bool authenticated);
    void flashAuthenticationLabelForAuthenticatedState(qint64 code);
    void showAndUpdateUserInfoViewForUser(const std::shared_ptr<VTLQMAPIUser>& user);
    void hideUserInfoView();
    void fitWindowToPane();
    void slideUserInfoView(bool open);
    void updateLastUpdateDate();
    void shakeWindow();

    QPointer<VTLQuillmereAPIManager> m_manager;
    QLineEdit* m_usernameField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QPushButton* m_verifyButton = nullptr;
    QProgressBar* m_verifySpinner = nullptr;
    QLabel* m_authenticatedIndicator = nullptr;
    QLabel* m_authenticatedLabel = nullptr;
    QLabel* m_sessionOnlyNote = nullptr;
    QWidget* m_userInfoView = nullptr;
    QLabel* m_userInfoFullNameView = nullptr;
    QLabel* m_userInfoLastUpdatedView = nullptr;
    QListWidget* m_publishersCollectionView = nullptr;
    bool m_verifying = false;
    std::shared_ptr<VTLQMAPIUser> m_currentUser;
    QDateTime m_lastUpdateDate;
    VTLObserverToken m_modelUpdateObserver;
};
