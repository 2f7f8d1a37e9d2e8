// The command line: what each form of it asks for, the folder it points the
// program at, and the texts printed for help, version and mistakes.

#include "cli/commandline.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Where a row's command line points the program.
constexpr int Own = 0;     // no --folder: where the program keeps its files by itself
constexpr int Given = 1;   // the existing folder the row names
// Rows write it as "."; parse() expects the absolute QDir::currentPath() for it, so a parser that
// handed the dot through unresolved would fail.
constexpr int Current = 2; // the current folder

} // namespace

// Qt Test finds the tests through the private slots. A slot whose name ends in _data fills a
// table, and the slot of the same name without that ending then runs once for each row;
// helpWrapsEachDescriptionOnce() has no table and runs once. A new test has to be declared here as
// a slot, or it is never run.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name before any table or test, so the tables and tests can
    // count on m_given and m_own being set.
    void initTestCase();
    void parse_data();
    void parse();
    void helpNamesTheOptionsAndTheFolder_data();
    void helpNamesTheOptionsAndTheFolder();
    void helpWrapsEachDescriptionOnce();
    void noDisplay_data();
    void noDisplay();
    void timeout_data();
    void timeout();
    void finds_data();
    void finds();
    void history_data();
    void history();
    void checkOptions_data();
    void checkOptions();
    void addressChoice_data();
    void addressChoice();
    void storedRetrievals_data();
    void storedRetrievals();

private:
    // Removed from the disk with its contents when the test object goes; the given folder lies
    // inside it.
    QTemporaryDir m_root;
    QString m_given;     // an existing folder to give with --folder
    // Only named, not created, by initTestCase(): the parser is expected to pass it on as it is,
    // whereas a folder given with --folder must exist.
    ProgramFolder m_own; // where the files go without --folder
};

void TestCommandLine::initTestCase()
{
    // A failed check in this slot makes Qt Test skip the tests of the class, so none of them runs
    // against a folder that could not be made.
    QVERIFY(m_root.isValid());
    m_given = m_root.filePath(QStringLiteral("given"));
    // The folder has to be there before the first row: --folder with a missing folder is a
    // mistake, and the rows expecting Given would fail for the wrong reason.
    QVERIFY(QDir().mkpath(m_given));
    m_own = {m_root.filePath(QStringLiteral("own")), ProgramFolder::UserData};
}

// A row streams its values in the order of the columns, and Qt Test checks the type of each one
// against its column when the row is built. Rows that end in a mistake carry Own as a filler,
// since parse() stops before it looks at their folder.
void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name; @ is the given folder
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("folder");
    QTest::addColumn<QString>("output"); // the whole text, or what it must contain after ~

    // Copied into plain ints because the column is declared int: an enumerator streamed as it is
    // would have another type than its column.
    const int window = CommandLine::Window;
    const int help = CommandLine::Help;
    const int version = CommandLine::Version;
    const int mistake = CommandLine::Mistake;
    // Without a leading ~ this is compared whole, final line break included.
    const QString versionText = QStringLiteral("Quorvane 2.00.0001\n");

    QTest::newRow("nothing: the window") << QStringList() << window << Own << QString();
    QTest::newRow("--version") << QStringList{"--version"} << version << Own << versionText;
    QTest::newRow("-v") << QStringList{"-v"} << version << Own << versionText;
    QTest::newRow("--help") << QStringList{"--help"} << help << Own
                            << QStringLiteral("~Usage: quorvane [options]\n");
    QTest::newRow("-h") << QStringList{"-h"} << help << Own << QStringLiteral("~--help");
    // The order on the line does not decide: --version stands first and help is still the mode.
    // Finding "--version" in the output tells the two apart, as the version text does not contain
    // it.
    QTest::newRow("help before version wins")
        << QStringList{"--version", "--help"} << help << Own << QStringLiteral("~--version");
    QTest::newRow("--folder DIR") << QStringList{"--folder", "@"} << window << Given << QString();
    QTest::newRow("--folder=DIR") << QStringList{"--folder=@"} << window << Given << QString();
    // A word behind a single dash must be read as one long option, not as a bundle of the
    // one-letter options f, o, l and so on.
    QTest::newRow("-folder DIR, one dash")
        << QStringList{"-folder", "@"} << window << Given << QString();
    // The expected path is m_given without the slash, so the parser has to clean the path and not
    // merely check that it exists.
    QTest::newRow("--folder with a trailing slash")
        << QStringList{"--folder", "@/"} << window << Given << QString();
    QTest::newRow("--folder relative to the current folder")
        << QStringList{"--folder", "."} << window << Current << QString();
    // The first folder does not exist, yet the row expects no mistake: only the value that counts
    // may be checked for existence.
    QTest::newRow("--folder twice: the last counts")
        << QStringList{"--folder", "/nonexistent", "--folder", "@"} << window << Given << QString();
    // The folder is resolved in this mode too, although printing the version has no use for it.
    QTest::newRow("--folder and --version")
        << QStringList{"--folder", "@", "--version"} << version << Given << versionText;
    // The values "offscreen" and "fusion" must be recognised as belonging to the options before
    // them; otherwise they would be refused as unexpected arguments, like the address in a row
    // further down.
    QTest::newRow("Qt's own options are left to Qt")
        << QStringList{"-platform", "offscreen", "-style", "fusion", "-reverse"} << window << Own
        << QString();
    QTest::newRow("Qt's option and --version")
        << QStringList{"-platform", "offscreen", "--version"} << version << Own << versionText;

    // The one mistake compared whole: it fixes the program's name in front, the hint on a second
    // line and the final line break. The other rows look for a part of the message.
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << mistake << Own
        << QStringLiteral("quorvane: Unknown option 'bogus'.\n"
                          "Run \"quorvane --help\" to see what it takes.\n");
    // A mistake goes before help, even when --help comes first on the line.
    QTest::newRow("unknown option beside --help")
        << QStringList{"--help", "--bogus"} << mistake << Own
        << QStringLiteral("~Unknown option 'bogus'.");
    QTest::newRow("an argument that is no option")
        << QStringList{"http://www.example.com/"} << mistake << Own
        << QStringLiteral("~: Unexpected argument \"http://www.example.com/\".\n");
    QTest::newRow("--folder without its folder")
        << QStringList{"--folder"} << mistake << Own
        << QStringLiteral("~Missing value after '--folder'.");
    // An empty value is not a missing one: the option did get its argument, so the message differs
    // from that of the row above.
    QTest::newRow("--folder with an empty name")
        << QStringList{"--folder", ""} << mistake << Own
        << QStringLiteral("~--folder needs the name of a folder.");
    // The @ stands in the expected message as well; parse() fills in the folder on both sides.
    QTest::newRow("--folder that does not exist")
        << QStringList{"--folder", "@/missing"} << mistake << Own
        << QStringLiteral("~The folder @/missing given with --folder does not exist.");
    // parse() creates this file before it calls the parser. A path that exists but is no folder
    // gets the wording of a missing folder.
    QTest::newRow("--folder that is a file") << QStringList{"--folder", "@/file"} << mistake << Own
                                             << QStringLiteral("~given with --folder does not");
}

