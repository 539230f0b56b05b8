// The Pandelworth Sync page: the switch that follows the stored setting and
// keeps its place when a change fails, what shows below it (status, nothing,
// the off note), the status section as drawn from a status, and the sync
// server's sign-in, which changes nothing until a test passes.
#include "app/settings/SyncServerForm.h"
#include "app/settings/SyncServerModel.h"
#include "app/settings/SyncSettingsModel.h"
#include "app/settings/SyncSettingsPage.h"
#include "core/cloud/CloudError.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

using namespace brovik;

namespace {

// A controller and driver that answer when the test says so.
struct SyncFixture {
    SyncFixture() {
        environment.syncEnabled = [this] { return stored; };
        environment.setCloudSyncEnabled = [this](bool on, SyncSettingsModel::Switched done) {
            asked.push_back(on);
            pending.push_back([this, on, done = std::move(done)](std::optional<Error> error) {
                if (!error) {
                    stored = on;
                    hasDriver = hasDriver || (on && buildsDriver);
                }
                done(error);
            });
        };
        environment.status = [this]() -> std::optional<CloudSyncStatus> {
            if (!hasDriver)
                return std::nullopt;
            return status;
        };
        environment.syncNow = [this] { ++syncs; };
        environment.serverSet = [this] { return serverSet; };
        environment.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(12, 0)); };
        environment.locale = QLocale(QLocale::German, QLocale::Germany);
    }

    // The controller's answer to the oldest change asked for.
    void answer(std::optional<Error> error = std::nullopt) {
        auto next = std::move(pending.front());
        pending.pop_front();
        next(std::move(error));
    }

    bool stored = false;
    bool hasDriver = false;
    bool buildsDriver = true;
    bool serverSet = true;
    CloudSyncStatus status;
    int syncs = 0;
    std::vector<bool> asked;
    std::deque<std::function<void(std::optional<Error>)>> pending;
    SyncSettingsModel::Environment environment;
};

} // namespace

