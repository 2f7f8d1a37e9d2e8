// The kept results of checks (checks.tsv): lines of any bytes written and
// read back as the same result, lines a crash tore or that are too long or
// damaged passed over, appends that fail leaving the file whole, two
// processes appending at once, and the table of the latest result of each
// address that the reader fills.

#include "links/checkrecorder.h"
#include "links/checkstore.h"
#include "support/asuser.h"
#include "support/filesizelimit.h"
#include "support/testfiles.h"
#include "text/tsv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(links::CheckResult)
Q_DECLARE_METATYPE(CheckRecorder::Appends)

namespace {

const QDateTime kTime(QDate(2026, 12, 20), QTime(18, 30, 50), Qt::OffsetFromUTC, 3600);

links::CheckResult redirected(int first, int status, const QByteArray &finalAddress)
{
    links::CheckResult result = links::CheckResult::answered(status, "OK");
    result.firstStatus = first;
    result.finalAddress = finalAddress;
    return result;
}

links::CheckResult withFragment(links::FragmentState state)
{
    links::CheckResult result = links::CheckResult::answered(200, "OK");
    result.fragment = state;
    return result;
}

bool appendTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

QByteArray lineOf(const QByteArray &address, const links::CheckResult &result,
                  const QDateTime &time = kTime)
{
    return links::checkLine(address, time, result) + '\n';
}

// The fields a kept result keeps, for comparing two.
QByteArray fieldsOf(const links::KeptCheck &kept)
{
    const links::CheckResult &r = kept.result;
    return QByteArray::number(kept.time) + '|' + links::className(r.checkClass()) + '|'
           + r.text().toUtf8() + '|' + QByteArray::number(r.status) + '|'
           + QByteArray::number(r.firstStatus) + '|' + r.finalAddress.toHex() + '|'
           + r.failure.toUtf8();
}

// The appending child of twoProcessesAppendAtOnce: `count` batches of
// lines, each of `lines` addresses of `tag` padded long, under the lock.
int appendAsChild(const QString &folder, const QByteArray &tag, int count)
{
    constexpr int kLines = 40;
    for (int batch = 0; batch < count; ++batch) {
        QByteArray lines;
        for (int i = 0; i < kLines; ++i) {
            const QByteArray address = "http://" + tag + ".example/" + QByteArray::number(batch)
                                       + '/' + QByteArray::number(i) + '/'
                                       + QByteArray(3000, tag.at(0));
            lines += lineOf(address, links::CheckResult::answered(200, "OK"));
        }
        const QString problem = appendChecksUnderLock(folder, lines);
        if (!problem.isEmpty()) {
            fprintf(stderr, "%s\n", qPrintable(problem));
            return 1;
        }
    }
    return 0;
}

} // namespace

class TestCheckStore : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void lineAsWritten();
    void damagedLine_data();
    void damagedLine();
    void tornLastLine();
    void lineTooLong();
    void latestResultOfEachAddress();
    void failedAppend_data();
    void failedAppend();
    void twoProcessesAppendAtOnce();
    void whatIsReused_data();
    void whatIsReused();
    void finalAddressesBeyondTheirBound();
    void manyFailureTexts();
    void recorderBatches_data();
    void recorderBatches();
};

// Any bytes in an address and a final address, every kind of result: read
// back, each is the result that went in.
void TestCheckStore::roundTrip_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<links::CheckResult>("result");
    const QByteArray odd("http://h/\t\n\r\\t\\\xff\xfe\x00 x#frag", 24);
    QTest::newRow("OK") << "http://h/a"_ba << links::CheckResult::answered(200, "OK");
    QTest::newRow("broken") << "http://h/b"_ba << links::CheckResult::answered(404, "Not Found");
    QTest::newRow("a wall") << "http://h/c"_ba << links::CheckResult::answered(403, "Forbidden");
    QTest::newRow("permanent redirect")
        << "http://h/d"_ba << redirected(301, 200, "https://h/new\t\\\n\xff");
    QTest::newRow("temporary redirect to a 404")
        << "http://h/e"_ba << redirected(307, 404, "http://h/f");
    QTest::newRow("fragment missing")
        << "http://h/g#part"_ba << withFragment(links::FragmentState::Missing);
    QTest::newRow("no answer") << "http://h/h"_ba << links::CheckResult::failedWith(u"Timed out"_s);
    QTest::newRow("words with a tab and a backslash")
        << "http://h/i"_ba << links::CheckResult::failedWith(u"Odd\tfail\\ure → \n"_s);
    QTest::newRow("any bytes in the address") << odd << links::CheckResult::answered(410, "Gone");
}