// Turns a row into a real command line, parses it with m_own as the default folder, then compares
// mode, output and folder in that order. A failed comparison returns at once, so the first
// difference is the one reported.
void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, mode);
    QFETCH(int, folder);
    QFETCH(QString, output);

    // Made again for each row; opening it for writing empties it, so repeating this does no harm.
    // The row that gives a file as the folder depends on it.
    QFile file(m_given + QStringLiteral("/file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Replaces the mark anywhere in an argument, so "--folder=@" and "@/missing" work as well as a
    // lone "@".
    for (QString &argument : arguments)
        argument.replace(u'@', m_given);
    output.replace(u'@', QDir::toNativeSeparators(m_given));

    // The program's own path goes first, as in the argument list of a running program; the parser
    // must not take it for an argument.
    const CommandLine line =
        parseCommandLine(QStringList{QStringLiteral("/usr/bin/quorvane")} + arguments, m_own);
    QCOMPARE(int(line.mode), mode);
    // The mark is cut off before the search: "~--help" looks for "--help" anywhere in the output.
    // An empty expectation falls to the whole comparison, so the rows for the window also prove
    // that nothing is printed.
    if (output.startsWith(u'~'))
        QVERIFY2(line.output.contains(output.mid(1)), qPrintable(line.output));
    else
        QCOMPARE(line.output, output);

    // After a mistake the folder in the result is left unchecked.
    if (mode == CommandLine::Mistake)
        return;
    // Without --folder both the path and the kind must come back as they were passed in.
    if (folder == Own) {
        QCOMPARE(line.folder.path, m_own.path);
        QCOMPARE(int(line.folder.kind), int(m_own.kind));
    } else {
        // The kind has to change along with the path: m_own is UserData, and a folder from the
        // command line is reported as Given.
        QCOMPARE(line.folder.path, folder == Given ? m_given : QDir::currentPath());
        QCOMPARE(int(line.folder.kind), int(ProgramFolder::Given));
    }
}

// The kind column is that of the default folder handed to the parser, not the one expected in the
// result; the folder and why columns hold what the help must print.
void TestCommandLine::helpNamesTheOptionsAndTheFolder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("why");

    QTest::newRow("installed copy: the user's data folder")
        << QStringList{"--help"} << int(ProgramFolder::UserData) << "/home/u/.local/share/Quorvan"
        << "(your data folder: the program is installed, or its folder takes no files).";
    QTest::newRow("build folder: beside the program")
        << QStringList{"--help"} << int(ProgramFolder::BesideProgram) << "/opt/quorvane/bin"
        << "(beside the program, whose folder takes them).";
    // The default here is BesideProgram, yet the reason printed must be that of a given folder.
    // The row relies on /tmp existing, since a missing folder would turn the help into a mistake.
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

    // With --folder on the line the default path is "/own", which differs from the expected
    // "/tmp", so help that named the default folder would be caught. In the other rows the default
    // is itself the folder to print.
    const ProgramFolder own{arguments.contains(QLatin1String("--folder")) ? QStringLiteral("/own")
                                                                          : folder,
                            ProgramFolder::Kind(kind)};
    const CommandLine line =
        parseCommandLine(QStringList{QStringLiteral("/usr/bin/quorvane")} + arguments, own);
    QCOMPARE(int(line.mode), int(CommandLine::Help));
    // The output ends in a line break, so the split leaves an empty string as its last element;
    // the comparison of the last four lines counts on it.
    const QStringList lines = line.output.split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("Usage: quorvane [options]"));
    // Each entry includes the name of the option's value, so renaming a value in the help fails
    // here too. The option is the failure message, which shows which one is missing.
    for (const char *option : {"-h, --help",
                               "-v, --version",
                               "--folder <folder>",
                               "--find <address>",
                               "--input <file>",
                               "--jobs <number>",
                               "--format <format>",
                               "--unique",
                               "--check",
                               "--user-agent <text>",
                               "--header <line>",
                               "--timeout <seconds>",
                               "--history",
                               "--links <numbers>",
                               "--max-age <duration>",
                               "--exclude <pattern>",
                               "--include <pattern>",
                               "--fail-on <class>",
                               "--per-host <number>",
                               "--delay <seconds>",
                               "--retry-wait-max <seconds>"})
        QVERIFY2(line.output.contains(QLatin1String(option)), option);
    // Qt's options stay out of the help.
    QVERIFY(!line.output.contains(QLatin1String("platform")));
    // Compared exactly and at the very end: the folder and the reason must each stand unwrapped on
    // a line of their own, indented by two blanks, with nothing printed after them.
    QCOMPARE(lines.mid(lines.size() - 4),
             QStringList({QStringLiteral("Files:"),
                          QStringLiteral("  Counter and link files are kept in ")
                              + QDir::toNativeSeparators(folder),
                          QStringLiteral("  ") + why, QString()}));
}