TEST(SyncSettingsModel, SwitchChangesFollowTheControllerAndAFailureKeepsTheSwitch) {
    struct Case {
        const char* name;
        bool from;
        bool to;
        bool buildsDriver;
        std::optional<Error> failure;
        bool storedAfter;
        std::optional<QString> errorAfter;
        SyncSettingsModel::Below belowAfter;
    };
    const Error refused = CloudError::make(CloudError::notAuthenticated,
                                           QStringLiteral("The server refused the user name or password."));
    const std::vector<Case> cases = {
        {"on", false, true, true, std::nullopt, true, std::nullopt, SyncSettingsModel::Below::status},
        {"on fails", false, true, true, refused, false, refused.description,
         SyncSettingsModel::Below::offNote},
        {"on, history kept on this computer", false, true, false, std::nullopt, true, std::nullopt,
         SyncSettingsModel::Below::nothing},
        {"off", true, false, true, std::nullopt, false, std::nullopt, SyncSettingsModel::Below::offNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture fixture;
        fixture.stored = c.from;
        fixture.hasDriver = c.from;
        fixture.buildsDriver = c.buildsDriver;
        SyncSettingsModel model(fixture.environment);
        model.setSync(c.to);
        // While it runs: "Connecting…", the row disabled, the switch where it was.
        EXPECT_TRUE(model.changing());
        EXPECT_FALSE(model.switchEnabled());
        EXPECT_EQ(model.switchOn(), c.from);
        EXPECT_FALSE(model.error());
        fixture.answer(c.failure);
        EXPECT_FALSE(model.changing());
        EXPECT_TRUE(model.switchEnabled());
        EXPECT_EQ(model.switchOn(), c.storedAfter);
        EXPECT_EQ(model.error(), c.errorAfter);
        EXPECT_EQ(model.below(), c.belowAfter);
        EXPECT_EQ(model.statusLine().has_value(), c.belowAfter == SyncSettingsModel::Below::status);
    }
}

TEST(SyncSettingsModel, TheErrorStaysUntilTheNextChangeAndNoServerMeansNoChange) {
    SyncFixture fixture;
    SyncSettingsModel model(fixture.environment);
    model.setSync(true);
    fixture.answer(
        CloudError::make(CloudError::networkFailure, QStringLiteral("The server could not be reached")));
    model.refresh();
    EXPECT_EQ(model.error(), QStringLiteral("The server could not be reached"));
    model.setSync(true);
    EXPECT_FALSE(model.error());
    fixture.answer();
    EXPECT_TRUE(model.switchOn());

    // Without a server that passed its test nothing is asked of the controller.
    SyncFixture unset;
    unset.serverSet = false;
    SyncSettingsModel noServer(unset.environment);
    noServer.setSync(true);
    EXPECT_TRUE(unset.asked.empty());
    EXPECT_FALSE(noServer.changing());
    EXPECT_FALSE(noServer.switchOn());
    EXPECT_EQ(noServer.error(), SyncSettingsModel::noServerError);
}

TEST(SyncSettingsModel, TheStatusSectionAsDrawnFromTheDriversStatus) {
    SyncFixture fixture;
    fixture.stored = true;
    fixture.hasDriver = true;
    SyncSettingsModel model(fixture.environment);

    fixture.status.message = CloudSyncStatus::upToDateMessage;
    fixture.status.lastSync = QDateTime(QDate(2026, 3, 4), QTime(11, 58));
    auto line = model.statusLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->kind, SyncStatusPresentation::Kind::synced);
    EXPECT_EQ(line->message, CloudSyncStatus::upToDateMessage);
    ASSERT_TRUE(line->lastSynced);
    EXPECT_TRUE(line->lastSynced->startsWith(QStringLiteral("Last synced 04.03.26")))
        << qPrintable(*line->lastSynced);
    EXPECT_EQ(line->buttonTitle, QStringLiteral("Sync Now"));
    EXPECT_TRUE(line->buttonEnabled);
    EXPECT_FALSE(line->waitingToUpload);
    model.syncNow();
    EXPECT_EQ(fixture.syncs, 1);

    // 1234 pending in the locale's digits; no last sync, no line; a running
    // session disables the button, which then does nothing.
    fixture.status.lastSync.reset();
    fixture.status.pending = 1234;
    fixture.status.running = true;
    line = model.statusLine();
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->lastSynced);
    EXPECT_EQ(line->waitingToUpload, QStringLiteral("1.234"));
    EXPECT_EQ(line->buttonTitle, QStringLiteral("Syncing…"));
    EXPECT_FALSE(line->buttonEnabled);
    model.syncNow();
    EXPECT_EQ(fixture.syncs, 1);
}

