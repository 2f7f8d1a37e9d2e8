#include "retrieval/counterfile.h"

#include "filesizelimit.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestCounterFile : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void format_data();
    void format();
    void formatReadsBackForEveryValue();

    void advance_data();
    void advance();
    void advanceRefused_data();
    void advanceRefused();
    void advanceOnADirectory();
    void advanceOnAPipe();
    void advanceInAMissingFolder();
    void failedWriteKeepsOldFile();
};

void TestCounterFile::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("inRange");
    QTest::addColumn<int>("value");

    QTest::newRow("empty") << QByteArray() << true << 0;
    QTest::newRow("41") << QByteArray("41") << true << 41;
    QTest::newRow("41 as printed") << QByteArray(" 41 \r\n") << true << 41;
    QTest::newRow("41 followed by letters") << QByteArray("41abc") << true << 41;
    QTest::newRow("letters") << QByteArray("abc") << true << 0;
    QTest::newRow("letters, then digits") << QByteArray("x41") << true << 0;
    QTest::newRow("stops at the first other character") << QByteArray("12abc34") << true << 12;
    QTest::newRow("CR is not skipped") << QByteArray("\r41") << true << 0;
    QTest::newRow("blanks, tabs, line feeds in front") << QByteArray("  \t\n 12") << true << 12;
    QTest::newRow("blank inside the number") << QByteArray(" 4 1 \r\n") << true << 41;
    QTest::newRow("tab and line feed inside the number") << QByteArray("1\t2\n3") << true << 123;
    QTest::newRow("blank after the sign") << QByteArray("- 5") << true << -5;
    QTest::newRow("blank in the fraction") << QByteArray("6. 5 1") << true << 7;
    QTest::newRow("plus sign") << QByteArray("+5") << true << 5;
    QTest::newRow("negative") << QByteArray("-3") << true << -3;
    QTest::newRow("negative as printed") << QByteArray("-3 \r\n") << true << -3;
    QTest::newRow("sign alone") << QByteArray("-") << true << 0;
    QTest::newRow("two signs") << QByteArray("+-5") << true << 0;
    QTest::newRow("sign after the digits ends them") << QByteArray("5-") << true << 5;
    QTest::newRow("point alone") << QByteArray(".") << true << 0;
    QTest::newRow("no exponent") << QByteArray("1e3") << true << 1;
    QTest::newRow("second point ends the number") << QByteArray("1.2.9") << true << 1;
    QTest::newRow("7.5 rounds up to even") << QByteArray("7.5") << true << 8;
    QTest::newRow("6.5 rounds down to even") << QByteArray("6.5") << true << 6;
    QTest::newRow("1.5") << QByteArray("1.5") << true << 2;
    QTest::newRow("2.5") << QByteArray("2.5") << true << 2;
    QTest::newRow(".5") << QByteArray(".5") << true << 0;
    QTest::newRow("0.51") << QByteArray("0.51") << true << 1;
    QTest::newRow("0.49") << QByteArray("0.49") << true << 0;
    QTest::newRow("1.") << QByteArray("1.") << true << 1;
    QTest::newRow("-1.5") << QByteArray("-1.5") << true << -2;
    QTest::newRow("-2.5") << QByteArray("-2.5") << true << -2;
    QTest::newRow("-.5") << QByteArray("-.5") << true << 0;
    QTest::newRow("-0.6") << QByteArray("-0.6") << true << -1;
    QTest::newRow("half with trailing zeros") << QByteArray("2.50000000000000000000") << true << 2;
    QTest::newRow("just above half, past double precision")
        << QByteArray("2.50000000000000000000001") << true << 3;
    QTest::newRow("just below half, past double precision")
        << QByteArray("3.49999999999999999999999") << true << 3;
    QTest::newRow("leading zeros") << QByteArray("000000000000000000000041") << true << 41;
    QTest::newRow("highest") << QByteArray("32767") << true << 32767;
    QTest::newRow("rounds to the highest") << QByteArray("32766.5000001") << true << 32767;
    QTest::newRow("lowest") << QByteArray("-32768") << true << -32768;
    QTest::newRow("rounds to the lowest") << QByteArray("-32768.5") << true << -32768;
    QTest::newRow("32768") << QByteArray("32768") << false << 0;
    QTest::newRow("rounds above the highest") << QByteArray("32767.5") << false << 0;
    QTest::newRow("-32769") << QByteArray("-32769") << false << 0;
    QTest::newRow("rounds below the lowest") << QByteArray("-32768.51") << false << 0;
    QTest::newRow("99999.5") << QByteArray("99999.5") << false << 0;
    QTest::newRow("huge") << QByteArray(400, '9') << false << 0;
    QTest::newRow("huge negative") << ("-" + QByteArray(400, '1')) << false << 0;
    QTest::newRow("huge fraction") << ("4." + QByteArray(400, '4')) << true << 4;
}

void TestCounterFile::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, inRange);
    QFETCH(int, value);

    const std::optional<int> parsed = counterfile::parseValue(text);
    QCOMPARE(parsed.has_value(), inRange);
    if (inRange)
        QCOMPARE(*parsed, value);
}

void TestCounterFile::format_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("1") << 1 << QByteArray("\x20\x31\x20\x0D\x0A");
    QTest::newRow("0") << 0 << QByteArray(" 0 \r\n");
    QTest::newRow("-5") << -5 << QByteArray("-5 \r\n");
    QTest::newRow("highest") << 32767 << QByteArray(" 32767 \r\n");
    QTest::newRow("lowest") << -32768 << QByteArray("-32768 \r\n");
}