// Each description is wrapped by the parser alone: within an option, no
// line ends where the next line's first word would still have fitted on it.
void TestCommandLine::helpWrapsEachDescriptionOnce()
{
    // Any default folder will do, since only the block of options is examined.
    const CommandLine line = parseCommandLine({QStringLiteral("quorvane"), QStringLiteral("-h")},
                                              {QStringLiteral("/own"), ProgramFolder::UserData});
    const QStringList lines = line.output.split(u'\n');
    // A missing heading gives -1 + 1 = 0, which the check on the next line turns into a failure.
    const qsizetype first = lines.indexOf(QStringLiteral("Options:")) + 1;
    QVERIFY(first > 0);
    // The search starts behind the heading, so blank lines above it do not count. If no blank line
    // follows, the result is -1 and the next check fails.
    const qsizetype end = lines.indexOf(QString(), first);
    QVERIFY(end > first);
    const QStringList options = lines.mid(first, end - first);

    // Descriptions begin in one column, that of the first option's.
    static const QRegularExpression column(QStringLiteral("^  -.*?  +(?=\\S)"));
    // The match runs from the two leading blanks and the dash to the first gap of two or more
    // blanks, and stops before the description. "  -h, --help   Text" gives 2 + 10 + 3 = 15.
    // Without a match the length is 0, which fails below.
    const qsizetype indent = column.match(options.constFirst()).capturedLength();
    QVERIFY(indent > 0);
    // The wrap width is measured from the output itself instead of being written down here. If no
    // line happens to fill the width, the measure falls short and the check further down becomes
    // looser, not falsely strict.
    qsizetype widest = 0;
    for (const QString &text : options) {
        // This limit counts the whole line, the option's name and the indentation included,
        // whereas widest counts the description alone.
        QVERIFY2(text.size() <= 80, qPrintable(text));
        widest = qMax(widest, text.size() - indent);
    }
    // Looks at each line together with the one after it, so the last line, which has none, is not
    // judged by itself.
    for (qsizetype i = 0; i + 1 < options.size(); ++i) {
        const QString next = options[i + 1];
        // The line before a new option ends its description, so it may be as short as it likes.
        if (next.startsWith(QLatin1String("  -")))
            continue; // the next option begins
        // Dropping the indentation first matters: a section taken from the start of the line would
        // be the empty text before its first blank.
        const qsizetype nextWord = next.mid(indent).section(u' ', 0, 0).size();
        // Qt's parser leaves a description's first line one character
        // shorter than the lines after it.
        const qsizetype room = options[i].startsWith(QLatin1String("  -")) ? widest - 1 : widest;
        // The 1 is the blank that would join the word to the line. With a room of 50, a
        // description of 44 characters followed by a word of 6 passes, as 44 + 1 + 6 = 51; a word
        // of 5 would make 50, would have fitted, and fails.
        QVERIFY2(options[i].size() - indent + 1 + nextWord > room,
                 qPrintable(options[i] + u'\n' + next));
    }
}

void TestCommandLine::timeout_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<qint64>("milliseconds"); // -1: refused
    const QStringList find = {"--find", "a.example"};
    // In the result 0 means that there is no limit, while a 0 typed by the user is refused further
    // down. The casts to qint64 in these rows are needed because a plain int would not match the
    // column's type.
    QTest::newRow("none given: no limit") << find << qint64(0);
    QTest::newRow("whole seconds") << find + QStringList{"--timeout", "30"} << qint64(30000);
    // The fraction must survive the conversion to milliseconds: 2.5 becomes 2500, not 2000.
    QTest::newRow("a fraction") << find + QStringList{"--timeout=2.5"} << qint64(2500);
    QTest::newRow("before --find") << QStringList{"--timeout", "1"} + find << qint64(1000);
    QTest::newRow("zero") << find + QStringList{"--timeout", "0"} << qint64(-1);
    QTest::newRow("negative") << find + QStringList{"--timeout", "-3"} << qint64(-1);
    QTest::newRow("not a number") << find + QStringList{"--timeout", "soon"} << qint64(-1);
    QTest::newRow("without its value") << find + QStringList{"--timeout"} << qint64(-1);
    // A valid number is still a mistake when there is nothing to limit.
    QTest::newRow("without --find") << QStringList{"--timeout", "5"} << qint64(-1);
    // Reading addresses from an input counts as a find, so the option is accepted without --find.
    QTest::newRow("with --input alone")
        << QStringList{"--input", "-", "--timeout", "4"} << qint64(4000);
}

