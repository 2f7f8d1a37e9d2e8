#pragma once

#include "support/folderfiles.h"
#include "support/testfiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// A program folder whose counter is damaged, deleted or behind its link files,
// with links planted under the names of link files: the rows shared by the
// tests of the storage rules alone and of whole finds.
namespace damagedfolder {

// Columns counter (null: no counter file), files (earlier link files), links
// (symbolic links to a file outside the folder), dangling (symbolic links to
// nothing) and numbers (what two retrievals take, in turn).
inline void addRows()
{
    QTest::addColumn<QByteArray>("counter");
    QTest::addColumn<QList<int>>("files");
    QTest::addColumn<QList<int>>("links");
    QTest::addColumn<QList<int>>("dangling");
    QTest::addColumn<QList<int>>("numbers");

    using L = QList<int>;
    QTest::newRow("counter missing beside 1 and 2")
        << QByteArray() << L{1, 2} << L{} << L{} << L{3, 4};
    QTest::newRow("counter of letters beside 1")
        << QByteArray("abc") << L{1} << L{} << L{} << L{2, 3};
    QTest::newRow("counter empty beside 1") << QByteArray("") << L{1} << L{} << L{} << L{2, 3};
    QTest::newRow("counter lower than the files")
        << counterLine(1) << L{1, 2, 3} << L{} << L{} << L{4, 5};
    QTest::newRow("a gap above the counter is filled, the next file skipped")
        << counterLine(1) << L{1, 2, 4} << L{} << L{} << L{3, 5};
    QTest::newRow("counter ahead of the files")
        << counterLine(5) << L{1, 2} << L{} << L{} << L{6, 7};
    QTest::newRow("a link to a file outside under the next name")
        << counterLine(2) << L{1, 2} << L{3} << L{} << L{4, 5};
    QTest::newRow("a link to nowhere under the first name")
        << QByteArray() << L{} << L{} << L{1} << L{2, 3};
    QTest::newRow("links of both kinds in a row")
        << counterLine(0) << L{} << L{1, 3} << L{2} << L{4, 5};
}

// The folder of the row of addRows() that the test runs, planted in a
// temporary folder, with the links' target (and the name of the missing one)
// in another.
class Planted
{
public:
    QTemporaryDir folder;
    QTemporaryDir outside;

    Planted()
        : m_folder(folder.path())
        , m_outside(outside.path())
        , m_target(outside.filePath(QStringLiteral("target.htm")))
        , m_nowhere(outside.filePath(QStringLiteral("nowhere.htm")))
    {
        QFETCH(QByteArray, counter);
        QFETCH(QList<int>, files);
        QFETCH(QList<int>, links);
        QFETCH(QList<int>, dangling);
        QFETCH(QList<int>, numbers);
        m_files = files;
        m_links = links;
        m_dangling = dangling;
        m_numbers = numbers;

        m_made = folder.isValid() && outside.isValid()
                 && writeFile(m_target, "a file outside the folder");
        if (!counter.isNull())
            m_made = writeFile(path(QStringLiteral("data.dat")), counter) && m_made;
        m_expected << QStringLiteral("data.dat");
        for (int n : files) {
            m_made = writeFile(path(linkName(n)), earlier(n)) && m_made;
            m_expected << linkName(n);
        }
        for (int n : links) {
            m_made = QFile::link(m_target, path(linkName(n))) && m_made;
            m_expected << linkName(n);
        }
        for (int n : dangling) {
            m_made = QFile::link(m_nowhere, path(linkName(n))) && m_made;
            m_expected << linkName(n);
        }
    }

    bool isMade() const { return m_made; }
    // What the row's two retrievals take, in turn.
    const QList<int> &numbers() const { return m_numbers; }

    // A retrieval has taken number: its link file is one of the folder's entries now.
    void taken(int number) { m_expected << linkName(number); }
    // A whole find took place: the journal stands beside the files.
    void journaled()
    {
        if (!m_expected.contains(QStringLiteral("journal.tsv")))
            m_expected << QStringLiteral("journal.tsv");
    }

    // What of the folder and the file outside it is not as it was planted
    // (with the link files taken since); empty when everything is.
    QString damage() const
    {
        for (int n : m_files) {
            if (readFile(path(linkName(n))) != earlier(n))
                return linkName(n) + QStringLiteral(" lost its bytes");
        }
        for (int n : m_links) {
            const QFileInfo link(path(linkName(n)));
            if (!link.isSymLink() || link.symLinkTarget() != m_target)
                return linkName(n) + QStringLiteral(" is no longer the link to the target");
        }
        for (int n : m_dangling) {
            if (!QFileInfo(path(linkName(n))).isSymLink())
                return linkName(n) + QStringLiteral(" is no longer a link");
        }
        if (readFile(m_target) != "a file outside the folder")
            return QStringLiteral("the target outside the folder was written");
        if (QFileInfo::exists(m_nowhere))
            return QStringLiteral("the missing target was made");
        if (entries(m_outside) != QStringList{QStringLiteral("target.htm")})
            return QStringLiteral("outside: ") + entries(m_outside).join(QLatin1Char(' '));
        QStringList expected = m_expected;
        expected.sort();
        if (entries(m_folder) != expected)
            return QStringLiteral("the folder holds ") + entries(m_folder).join(QLatin1Char(' '))
                   + QStringLiteral(", not ") + expected.join(QLatin1Char(' '));
        return QString();
    }

private:
    QString path(const QString &name) const { return m_folder + QLatin1Char('/') + name; }
    static QByteArray earlier(int n) { return "earlier retrieval " + QByteArray::number(n); }

    QString m_folder;
    QString m_outside;
    QString m_target;
    QString m_nowhere;
    QList<int> m_files;
    QList<int> m_links;
    QList<int> m_dangling;
    QList<int> m_numbers;
    QStringList m_expected;
    bool m_made = true;
};

} // namespace damagedfolder
