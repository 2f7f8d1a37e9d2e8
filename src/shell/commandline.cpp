/*
 * Turns the argument list into a CommandLine that says which mode to run in, with which folder,
 * address and time limit. parseCommandLine() declares the options, lets the parser read them, then
 * checks in a fixed order: faulty syntax first, then help, version, the folder's existence, the
 * time limit and the address. The first mistake found ends the work with a message in the result,
 * and nothing is printed here. noDisplayMessage() later takes the parsed line and the environment
 * and tells whether opening the window is bound to fail for want of a display.
 */
#include "shell/commandline.h"

#include "text/displaytext.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Qt's own options, which the application object takes out of the arguments
// for itself: accepted here, left to it, and not shown in the help.
const char *const kQtOptionsWithValue[] = {"platform",        "platformpluginpath",
                                           "platformtheme",   "plugin",
                                           "qwindowgeometry", "geometry",
                                           "qwindowtitle",    "title",
                                           "qwindowicon",     "icon",
                                           "display",         "name",
                                           "visual",          "style",
                                           "stylesheet",      "session",
                                           "qmljsdebugger"};
// Kept apart because these take no value: declared with one, "-sync --find ADDRESS" would swallow
// "--find" as the value of sync.
const char *const kQtFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

// Whether Qt's platform list ("name[:options]" entries split by ";", tried in
// turn) has only platforms that show on an X or Wayland display. An empty list
// is the default platform, xcb.
bool onlyDisplayPlatforms(const QString &platforms)
{
    // "wayland-egl;xcb" passes, while "xcb;offscreen" does not, since offscreen could still start
    // without a display. An empty list skips the loop and passes.
    for (const QString &entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0).trimmed();
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return false;
    }
    return true;
}

