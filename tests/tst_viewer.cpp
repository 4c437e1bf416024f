// The viewer program itself, run as a user runs it, and its command line.
#include "app/arguments.h"

#include <QtTest>

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the table rows for
// the slot of the same name.
class TstViewer : public QObject
{
    Q_OBJECT

private slots:
    void usageWithoutArguments();
    void splitCommandLine_data();
    void splitCommandLine();
};

// The answer comes before anything needs a display.
void TstViewer::usageWithoutArguments()
{
    // Starting from the caller's environment keeps everything else intact while removing each
    // variable the toolkit could use to pick a display or platform.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    QProcess viewer;
    viewer.setProcessEnvironment(env);
    // The empty argument list is the case under test: the binary is run with no files at all.
    viewer.start(QStringLiteral(VEXILO_BINARY), {});
    // waitForFinished returns false once the 30-second limit passes, so a viewer that hangs
    // waiting for a display fails here and is not left running.
    QVERIFY2(viewer.waitForFinished(30000), "the viewer did not end");
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
    // The usage text must match byte for byte, trailing newline included, and the exit code is
    // still 0.
    QCOMPARE(viewer.readAllStandardError(), QByteArray("Usage: vexilo <files>\n"));
    QCOMPARE(viewer.readAllStandardOutput(), QByteArray());
}

void TstViewer::splitCommandLine_data()
{
    // Each row lists the arguments after the program name, then the arguments expected to reach
    // the toolkit and the ones expected to be treated as files, each in its original order.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("toolkit");
    QTest::addColumn<QStringList>("files");
    using L = QStringList;

    // Duplicate names are kept, and so is their order.
    QTest::newRow("files only") << L{"a.dat", "b.dat", "a.dat"} << L{} << L{"a.dat", "b.dat", "a.dat"};
    // An empty string, a lone dash and a name containing '=' are not options.
    QTest::newRow("odd names are files") << L{"", "-", "x=1"} << L{} << L{"", "-", "x=1"};
    // Both one-dash and two-dash forms are accepted; -reverse, --nograb and -dograb take no value,
    // while the others carry the next argument along with them.
    QTest::newRow("display options among the files, one dash or two")
        << L{"-display", ":1", "a.dat", "--geometry", "800x600-0+10", "-reverse", "b.dat",
             "--qwindowtitle", "T", "-title", "t", "-name", "n",
             "-qwindowgeometry", "+5+5", "--nograb", "-dograb"}
        << L{"-display", ":1", "--geometry", "800x600-0+10", "-reverse", "--qwindowtitle", "T",
             "-title", "t", "-name", "n", "-qwindowgeometry", "+5+5",
             "--nograb", "-dograb"}
        << L{"a.dat", "b.dat"};
    // Only the first -- ends the options; later ones pass to the files verbatim.
    QTest::newRow("-- ends the options and is dropped")
        << L{"-display", ":1", "--", "-display", ":2", "--", "-reverse"}
        << L{"-display", ":1"} << L{"-display", ":2", "--", "-reverse"};
    QTest::newRow("-- alone") << L{"--"} << L{} << L{};
    // An option with nothing after it goes to the files unchanged, and the toolkit gets nothing.
    QTest::newRow("value missing at the end") << L{"a.dat", "-display"} << L{} << L{"a.dat", "-display"};
    // The -- is still dropped, but the -title before it falls to the files.
    QTest::newRow("value missing before --")
        << L{"-title", "--", "-name", "n"} << L{} << L{"-title", "-name", "n"};
    // The toolkit's parsers would take such a value for an option of their own.
    QTest::newRow("a value that looks like an option is none")
        << L{"-name", "-platformpluginpath", "-title", "-platform", "x"}
        << L{} << L{"-name", "-platformpluginpath", "-title", "-platform", "x"};
    // A leading dash is allowed in a geometry value such as -0-0, yet -platform after
    // -qwindowgeometry is refused as a value, so both go to the files.
    QTest::newRow("geometry with negative offsets")
        << L{"-geometry", "-0-0", "-qwindowgeometry", "-platform"}
        << L{"-geometry", "-0-0"} << L{"-qwindowgeometry", "-platform"};
    // Every one of these, in any spelling, goes to the files and the toolkit receives none.
    QTest::newRow("options that load code or read files are files")
        << L{"-platform", "xcb", "-platformpluginpath", "p", "--platformtheme", "t", "-plugin", "q",
             "-style", "s", "-style=s", "-stylesheet", "f.qss", "--stylesheet=f.qss",
             "-qwindowicon", "i.png", "-icon", "i.png", "-testability", "-session", "id",
             "-qmljsdebugger=port:1", "-qmljsdebugger", "d", "-widgetcount", "-qdebug"}
        << L{}
        << L{"-platform", "xcb", "-platformpluginpath", "p", "--platformtheme", "t", "-plugin", "q",
             "-style", "s", "-style=s", "-stylesheet", "f.qss", "--stylesheet=f.qss",
             "-qwindowicon", "i.png", "-icon", "i.png", "-testability", "-session", "id",
             "-qmljsdebugger=port:1", "-qmljsdebugger", "d", "-widgetcount", "-qdebug"};
    // The toolkit crashes on a visual id that the display does not have.
    QTest::newRow("-visual and its value are files")
        << L{"-visual", "999999", "a.dat", "--visual", "33"} << L{}
        << L{"-visual", "999999", "a.dat", "--visual", "33"};
    // Only exact spellings are matched: an '=' form, three dashes or a capital letter are all
    // files.
    QTest::newRow("spellings the toolkit does not take are files")
        << L{"-display=:1", "---display", ":1", "-Display", ":1"} << L{}
        << L{"-display=:1", "---display", ":1", "-Display", ":1"};
    QTest::newRow("a folder laid out to load a plugin")
        << L{"-platform", "-platformA", "-platformpluginpath", "-platformpluginpatx"} << L{}
        << L{"-platform", "-platformA", "-platformpluginpath", "-platformpluginpatx"};
}

void TstViewer::splitCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, toolkit);
    QFETCH(QStringList, files);

    // storage owns the UTF-8 bytes and argv only points into it, so storage must not change or go
    // away while argv is in use.
    QList<QByteArray> storage{"vexilo"};
    for (const QString& arg : args)
        storage.append(arg.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& arg : storage)
        argv.push_back(arg.data());
    // The trailing null mirrors a real main argv, and argc excludes it.
    argv.push_back(nullptr);

    const CommandLine line = SplitCommandLine(int(argv.size()) - 1, argv.data());

    // The toolkit list is shaped like an argv, with the same argv[0] pointer first and a null
    // last, so only the entries between them are compared.
    QVERIFY(!line.toolkit.empty());
    QCOMPARE(line.toolkit.front(), argv[0]);
    QCOMPARE(line.toolkit.back(), nullptr);
    QStringList gotToolkit;
    for (std::size_t i = 1; i + 1 < line.toolkit.size(); ++i)
        gotToolkit.append(QString::fromUtf8(line.toolkit[i]));
    QStringList gotFiles;
    for (const char* file : line.files)
        gotFiles.append(QString::fromUtf8(file));
    QCOMPARE(gotToolkit, toolkit);
    QCOMPARE(gotFiles, files);
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TstViewer)
#include "tst_viewer.moc"
