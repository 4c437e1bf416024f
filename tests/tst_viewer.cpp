// The viewer program itself, run as a user runs it.
#include <QtTest>

class TstViewer : public QObject
{
    Q_OBJECT

private slots:
    void usageWithoutArguments();
};

// The answer comes before anything needs a display.
void TstViewer::usageWithoutArguments()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    QProcess viewer;
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(VEXILO_BINARY), {});
    QVERIFY2(viewer.waitForFinished(30000), "the viewer did not end");
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
    QCOMPARE(viewer.readAllStandardError(), QByteArray("Usage: vexilo <files>\n"));
    QCOMPARE(viewer.readAllStandardOutput(), QByteArray());
}

QTEST_MAIN(TstViewer)
#include "tst_viewer.moc"
