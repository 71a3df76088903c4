/*
 * Checks how a run picks its tests from the names it is given. RunnerTest starts this same
 * executable as a child with a list of names, then compares the child's exit code and printed
 * results with what those names should pick. RunnerTargets holds the empty tests that the child
 * picks from, and it must be registered like RunnerTest, since names are matched against
 * registered classes only.
 */
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

namespace {

struct Ran
{
    // Stays -1 when the child crashed, which sets a crash apart from the code 1 that runAll
    // returns for an unknown name.
    int exitCode = -1;
    QString output;
};

// This executable again, asked to run what names name.
Ran runSelf(const QStringList &names)
{
    QProcess self;
    // QtTest reports on stdout while runAll names unknown tests on stderr, so both go into one
    // text to search.
    self.setProcessChannelMode(QProcess::MergedChannels);
    self.start(QCoreApplication::applicationFilePath(), names);
    if (!self.waitForFinished(60000))
        qFatal("the test executable did not end");
    return {self.exitStatus() == QProcess::NormalExit ? self.exitCode() : -1,
        QString::fromLocal8Bit(self.readAll())};
}

} // namespace

// What RunnerTest's runs of this executable pick from.
class RunnerTargets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void target() { }
    // Two rows, so that a run of one case can be told from a run of the whole function.
    void another_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
    }
    void another() { }
};

// A run that names tests runs what the names name, and fails on a name that names nothing.
class RunnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // No row may have an empty list or pick RunnerTest: the child would then run this class too
    // and start children of its own.
    void runsWhatIsNamed_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("passed");
        const QString target = QStringLiteral("RunnerTargets::target()");
        const QString one = QStringLiteral("RunnerTargets::another(one)");
        const QString two = QStringLiteral("RunnerTargets::another(two)");
        QTest::newRow("a function")
            << QStringList {QStringLiteral("target")} << QStringList {target};
        QTest::newRow("a class's function")
            << QStringList {QStringLiteral("RunnerTargets::target")} << QStringList {target};
        QTest::newRow("a function's case")
            << QStringList {QStringLiteral("RunnerTargets::another:two")} << QStringList {two};
        QTest::newRow("a class") << QStringList {QStringLiteral("RunnerTargets")}
                                 << QStringList {target, one, two};
    }

    void runsWhatIsNamed()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, passed);
        const Ran ran = runSelf(names);
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.output));
        QStringList found;
        // "PASS   : RunnerTargets::target()" loses its first 9 characters. QtTest also reports
        // initTestCase() and cleanupTestCase(), which the "Case()" check leaves out.
        for (const QString &line : ran.output.split(u'\n'))
            if (line.startsWith(QLatin1String("PASS   : "))
                && !line.contains(QLatin1String("Case()")))
                found << line.mid(9);
        QCOMPARE(found, passed);
    }

    void failsOnANameThatNamesNothing_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("unknown");
        QTest::newRow("a misspelt function")
            << QStringList {QStringLiteral("targett")} << QStringLiteral("targett");
        QTest::newRow("a class that is not here")
            << QStringList {QStringLiteral("ReportsTest")} << QStringLiteral("ReportsTest");
        // RunnerTest is registered but has no function target, so the class before "::" must count
        // even though RunnerTargets has one.
        QTest::newRow("another class's function") << QStringList {
            QStringLiteral("RunnerTest::target")} << QStringLiteral("RunnerTest::target");
        QTest::newRow("one of two")
            << QStringList {QStringLiteral("target"), QStringLiteral("nothing")}
            << QStringLiteral("nothing");
    }

    void failsOnANameThatNamesNothing()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, unknown);
        const Ran ran = runSelf(names);
        QVERIFY2(ran.exitCode != 0 && ran.exitCode != -1, qPrintable(ran.output));
        QVERIFY2(ran.output.contains(u'"' + unknown + u'"'), qPrintable(ran.output));
        QVERIFY2(
            !ran.output.contains(QLatin1String("PASS   : RunnerTargets")), qPrintable(ran.output));
    }
};

TORVANE_TEST(RunnerTargets);
TORVANE_TEST(RunnerTest);

#include "runner_test.moc"