void TestCheckStore::roundTrip()
{
    QFETCH(QByteArray, address);
    QFETCH(links::CheckResult, result);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray line = links::checkLine(address, kTime, result);
    QVERIFY(!line.isEmpty());
    QVERIFY(!line.contains('\n') && !line.contains('\r'));
    QCOMPARE(line.count('\t'), 4);
    QCOMPARE(links::appendChecks(folder.path(), line + '\n'), QString());

    const links::KeptRead read = links::readKeptChecks(folder.path());
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.checks.size(), 1);
    const std::optional<links::KeptCheck> kept = read.checks.find(address);
    QVERIFY(kept);
    links::CheckResult expected = result;
    expected.reason.clear(); // the reason phrase is not kept
    QCOMPARE(fieldsOf(*kept), fieldsOf({expected, kTime.toSecsSinceEpoch()}));
    QCOMPARE(kept->result.checkClass(), result.checkClass());
    const std::optional<links::CheckLine> parsed = links::parseCheckLine(line);
    QVERIFY(parsed);
    QCOMPARE(parsed->address, address);
}

// The exact form, field by field, and a result that is never kept.
void TestCheckStore::lineAsWritten()
{
    QCOMPARE(links::checkLine("http://h/a\tb", kTime, redirected(308, 200, "http://h/z")),
             "http://h/a\\tb\t2026-12-20T18:30:50+01:00\tredirected\t308 \xe2\x86\x92 "
             "200\thttp://h/z"_ba);
    QCOMPARE(links::checkLine("http://h/x", kTime, links::CheckResult::failedWith(u"Refused"_s)),
             "http://h/x\t2026-12-20T18:30:50+01:00\tbroken\tRefused\t"_ba);
    QCOMPARE(links::checkLine("http://h/x", kTime, links::CheckResult::notChecked()), QByteArray());
    QCOMPARE(links::checkLine("", kTime, links::CheckResult::answered(200, "OK")), QByteArray());
    QVERIFY(links::checksFilePath(u"/some/folder"_s).endsWith(u"/some/folder/checks.tsv"_s));
}

// A line not in the form the store writes is passed over; the lines around
// it are read.
void TestCheckStore::damagedLine_data()
{
    QTest::addColumn<QByteArray>("line");
    const QByteArray t = "\t2026-12-20T18:30:50+01:00\t";
    QTest::newRow("four fields") << "http://h/x" + t + "ok\t200";
    QTest::newRow("six fields") << "http://h/x" + t + "ok\t200\t\textra";
    QTest::newRow("no address") << "" + t + "ok\t200\t";
    QTest::newRow("a time that is no day") << "http://h/x\t2026-02-30T10:00:00+01:00\tok\t200\t"_ba;
    QTest::newRow("no time") << "http://h/x\t\tok\t200\t"_ba;
    QTest::newRow("an unknown class") << "http://h/x" + t + "fine\t200\t";
    QTest::newRow("not checked is never kept") << "http://h/x" + t + "not-checked\tNot checked\t";
    QTest::newRow("a class its status does not give") << "http://h/x" + t + "ok\t404\t";
    QTest::newRow("a redirect's class without one") << "http://h/x" + t + "redirected\t200\t";
    QTest::newRow("a final address with no redirect") << "http://h/x" + t + "ok\t200\thttp://h/y";
    QTest::newRow("a raw CR") << "http://h/x\r" + t + "ok\t200\t";
    QTest::newRow("a backslash before no letter of ours") << "http://h/\\x" + t + "ok\t200\t";
    QTest::newRow("a status of two digits") << "http://h/x" + t + "ok\t20\t";
    QTest::newRow("failure words not UTF-8") << "http://h/x" + t + "broken\t\xff\xfe\t";
    QTest::newRow("a half arrow") << "http://h/x" + t + "redirected\t301 \xe2\x86 200\thttp://h/y";
}

