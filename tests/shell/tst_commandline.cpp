// The command line: what each form of it asks for, the folder it points the
// program at, and the texts printed for help, version and mistakes.

#include "shell/commandline.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Calls parseCommandLine directly with made-up argument lists and inspects the returned mode,
// output and folder; the program itself is not started.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void helpNamesTheOptionsAndTheFolder_data();
    void helpNamesTheOptionsAndTheFolder();

private:
    QTemporaryDir m_root;
    QString m_given;                  // an existing folder to give with --folder
    ProgramFolder m_own;              // where the files go without --folder
};

void TestCommandLine::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_given = m_root.filePath(QStringLiteral("given"));
    QVERIFY(QDir().mkpath(m_given));
    // This folder is only named, not created, so the parser has to hand it back without requiring
    // that it exists.
    m_own = {m_root.filePath(QStringLiteral("own")), ProgramFolder::UserData};
}

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name; @ is the given folder
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("folder"); // "own", "given" or a path below the current folder
    // "~--help" passes if the output contains "--help" somewhere; a text without the ~ must match
    // in full, so an empty one means that nothing is printed.
    QTest::addColumn<QString>("output"); // the whole text, or what it must contain after ~

    // Held as int because a value streamed into a row must have exactly its column's type; the
    // casts in the rows below serve the same end.
    const int window = CommandLine::Window;
    const int mistake = CommandLine::Mistake;
    const QString version = QStringLiteral("Quorvane 2.00.0001\n");

    QTest::newRow("nothing: the window") << QStringList() << window << "own" << "";
    QTest::newRow("--version") << QStringList{"--version"} << int(CommandLine::Version) << "own"
                               << version;
    QTest::newRow("-v") << QStringList{"-v"} << int(CommandLine::Version) << "own" << version;
    QTest::newRow("--help") << QStringList{"--help"} << int(CommandLine::Help) << "own"
                            << "~Usage: quorvane [options]\n";
    QTest::newRow("-h") << QStringList{"-h"} << int(CommandLine::Help) << "own" << "~--help";
    QTest::newRow("help before version wins")
        << QStringList{"--version", "--help"} << int(CommandLine::Help) << "own" << "~--version";
    QTest::newRow("--folder DIR") << QStringList{"--folder", "@"} << window << "given" << "";
    QTest::newRow("--folder=DIR") << QStringList{"--folder=@"} << window << "given" << "";
    // One dash before the long name must give the same option, not a run of one-letter options.
    QTest::newRow("-folder DIR, one dash") << QStringList{"-folder", "@"} << window << "given"
                                           << "";
    QTest::newRow("--folder with a trailing slash") << QStringList{"--folder", "@/"} << window
                                                    << "given" << "";
    // The expected folder is the current one joined with "." and then cleaned, so /work/. is
    // compared as /work.
    QTest::newRow("--folder relative to the current folder")
        << QStringList{"--folder", "."} << window << "." << "";
    // The first folder does not exist, yet this is no mistake: only the folder that counts is
    // checked.
    QTest::newRow("--folder twice: the last counts")
        << QStringList{"--folder", "/nonexistent", "--folder", "@"} << window << "given" << "";
    QTest::newRow("--folder and --version") << QStringList{"--folder", "@", "--version"}
                                            << int(CommandLine::Version) << "given" << version;
    // "offscreen" and "fusion" are values of the options before them and must not be taken for
    // unexpected arguments.
    QTest::newRow("Qt's own options are left to Qt")
        << QStringList{"-platform", "offscreen", "-style", "fusion", "-reverse"} << window << "own"
        << "";
    QTest::newRow("Qt's option and --version")
        << QStringList{"-platform", "offscreen", "--version"} << int(CommandLine::Version) << "own"
        << version;

    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << mistake << "own"
        << "quorvane: Unknown option 'bogus'.\nRun \"quorvane --help\" to see what it takes.\n";
    // A mistake outranks a request for help, even when the help option comes first.
    QTest::newRow("unknown option beside --help")
        << QStringList{"--help", "--bogus"} << mistake << "own" << "~Unknown option 'bogus'.";
    QTest::newRow("an argument that is no option")
        << QStringList{"http://www.example.com/"} << mistake << "own"
        << "~: Unexpected argument \"http://www.example.com/\".\n";
    QTest::newRow("--folder without its folder")
        << QStringList{"--folder"} << mistake << "own" << "~Missing value after '--folder'.";
    // An empty name is a value that was given, so it gets a message of its own instead of the one
    // for a missing value.
    QTest::newRow("--folder with an empty name")
        << QStringList{"--folder", ""} << mistake << "own" << "~--folder needs the name of a folder.";
    QTest::newRow("--folder that does not exist")
        << QStringList{"--folder", "@/missing"} << mistake << "own"
        << "~The folder @/missing given with --folder does not exist.";
    // The file is created by parse() before the arguments are read. An existing path that is no
    // folder gets the same message as a missing one.
    QTest::newRow("--folder that is a file")
        << QStringList{"--folder", "@/file"} << mistake << "own" << "~given with --folder does not";
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    QFETCH(QString, folder);
    QFETCH(QString, output);

    QFile file(m_given + QStringLiteral("/file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The temporary folder's path differs from run to run, so the rows hold @ and it is filled in
    // here: "--folder=@" becomes "--folder=" followed by m_given. The expected output gets the
    // path with native separators, the way messages print it.
    for (QString &argument : arguments)
        argument.replace(u'@', m_given);
    output.replace(u'@', QDir::toNativeSeparators(m_given));

    const CommandLine line =
        parseCommandLine(QStringList{QStringLiteral("/usr/bin/quorvane")} + arguments, m_own);
    QCOMPARE(int(line.mode), mode);
    if (output.startsWith(u'~'))
        QVERIFY2(line.output.contains(output.mid(1)), qPrintable(line.output));
    else
        QCOMPARE(line.output, output);

    // After a mistake the folder is left unchecked, so the "own" in those rows carries no meaning.
    if (mode == CommandLine::Mistake)
        return;
    if (folder == QLatin1String("own")) {
        QCOMPARE(line.folder.path, m_own.path);
        QCOMPARE(int(line.folder.kind), int(m_own.kind));
    } else {
        // Cleaning the path also covers the trailing slash row: "@/" must come back without its
        // slash.
        const QString expected =
            folder == QLatin1String("given") ? m_given : QDir::current().absoluteFilePath(folder);
        QCOMPARE(line.folder.path, QDir::cleanPath(expected));
        QCOMPARE(int(line.folder.kind), int(ProgramFolder::Given));
    }
}

void TestCommandLine::helpNamesTheOptionsAndTheFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The kind of the program's own folder, which goes into the parser. In the --folder row it is
    // BesideProgram, yet the reason printed must be the one for a given folder.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("why");

    QTest::newRow("installed copy: the user's data folder")
        << QStringList{"--help"} << int(ProgramFolder::UserData) << "/home/u/.local/share/Quorvan"
        << "(your data folder: the program is installed, or its folder takes no files).";
    QTest::newRow("build folder: beside the program")
        << QStringList{"--help"} << int(ProgramFolder::BesideProgram) << "/work/build/src"
        << "(beside the program, whose folder takes them).";
    QTest::newRow("--folder: the folder given")
        << QStringList{"--folder", "/tmp", "--help"} << int(ProgramFolder::BesideProgram) << "/tmp"
        << "(the folder given with --folder).";
}