// --timeout limits a --find; anything but a number of seconds above 0 is a mistake.
void TestCommandLine::timeout()
{
    QFETCH(QStringList, arguments);
    QFETCH(qint64, milliseconds);
    const CommandLine line =
        parseCommandLine(QStringList{QStringLiteral("/usr/bin/quorvane")} + arguments, m_own);
    // A refusal must name the option, whether the value is wrong, the value is missing or there is
    // no find to go with it.
    if (milliseconds < 0) {
        QCOMPARE(int(line.mode), int(CommandLine::Mistake));
        QVERIFY2(line.output.contains(QLatin1String("--timeout")), qPrintable(line.output));
        return;
    }
    QCOMPARE(int(line.mode), int(CommandLine::Find));
    // The parser's duration counts milliseconds, so "30" on the command line is expected as 30000.
    QCOMPARE(qint64(line.timeout.count()), milliseconds);
}

// The rows have nine columns, so two local functions fill them: one for lines that are understood,
// one for mistakes. finds() turns each row into a call of the parser.
void TestCommandLine::finds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mistake"); // a part of the message; empty: understood
    QTest::addColumn<QByteArrayList>("addresses");
    QTest::addColumn<QString>("input"); // relative to the current folder, or -
    QTest::addColumn<int>("jobs");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QByteArrayList>("headers");

    const QByteArrayList none;
    const int jobs = CommandLine::DefaultJobs;
    const int report = CommandLine::Report;
    // The default arguments are the values expected when an option is absent, so a row that gives
    // only addresses also checks the parser's defaults for jobs, format, unique, check and
    // headers.
    auto accepted = [&](const char *name, const QStringList &arguments,
                        const QByteArrayList &addresses, const QString &input = QString(),
                        int jobCount = CommandLine::DefaultJobs, int format = CommandLine::Report,
                        bool unique = false, bool check = false,
                        const QByteArrayList &headers = {}) {
        QTest::newRow(name) << arguments << QString() << addresses << input << jobCount << format
                            << unique << check << headers;
    };
    // The columns after the message are fillers, since finds() returns before it reads them; they
    // are still needed, because a row must have a value for every column.
    auto refused = [&](const char *name, const QStringList &arguments, const QString &message) {
        QTest::newRow(name) << arguments << message << none << QString() << jobs << report << false
                            << false << none;
    };

    accepted("one --find", {"--find", "a.example"}, {"a.example"});
    accepted("--find twice, in order", {"--find", "b.example", "--find=a.example"},
             {"b.example", "a.example"});
    // Repeats are kept, not merged: the result must list the address twice.
    accepted("the same address twice: two finds", {"--find", "a", "--find", "a"}, {"a", "a"});
    accepted("--input alone", {"--input", "list.txt"}, none, "list.txt");
    accepted("--input from standard input", {"--input", "-"}, none, "-");
    accepted("--find and --input", {"--input=list", "--find", "x"}, {"x"}, "list");
    accepted("--jobs", {"--find", "a", "--jobs", "8"}, {"a"}, QString(), 8);
    // Together with the next row this covers both ends of the range from 1 to 64; the refused rows
    // for 0 and 65 lie just outside it.
    accepted("--jobs at its bounds", {"--find", "a", "--jobs", "64"}, {"a"}, QString(), 64);
    accepted("--jobs 1", {"--find", "a", "--jobs=1"}, {"a"}, QString(), 1);
    accepted("--format report", {"--find", "a", "--format", "report"}, {"a"});
    accepted("--format links", {"--find", "a", "--format", "links"}, {"a"}, QString(), jobs,
             CommandLine::Links);
    accepted("--format absolute --unique", {"--find", "a", "--format=absolute", "--unique"}, {"a"},
             QString(), jobs, CommandLine::Absolute, true);
    // Here --check comes before the find and the format it depends on, so the parser can judge
    // such combinations only once the whole line is read.
    accepted("--format json --check", {"--check", "--find", "a", "--format", "json"}, {"a"},
             QString(), jobs, CommandLine::Json, false, true);
    // The user agent becomes the first header although X-B comes before it on the line; the others
    // keep their order. Each line is passed on as typed, so "Accept:text/html" gets no blank after
    // its colon.
    accepted("--user-agent, then the headers in order",
             {"--find", "a", "--header", "X-B: 2", "--user-agent", "Bot/1.0 (test)", "--header",
              "Accept:text/html"},
             {"a"}, QString(), jobs, report, false, false,
             {"User-Agent: Bot/1.0 (test)", "X-B: 2", "Accept:text/html"});
    accepted("--header with an empty value", {"--find", "a", "--header", "X-Empty:"}, {"a"},
             QString(), jobs, report, false, false, {"X-Empty:"});
    // The name ends at the first colon; later ones belong to the value and must not make the line
    // invalid.
    accepted("--header with colons in its value", {"--find", "a", "--header", "Referer: http://r/"},
             {"a"}, QString(), jobs, report, false, false, {"Referer: http://r/"});

    refused("--jobs 0", {"--find", "a", "--jobs", "0"}, "--jobs takes a number from 1 to 64");
    refused("--jobs 65", {"--find", "a", "--jobs", "65"}, "--jobs takes a number from 1 to 64");
    refused("--jobs that is no number", {"--find", "a", "--jobs", "many"}, "not \"many\"");
    refused("--format unknown", {"--find", "a", "--format", "xml"},
            "--format takes report, links, absolute or json, not \"xml\".");
    refused("--format in capitals", {"--find", "a", "--format", "JSON"}, "--format takes");
    // The report is the default format, so --unique is refused even though no --format is given.
    // The next row does the same for --check with the report named outright.
    refused("--unique with the report", {"--find", "a", "--unique"},
            "--unique goes with --format links, absolute or json.");
    refused("--check with the report", {"--find", "a", "--check", "--format", "report"},
            "--check goes with --format links, absolute or json.");
    refused("--header without a colon", {"--find", "a", "--header", "X-A 1"},
            "--header takes a line \"Name: value\", not \"X-A 1\".");
    refused("--header without a name", {"--find", "a", "--header", ": 1"}, "--header takes");
    refused("--header with a blank in its name", {"--find", "a", "--header", "X A: 1"},
            "--header takes");
    // A header is one line; a line feed inside would make a second header of the rest. The row
    // below has a carriage return at the very end, where nothing follows it, and that is refused
    // as well.
    refused("--header with a line feed", {"--find", "a", "--header", "X-A: 1\nHost: evil"},
            "--header takes");
    refused("--header with a carriage return", {"--find", "a", "--header", "X-A: 1\r"},
            "--header takes");
    refused("--user-agent with a line feed", {"--find", "a", "--user-agent", "a\nb"},
            "--user-agent takes a text of one line.");
    refused("--user-agent empty", {"--find", "a", "--user-agent", ""}, "--user-agent takes");
    // Header names are compared without regard to letter case: "user-agent" in small letters still
    // clashes with the option.
    refused("--user-agent beside a User-Agent header",
            {"--find", "a", "--user-agent", "A", "--header", "user-agent: B"},
            "both name the user agent");
    // Unlike --find, which may be repeated, a second --input is a mistake and does not replace the
    // first.
    refused("--input twice", {"--input", "a", "--input", "b"}, "--input takes one file.");
    refused("--input with an empty name", {"--input", ""}, "--input needs the name of a file");
    // Each of these is well formed, so the one thing wrong is that there is no find for it to act
    // on.
    for (const char *option : {"--jobs=2", "--format=links", "--unique", "--check",
                               "--user-agent=A", "--header=X-A: 1", "--timeout=3"}) {
        const QString given = QString::fromLatin1(option);
        // The expected message names the option without its value: the text before the first "=",
        // so "--jobs=2" gives "--jobs". An option without "=" is taken whole.
        QTest::newRow(qPrintable(given + QStringLiteral(" without a find")))
            << QStringList{given}
            << given.section(u'=', 0, 0) + " goes with --find, --input or --links." << none
            << QString() << jobs << report << false << false << none;
    }
}