void TestCheckStore::damagedLine()
{
    QFETCH(QByteArray, line);
    QVERIFY(!links::parseCheckLine(line));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray store = lineOf("http://h/before", links::CheckResult::answered(200, "OK"))
                             + line + '\n'
                             + lineOf("http://h/after", links::CheckResult::answered(404, "N"));
    QVERIFY(writeFile(links::checksFilePath(folder.path()), store));
    const links::KeptRead read = links::readKeptChecks(folder.path());
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.checks.size(), 2);
    QVERIFY(read.checks.find("http://h/before"));
    QCOMPARE(read.checks.find("http://h/after")->result.status, 404);
    QVERIFY(!read.checks.find("http://h/x"));
}

// A line a crash cut short is closed by the next append with CR LF and
// passed over by the reader, even where its fields happen to be whole.
void TestCheckStore::tornLastLine()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = links::checksFilePath(folder.path());
    QCOMPARE(links::appendChecks(folder.path(),
                                 lineOf("http://h/1", links::CheckResult::answered(200, "OK"))),
             QString());
    // Cut inside the status: "40" of "404", the final address's tab kept.
    const QByteArray torn = "http://h/2\t2026-12-20T18:30:50+01:00\tok\t20\t";
    QVERIFY(appendTo(path, torn));
    QCOMPARE(links::readKeptChecks(folder.path()).checks.size(), 1);

    const QByteArray third = lineOf("http://h/3", links::CheckResult::answered(410, "Gone"));
    QCOMPARE(links::appendChecks(folder.path(), third), QString());
    QVERIFY2(readFile(path).endsWith(torn + "\r\n" + third), readFile(path).constData());
    const links::KeptRead read = links::readKeptChecks(folder.path());
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.checks.size(), 2);
    QVERIFY(!read.checks.find("http://h/2"));
    QCOMPARE(read.checks.find("http://h/3")->result.status, 410);
}

// A line past the bound is never written, and one in the file is passed
// over in bounded memory, the lines after it read.
void TestCheckStore::lineTooLong()
{
    const QByteArray huge = "http://h/" + QByteArray(links::LongestCheckLine, 'a');
    QCOMPARE(links::checkLine(huge, kTime, links::CheckResult::answered(200, "OK")), QByteArray());

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray longLine = "http://h/" + QByteArray(links::LongestCheckLine + 10, 'b')
                                + "\t2026-12-20T18:30:50+01:00\tok\t200\t\n";
    QVERIFY(writeFile(links::checksFilePath(folder.path()),
                      lineOf("http://h/1", links::CheckResult::answered(200, "OK")) + longLine
                          + lineOf("http://h/2", links::CheckResult::answered(404, "N"))));
    const links::KeptRead read = links::readKeptChecks(folder.path());
    QCOMPARE(read.problem, QString());
    QCOMPARE(read.checks.size(), 2);
    QCOMPARE(read.checks.find("http://h/2")->result.status, 404);
}

