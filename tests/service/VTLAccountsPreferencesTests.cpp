// The Accounts pane, offscreen, against the test service.
#include "VTLServiceTestFixture.h"

#include "service/VTLAccountsPreferencesViewController.h"
#include "service/VTLQMAPIHTTPManager.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPropertyAnimation>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// Puts the pane into a real, shown window, with a manager that talks to the scripted test server.
// The tests fill in the fields and click as a user would, find the widgets by object name and read
// the outcome from their properties.
class VTLAccountsPaneTest : public VTLServiceTest
{
protected:
    void SetUp() override
    {
        VTLServiceTest::SetUp();
        m_manager = makeManager();
        m_window = std::make_unique<QWidget>();
        // Owned by its parent window, so the plain pointer is good until the window is reset.
        m_pane = new VTLAccountsPreferencesViewController(m_manager.get(), m_window.get());
        // Placed as the preferences window's page stack places it.
        auto* layout = new QVBoxLayout(m_window.get());
        layout->addWidget(m_pane);
        m_window->resize(480, 420);
        m_window->show();
        m_window->activateWindow();
        // A widget reports hasFocus() just in the active window, so the focus checks depend on the
        // activation.
        QApplication::setActiveWindow(m_window.get());
    }
    void TearDown() override
    {
        // The window goes first and takes the pane with it, because the pane was given a plain
        // pointer to the manager. The base class is torn down last, the reverse of SetUp.
        m_window.reset();
        m_manager.reset();
        VTLServiceTest::TearDown();
    }
    // Gives null if no child has this type and name. The callers use the result unchecked, so
    // renaming a widget means changing the tests with it.
    template <class T>
    T* child(const char* name) const { return m_pane->findChild<T*>(QString::fromLatin1(name)); }
    void type(const QString& user, const QString& password)
    {
        child<QLineEdit>("usernameField")->setText(user);
        child<QLineEdit>("passwordField")->setText(password);
    }
    void press() { QTest::mouseClick(child<QPushButton>("verifyButton"), Qt::LeftButton); }
    // Compares the key of the message instead of its displayed wording, so the checks do not hang
    // on the text.
    QString flashed() const { return child<QLabel>("authenticatedLabel")->property("flashedKey").toString(); }

    std::unique_ptr<VTLQuillmereAPIManager> m_manager;
    std::unique_ptr<QWidget> m_window;
    VTLAccountsPreferencesViewController* m_pane = nullptr;
};

TEST_F(VTLAccountsPaneTest, EmptyFieldsTakeTheFocusAndSendNothing)
{
    type(QString(), QStringLiteral("pw"));
    press();
    EXPECT_TRUE(child<QLineEdit>("usernameField")->hasFocus());
    // A user name of blanks counts as empty, although the password is filled in.
    type(QStringLiteral("  "), QStringLiteral("pw"));
    press();
    EXPECT_TRUE(child<QLineEdit>("usernameField")->hasFocus());
    type(QStringLiteral("ada"), QString());
    press();
    EXPECT_TRUE(child<QLineEdit>("passwordField")->hasFocus());
    EXPECT_FALSE(m_pane->isVerifyingAccount());
    // Lets pending events run, so that a request started by mistake has a chance to reach the
    // server before its connections are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_server->connectionCount(), 0);
}