// What each find option asks for, and what is a mistake.
void TestCommandLine::finds()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mistake);
    QFETCH(QByteArrayList, addresses);
    QFETCH(QString, input);
    QFETCH(int, jobs);
    QFETCH(int, format);
    QFETCH(bool, unique);
    QFETCH(bool, check);
    QFETCH(QByteArrayList, headers);

    const CommandLine line =
        parseCommandLine(QStringList{QStringLiteral("/usr/bin/quorvane")} + arguments, m_own);
    if (!mistake.isEmpty()) {
        QCOMPARE(int(line.mode), int(CommandLine::Mistake));
        // The program's name must lead the message, which the search for a part of it would not
        // show.
        QVERIFY2(line.output.startsWith(QStringLiteral("quorvane: ")), qPrintable(line.output));
        QVERIFY2(line.output.contains(mistake), qPrintable(line.output));
        return;
    }
    // Prints the parser's own message on failure, which tells more than two differing mode
    // numbers.
    QVERIFY2(line.mode == CommandLine::Find, qPrintable(line.output));
    QCOMPARE(line.addresses, addresses);
    // A file name must come back as an absolute path, "list.txt" as that name inside the current
    // folder. An empty input and "-", which stands for standard input, must stay as they are.
    QCOMPARE(line.input, input.isEmpty() || input == QLatin1String("-")
                             ? input
                             : QDir::current().absoluteFilePath(input));
    QCOMPARE(line.jobs, jobs);
    QCOMPARE(int(line.format), format);
    QCOMPARE(line.unique, unique);
    QCOMPARE(line.check, check);
    QCOMPARE(line.headers, headers);
}

void TestCommandLine::history_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mistake"); // empty: understood
    QTest::newRow("--history") << QStringList{"--history"} << QString();
    QTest::newRow("--history with --folder")
        << QStringList{"--folder", "@", "--history"} << QString();
    QTest::newRow("--history with --find") << QStringList{"--history", "--find", "a"}
                                           << "--history prints the journal; it takes no --find.";
    // The clashing option comes first here and second in the rows around it, so the refusal may
    // not depend on the order.
    QTest::newRow("--history with --format")
        << QStringList{"--format", "json", "--history"} << "it takes no --format.";
    QTest::newRow("--history with --links")
        << QStringList{"--history", "--links", "3"} << "it takes no --links.";
}

void TestCommandLine::history()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mistake);
    for (QString &argument : arguments)
        argument.replace(u'@', m_given);
    const CommandLine line =
        parseCommandLine(QStringList{QStringLiteral("/usr/bin/quorvane")} + arguments, m_own);
    // --history must leave the choice of folder alone: the given one counts when --folder is on
    // the line, otherwise the default, m_own.
    if (mistake.isEmpty()) {
        QCOMPARE(int(line.mode), int(CommandLine::History));
        QCOMPARE(line.folder.path,
                 arguments.contains(QLatin1String("--folder")) ? m_given : m_own.path);
    } else {
        QCOMPARE(int(line.mode), int(CommandLine::Mistake));
        QVERIFY2(line.output.contains(mistake), qPrintable(line.output));
    }
}