// The latest result of each address stands, in whatever order the lines
// came (two copies of the program append as their checks end); notBefore
// and wanted leave out the rest.
void TestCheckStore::latestResultOfEachAddress()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray store =
        lineOf("http://h/a", links::CheckResult::answered(404, "N"), kTime.addDays(-3))
        + lineOf("http://h/a", links::CheckResult::answered(200, "OK"), kTime)
        + lineOf("http://h/a", links::CheckResult::answered(500, "E"), kTime.addDays(-1))
        + lineOf("http://h/b", links::CheckResult::answered(403, "F"), kTime.addDays(-2))
        + lineOf("http://h/b#x", withFragment(links::FragmentState::Missing), kTime)
        + lineOf("http://h/c", redirected(301, 200, "http://h/c2"), kTime.addSecs(-60))
        + lineOf("http://h/c", links::CheckResult::answered(200, "OK"), kTime);
    QVERIFY(writeFile(links::checksFilePath(folder.path()), store));

    const links::KeptRead all = links::readKeptChecks(folder.path());
    QCOMPARE(all.checks.size(), 4);
    QCOMPARE(all.checks.find("http://h/a")->result.status, 200);
    QCOMPARE(all.checks.find("http://h/a")->time, kTime.toSecsSinceEpoch());
    QCOMPARE(all.checks.find("http://h/b")->result.status, 403);
    // A fragment is its own address.
    QCOMPARE(all.checks.find("http://h/b#x")->result.checkClass(),
             links::CheckClass::FragmentMissing);
    // A result with no redirect forgets the final address of the one before.
    QVERIFY(all.checks.find("http://h/c")->result.finalAddress.isEmpty());

    const links::KeptRead recent =
        links::readKeptChecks(folder.path(), kTime.addDays(-1).toSecsSinceEpoch());
    QCOMPARE(recent.checks.size(), 3);
    QVERIFY(!recent.checks.find("http://h/b"));
    const links::KeptRead wanted =
        links::readKeptChecks(folder.path(), 0, [](QByteArrayView a) { return a.endsWith("/b"); });
    QCOMPARE(wanted.checks.size(), 1);
    QVERIFY(wanted.checks.find("http://h/b"));

    QTemporaryDir empty;
    const links::KeptRead none = links::readKeptChecks(empty.path());
    QCOMPARE(none.problem, QString());
    QCOMPARE(none.checks.size(), 0);
}

void TestCheckStore::failedAppend_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("a folder under the store's name") << u"folder"_s << qt_error_string(EISDIR);
    QTest::newRow("a store the user may not write") << u"readonly"_s << qt_error_string(EACCES);
    QTest::newRow("a folder the user may not write")
        << u"readonly folder"_s << qt_error_string(EACCES);
    QTest::newRow("a full disk") << u"full"_s << qt_error_string(EFBIG);
}

// An append that cannot be made names the file and the reason, and leaves
// the store as it was; the reader says what it cannot read.
void TestCheckStore::failedAppend()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = links::checksFilePath(folder.path());
    const QByteArray lines =
        lineOf("http://h/" + QByteArray(300, 'x'), links::CheckResult::answered(200, "OK"));
    QString problem;
    if (kind == u"folder") {
        QVERIFY(QDir(folder.path()).mkdir(u"checks.tsv"_s));
        problem = links::appendChecks(folder.path(), lines);
        QVERIFY(links::readKeptChecks(folder.path()).problem.contains(path));
    } else if (kind.startsWith(u"readonly")) {
        const bool file = kind == u"readonly";
        if (file)
            QVERIFY(writeFile(path, lineOf("http://h/old", links::CheckResult::answered(200, ""))));
        if (::geteuid() == 0) {
            // Root may write anything: the store is another user's to write.
            QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner
                                                             | QFile::ExeOwner | QFile::ReadOther
                                                             | QFile::ExeOther));
            if (file)
                QVERIFY(::chown(QFile::encodeName(folder.path()).constData(), 65534, 65534) == 0);
            AsUser user(65534);
            QVERIFY(user.isActive());
            problem = links::appendChecks(folder.path(), lines);
        } else {
            QVERIFY(file
                        ? QFile::setPermissions(path, QFile::ReadOwner)
                        : QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::ExeOwner));
            problem = links::appendChecks(folder.path(), lines);
            QFile::setPermissions(folder.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        if (!file)
            QVERIFY(!QFile::exists(path));
    } else {
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
        QVERIFY(writeFile(path, lineOf("http://h/old", links::CheckResult::answered(200, ""))));
        const qint64 before = QFileInfo(path).size();
        {
            FileSizeLimit full(rlim_t(before + 10));
            QVERIFY(full.isActive());
            problem = links::appendChecks(folder.path(), lines);
        }
#else
        QSKIP("needs a file size limit");
#endif
    }
    QVERIFY2(problem.startsWith(u"The check results file "_s + QDir::toNativeSeparators(path)
                                + u" cannot be written: "_s),
             qPrintable(problem));
    QVERIFY2(problem.contains(says), qPrintable(problem));
    if (kind != u"folder" && kind != u"readonly folder") {
        // The old line alone, whole.
        QCOMPARE(readFile(path), lineOf("http://h/old", links::CheckResult::answered(200, "")));
        QCOMPARE(links::readKeptChecks(folder.path()).checks.size(), 1);
    }
}

