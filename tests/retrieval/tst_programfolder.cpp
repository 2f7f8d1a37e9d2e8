// Which folder keeps the counter and link files: beside the executable when
// its folder takes them and the copy is not installed, else the user's data
// folder; and that only the user's data folder is made when missing.

#include "retrieval/programfolder.h"
#include "support/readonlymount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

bool g_ownMounts = false;

enum Condition {
    Writable,
    ReadOnlyMounted, // a read-only medium: refused to root too
    NoPermission,    // a folder of another user: refused to anyone but root
};

// A copy of the program in <root>/usr/bin and a user whose data folder does
// not exist yet, with what the row puts beside the copy.
struct Layout
{
    QTemporaryDir root;
    QString bin = root.filePath(QStringLiteral("usr/bin"));
    QString applications = root.filePath(QStringLiteral("usr/share/applications"));
    QString userData = root.filePath(QStringLiteral("home/.local/share/Quorvan"));

    bool addEntry(const QString &name)
    {
        QFile entry(applications + u'/' + name);
        return QDir().mkpath(applications) && entry.open(QIODevice::WriteOnly)
               && entry.write("[Desktop Entry]\n") > 0;
    }
};

} // namespace

class TestProgramFolder : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
#ifdef Q_OS_LINUX
        g_ownMounts = enterOwnMountNamespace();
#endif
    }

private slots:
    void choose_data();
    void choose();
    void onlyTheUserDataFolderIsMade_data();
    void onlyTheUserDataFolderIsMade();
};

void TestProgramFolder::choose_data()
{
    QTest::addColumn<QString>("entry");        // file put into <prefix>/share/applications
    QTest::addColumn<int>("condition");        // of the executable's folder
    QTest::addColumn<bool>("userDataKnown");   // whether the system names a data folder
    QTest::addColumn<QString>("executableAs"); // how the executable's folder is written
    QTest::addColumn<int>("kind");

    const QString ours = QStringLiteral(QUORVANE_APP_ID ".desktop");
    const QString plain = QStringLiteral("%1");
    QTest::newRow("build folder: beside the program")
        << QString() << int(Writable) << true << plain << int(ProgramFolder::BesideProgram);
    QTest::newRow("installed, folder writable (root): user data")
        << ours << int(Writable) << true << plain << int(ProgramFolder::UserData);
    QTest::newRow("another program's menu entry: beside the program")
        << QStringLiteral("org.other.App.desktop") << int(Writable) << true << plain
        << int(ProgramFolder::BesideProgram);
    QTest::newRow("installed, named with a trailing slash and a dot: user data")
        << ours << int(Writable) << true << QStringLiteral("%1/./") << int(ProgramFolder::UserData);
    QTest::newRow("portable copy on a read-only medium: user data")
        << QString() << int(ReadOnlyMounted) << true << plain << int(ProgramFolder::UserData);
    QTest::newRow("installed on a read-only medium: user data")
        << ours << int(ReadOnlyMounted) << true << plain << int(ProgramFolder::UserData);
    QTest::newRow("folder without write permission: user data")
        << QString() << int(NoPermission) << true << plain << int(ProgramFolder::UserData);
    QTest::newRow("no data folder known: beside the program, nothing better")
        << QString() << int(ReadOnlyMounted) << false << plain << int(ProgramFolder::BesideProgram);
}

void TestProgramFolder::choose()
{
    QFETCH(QString, entry);
    QFETCH(int, condition);
    QFETCH(bool, userDataKnown);
    QFETCH(QString, executableAs);
    QFETCH(int, kind);

    Layout layout;
    QVERIFY(layout.root.isValid());
    QVERIFY(QDir().mkpath(layout.bin));
    if (!entry.isEmpty())
        QVERIFY(layout.addEntry(entry));

#ifdef Q_OS_LINUX
    std::unique_ptr<ReadOnlyMount> readOnly;
    if (condition == ReadOnlyMounted) {
        if (!g_ownMounts)
            QSKIP("no mount namespace of the test's own (needs root or user namespaces)");
        readOnly = std::make_unique<ReadOnlyMount>(layout.bin);
        QVERIFY2(readOnly->isActive(), "cannot mount the folder read-only");
    }
    if (condition == NoPermission) {
        if (::geteuid() == 0)
            QSKIP("root may write any folder; the read-only rows cover it");
        QVERIFY(QFile::setPermissions(layout.bin, QFile::ReadOwner | QFile::ExeOwner));
    }
#else
    if (condition != Writable)
        QSKIP("made on Linux only");
#endif
    auto restore = qScopeGuard([&] {
        QFile::setPermissions(layout.bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    const ProgramFolder chosen = chooseProgramFolder(executableAs.arg(layout.bin),
                                                     userDataKnown ? layout.userData : QString());
    QCOMPARE(int(chosen.kind), kind);
    QCOMPARE(chosen.path, kind == ProgramFolder::UserData ? layout.userData : layout.bin);
    // Choosing makes nothing: the folder comes with the first start of the window.
    QVERIFY(!QFileInfo::exists(layout.userData));
}

void TestProgramFolder::onlyTheUserDataFolderIsMade_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("made");
    QTest::newRow("user data folder, two levels missing") << int(ProgramFolder::UserData) << true;
    QTest::newRow("program's own folder gone") << int(ProgramFolder::BesideProgram) << false;
    QTest::newRow("folder given on the command line") << int(ProgramFolder::Given) << false;
}

void TestProgramFolder::onlyTheUserDataFolderIsMade()
{
    QFETCH(int, kind);
    QFETCH(bool, made);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString folder = root.filePath(QStringLiteral("share/Quorvan"));
    const ProgramFolder chosen{folder, ProgramFolder::Kind(kind)};
    QCOMPARE(makeProgramFolder(chosen), made);
    QCOMPARE(QFileInfo(folder).isDir(), made);
    // Once there, it is taken as it is.
    QCOMPARE(makeProgramFolder(chosen), made);
}

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
