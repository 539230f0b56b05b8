// scripts/check-layers, which scripts/test runs before building: each layer
// includes only those beneath it. Each case is a one-file tree of its own.
#include "tests/support/SourceTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CheckResult {
    // Stays -1 when the script does not finish or ends by a signal, so it matches neither the 0
    // nor the 1 that the tests expect.
    int exitCode = -1;
    QString output;
};

// Without arguments the script checks the source tree itself; with a folder it checks the tree in
// that folder.
CheckResult checkLayers(const QStringList& arguments = {}) {
    QProcess process;
    // Error output is merged in, so the complaint is found, and shown on failure, whichever stream
    // it is written to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("bash"),
                  QStringList{brovik::fixtures::sourceTreePath(QStringLiteral("scripts/check-layers"))} +
                      arguments);
    CheckResult result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to end, because destroying a QProcess that still runs is
        // not a clean finish.
        process.waitForFinished();
        return result;
    }
    // An exit code means something only after a normal exit, so a crash is mapped to -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

struct LayerCase {
    const char* file;
    const char* include;
    bool allowed;
};

} // namespace

TEST(LayerCheck, RefusesAnIncludeOfALayerAboveAndNamesTheFileAndTheInclude) {
    // Most rows come down to folders, not file names: the same pinned file may include Dialogs.h
    // from app/windowing but not from app/shell. The direction counts too, as app/bar may include
    // app/cards and not the reverse.
    const LayerCase cases[] = {
        {"core/model/Clipping.h", "platform/x11/X11Clipboard.h", false},
        {"core/sync/SyncEngine.cpp", "app/shell/AppController.h", false},
        {"platform/tesseract/TesseractRecognizer.h", "app/textrecognition/TextRecognitionGate.h", false},
        {"app/bar/BarView.cpp", "app/shell/Dialogs.h", false},
        {"app/pinned/PinnedClippingWindowModel.cpp", "app/shell/Dialogs.h", false},
        {"app/cards/ClippingCard.cpp", "app/bar/strip/CardStrip.h", false},
        {"app/cards/CardModel.h", "app/capture/screens/CaptureRegion.h", false},
        {"app/cards/ClippingCard.cpp", "app/shell/ShellClock.h", false},
        {"app/windowing/MenuFactory.cpp", "app/bar/panel/ClippingContextMenu.h", false},
        {"app/windowing/DesktopDialogs.cpp", "app/shell/AppDelegate.h", false},
        {"app/pinned/PinnedClippingWindowModel.cpp", "app/windowing/Dialogs.h", true},
        {"app/bar/CardStrip.cpp", "app/cards/ClippingCard.h", true},
        {"app/capture/CaptureFlow.cpp", "app/cards/CardModel.h", true},
        {"app/shell/AppController.cpp", "app/bar/panel/BarPanelController.h", true},
        {"app/main.cpp", "app/shell/AppController.h", true},
        {"platform/x11/X11Clipboard.cpp", "core/services/PasteboardReading.h", true},
        {"core/model/Clipping.cpp", "core/support/Error.h", true},
    };
    for (const LayerCase& layerCase : cases) {
        SCOPED_TRACE(std::string(layerCase.file) + " includes " + layerCase.include);
        // A new tree for each case, so a refusal can only come from the one file written below.
        QTemporaryDir tree;
        ASSERT_TRUE(tree.isValid());
        const QString path = tree.filePath(QString::fromUtf8(layerCase.file));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#pragma once\n\n#include <QString>\n#include \"");
        file.write(layerCase.include);
        file.write("\"\n");
        // Writes out the buffered text before the script reads the file.
        file.close();

        const CheckResult result = checkLayers({tree.path()});
        if (layerCase.allowed) {
            EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
        } else {
            // Exactly 1, so that a script that fails in another way does not pass for a refusal.
            EXPECT_EQ(result.exitCode, 1) << result.output.toStdString();
            EXPECT_TRUE(result.output.contains(
                QStringLiteral("%1:4: includes %2")
                    .arg(QString::fromUtf8(layerCase.file), QString::fromUtf8(layerCase.include))))
                << result.output.toStdString();
        }
    }
}

// Guards the other side of the cases above: rules strict enough to refuse them must still accept
// the real sources.
TEST(LayerCheck, PassesOnThisTree) {
    const CheckResult result = checkLayers();
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
}