void TestCommandLine::helpNamesTheOptionsAndTheFolder()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, kind);
    QFETCH(QString, folder);
    QFETCH(QString, why);

    // With --folder the own path is set to /own, which differs from the expected /tmp, so help
    // that printed the wrong one of the two would fail.
    const ProgramFolder own{arguments.contains(QLatin1String("--folder")) ? QStringLiteral("/own")
                                                                          : folder,
                            ProgramFolder::Kind(kind)};
    const CommandLine line =
        parseCommandLine(QStringList{QStringLiteral("/usr/bin/quorvane")} + arguments, own);
    QCOMPARE(int(line.mode), int(CommandLine::Help));
    const QStringList lines = line.output.split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("Usage: quorvane [options]"));
    for (const char *option : {"-h, --help", "-v, --version", "--folder <folder>"})
        QVERIFY2(line.output.contains(QLatin1String(option)), option);
    // Qt's options stay out of the help.
    QVERIFY(!line.output.contains(QLatin1String("platform")));
    // The output ends in a newline, so splitting it leaves an empty last entry. The four entries
    // are therefore the heading, the path, the reason and that empty string, and nothing may
    // follow them.
    QCOMPARE(lines.mid(lines.size() - 4),
             QStringList({QStringLiteral("Files:"),
                          QStringLiteral("  Counter and link files are kept in ")
                              + QDir::toNativeSeparators(folder),
                          QStringLiteral("  ") + why, QString()}));
}

// Runs with a QCoreApplication, so parsing is tested without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