CommandLine mistake(const QString &program, const QString &what)
{
    CommandLine line;
    line.program = program;
    line.mode = CommandLine::Mistake;
    // The two-argument arg() fills both places in one pass, so a "%2" typed by the user and quoted
    // in the message is not taken for a placeholder.
    line.output =
        QStringLiteral("%1: %2\nRun \"%1 --help\" to see what it takes.\n").arg(program, what);
    return line;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments, const ProgramFolder &ownFolder)
{
    QCommandLineParser parser;
    // Qt's options come with one dash; ours are read with one or two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Quorvane, a small desktop link finder. Without options it opens its window:\n"
        "type a web address, press Enter, and it lists the hyperlinks of the page and\n"
        "keeps them in a numbered link file."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version and ends."));
    const QCommandLineOption folder(
        QStringLiteral("folder"),
        QStringLiteral("Keeps the counter and the link files in <folder>, which must exist."),
        QStringLiteral("folder"));
    // Running text: the parser wraps each description itself.
    const QCommandLineOption find(
        QStringLiteral("find"),
        QStringLiteral("Finds the hyperlinks at <address> without a window, as the window's Find "
                       "does: takes the next number, writes its link file, prints the report "
                       "box's text on standard output and the state texts and the link file's "
                       "name on standard error. Ends with 0 when the document was stored, 3 when "
                       "it did not arrive whole, 4 when the counter or the link file failed, 5 "
                       "for an address that cannot be fetched, 6 for an empty document, 7 when "
                       "the document was stored but standard output did not take the report, 8 "
                       "when it was stored but the server answered with an error status such as "
                       "404 Not Found. Takes one address."),
        QStringLiteral("address"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("With --find: gives up a find whose page has not arrived within <seconds> "
                       "(a number, such as 30 or 2.5), as a failure that stores nothing."),
        QStringLiteral("seconds"));
    parser.addOptions({help, version, folder, find, timeout});
    for (const char *name : kQtOptionsWithValue) {
        // The value name makes the parser take the next argument along. Without it, the
        // "offscreen" of "-platform offscreen" would be refused below as an unexpected argument.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // The messages use the bare file name, "quorvane" for "/usr/bin/quorvane", with a fallback for
    // an empty list.
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("quorvane"))).fileName();
    // parse() reports a fault and returns, where process() would print and end the program itself.
    if (!parser.parse(arguments))
        return mistake(program, parser.errorText());
    if (!parser.positionalArguments().isEmpty()) {
        return mistake(program, QStringLiteral("Unexpected argument \"%1\".")
                                    .arg(parser.positionalArguments().constFirst()));
    }

    // These checks precede help and version, so two --find options are a mistake even beside
    // --help. Other options may repeat, and value() then gives the last one.
    if (parser.values(find).size() > 1) {
        // Only the last would be found; the others would be dropped unsaid.
        return mistake(program, QStringLiteral("--find takes one address; run the program once "
                                               "for each address."));
    }

    CommandLine line;
    line.folder = ownFolder;
    line.program = program;
    // This and displayGiven are kept for noDisplayMessage(), which weighs them against the
    // environment.
    line.platform = parser.value(QStringLiteral("platform"));
    line.displayGiven = parser.isSet(QStringLiteral("display"));
    if (parser.isSet(folder)) {
        // A file name is bytes too: decoded as Qt decodes the names it reads.
        const QString given =
            QDir::fromNativeSeparators(QFile::decodeName(text::fromDisplay(parser.value(folder))));
        // An empty name must stop here, as absoluteFilePath() would turn it into the current
        // folder.
        if (given.isEmpty())
            return mistake(program, QStringLiteral("--folder needs the name of a folder."));
        // Made absolute at once, so a later change of the current folder cannot move it. From
        // /srv/links, "../data/" becomes "/srv/data".
        line.folder = {QDir::cleanPath(QDir::current().absoluteFilePath(given)),
                       ProgramFolder::Given};
    }

    // Answered before the folder is looked for, so --help works, and names the path, even with a
    // --folder that does not exist.
    if (parser.isSet(help)) {
        line.mode = CommandLine::Help;
        // Qt's help names the program by its whole path; the name alone reads better.
        QString text = parser.helpText();
        // Replaces the first line up to its line break, which stays.
        text.replace(0, text.indexOf(u'\n'), QStringLiteral("Usage: %1 [options]").arg(program));
        line.output = text + QStringLiteral("\nFiles:\n  ") + filesKeptIn(line.folder.path)
                      + QStringLiteral("\n  ") + whyKeptThere(line.folder.kind) + u'\n';
        return line;
    }
    if (parser.isSet(version)) {
        line.mode = CommandLine::Version;
        line.output = QStringLiteral("Quorvane " QUORVANE_VERSION "\n");
        return line;
    }
    // Just a folder named by the user is tested; ownFolder is taken as the caller chose it.
    if (line.folder.kind == ProgramFolder::Given && !QFileInfo(line.folder.path).isDir()) {
        return mistake(program, QStringLiteral("The folder %1 given with --folder does not exist.")
                                    .arg(QDir::toNativeSeparators(line.folder.path)));
    }
    if (parser.isSet(timeout)) {
        if (!parser.isSet(find))
            return mistake(program, QStringLiteral("--timeout goes with --find."));
        bool number = false;
        const double seconds = parser.value(timeout).toDouble(&number);
        // At least a millisecond, at most a year: curl takes milliseconds as a long.
        if (!number || !(seconds >= 0.001 && seconds <= 365.0 * 24 * 3600)) {
            // The range is written as a negated "within", because "nan" converts without an error
            // and fails every comparison; testing for "outside" would let it through.
            return mistake(program, QStringLiteral(
                                        "--timeout takes a number of seconds above 0, not \"%1\".")
                                        .arg(parser.value(timeout)));
        }
        // Adding 0.5 before the cut rounds to the nearest millisecond: 2.0006 seconds gives 2001.
        // The smallest accepted value, 0.001, gives 1, so the limit cannot become 0.
        line.timeout = std::chrono::milliseconds(qint64(seconds * 1000 + 0.5));
    }
    if (parser.isSet(find)) {
        line.mode = CommandLine::Find;
        // The address is not judged here; whatever was typed goes on to the find.
        line.address = text::fromDisplay(parser.value(find));
    }
    return line;
}

QString noDisplayMessage(const CommandLine &line, const QProcessEnvironment &environment)
{
    // An empty result means there is nothing to object to. Modes other than Window need no
    // display, and a -display option names one that the environment need not know.
    if (line.mode != CommandLine::Window || line.displayGiven)
        return QString();
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return QString();
    // A -platform given on the command line goes before the environment's.
    const QString platforms = line.platform.isEmpty()
                                  ? environment.value(QStringLiteral("QT_QPA_PLATFORM"))
                                  : line.platform;
    // QT_QPA_PLATFORM=offscreen, for one, can open the window without a display, so no message is
    // given. With no platform named at all, the default needs one and the message follows.
    if (!onlyDisplayPlatforms(platforms))
        return QString();
    return QStringLiteral("%1: there is no display to open the window on; --find ADDRESS works "
                          "without one.\n")
        .arg(line.program);
}