// Two copies of the program appending long batches at the same time: every
// line is whole and every line of each is there.
void TestCheckStore::twoProcessesAppendAtOnce()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    constexpr int kBatches = 30;
    QProcess first, second;
    for (auto [process, tag] : {std::pair{&first, "a"}, std::pair{&second, "b"}}) {
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       {u"--append"_s, folder.path(), QString::fromLatin1(tag),
                        QString::number(kBatches)});
    }
    for (QProcess *process : {&first, &second}) {
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }
    const QByteArray store = readFile(links::checksFilePath(folder.path()));
    QVERIFY(store.endsWith('\n'));
    QByteArrayList lines = store.split('\n');
    lines.removeLast();
    QCOMPARE(lines.size(), 2 * kBatches * 40);
    QHash<char, int> perTag;
    for (const QByteArray &line : lines) {
        const std::optional<links::CheckLine> parsed = links::parseCheckLine(line);
        QVERIFY2(parsed, line.left(80).constData());
        const char tag = parsed->address.at(7);
        QVERIFY(parsed->address.endsWith(QByteArray(3000, tag)));
        ++perTag[tag];
    }
    QCOMPARE(perTag.value('a'), kBatches * 40);
    QCOMPARE(perTag.value('b'), kBatches * 40);
    QCOMPARE(links::readKeptChecks(folder.path()).checks.size(), 2 * kBatches * 40);
}

// A success stands for a new check; a failure, a wall and a missing fragment
// are asked again.
void TestCheckStore::whatIsReused_data()
{
    QTest::addColumn<links::CheckResult>("result");
    QTest::addColumn<bool>("reused");
    QTest::newRow("OK") << links::CheckResult::answered(204, "") << true;
    QTest::newRow("redirected") << redirected(301, 200, "http://h/n") << true;
    QTest::newRow("a temporary redirect") << redirected(302, 200, "http://h/n") << true;
    QTest::newRow("fragment found") << withFragment(links::FragmentState::Found) << true;
    QTest::newRow("fragment not judged") << withFragment(links::FragmentState::NotJudged) << true;
    QTest::newRow("fragment missing") << withFragment(links::FragmentState::Missing) << false;
    QTest::newRow("a wall") << links::CheckResult::answered(401, "") << false;
    QTest::newRow("throttled") << links::CheckResult::answered(429, "") << false;
    QTest::newRow("broken") << links::CheckResult::answered(404, "") << false;
    QTest::newRow("a redirect to a 404") << redirected(301, 404, "http://h/n") << false;
    QTest::newRow("no answer") << links::CheckResult::failedWith(u"Refused"_s) << false;
    QTest::newRow("not checked") << links::CheckResult::notChecked() << false;
}

