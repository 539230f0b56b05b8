// The Debian package made from this build: that lintian finds nothing to mend,
// what it installs, that the desktop entry and the AppStream metadata pass
// their validators once installed, that the tray icon drawn from its icon theme
// is the paperclip, and that removing it leaves nothing behind. The package is installed with dpkg
// into a scratch root of its own, never into the machine's.
#include "app/shell/TrayIconLook.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Result {
    int exitCode = -1;
    QString output;
};

Result run(const QString& program, const QStringList& arguments, const QString& path = {},
           int timeoutMs = 240000) {
    QProcess process;
    if (!path.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           path + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        process.setProcessEnvironment(environment);
    }
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("timed out");
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// Every file, link and folder below `root`, relative to it, but dpkg's own records.
QStringList contents(const QString& root) {
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        if (path != QStringLiteral("var") && path != QStringLiteral("var/lib") &&
            !path.startsWith(QStringLiteral("var/lib/dpkg")))
            found << path;
    }
    found.sort();
    return found;
}

} // namespace

TEST(DebianPackage, InstallsTheApplicationAndLeavesNothingWhenRemoved) {
    for (const char* tool : {"cpack", "dpkg", "dpkg-deb", "desktop-file-validate", "appstreamcli", "lintian"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool;
    const QString build = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(".."));
    const QString config = QDir(build).filePath(QStringLiteral("CPackConfig.cmake"));
    ASSERT_TRUE(QFileInfo::exists(config)) << qPrintable(config);

    QTemporaryDir scratch;
    const QString out = scratch.filePath(QStringLiteral("out"));
    // Stripped: the test build's executable carries its debug info.
    const Result packed =
        run(QStringLiteral("cpack"),
            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"), config,
             QStringLiteral("-B"), out, QStringLiteral("-D"), QStringLiteral("CPACK_STRIP_FILES=ON")});
    ASSERT_EQ(packed.exitCode, 0) << qPrintable(packed.output);
    const QStringList packages = QDir(out).entryList({QStringLiteral("pandelworth_*.deb")}, QDir::Files);
    ASSERT_EQ(packages.size(), 1) << qPrintable(packed.output);
    const QString package = QDir(out).filePath(packages.first());

    // What a distribution's checker says of it: nothing to mend.
    const Result lintian = run(QStringLiteral("lintian"),
                               {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), package});
    EXPECT_EQ(lintian.exitCode, 0) << qPrintable(lintian.output);

    const Result fields = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), package});
    EXPECT_TRUE(fields.output.contains(QStringLiteral("Package: pandelworth\n")))
        << qPrintable(fields.output);
    EXPECT_TRUE(fields.output.contains(QRegularExpression(QStringLiteral("Depends: .*libqt6widgets6"))))
        << qPrintable(fields.output);

    // A root with an empty package database.
    const QString root = scratch.filePath(QStringLiteral("root"));
    for (const char* folder : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"})
        ASSERT_TRUE(QDir().mkpath(QDir(root).filePath(QString::fromLatin1(folder))));
    for (const char* file : {"var/lib/dpkg/status", "var/lib/dpkg/available"})
        QFile(QDir(root).filePath(QString::fromLatin1(file))).open(QIODevice::WriteOnly);
    // The package has no maintainer scripts: nothing runs outside the scratch root.
    const QStringList dpkg{QStringLiteral("--root=") + root, QStringLiteral("--log=/dev/null"),
                           QStringLiteral("--force-depends"), QStringLiteral("--force-not-root"),
                           QStringLiteral("--force-script-chrootless")};

    const Result installed =
        run(QStringLiteral("dpkg"), dpkg + QStringList{QStringLiteral("--install"), package});
    ASSERT_EQ(installed.exitCode, 0) << qPrintable(installed.output);

    QStringList files;
    for (const QString& path : contents(root))
        if (!QFileInfo(QDir(root).filePath(path)).isDir())
            files << path;
    // The modules' folder follows the system's library folder (multiarch on Debian).
    static const QRegularExpression modules(QStringLiteral("^usr/lib/(?:[^/]+/)?pandelworth/"));
    QStringList normalised;
    for (QString file : files)
        normalised << file.replace(modules, QStringLiteral("usr/lib/pandelworth/"));
    QStringList expected{
        QStringLiteral("usr/bin/pandelworth"),
        QStringLiteral("usr/lib/pandelworth/pandelworth-postgres.so"),
        QStringLiteral("usr/lib/pandelworth/pandelworth-tesseract.so"),
        QStringLiteral("usr/share/applications/app.brovik.Brovik.desktop"),
        QStringLiteral("usr/share/dbus-1/services/app.brovik.Brovik.service"),
        QStringLiteral("usr/share/doc/pandelworth/changelog.gz"),
        QStringLiteral("usr/share/doc/pandelworth/copyright"),
        QStringLiteral("usr/share/icons/hicolor/scalable/apps/app.brovik.Brovik.svg"),
        QStringLiteral("usr/share/icons/hicolor/symbolic/apps/app.brovik.Brovik-symbolic.svg"),
        QStringLiteral("usr/share/man/man1/pandelworth.1.gz"),
        QStringLiteral("usr/share/metainfo/app.brovik.Brovik.metainfo.xml"),
    };
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        expected << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/app.brovik.Brovik.png").arg(size);
    expected.sort();
    EXPECT_EQ(normalised, expected) << qPrintable(normalised.join('\n'));

    const QString share = QDir(root).filePath(QStringLiteral("usr/share"));
    const Result desktop = run(QStringLiteral("desktop-file-validate"),
                               {share + QStringLiteral("/applications/app.brovik.Brovik.desktop")});
    EXPECT_EQ(desktop.exitCode, 0) << qPrintable(desktop.output);
    const Result metainfo = run(QStringLiteral("appstreamcli"),
                                {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                 share + QStringLiteral("/metainfo/app.brovik.Brovik.metainfo.xml")});
    EXPECT_EQ(metainfo.exitCode, 0) << qPrintable(metainfo.output);
    QFile service(share + QStringLiteral("/dbus-1/services/app.brovik.Brovik.service"));
    ASSERT_TRUE(service.open(QIODevice::ReadOnly));
    EXPECT_EQ(service.readAll(),
              QByteArray("[D-BUS Service]\nName=app.brovik.Brovik\nExec=/usr/bin/pandelworth\n"));

    // The tray icon from the installed theme: the one-colour paperclip the
    // package installs, tinted for the panel, never a block of one colour.
    {
        const QString icons = share + QStringLiteral("/icons");
        // The theme's index, which the hicolor theme's package installs.
        const QString index = icons + QStringLiteral("/hicolor/index.theme");
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/icons/hicolor/index.theme"), index))
            << "the hicolor icon theme is not installed";
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths({icons});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        constexpr int size = 22;
        const QImage fromTheme =
            QIcon::fromTheme(brovik::TrayIconLook::symbolicIconName).pixmap(size, size).toImage();
        const QImage tray = brovik::TrayIconLook::iconFor(Qt::white)
                                .pixmap(size, size)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(themeName);
        ASSERT_TRUE(QFile::remove(index));

        QImage drawn(size, size, QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            QSvgRenderer(icons + QStringLiteral("/hicolor/symbolic/apps/app.brovik.Brovik-symbolic.svg"))
                .render(&painter, QRectF(0, 0, size, size));
        }
        ASSERT_EQ(fromTheme.size(), drawn.size());
        ASSERT_EQ(tray.size(), drawn.size());
        int covered = 0;
        int unlike = 0;
        int opaque = 0;
        int tinted = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int alpha = qAlpha(drawn.pixel(x, y));
                covered += alpha >= 128;
                unlike += std::abs(qAlpha(fromTheme.pixel(x, y)) - alpha) > 8 ||
                          std::abs(qAlpha(tray.pixel(x, y)) - alpha) > 8;
                // The tint, give or take the rounding of its blending.
                const QRgb pixel = tray.pixel(x, y);
                const QRgb glyph = brovik::TrayIconLook::darkGlyph().rgb();
                opaque += qAlpha(pixel) >= 128;
                tinted += qAlpha(pixel) >= 128 && std::abs(qRed(pixel) - qRed(glyph)) <= 3 &&
                          std::abs(qGreen(pixel) - qGreen(glyph)) <= 3 &&
                          std::abs(qBlue(pixel) - qBlue(glyph)) <= 3;
            }
        EXPECT_EQ(unlike, 0) << "the tray's icon is not the installed symbolic icon";
        EXPECT_EQ(tinted, opaque) << "the tray's icon is not one colour";
        // A glyph: a fair part of the square, far from all of it.
        EXPECT_GT(covered, size * size / 10);
        EXPECT_LT(covered, size * size / 2);
    }

    const Result removed = run(QStringLiteral("dpkg"),
                               dpkg + QStringList{QStringLiteral("--purge"), QStringLiteral("pandelworth")});
    ASSERT_EQ(removed.exitCode, 0) << qPrintable(removed.output);
    EXPECT_EQ(contents(root), QStringList()) << qPrintable(contents(root).join('\n'));
}