TEST_F(VTLAccountsPaneTest, SuccessShowsTheUserAndPublishersAndASecondPressStartsNoSecondCheck)
{
    m_server->script("POST /api-token-auth/", {200, R"({"token": "tok-123"})", "application/json", 200});
    m_server->script("GET /api/v1/user/", {200, userReply(7, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QString(), {3, 4})});
    EXPECT_FALSE(child<QLabel>("authenticatedIndicator")->property("authenticatedState").toBool());
    type(QStringLiteral("ada"), QStringLiteral("s3cret-pw"));
    press();
    EXPECT_TRUE(m_pane->isVerifyingAccount());
    EXPECT_TRUE(child<QWidget>("verifySpinner")->isVisible());
    // Pressed while the first check is still running, as the line above the spinner check has
    // established; the server must have seen a single login request in the end.
    press();
    waitUntilDone([&] { return !m_pane->isVerifyingAccount(); });
    EXPECT_EQ(m_server->requestsTo("/api-token-auth/").size(), 1);
    EXPECT_EQ(flashed(), QStringLiteral("AccountPreferencesVerifiedLabel"));
    EXPECT_TRUE(child<QLabel>("authenticatedIndicator")->property("authenticatedState").toBool());
    // The user data comes from a second request after the login, so it is waited for separately.
    // The publisher ids 3 and 4 in the reply give the two entries, the first being "Publisher 3".
    waitUntilDone([&] { return m_pane->isUserInfoShown() && child<QListWidget>("publishersCollectionView")->count() == 2; });
    EXPECT_EQ(child<QLabel>("userInfoFullNameView")->text(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(child<QLabel>("userInfoLastUpdatedView")->text(), QStringLiteral("Updated just now"));
    ASSERT_EQ(child<QListWidget>("publishersCollectionView")->count(), 2);
    EXPECT_EQ(child<QListWidget>("publishersCollectionView")->item(0)->text(), QStringLiteral("Publisher 3"));
    // Once the user area has slid open.
    waitUntilDone([&] { return child<QWidget>("userInfoView")->maximumHeight() == QWIDGETSIZE_MAX; });
    // The result of saving is not checked, so a folder that cannot be written does not fail the
    // test.
    m_window->grab().save(QDir::temp().filePath(QStringLiteral("vantolo-accounts-pane.png")));

    // A poll answered with 401 logs out: the indicator switches, the user stays shown.
    m_server->clearScript();
    m_server->script("GET /api/v1/user/", {401, "{}"});
    // Sleep followed by wake sets off the poll at once, without waiting for a regular interval.
    // The script was replaced before, so the poll meets the 401.
    m_manager->handleWillSleep();
    m_manager->handleDidWake();
    waitUntilDone([&] { return !m_manager->isAuthenticated(); });
    EXPECT_FALSE(child<QLabel>("authenticatedIndicator")->property("authenticatedState").toBool());
    EXPECT_TRUE(m_pane->isUserInfoShown());
}

TEST_F(VTLAccountsPaneTest, WrongCredentialsShakeTheWindowAndHideTheUser)
{
    // Logs in through the manager, not the pane, so the pane has to pick up the user from the
    // manager.
    logIn(*m_manager);
    m_server->clearScript();
    // The first name is empty: the full name must then be "Lovelace" alone, with no blank before
    // it.
    m_server->script("GET /api/v1/user/", {200, userReply(8, QString(), QStringLiteral("Lovelace"), QString(), {})});
    EXPECT_EQ(runAndWait([&](auto done) { m_manager->requestUserInformation([done](qint64 c, const auto&) { done(c); }); }), 0);
    waitUntilDone([&] { return child<QLabel>("userInfoFullNameView")->text() == QStringLiteral("Lovelace"); });
    EXPECT_EQ(child<QLabel>("userInfoFullNameView")->text(), QStringLiteral("Lovelace"));
    m_server->script("POST /api-token-auth/", {401, "{}"});
    type(QStringLiteral("ada"), QStringLiteral("wrong"));
    press();
    waitUntilDone([&] { return !m_pane->isVerifyingAccount(); });
    EXPECT_EQ(flashed(), QStringLiteral("AccountPreferencesInvalidCredentialsLabel"));
    EXPECT_EQ(m_pane->property("shakeCount").toInt(), 1);
    // One shake, the toolkit's: three to each side in half a second.
    const auto shakes = m_pane->window()->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(shakes.size(), 1);
    EXPECT_EQ(shakes.first()->propertyName(), QByteArray("pos"));
    EXPECT_EQ(shakes.first()->duration(), 500);
    // The user area is still there right after the failure and disappears with a delay, which is
    // why the wait comes between the two checks.
    EXPECT_TRUE(m_pane->isUserInfoShown());
    waitUntilDone([&] { return !m_pane->isUserInfoShown(); }, 3000);
    EXPECT_FALSE(m_pane->isUserInfoShown());
}

TEST_F(VTLAccountsPaneTest, EachFailureFlashesItsText)
{
    // One failure to provoke: the server's reply to the login, whether the host counts as
    // unreachable, and the key of the text expected.
    struct FlashCase
    {
        const char* name;
        VTLServiceTestReply reply;
        bool offline;
        const char* expected;
    };
    const FlashCase cases[] = {
        {"offline", {}, true, "AccountPreferencesNoNetworkLabel"},
        {"time-out", {200, "{}", "application/json", 3000}, false, "AccountPreferencesTimeoutErrorLabel"},
        {"500", {500, "{}"}, false, "AccountPreferencesServerErrorLabel"},
    };
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pane per case, so no message is left over from the one before. The manager and
        // server are shared, hence the script and reachability are set anew each time.
        auto* pane = new VTLAccountsPreferencesViewController(m_manager.get(), m_window.get());
        m_server->clearScript();
        m_server->script("POST /api-token-auth/", c.reply);
        m_manager->setHostReachable(!c.offline);
        // In seconds, and short enough for the time-out case to end quickly.
        m_manager->httpSessionManager()->setTimeoutSeconds(0.3);
        pane->findChild<QLineEdit*>(QStringLiteral("usernameField"))->setText(QStringLiteral("ada"));
        pane->findChild<QLineEdit*>(QStringLiteral("passwordField"))->setText(QStringLiteral("pw"));
        pane->verifyQuillmereAccount();
        waitUntilDone([&] { return !pane->isVerifyingAccount(); });
        auto* label = pane->findChild<QLabel*>(QStringLiteral("authenticatedLabel"));
        EXPECT_EQ(label->property("flashedKey").toString(), QString::fromLatin1(c.expected));
        // The failure wraps within the pane and stays; the next attempt replaces it at once.
        EXPECT_TRUE(label->wordWrap());
        // Asks for the label's own state. isVisible() would also depend on its parents, and the
        // test does not show this pane itself.
        EXPECT_FALSE(label->isHidden());
        m_server->clearScript();
        m_server->script("POST /api-token-auth/", {200, R"({"token": "t0k3n"})"});
        // Needed after the offline case, where the second attempt would otherwise fail like the
        // first.
        m_manager->setHostReachable(true);
        pane->verifyQuillmereAccount();
        waitUntilDone([&] { return !pane->isVerifyingAccount(); });
        EXPECT_EQ(label->property("flashedKey").toString(), QStringLiteral("AccountPreferencesVerifiedLabel"));
        // Deleted here instead of with the window, so that no earlier pane is still attached to
        // the manager during the next case.
        delete pane;
    }
}