TEST(SyncSettingsPage, ShowsWhatTheModelSaysAndTheSwitchNeverMovesByItself) {
    SyncFixture fixture;
    SyncSettingsPage page(fixture.environment, {});
    page.resize(580, 900);
    page.show();
    EXPECT_TRUE(page.offNote()->isVisible());
    EXPECT_FALSE(page.statusSection()->isVisible());
    EXPECT_FALSE(page.connecting()->isVisible());

    QTest::mouseClick(page.switchRow()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(page.connecting()->isVisible());
    EXPECT_FALSE(page.switchRow()->isOn());
    EXPECT_FALSE(page.switchRow()->isEnabled());
    fixture.answer(CloudError::make(CloudError::internalError, QStringLiteral("No driver")));
    EXPECT_FALSE(page.connecting()->isVisible());
    EXPECT_TRUE(page.errorLabel()->isVisible());
    EXPECT_EQ(page.errorLabel()->text(), QStringLiteral("No driver"));
    EXPECT_FALSE(page.switchRow()->isOn());

    QTest::mouseClick(page.switchRow()->toggle(), Qt::LeftButton);
    fixture.status.pending = 3;
    fixture.answer();
    EXPECT_TRUE(page.switchRow()->isOn());
    EXPECT_FALSE(page.errorLabel()->isVisible());
    EXPECT_FALSE(page.offNote()->isVisible());
    EXPECT_TRUE(page.statusSection()->isVisible());
    EXPECT_TRUE(page.waitingRow()->isVisible());
    EXPECT_EQ(page.waitingCount()->text(), QStringLiteral("3"));
    EXPECT_FALSE(page.lastSyncedLabel()->isVisible());
    QTest::mouseClick(page.syncNowButton(), Qt::LeftButton);
    EXPECT_EQ(fixture.syncs, 1);
}

namespace {

// A sign-in whose test and secret store answer when the test says so.
struct ServerFixture {
    ServerFixture() {
        environment.storedConnection = [this] { return stored; };
        environment.storeConnection = [this](const QString& conninfo) { stored = conninfo; };
        environment.test = [this](const QString& conninfo, const std::optional<QString>& password,
                                  std::function<void(SyncServerModel::Checked)> done) {
            tested.push_back({conninfo, password});
            testDone = std::move(done);
        };
        environment.savePassword = [this](const QString& conninfo, const QString& password,
                                          SyncServerModel::Done done) {
            saved.push_back({conninfo, password});
            saveDone = std::move(done);
        };
    }

    std::optional<QString> stored;
    std::vector<std::pair<QString, std::optional<QString>>> tested;
    std::vector<std::pair<QString, QString>> saved;
    std::function<void(SyncServerModel::Checked)> testDone;
    SyncServerModel::Done saveDone;
    SyncServerModel::Environment environment;
};

} // namespace

TEST(SyncServerModel, ConnectionStringsAskForTlsAwayFromThisComputerAndReadBack) {
    struct Case {
        SyncServerFields fields;
        QString expected;
    };
    const std::vector<Case> cases = {
        {{QStringLiteral("sync.example.org"), 5432, QStringLiteral("brovik"), QStringLiteral("anna"), true},
         QStringLiteral(
             "host='sync.example.org' port='5432' dbname='brovik' user='anna' sslmode='verify-full' "
             "sslrootcert='/certs.pem'")},
        {{QStringLiteral("10.0.0.7"), 6000, QStringLiteral("db"), QStringLiteral("o'neil \\x"), false},
         QStringLiteral("host='10.0.0.7' port='6000' dbname='db' user='o\\'neil \\\\x' sslmode='require'")},
        {{QStringLiteral("localhost"), 5432, QStringLiteral("db"), QStringLiteral("anna"), true},
         QStringLiteral("host='localhost' port='5432' dbname='db' user='anna'")},
        {{QStringLiteral("/run/postgresql"), 5432, QStringLiteral("db"), QStringLiteral("anna"), true},
         QStringLiteral("host='/run/postgresql' port='5432' dbname='db' user='anna'")},
    };
    for (const Case& c : cases) {
        const QString conninfo = SyncServerModel::connectionString(c.fields, QStringLiteral("/certs.pem"));
        EXPECT_EQ(conninfo, c.expected);
        EXPECT_EQ(SyncServerModel::fieldsOf(conninfo), c.fields) << qPrintable(conninfo);
    }
    // A string written by hand in the README's form reads as well.
    const SyncServerFields hand =
        SyncServerModel::fieldsOf(QStringLiteral("host=db.lan dbname=brovik user=bo"));
    EXPECT_EQ(hand.host, QStringLiteral("db.lan"));
    EXPECT_EQ(hand.port, 5432);
    EXPECT_EQ(hand.user, QStringLiteral("bo"));
}

TEST(SyncServerModel, NothingChangesUntilATestPassesAndThePasswordIsKept) {
    ServerFixture fixture;
    fixture.stored = QStringLiteral("host='old.lan' port='5432' dbname='db' user='anna' sslmode='require'");
    SyncServerModel model(fixture.environment);
    EXPECT_EQ(model.fields().host, QStringLiteral("old.lan"));
    EXPECT_FALSE(model.fields().verifyCertificate);

    SyncServerFields fields = model.fields();
    fields.host = QStringLiteral("/run/pg");
    model.setFields(fields);
    model.setPassword(QStringLiteral("s3cret"));

    // A failed test: the message, nothing stored, nothing saved.
    model.testConnection();
    EXPECT_TRUE(model.testing());
    ASSERT_EQ(fixture.tested.size(), 1u);
    EXPECT_EQ(fixture.tested[0].second, QStringLiteral("s3cret"));
    EXPECT_FALSE(fixture.tested[0].first.contains(QStringLiteral("s3cret")));
    fixture.testDone({std::nullopt, QStringLiteral("The server refused the user name or password.")});
    EXPECT_FALSE(model.testing());
    EXPECT_TRUE(model.messageIsError());
    EXPECT_EQ(model.message(), QStringLiteral("The server refused the user name or password."));
    EXPECT_TRUE(fixture.saved.empty());
    EXPECT_TRUE(fixture.stored->contains(QStringLiteral("old.lan")));

    // Passed, but no secret store: still nothing stored.
    model.testConnection();
    fixture.testDone({QStringLiteral("PostgreSQL 15.4 as anna"), std::nullopt});
    ASSERT_EQ(fixture.saved.size(), 1u);
    fixture.saveDone(QStringLiteral("No secret store is available to keep the password (no D-Bus)."));
    EXPECT_TRUE(model.messageIsError());
    EXPECT_TRUE(fixture.stored->contains(QStringLiteral("old.lan")));

    // Passed and kept: the server is stored, the typed password forgotten.
    model.testConnection();
    fixture.testDone({QStringLiteral("PostgreSQL 15.4 as anna"), std::nullopt});
    fixture.saveDone(std::nullopt);
    EXPECT_FALSE(model.messageIsError());
    EXPECT_TRUE(model.message().contains(QStringLiteral("PostgreSQL 15.4 as anna")));
    EXPECT_EQ(*fixture.stored, QStringLiteral("host='/run/pg' port='5432' dbname='db' user='anna'"));
    EXPECT_EQ(fixture.saved.back(), std::make_pair(*fixture.stored, QStringLiteral("s3cret")));
    EXPECT_TRUE(model.password().isEmpty());

    // An empty password: the password file; nothing goes to the secret store.
    model.testConnection();
    EXPECT_FALSE(fixture.tested.back().second);
    fixture.testDone({QStringLiteral("PostgreSQL 15.4 as anna"), std::nullopt});
    EXPECT_EQ(fixture.saved.size(), 2u);
    EXPECT_FALSE(model.messageIsError());
}

// The Server field takes a host name, an address or a socket folder; a URI,
// settings or anything with a password is refused before any test runs, and
// the message never repeats what was typed.
TEST(SyncServerModel, TheServerFieldTakesAHostAloneAndRefusesAnythingElseUnsent) {
    const QString secret = QStringLiteral("Pw0rd-xyz");
    struct Case {
        QString host;
        bool taken;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("sync.example.org"), true},
        {QStringLiteral("10.0.0.7"), true},
        {QStringLiteral("fe80::1%eth0"), true},
        {QStringLiteral("::1"), true},
        {QStringLiteral("/run/postgresql"), true},
        {QStringLiteral(" db-1.lan "), true},
        {QStringLiteral("postgresql://anna:%1@localhost/brovik").arg(secret), false},
        {QStringLiteral("postgres://localhost"), false},
        {QStringLiteral("host=localhost password=%1").arg(secret), false},
        {QStringLiteral("service=brovik"), false},
        {QStringLiteral("anna:%1@localhost").arg(secret), false},
        {QStringLiteral("localhost port=6000"), false},
        {QStringLiteral("'localhost'"), false},
        {QStringLiteral("/tmp/x password=%1").arg(secret), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.host));
        ServerFixture fixture;
        SyncServerModel model(fixture.environment);
        model.setFields({c.host, 5432, QStringLiteral("brovik"), QStringLiteral("anna"), true});
        model.testConnection();
        EXPECT_EQ(fixture.tested.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(SyncServerModel::hostProblem(c.host).has_value(), !c.taken);
        if (!c.taken) {
            EXPECT_FALSE(model.testing());
            EXPECT_TRUE(model.messageIsError());
            EXPECT_TRUE(model.message().contains(QStringLiteral("host name or address")))
                << qPrintable(model.message());
            EXPECT_FALSE(model.message().contains(secret));
            EXPECT_FALSE(fixture.stored);
        }
    }
}