void TestCounterFile::format()
{
    QFETCH(int, value);
    QFETCH(QByteArray, line);

    QCOMPARE(counterfile::formatValue(value), line);
}

void TestCounterFile::formatReadsBackForEveryValue()
{
    for (int value = counterfile::kMinimum; value <= counterfile::kMaximum; ++value) {
        const std::optional<int> back = counterfile::parseValue(counterfile::formatValue(value));
        if (back != value)
            QFAIL(qPrintable(QStringLiteral("%1 does not read back").arg(value)));
    }
}

void TestCounterFile::advance_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("no file") << false << QByteArray() << 1 << QByteArray("\x20\x31\x20\x0D\x0A");
    QTest::newRow("empty file") << true << QByteArray() << 1 << QByteArray(" 1 \r\n");
    QTest::newRow("41") << true << QByteArray("41") << 42 << QByteArray(" 42 \r\n");
    QTest::newRow("41 as printed")
        << true << QByteArray(" 41 \r\n") << 42 << QByteArray(" 42 \r\n");
    QTest::newRow("41 followed by letters")
        << true << QByteArray("41abc") << 42 << QByteArray(" 42 \r\n");
    QTest::newRow("not a number") << true << QByteArray("abc") << 1 << QByteArray(" 1 \r\n");
    QTest::newRow("7.5") << true << QByteArray("7.5") << 9 << QByteArray(" 9 \r\n");
    QTest::newRow("6.5") << true << QByteArray("6.5") << 7 << QByteArray(" 7 \r\n");
    QTest::newRow("negative") << true << QByteArray("-5 \r\n") << -4 << QByteArray("-4 \r\n");
    QTest::newRow("-1") << true << QByteArray("-1 \r\n") << 0 << QByteArray(" 0 \r\n");
    QTest::newRow("lowest") << true << QByteArray("-32768 \r\n") << -32767
                            << QByteArray("-32767 \r\n");
    QTest::newRow("longer file shortened")
        << true << QByteArray(" 32765 \r\nmore text\r\n") << 32766 << QByteArray(" 32766 \r\n");
}

void TestCounterFile::advance()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(int, number);
    QFETCH(QByteArray, written);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("data.dat");
    if (exists)
        QVERIFY(writeFile(path, content));

    const counterfile::Advance result = counterfile::advance(QFileInfo(path).path());
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.number, number);
    QCOMPARE(readFile(path), written);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});

    const counterfile::Advance again = counterfile::advance(QFileInfo(path).path());
    QVERIFY(again.ok);
    QCOMPARE(again.number, number + 1);
}

void TestCounterFile::advanceRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("at the highest") << QByteArray(" 32767 \r\n") << "32767";
    QTest::newRow("rounds to the highest") << QByteArray("32766.7") << "32767";
    QTest::newRow("above the range") << QByteArray("32768") << "-32768 to 32767";
    QTest::newRow("below the range") << QByteArray("-32769 \r\n") << "-32768 to 32767";
    QTest::newRow("huge") << QByteArray("123456789012345678901234567890") << "-32768 to 32767";
}

void TestCounterFile::advanceRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, mentions);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("data.dat");
    QVERIFY(writeFile(path, content));

    const counterfile::Advance result = counterfile::advance(QFileInfo(path).path());
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    QVERIFY2(result.error.contains(mentions), qPrintable(result.error));
    QCOMPARE(readFile(path), content);
}

void TestCounterFile::advanceOnADirectory()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("data.dat");
    QVERIFY(QDir(folder.path()).mkdir("data.dat"));

    const counterfile::Advance result = counterfile::advance(QFileInfo(path).path());
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    QVERIFY2(result.error.contains(qt_error_string(EISDIR)), qPrintable(result.error));
    QVERIFY(QFileInfo(path).isDir());
}

// A pipe planted under the counter's name must not hold the program up: no
// writer will ever come.
void TestCounterFile::advanceOnAPipe()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("data.dat");
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    const counterfile::Advance result = counterfile::advance(folder.path());
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    QVERIFY2(result.error.contains("not a plain file"), qPrintable(result.error));
    QVERIFY(QFileInfo(path).isFile() == false);
}

void TestCounterFile::advanceInAMissingFolder()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("missing/data.dat");

    const counterfile::Advance result = counterfile::advance(QFileInfo(path).path());
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    QSaveFile direct(path);
    QVERIFY(!direct.open(QIODevice::WriteOnly));
    QVERIFY2(result.error.contains(direct.errorString()), qPrintable(result.error));
    QVERIFY(!QFileInfo::exists(folder.filePath("missing")));
}

void TestCounterFile::failedWriteKeepsOldFile()
{
#ifdef QUORVANE_HAVE_FILE_SIZE_LIMIT
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("data.dat");
    QVERIFY(writeFile(path, " 41 \r\n"));

    counterfile::Advance result;
    bool limited = false;
    {
        FileSizeLimit full(2);
        limited = full.isActive();
        result = counterfile::advance(QFileInfo(path).path());
    }
    QVERIFY(limited);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QDir::toNativeSeparators(path)), qPrintable(result.error));
    QVERIFY2(result.error.contains(qt_error_string(EFBIG)), qPrintable(result.error));
    QCOMPARE(readFile(path), QByteArray(" 41 \r\n"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.dat"});
#else
    QSKIP("needs a file size limit to make the write fail");
#endif
}

QTEST_APPLESS_MAIN(TestCounterFile)
#include "tst_counterfile.moc"