void TestCheckStore::whatIsReused()
{
    QFETCH(links::CheckResult, result);
    QFETCH(bool, reused);
    QCOMPARE(links::isReusable(result), reused);
    links::KeptChecks kept;
    kept.add("http://h/a", {result, 100});
    QCOMPARE(kept.reusable("http://h/a"), reused);
    QVERIFY(!kept.reusable("http://h/other"));
}

// Past the bound of final addresses kept, a redirect keeps none and is
// asked again rather than shown without where it ended.
void TestCheckStore::finalAddressesBeyondTheirBound()
{
    links::KeptChecks kept;
    for (qsizetype i = 0; i < links::KeptChecks::MostFinalAddresses; ++i)
        kept.add("http://h/" + QByteArray::number(i), {redirected(301, 200, "http://n/"), 1});
    kept.add("http://h/past", {redirected(301, 200, "http://n/past"), 1});
    QVERIFY(!kept.reusable("http://h/past"));
    QVERIFY(kept.find("http://h/past")->result.finalAddress.isEmpty());
    QVERIFY(kept.reusable("http://h/0"));
    QCOMPARE(kept.find("http://h/0")->result.finalAddress, "http://n/"_ba);
    // One already kept takes its new final address.
    kept.add("http://h/0", {redirected(308, 200, "http://n/0"), 2});
    QCOMPARE(kept.find("http://h/0")->result.finalAddress, "http://n/0"_ba);
}

// A hostile or strange set of failure texts: past the thousandth, each reads
// as the transfer's plain failure, still a failure, still asked again.
void TestCheckStore::manyFailureTexts()
{
    links::KeptChecks kept;
    for (int i = 0; i < 1200; ++i)
        kept.add("http://h/" + QByteArray::number(i),
                 {links::CheckResult::failedWith(u"Failure %1"_s.arg(i)), 1});
    QCOMPARE(kept.find("http://h/999")->result.failure, u"Failure 999"_s);
    const links::CheckResult past = kept.find("http://h/1100")->result;
    QVERIFY(!past.failure.isEmpty());
    QVERIFY(past.failure != u"Failure 1100"_s);
    QCOMPARE(past.checkClass(), links::CheckClass::Broken);
    QVERIFY(!kept.reusable("http://h/1100"));
}

// The recorder's lines reach the store a batch at a time: on the caller's
// thread, a batch as soon as it is full, so that a find of many links never
// holds all of its lines; off it, once the append's job has run.
void TestCheckStore::recorderBatches_data()
{
    QTest::addColumn<CheckRecorder::Appends>("appends");
    QTest::newRow("on the caller's thread") << CheckRecorder::Appends::OnTheCallersThread;
    QTest::newRow("off the caller's thread") << CheckRecorder::Appends::OffTheCallersThread;
}

void TestCheckStore::recorderBatches()
{
    QFETCH(CheckRecorder::Appends, appends);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString store = links::checksFilePath(folder.path());
    constexpr int kLines = 10'000; // about three batches
    {
        CheckRecorder recorder(folder.path(), appends);
        QSignalSpy idle(&recorder, &CheckRecorder::idle);
        for (int i = 0; i < kLines; ++i)
            recorder.add("http://a.example/" + QByteArray::number(i),
                         links::CheckResult::answered(200, "OK"), kTime);
        if (appends == CheckRecorder::Appends::OnTheCallersThread) {
            const qint64 written = QFileInfo(store).size();
            QVERIFY2(written >= 2 * CheckRecorder::BatchBytes,
                     qPrintable(QString::number(written)));
        }
        recorder.flush();
        QTRY_VERIFY(recorder.isIdle());
        QTRY_VERIFY(!idle.isEmpty());
    }
    QCOMPARE(links::readKeptChecks(folder.path()).checks.size(), kLines);
}

int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--append") == 0)
        return appendAsChild(QString::fromLocal8Bit(argv[2]), argv[3], atoi(argv[4]));
    QCoreApplication app(argc, argv);
    TestCheckStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_checkstore.moc"