// The options of a check: how old a kept result may be, the class that
// fails the run, and how politely hosts are asked; what is a mistake.
void TestCommandLine::checkOptions_data()
{
    // The value -1 means "not set" for maxAge and failOn, which are optional in the result. The
    // times have different units: maxAge is in seconds, delay and longestWait in milliseconds.
    QTest::addColumn<QStringList>("arguments"); // after --find a --format links --check
    QTest::addColumn<QString>("mistake");       // a part of the message; empty: understood
    QTest::addColumn<qint64>("maxAge");         // seconds; -1: none
    QTest::addColumn<int>("failOn");            // a CheckClass; -1: none
    QTest::addColumn<int>("perHost");
    QTest::addColumn<qint64>("delay");       // milliseconds
    QTest::addColumn<qint64>("longestWait"); // milliseconds

    // The defaults are what the parser must deliver when an option is absent: two requests per
    // host, no delay and a longest wait of 60000 milliseconds. A row naming one option therefore
    // also checks that the others were left alone.
    auto accepted = [](const char *name, const QStringList &arguments, qint64 maxAge,
                       int failOn = -1, int perHost = 2, qint64 delay = 0,
                       qint64 longestWait = 60000) {
        QTest::newRow(name) << arguments << QString() << maxAge << failOn << perHost << delay
                            << longestWait;
    };
    auto refused = [](const char *name, const QStringList &arguments, const QString &message) {
        QTest::newRow(name) << arguments << message << qint64(-1) << -1 << 2 << qint64(0)
                            << qint64(60000);
    };
    const int broken = int(links::CheckClass::Broken);
    const int warning = int(links::CheckClass::Warning);

    // With no arguments, checkOptions() also skips its second parse, as there is no option that
    // could miss its --check.
    accepted("nothing more: every address asked, the exit codes as they were", {}, -1);
    accepted("--max-age in seconds", {"--max-age", "90"}, 90);
    accepted("--max-age 30s", {"--max-age", "30s"}, 30);
    accepted("--max-age 15m", {"--max-age=15m"}, 900);
    accepted("--max-age 2h", {"--max-age", "2h"}, 7200);
    accepted("--max-age 7d", {"--max-age", "7d"}, 7 * 86400);
    // A fraction is allowed with a unit: 1.5 times 3600 is 5400 seconds.
    accepted("--max-age 1.5h", {"--max-age", "1.5h"}, 5400);
    // An age of 0 is a value of its own and must not be confused with no age given, which would be
    // expected as -1.
    accepted("--max-age 0: nothing stands for a check", {"--max-age", "0"}, 0);
    accepted("--fail-on broken", {"--fail-on", "broken"}, -1, broken);
    accepted("--fail-on warning", {"--fail-on=warning"}, -1, warning);
    accepted("--per-host 1", {"--per-host", "1"}, -1, -1, 1);
    accepted("--per-host 8", {"--per-host", "8"}, -1, -1, 8);
    // Seconds on the command line, milliseconds in the result: 0.25 becomes 250.
    accepted("--delay 0.25", {"--delay", "0.25"}, -1, -1, 2, 250);
    accepted("--retry-wait-max 5", {"--retry-wait-max", "5"}, -1, -1, 2, 0, 5000);
    // Zero is accepted here, unlike with --timeout, where it is refused.
    accepted("--retry-wait-max 0: never wait", {"--retry-wait-max", "0"}, -1, -1, 2, 0, 0);

    refused("--max-age with a unit it does not know", {"--max-age", "3w"},
            "--max-age takes seconds, or a number with s, m, h or d (such as 30s, 15m, 2h, 7d), "
            "not \"3w\".");
    refused("--max-age negative", {"--max-age=-5"}, "--max-age takes");
    refused("--max-age in capitals", {"--max-age", "2H"}, "--max-age takes");
    refused("--max-age with a blank", {"--max-age", "2 h"}, "--max-age takes");
    refused("--max-age empty", {"--max-age", ""}, "--max-age takes");
    // A well-formed number refused for its size: 99999999 days is more than 270,000 years. In
    // seconds it is about 8.6 million million, which a 64-bit count would still hold, so the
    // parser needs a limit of its own.
    refused("--max-age past a hundred years", {"--max-age", "99999999d"}, "--max-age takes");
    refused("--fail-on a class it does not take", {"--fail-on", "redirected"},
            "--fail-on takes broken or warning, not \"redirected\".");
    refused("--fail-on in capitals", {"--fail-on", "Broken"}, "--fail-on takes");
    refused("--per-host 0", {"--per-host", "0"},
            "--per-host takes a number from 1 to 8, not \"0\".");
    refused("--per-host 9", {"--per-host", "9"}, "--per-host takes a number from 1 to 8");
    refused("--per-host that is no number", {"--per-host", "two"}, "--per-host takes");
    refused("--delay negative", {"--delay=-1"},
            "--delay takes a number of seconds from 0 to 3600, not \"-1\".");
    // One second past the upper limit of 3600.
    refused("--delay past an hour", {"--delay", "3601"}, "--delay takes");
    refused("--retry-wait-max that is no number", {"--retry-wait-max", "long"},
            "--retry-wait-max takes a number of seconds from 0 to 3600");
    // The parenthesis is never closed, so the expression does not compile. The expected part stops
    // at the opening parenthesis of the message, which leaves the explanation after it unchecked.
    refused("--include that is no expression", {"--include", "a(b"},
            "--include takes a regular expression; \"a(b\" is none (");
    // An empty expression is valid and matches any address, so accepting it would exclude
    // everything; it has to be refused explicitly.
    refused("--exclude empty", {"--exclude", ""}, "--exclude takes a regular expression");
}

