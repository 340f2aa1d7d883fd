// The page's accessibility as Lighthouse judges it, with Debian's chromium: names for every
// control, contrast, targets, language and the like, on a phone's screen and a desktop's.
// Lighthouse comes from npm into a folder of its own under the build tree (tests/web/lighthouse
// has its package and lock); where it cannot be installed the test says so and skips.
#include "../support/ChromiumProcess.h"
#include "../support/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// npm fetches a few hundred packages on the first run; later runs find them installed.
constexpr int InstallMs = 300000;
constexpr int AuditMs = 120000;
constexpr double LeastScore = 0.95;

// Where the package and its lock are, and the folder to install them into (CTest tells both).
QString packageDir()
{
    return qEnvironmentVariable("QUIBBO_LIGHTHOUSE_PACKAGE");
}

QString lighthouseDir()
{
    return qEnvironmentVariable("QUIBBO_LIGHTHOUSE_DIR");
}

QString lighthouseCli()
{
    return lighthouseDir() + QStringLiteral("/node_modules/lighthouse/cli/index.js");
}

} // namespace

class tst_Lighthouse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void accessibility_data();
    void accessibility();
    void cleanupTestCase();

private:
    QString install();

    std::unique_ptr<ServerProcess> m_server;
};

// Installs Lighthouse from the package and its lock when the folder lacks it or holds another
// lock; empty when it is there, else why it is not.
QString tst_Lighthouse::install()
{
    const QDir dir(lighthouseDir());
    if (packageDir().isEmpty() || lighthouseDir().isEmpty())
        return QStringLiteral("QUIBBO_LIGHTHOUSE_PACKAGE and QUIBBO_LIGHTHOUSE_DIR are not set");
    const QString source = packageDir();
    QFile wantedLock(source + QStringLiteral("/package-lock.json"));
    QFile installedLock(dir.filePath(QStringLiteral("package-lock.json")));
    if (!wantedLock.open(QIODevice::ReadOnly))
        return QStringLiteral("no package-lock.json in ") + source;
    const QByteArray lock = wantedLock.readAll();
    if (QFileInfo(lighthouseCli()).isFile() && installedLock.open(QIODevice::ReadOnly) &&
        installedLock.readAll() == lock)
        return {};
    installedLock.close();
    if (!QDir().mkpath(dir.path()))
        return QStringLiteral("cannot make ") + dir.path();
    for (const char *name : {"package.json", "package-lock.json"}) {
        const QString target = dir.filePath(QLatin1String(name));
        QFile::remove(target);
        if (!QFile::copy(source + QLatin1Char('/') + QLatin1String(name), target))
            return QStringLiteral("cannot copy %1 to %2").arg(QLatin1String(name), dir.path());
    }
    QProcess npm;
    npm.setWorkingDirectory(dir.path());
    npm.setProcessChannelMode(QProcess::MergedChannels);
    qInfo("Installing Lighthouse with npm into %s", qPrintable(dir.path()));
    npm.start(QStringLiteral("npm"),
              {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
               QStringLiteral("--loglevel=error")});
    if (!npm.waitForStarted())
        return QStringLiteral("npm is not installed");
    if (!npm.waitForFinished(InstallMs)) {
        npm.kill();
        npm.waitForFinished();
        return QStringLiteral("npm took too long");
    }
    if (npm.exitStatus() != QProcess::NormalExit || npm.exitCode() != 0)
        return QStringLiteral("npm ci failed: ") + QString::fromLocal8Bit(npm.readAll().right(800));
    return QFileInfo(lighthouseCli()).isFile() ? QString()
                                               : QStringLiteral("npm installed no Lighthouse");
}

void tst_Lighthouse::initTestCase()
{
    if (ChromiumProcess::program().isEmpty())
        QSKIP("chromium is not installed (apt-get install chromium); Lighthouse needs it");
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        QSKIP("node is not installed; Lighthouse needs it");
    const QString missing = install();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("Lighthouse cannot be installed: ") + missing));

    const QString program = qEnvironmentVariable("QUIBBO_SERVER_BIN");
    QVERIFY2(!program.isEmpty(), "QUIBBO_SERVER_BIN is not set");
    m_server = std::make_unique<ServerProcess>(program, false);
    QVERIFY2(m_server->start({QStringLiteral("--web"), QStringLiteral("0")}),
             m_server->log().constData());
}

void tst_Lighthouse::accessibility_data()
{
    QTest::addColumn<QStringList>("settings");
    QTest::newRow("phone") << QStringList(); // Lighthouse's own phone: a touch screen, upright
    QTest::newRow("desktop") << QStringList{QStringLiteral("--preset=desktop")};
}

void tst_Lighthouse::accessibility()
{
    QFETCH(QStringList, settings);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString report = work.filePath(QStringLiteral("report.json"));
    QProcess lighthouse;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CHROME_PATH"), ChromiumProcess::program());
    // Its own profile folder, and nothing of the user's.
    environment.insert(QStringLiteral("HOME"), work.path());
    environment.insert(QStringLiteral("TMPDIR"), work.path());
    lighthouse.setProcessEnvironment(environment);
    lighthouse.setProcessChannelMode(QProcess::MergedChannels);
    lighthouse.start(
        QStringLiteral("node"),
        QStringList{
            lighthouseCli(), QStringLiteral("http://127.0.0.1:%1/").arg(m_server->webPort()),
            QStringLiteral("--only-categories=accessibility"), QStringLiteral("--output=json"),
            QStringLiteral("--output-path=") + report, QStringLiteral("--quiet"),
            // Nothing of the audit needs a slowed network or a picture.
            QStringLiteral("--throttling-method=provided"),
            QStringLiteral("--disable-full-page-screenshot"),
            QStringLiteral("--chrome-flags=--headless --no-sandbox "
                           "--disable-gpu --no-first-run")} +
            settings);
    QVERIFY(lighthouse.waitForStarted());
    if (!lighthouse.waitForFinished(AuditMs)) {
        lighthouse.kill();
        lighthouse.waitForFinished();
        QFAIL("Lighthouse took too long");
    }
    const QByteArray output = lighthouse.readAll();
    QVERIFY2(lighthouse.exitStatus() == QProcess::NormalExit && lighthouse.exitCode() == 0,
             output.right(2000).constData());

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject result = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject category =
        result.value("categories").toObject().value("accessibility").toObject();
    QVERIFY2(category.contains("score"), "no accessibility score in the report");
    const double score = category.value("score").toDouble();
    // What held the score down, to mend.
    QStringList failed;
    const QJsonObject audits = result.value("audits").toObject();
    for (const QJsonValue &ref : category.value("auditRefs").toArray()) {
        const QJsonObject audit = audits.value(ref.toObject().value("id").toString()).toObject();
        if (audit.value("score").isDouble() && audit.value("score").toDouble() < 1)
            failed << audit.value("id").toString() + QStringLiteral(": ") +
                          audit.value("title").toString();
    }
    qInfo("Lighthouse accessibility score (%s): %.0f", QTest::currentDataTag(), score * 100);
    for (const QString &audit : std::as_const(failed))
        qInfo("  below full marks: %s", qPrintable(audit));
    QVERIFY2(score >= LeastScore, qPrintable(failed.join(QLatin1Char('\n'))));
}

void tst_Lighthouse::cleanupTestCase()
{
    if (m_server)
        QCOMPARE(m_server->stop(SIGTERM), 0);
}

QTEST_GUILESS_MAIN(tst_Lighthouse)
#include "tst_lighthouse.moc"