// The log's form of a connection string: host, port, database and user only.
TEST(SyncServerModel, ADescribedConnectionStringHoldsNoPassword) {
    struct Case {
        QString conninfo;
        QString described;
    };
    const std::vector<Case> cases = {
        {QStringLiteral(
             "host='db.lan' port='6000' dbname='brovik' user='anna' password='Pw0rd' sslmode='require'"),
         QStringLiteral("host=db.lan port=6000 dbname=brovik user=anna")},
        {QStringLiteral("postgresql://anna:Pw0rd@db.lan:6000/brovik?sslmode=require"),
         QStringLiteral("host=db.lan port=6000 dbname=brovik user=anna")},
        {QStringLiteral("service=brovik"),
         QStringLiteral("host=(default) port=5432 dbname=(default) user=(default)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncServerModel::describe(c.conninfo), c.described);
        EXPECT_FALSE(SyncServerModel::describe(c.conninfo).contains(QStringLiteral("Pw0rd")));
    }
}

TEST(SyncServerForm, TheCertificateCheckIsOfferedOnlyAwayFromThisComputerAndThePasswordIsHidden) {
    ServerFixture fixture;
    SyncServerModel model(fixture.environment);
    SyncServerForm form(model);
    form.show();
    EXPECT_EQ(form.passwordField()->echoMode(), QLineEdit::Password);
    QTest::keyClicks(form.hostField(), QStringLiteral("localhost"));
    EXPECT_FALSE(form.verifyBox()->isEnabled());
    form.hostField()->clear();
    QTest::keyClicks(form.hostField(), QStringLiteral("sync.example.org"));
    EXPECT_TRUE(form.verifyBox()->isEnabled());
    QTest::keyClicks(form.userField(), QStringLiteral("anna"));
    QTest::keyClicks(form.passwordField(), QStringLiteral("pw"));
    QTest::mouseClick(form.testButton(), Qt::LeftButton);
    ASSERT_EQ(fixture.tested.size(), 1u);
    EXPECT_TRUE(fixture.tested[0].first.contains(QStringLiteral("sslmode='verify-full'")));
    EXPECT_FALSE(form.testButton()->isEnabled());
    fixture.testDone({std::nullopt, QStringLiteral("The server could not be reached: timeout")});
    EXPECT_TRUE(form.testButton()->isEnabled());
    EXPECT_EQ(form.messageLabel()->text(), QStringLiteral("The server could not be reached: timeout"));
}

// A long outcome wraps in full at the form's width, long words included.
TEST(SyncServerForm, ALongMessageWrapsInFull) {
    ServerFixture fixture;
    SyncServerModel model(fixture.environment);
    SyncServerForm form(model);
    form.setFixedWidth(420);
    form.show();
    QTest::keyClicks(form.hostField(), QStringLiteral("/run/a/rather/long/folder/of/the/server/socket/here"));
    QTest::mouseClick(form.testButton(), Qt::LeftButton);
    const QString message = QStringLiteral(
        "The server at /run/a/rather/long/folder/of/the/server/socket/here:5432 did not answer as a "
        "PostgreSQL server. The server at /run/a/rather/long/folder/of/the/server/socket/here:5432 did not "
        "answer as a PostgreSQL server.");
    fixture.testDone({std::nullopt, message});
    QApplication::processEvents();
    QLabel* label = form.messageLabel();
    EXPECT_EQ(QString(label->text()).remove(QChar(0x200B)), message);
    EXPECT_LE(label->geometry().right(), form.width());
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    EXPECT_GT(label->height(), 3 * label->fontMetrics().height()) << "several lines, none cut";
}