// Parses each row's options twice: first behind a complete check, where they must be accepted or
// refused as the row says, then without --check, where the accepted ones must be refused.
void TestCommandLine::checkOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mistake);
    QFETCH(qint64, maxAge);
    QFETCH(int, failOn);
    QFETCH(int, perHost);
    QFETCH(qint64, delay);
    QFETCH(qint64, longestWait);
    const CommandLine line = parseCommandLine(
        QStringList{"quorvane", "--find", "a", "--format", "links", "--check"} + arguments, m_own);
    if (!mistake.isEmpty()) {
        QCOMPARE(int(line.mode), int(CommandLine::Mistake));
        QVERIFY2(line.output.contains(mistake), qPrintable(line.output));
        return;
    }
    QVERIFY2(line.mode == CommandLine::Find, qPrintable(line.output));
    // Maps an unset age to -1, so that it can be told from an age of 0.
    QCOMPARE(line.maxAge ? qint64(line.maxAge->count()) : qint64(-1), maxAge);
    QCOMPARE(line.failOn ? int(*line.failOn) : -1, failOn);
    QCOMPARE(line.checkSettings.perHost, perHost);
    QCOMPARE(qint64(line.checkSettings.delay.count()), delay);
    QCOMPARE(qint64(line.checkSettings.longestWait.count()), longestWait);
    // None of the options in the table sets the number of tries, so it must still be the default
    // of a fresh CheckSettings.
    QCOMPARE(line.checkSettings.tries, links::CheckSettings().tries);

    // Each of them without --check is a mistake that says so.
    if (!arguments.isEmpty()) {
        // The same line without --check. Reached only by rows whose options were accepted above,
        // so the missing --check is the one reason left to refuse them.
        const CommandLine unchecked = parseCommandLine(
            QStringList{"quorvane", "--find", "a", "--format", "links"} + arguments, m_own);
        QCOMPARE(int(unchecked.mode), int(CommandLine::Mistake));
        QVERIFY2(unchecked.output.contains(u" goes with --check."_s), qPrintable(unchecked.output));
    }
}

// --include and --exclude choose the addresses a check asks, by regular
// expressions matched anywhere in the address as printed.
void TestCommandLine::addressChoice_data()
{
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("taken");
    // The _ba suffix makes a QByteArray, the type of the column; Qt Test would store a plain
    // literal as a QString.
    QTest::newRow("none: every address") << QStringList() << "http://a.example/x"_ba << true;
    QTest::newRow("an exclude that matches")
        << QStringList{"--exclude", "/private/"} << "http://a.example/private/x"_ba << false;
    QTest::newRow("an exclude that does not")
        << QStringList{"--exclude", "/private/"} << "http://a.example/public/x"_ba << true;
    // The ^ ties the expression to the start of the address, and the doubled backslash leaves \.
    // in it, a literal dot. The address in the next row differs from this one in its scheme, and
    // that is enough to miss.
    QTest::newRow("an include that matches")
        << QStringList{"--include", "^https://docs\\."} << "https://docs.example/a"_ba << true;
    QTest::newRow("an include that does not")
        << QStringList{"--include", "^https://docs\\."} << "http://docs.example/a"_ba << false;
    // One matching include is enough: the address matches the second expression and not the first.
    QTest::newRow("one include of two")
        << QStringList{"--include", "a\\.example", "--include", "b\\.example"}
        << "http://b.example/"_ba << true;
    // Both expressions match this address, so the row shows which of them decides.
    QTest::newRow("the exclude wins over the include")
        << QStringList{"--include", "example", "--exclude", "\\.pdf$"}
        << "http://a.example/doc.pdf"_ba << false;
    QTest::newRow("letter case counts")
        << QStringList{"--exclude", "PRIVATE"} << "http://a.example/private"_ba << true;
    // The byte after "caf" is not valid UTF-8 on its own. The expression must still match the text
    // around it; a conversion that gave up on the address would let it through.
    QTest::newRow("a byte that is no UTF-8, as printed")
        << QStringList{"--exclude", "caf"} << "mailto:caf\xe9@example.com"_ba << false;
}

void TestCommandLine::addressChoice()
{
    QFETCH(QStringList, patterns);
    QFETCH(QByteArray, address);
    QFETCH(bool, taken);
    // The patterns need --check on the line, which in turn needs a format other than the report.
    const CommandLine line = parseCommandLine(
        QStringList{"quorvane", "--find", "a", "--format", "absolute", "--check"} + patterns,
        m_own);
    QVERIFY2(line.mode == CommandLine::Find, qPrintable(line.output));
    // Asks the parsed choice directly, so no address is fetched or checked.
    QCOMPARE(line.choice.takes(address), taken);
}

