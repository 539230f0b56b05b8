// Entry point of every test program: a Qt application (offscreen unless the
// environment picks a platform, as the integration tests do) and private data and
// configuration folders, so no test ever touches the user's real history or settings.
#include "core/support/AppPaths.h"
#include "tests/support/ShotsTheme.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    QApplication app(argc, argv);
    brovik::testing::applyShotsTheme();
    QTemporaryDir dataRoot;
    brovik::AppPaths::setDataRootOverride(dataRoot.path());
    QTemporaryDir configRoot;
    brovik::AppPaths::setConfigRootOverride(configRoot.path());
    return RUN_ALL_TESTS();
}
