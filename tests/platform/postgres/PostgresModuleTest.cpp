// The sync server's module as the application reaches it: devices made before
// the module is needed, its errors arriving as the cloud layer's own, and a
// missing module failing each call instead of the application.
#include "platform/postgres/PostgresModule.h"
#include "core/cloud/CloudContainer.h"
#include "core/cloud/CloudDatabase.h"
#include "core/cloud/CloudError.h"

#include "tests/support/PostgresTestServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace brovik;
using fixtures::PostgresTestServer;

namespace {

// The cloud code `call` fails with, and its description.
std::pair<qint64, QString> failureOf(const std::function<void()>& call) {
    try {
        // Nothing thrown falls through to code 0 with an empty description, and an Error from
        // another domain becomes -1, so neither passes for a cloud failure with a code of its own.
        call();
    } catch (const Error& error) {
        return {error.domain == CloudError::domain ? error.code : -1, error.description};
    }
    return {0, {}};
}

TEST(PostgresModuleTest, WithoutItsModuleEveryCallOfADeviceFailsAsAnInternalError) {
    QTemporaryDir empty;
    // Made outside failureOf, so an exception here would fail the test: a device has to come into
    // being even though the only folder searched for the module is empty.
    const std::shared_ptr<CloudContainer> device =
        PostgresModule::device(QStringLiteral("host=/nonexistent dbname=brovik"),
                               empty.filePath(QStringLiteral("assets")), {empty.path()});
    const std::function<void()> calls[] = {
        [&] { device->fetchUserRecordName({}); },
        [&] { device->fetchPrivateRecordZoneNames({}); },
        [&] { device->privateCloudDatabase(); },
    };
    // Each call is tried on the same device, so a failed load must be reported again by the second
    // and third call, not just by the first.
    for (const auto& call : calls) {
        const auto [code, description] = failureOf(call);
        EXPECT_EQ(code, CloudError::internalError);
        EXPECT_TRUE(description.contains(PostgresModule::fileName)) << qPrintable(description);
    }
    // Loading directly from the same empty folder throws at once, unlike making a device.
    EXPECT_THROW(PostgresModule::load({empty.path()}), Error);
}

TEST(PostgresModuleTest, ASignedOutDeviceOfTheModuleIsToldSo) {
    // No connection string at all is what makes a device signed out.
    const std::shared_ptr<CloudContainer> device = PostgresModule::device(std::nullopt, {});
    EXPECT_EQ(failureOf([&] { device->fetchUserRecordName({}); }).first, CloudError::notAuthenticated);
}

TEST(PostgresModuleTest, TheModulesDeviceReachesTheServer) {
    BROVIK_REQUIRE_POSTGRES();
    PostgresTestServer& server = *PostgresTestServer::shared();
    const QString account = server.createAccount();
    QTemporaryDir assets;
    const std::shared_ptr<CloudContainer> device =
        PostgresModule::device(server.connectionString(account, server.database()), assets.path());
    EXPECT_EQ(device->fetchUserRecordName({}), account);
    // A new account starts without zones, so the single name listed at the end can only come from
    // the save below.
    EXPECT_EQ(device->fetchPrivateRecordZoneNames({}), QStringList());
    const CloudZoneID zone{QStringLiteral("History")};
    EXPECT_EQ(device->privateCloudDatabase()->saveRecordZone(zone, {}), zone);
    EXPECT_EQ(device->fetchPrivateRecordZoneNames({}), QStringList{zone.zoneName});
}

} // namespace