// --links names stored retrievals, alone or with finds; any other value is a mistake.
void TestCommandLine::storedRetrievals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mistake");
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<QByteArrayList>("addresses");
    QTest::newRow("one") << QStringList{"--links", "12"} << QString() << QList<int>{12}
                         << QByteArrayList();
    // The lists of both options are joined in the order typed, giving 3, 5, 1; they are neither
    // sorted nor replaced by the last one.
    QTest::newRow("a list and another, in order")
        << QStringList{"--links", "3,5", "--links=1"} << QString() << QList<int>{3, 5, 1}
        << QByteArrayList();
    QTest::newRow("blanks in the list")
        << QStringList{"--links", "3, 5"} << QString() << QList<int>{3, 5} << QByteArrayList();
    QTest::newRow("with a find and a format")
        << QStringList{"--links", "2", "--find", "a", "--format", "json", "--check"} << QString()
        << QList<int>{2} << QByteArrayList{"a"};
    // Stored retrievals can be checked without any --find, so --check and its own options must be
    // accepted beside --links alone.
    QTest::newRow("the check's options go with it")
        << QStringList{"--links", "2", "--format", "links", "--check", "--max-age", "1d"}
        << QString() << QList<int>{2} << QByteArrayList();
    QTest::newRow("no number") << QStringList{"--links", "last"}
                               << "--links takes the numbers of retrievals (such as 12, or 3,5), "
                                  "not \"last\"."
                               << QList<int>() << QByteArrayList();
    // An empty entry makes the whole list a mistake; it is not skipped.
    QTest::newRow("an empty entry")
        << QStringList{"--links", "3,,5"} << "--links takes" << QList<int>() << QByteArrayList();
    // Made of digits like any other number and refused for its size, so checking the characters
    // alone would not be enough.
    QTest::newRow("past the counter's numbers")
        << QStringList{"--links", "40000"} << "--links takes" << QList<int>() << QByteArrayList();
}

void TestCommandLine::storedRetrievals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mistake);
    QFETCH(QList<int>, stored);
    QFETCH(QByteArrayList, addresses);
    const CommandLine line = parseCommandLine(QStringList{"quorvane"} + arguments, m_own);
    if (!mistake.isEmpty()) {
        QCOMPARE(int(line.mode), int(CommandLine::Mistake));
        QVERIFY2(line.output.contains(mistake), qPrintable(line.output));
        return;
    }
    // The mode is Find even for rows with stored numbers and no address.
    QVERIFY2(line.mode == CommandLine::Find, qPrintable(line.output));
    QCOMPARE(line.stored, stored);
    QCOMPARE(line.addresses, addresses);
}

void TestCommandLine::noDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // NAME=value
    QTest::addColumn<bool>("refused");

    const QStringList none;
    QTest::newRow("nothing set") << none << none << true;
    // A variable that is set but empty counts as one that is not set.
    QTest::newRow("empty names") << none << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << true;
    QTest::newRow("X display") << none << QStringList{"DISPLAY=:0"} << false;
    QTest::newRow("Wayland display") << none << QStringList{"WAYLAND_DISPLAY=wayland-0"} << false;
    QTest::newRow("offscreen") << none << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
    QTest::newRow("minimal") << none << QStringList{"QT_QPA_PLATFORM=minimal"} << false;
    // The platform's name ends at the colon; its options must not keep it from being recognised.
    QTest::newRow("vnc with options")
        << none << QStringList{"QT_QPA_PLATFORM=vnc:size=800x600"} << false;
    QTest::newRow("xcb") << none << QStringList{"QT_QPA_PLATFORM=xcb"} << true;
    // Naming several platforms does not help when each of them needs a display.
    QTest::newRow("wayland, then xcb")
        << none << QStringList{"QT_QPA_PLATFORM=wayland;xcb"} << true;
    // One platform in the list that can do without a display is enough, even in second place.
    QTest::newRow("xcb, then offscreen")
        << none << QStringList{"QT_QPA_PLATFORM=xcb;offscreen"} << false;
    QTest::newRow("-platform offscreen")
        << QStringList{"-platform", "offscreen"} << QStringList{"QT_QPA_PLATFORM=xcb"} << false;
    // The mirror image of the row above: the argument decides over the variable in both
    // directions, whether that allows the window or refuses it.
    QTest::newRow("-platform xcb goes before the environment")
        << QStringList{"-platform", "xcb"} << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
    // Naming a display as an argument does the work of the DISPLAY variable.
    QTest::newRow("-display") << QStringList{"-display", ":1"} << none << false;
    QTest::newRow("--find needs none") << QStringList{"--find", "a.example"} << none << false;
    QTest::newRow("--version needs none") << QStringList{"--version"} << none << false;
}

// noDisplayMessage() gets the parsed line and the variables, not the arguments, so what -platform
// and -display said has to be carried over by parseCommandLine().
void TestCommandLine::noDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, refused);

    // Starts out empty, so the display of the session that runs the tests has no influence on the
    // result.
    QProcessEnvironment variables;
    // The name is the text before the first "=", the value everything after it:
    // "QT_QPA_PLATFORM=vnc:size=800x600" keeps "vnc:size=800x600" whole.
    for (const QString &variable : environment)
        variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    const CommandLine line =
        parseCommandLine(QStringList{QStringLiteral("/opt/quorvane/bin/quorvane")} + arguments,
                         {QStringLiteral("/own"), ProgramFolder::UserData});
    // Rules out a bad command line first, so that the outcome below depends on the display alone.
    QVERIFY(line.mode != CommandLine::Mistake);
    // An empty message means that the program may go on.
    QCOMPARE(noDisplayMessage(line, variables),
             refused ? QStringLiteral("quorvane: there is no display to open the window on; "
                                      "--find ADDRESS works without one.\n")
                     : QString());
}

// Runs the tests with a QCoreApplication instead of a graphical one, so they need no display
// themselves. The moc output is included below because the class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
