/*
 * Turns the program's arguments into one CommandLine value, or into a ready text that says what is
 * wrong with them. parseCommandLine() declares the options, takes the two numbers of --diff out of
 * the arguments, lets Qt's parser read the rest, and then tries the commands in a fixed order:
 * help, version, compare or timeline, history, finds. The first that applies returns, so each
 * later block relies on the tests before it. Mistakes go back to the caller like any result, built
 * by mistake(); nothing is printed here. noDisplayMessage() works on the parsed line afterwards.
 */
#include "cli/commandline.h"

#include "net/address.h"
#include "retrieval/counterfile.h"
#include "text/displaytext.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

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
// Kept apart from the list above because these take no value: declared with one, the parser would
// swallow the argument that follows them.
const char *const kQtFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

// Whether Qt's platform list ("name[:options]" entries split by ";", tried in
// turn) has only platforms that show on an X or Wayland display. An empty list
// is the default platform, xcb.
bool onlyDisplayPlatforms(const QString &platforms)
{
    // One entry of another kind is enough for false: with "xcb;offscreen" Qt can still fall back
    // to offscreen. Empty parts are skipped, so ";" counts as an empty list and gives true.
    for (const QString &entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        // Cuts the options off before comparing: "xcb:key=value" gives "xcb". Wayland is compared
        // by its beginning, so that names such as "wayland-egl" count too.
        const QString name = entry.section(u':', 0, 0).trimmed();
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return false;
    }
    return true;
}

// A header field's name: one token of the characters HTTP allows in it.
bool isHeaderName(QByteArrayView name)
{
    // The view ends before the literal's closing zero byte, so a zero byte in a name is refused
    // like any other character not listed.
    static constexpr QByteArrayView punctuation = "!#$%&'*+-.^_`|~";
    for (const char c : name) {
        // Ranges are spelled out on the bytes, so the locale has no say and bytes above 127 are
        // never letters.
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')
                                  || (c >= 'A' && c <= 'Z');
        if (!alphanumeric && !punctuation.contains(c))
            return false;
    }
    // The loop passes an empty name without a look, so that case is refused here.
    return !name.isEmpty();
}

// A value that cannot end the line early or smuggle in another header.
bool isHeaderValue(QByteArrayView value)
{
    // Everything else passes, an empty value and bytes above 127 included.
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

// A duration as --max-age takes it: seconds, or a number with a unit (30s,
// 15m, 2h, 7d), up to a hundred years; none for anything else.
std::optional<std::chrono::seconds> parsedDuration(const QString &given)
{
    // Anchored at both ends, so a sign, an exponent, inner spaces or a second unit ("1h30m") do
    // not match. A fraction needs digits on both sides of its point.
    static const QRegularExpression form(QStringLiteral("^(\\d+(?:\\.\\d+)?)([smhd]?)$"));
    const QRegularExpressionMatch match = form.match(given);
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2);
    const double scale = unit == QLatin1String("m")   ? 60
                         : unit == QLatin1String("h") ? 3600
                         : unit == QLatin1String("d") ? 86400
                                                      : 1;
    // "1.5h" gives 1.5 * 3600 = 5400 seconds; a number without a unit is multiplied by 1.
    const double seconds = match.captured(1).toDouble() * scale;
    // The limit has to be tested before the cast below: a run of digits too long for a double
    // becomes infinity, which an integer cannot hold. 36500d is exactly the limit and still
    // passes.
    if (!(seconds <= 100.0 * 365 * 86400))
        return std::nullopt;
    // Adding a half rounds to the nearest second: "1.5" becomes 2, and "0.4" becomes 0, which is a
    // valid duration and not the same as none.
    return std::chrono::seconds(qint64(seconds + 0.5));
}

// A number of seconds from 0 to an hour, such as 0.5, in milliseconds.
std::optional<std::chrono::milliseconds> parsedSeconds(const QString &given)
{
    bool number = false;
    const double seconds = given.toDouble(&number);
    if (!number || !(seconds >= 0 && seconds <= 3600))
        return std::nullopt;
    // Rounds to the nearest millisecond: 0.5 becomes 500, and 0.0004 becomes 0.
    return std::chrono::milliseconds(qint64(seconds * 1000 + 0.5));
}

std::optional<CommandLine::Format> formatNamed(const QString &name)
{
    // Built once, on the first call. The names are matched with their case, so "JSON" is not
    // known; a name added here also belongs in formatMistake() and in the help of --format.
    static const QHash<QString, CommandLine::Format> formats = {
        {QStringLiteral("report"), CommandLine::Report},
        {QStringLiteral("links"), CommandLine::Links},
        {QStringLiteral("absolute"), CommandLine::Absolute},
        {QStringLiteral("json"), CommandLine::Json},
    };
    const auto known = formats.constFind(name);
    if (known == formats.constEnd())
        return std::nullopt;
    return *known;
}

// Shared by the two places that read --format, the one for --diff and --timeline and the one for
// finds, so both word the mistake alike.
QString formatMistake(const QString &given)
{
    return QStringLiteral("--format takes report, links, absolute or json, not \"%1\".").arg(given);
}

CommandLine mistake(const QString &program, const QString &what)
{
    // Starts from a fresh value, so nothing read before the mistake reaches the caller except the
    // program's name.
    CommandLine line;
    line.program = program;
    line.mode = CommandLine::Mistake;
    // Both texts go into one arg() call, which fills the places in a single pass: a "%1" that the
    // user typed and that what quotes is printed as it stands.
    line.output =
        QStringLiteral("%1: %2\nRun \"%1 --help\" to see what it takes.\n").arg(program, what);
    return line;
}

// The options of --check beyond --check itself, into line; the mistake
// when there is one.
QString readCheckOptions(const QCommandLineParser &parser, CommandLine &line)
{
    const QString maxAge = QStringLiteral("max-age");
    // When the option is absent maxAge stays as it was, which the caller can tell from a duration
    // of 0.
    if (parser.isSet(maxAge)) {
        line.maxAge = parsedDuration(parser.value(maxAge));
        if (!line.maxAge) {
            return QStringLiteral("--max-age takes seconds, or a number with s, m, h or d (such "
                                  "as 30s, 15m, 2h, 7d), not \"%1\".")
                .arg(parser.value(maxAge));
        }
    }
    // Index 0 holds the patterns to include and index 1 those to exclude, in step with names;
    // AddressChoice below is given them in the same order.
    QList<QRegularExpression> patterns[2];
    const QString names[2] = {QStringLiteral("include"), QStringLiteral("exclude")};
    for (int k = 0; k < 2; ++k) {
        for (const QString &given : parser.values(names[k])) {
            const QRegularExpression pattern(given);
            // An empty pattern is a valid regular expression that matches everything: as --exclude
            // it would leave out every address. It is therefore refused by itself, and without an
            // error position, as there is none to show.
            if (given.isEmpty() || !pattern.isValid()) {
                // The three texts are filled in by one arg() call, so a "%3" inside the user's
                // pattern is not taken for a place. The error offset counts from 0 and is shown
                // counting from 1.
                return QStringLiteral("--%1 takes a regular expression; \"%2\" is none%3.")
                    .arg(names[k], given,
                         given.isEmpty() ? QString()
                                         : QStringLiteral(" (%1 at its character %2)")
                                               .arg(pattern.errorString())
                                               .arg(pattern.patternErrorOffset() + 1));
            }
            patterns[k] << pattern;
        }
    }
    // Set even when neither option was given; both lists are then empty.
    line.choice = links::AddressChoice(patterns[0], patterns[1]);
    const QString failOn = QStringLiteral("fail-on");
    if (parser.isSet(failOn)) {
        const QString given = parser.value(failOn);
        if (given == QLatin1String("broken"))
            line.failOn = links::CheckClass::Broken;
        else if (given == QLatin1String("warning"))
            line.failOn = links::CheckClass::Warning;
        else
            return QStringLiteral("--fail-on takes broken or warning, not \"%1\".").arg(given);
    }
    const QString perHost = QStringLiteral("per-host");
    if (parser.isSet(perHost)) {
        bool number = false;
        // toInt() gives 0 for a text that is no number, and that is stored before the test. This
        // does no harm because the caller drops line as soon as a mistake comes back.
        line.checkSettings.perHost = parser.value(perHost).toInt(&number);
        if (!number || line.checkSettings.perHost < 1 || line.checkSettings.perHost > 8)
            return QStringLiteral("--per-host takes a number from 1 to 8, not \"%1\".")
                .arg(parser.value(perHost));
    }
    // The two options share a range and a wording, so one loop reads both; the conditional at its
    // end yields the field itself, and the assignment goes into delay or longestWait. "--delay
    // 0.5" stores 500 ms in delay.
    for (const QString &name : {QStringLiteral("delay"), QStringLiteral("retry-wait-max")}) {
        if (!parser.isSet(name))
            continue;
        const std::optional<std::chrono::milliseconds> given = parsedSeconds(parser.value(name));
        if (!given)
            return QStringLiteral("--%1 takes a number of seconds from 0 to 3600, not \"%2\".")
                .arg(name, parser.value(name));
        (name == QLatin1String("delay") ? line.checkSettings.delay
                                        : line.checkSettings.longestWait) = *given;
    }
    return QString();
}

} // namespace

// ownFolder is the folder used unless --folder names another. The result's mode tells the caller
// what to do; for help, version and mistakes, output already holds the whole text. Apart from
// looking whether a given folder exists, the function touches no file, so an --input file is not
// opened here.
CommandLine parseCommandLine(const QStringList &arguments, const ProgramFolder &ownFolder)
{
    QCommandLineParser parser;
    // Qt's options come with one dash; ours are read with one or two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Quorvane, a small desktop link finder. Without options it opens its window:\n"
        "type a web address, press Enter, and it lists the hyperlinks of the page and\n"
        "keeps them in a numbered link file."));
    // Declared by hand like the other options: parse() only records that help or version was
    // given, and the blocks further down build the text and return it to the caller.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the program's version and ends."));
    // The third argument names the value in the help and at the same time makes the option take
    // one; an option declared without it is a plain flag.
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
                       "404 Not Found. May be given several times: each address is a find of its "
                       "own with a number of its own, printed whole and in the order given, and "
                       "the program ends with the code of the first find that did not end with "
                       "0."),
        QStringLiteral("address"));
    // The limit is filled in from kLongestAddress, so this text follows the constant when it
    // changes.
    const QCommandLineOption input(
        QStringLiteral("input"),
        QStringLiteral("Finds each address in <file>, one a line (\"-\" reads standard input; "
                       "blank lines and lines beginning with # are skipped), after those of "
                       "--find, starting each find as its line arrives. A line of more than "
                       "%1 bytes, or a file that cannot be read, ends the run with 2 once "
                       "the finds of the lines before it have printed.")
            .arg(kLongestAddress),
        QStringLiteral("file"));
    // The limits and the default are written out here, while the test below uses
    // CommandLine::MaxJobs and an absent option leaves line.jobs as it was. A change to either has
    // to be made in this text too.
    const QCommandLineOption jobs(
        QStringLiteral("jobs"),
        QStringLiteral("Runs up to <number> finds at once (1 to 64; 4 when not given)."),
        QStringLiteral("number"));
    const QCommandLineOption format(
        QStringLiteral("format"),
        QStringLiteral("What each find prints (for --diff and --timeline, see there): "
                       "\"report\" the report box's text (the default); "
                       "\"links\" each hyperlink as found and \"absolute\" the address it leads "
                       "to, one a line in page order, each line beginning with the address "
                       "searched and a tab when there are several finds; \"json\" one JSON object "
                       "a line per find, with its outcome and its hyperlinks and their "
                       "addresses."),
        QStringLiteral("format"));
    const QCommandLineOption unique(
        QStringLiteral("unique"),
        QStringLiteral("With --format links: prints each hyperlink of a find once; with absolute "
                       "and json: each address once. The first one is kept."));
    const QCommandLineOption check(
        QStringLiteral("check"),
        QStringLiteral("With --format links, absolute or json: fetches each http and https "
                       "address found (HEAD, or GET where a server refuses HEAD; at most 8 at "
                       "once and --per-host to one host) and prints the final answer's status "
                       "code or why it failed before the line and a tab, and a tab and the "
                       "class after it (200<TAB>address<TAB>ok); in JSON each link's \"status\", "
                       "\"class\", \"firstStatus\" (the "
                       "first answer's code where a redirect was followed, else null) and "
                       "\"finalAddress\" (where the redirects ended). The classes: ok (2xx, "
                       "also after a temporary redirect), redirected (after a 301 or 308), "
                       "warning (401, 403, 429), fragment-missing (the page has no such "
                       "#fragment), broken (404, 410, any other 4xx or 5xx, no connection, no "
                       "host) and not-checked (other schemes, no address, left out). Each "
                       "result is kept in checks.tsv in the program folder."));
    const QCommandLineOption links(
        QStringLiteral("links"),
        QStringLiteral("Prints the stored retrievals <numbers> (such as 12, or 3,5; may be "
                       "given several times) from their link files and journal lines, in the "
                       "--format asked, without fetching their pages again, before any find; "
                       "with --check, checks their addresses. With more than one, each line "
                       "begins with the number and a tab. A number that has no link file is "
                       "named on standard error and ends the run with 10."),
        QStringLiteral("numbers"));
    const QCommandLineOption maxAge(
        QStringLiteral("max-age"),
        QStringLiteral("With --check: a result that checks.tsv kept from a check within "
                       "<duration> (seconds, or with a unit: 30s, 15m, 2h, 7d) stands for the "
                       "check of its address when it was a success (ok or redirected): such an "
                       "address is not asked again; a failure, a warning and a missing fragment "
                       "are. Without it every address is asked."),
        QStringLiteral("duration"));
    const QCommandLineOption exclude(
        QStringLiteral("exclude"),
        QStringLiteral("With --check: does not check an address that the regular expression "
                       "<pattern> matches anywhere in it; it prints as not-checked. May be "
                       "given several times, and wins over --include."),
        QStringLiteral("pattern"));
    const QCommandLineOption include(
        QStringLiteral("include"),
        QStringLiteral("With --check: checks only the addresses that one of the regular "
                       "expressions given so matches anywhere in them; the others print as "
                       "not-checked. May be given several times."),
        QStringLiteral("pattern"));
    const QCommandLineOption failOn(
        QStringLiteral("fail-on"),
        QStringLiteral("With --check: ends the run with 9 when a link checked is broken "
                       "(\"broken\") or, with \"warning\", a warning, a missing fragment or "
                       "broken, and every find and retrieval printed would end with 0 "
                       "otherwise. Without it, the links do not change the exit code."),
        QStringLiteral("class"));
    // The range is tested in readCheckOptions() and the default comes from checkSettings; this
    // text repeats both and has to be kept in step with them.
    const QCommandLineOption perHost(
        QStringLiteral("per-host"),
        QStringLiteral("With --check: sends one host at most <number> requests at once (1 to "
                       "8; 2 when not given)."),
        QStringLiteral("number"));
    const QCommandLineOption delay(
        QStringLiteral("delay"),
        QStringLiteral("With --check: waits <seconds> (such as 0.5; 0 when not given) between "
                       "the requests to one host."),
        QStringLiteral("seconds"));
    const QCommandLineOption retryWaitMax(
        QStringLiteral("retry-wait-max"),
        QStringLiteral("With --check: waits at most <seconds> (60 when not given) for the "
                       "Retry-After of a server that answered 429 or 503 before asking it "
                       "again."),
        QStringLiteral("seconds"));
    const QCommandLineOption userAgent(
        QStringLiteral("user-agent"),
        QStringLiteral("Sends <text> as the User-Agent of the finds and the checks."),
        QStringLiteral("text"));
    const QCommandLineOption header(
        QStringLiteral("header"),
        QStringLiteral("Sends <line> (\"Name: value\") as a request header of the finds and the "
                       "checks. May be given several times."),
        QStringLiteral("line"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("With --find or --input: gives up a find whose page has not arrived "
                       "within <seconds> (a number, such as 30 or 2.5), as a failure that stores "
                       "nothing; with --check, a check too."),
        QStringLiteral("seconds"));
    const QCommandLineOption history(
        QStringLiteral("history"),
        QStringLiteral("Prints the retrieval journal as it reads it, one retrieval a line, "
                       "oldest first as the journal holds them: its number, time, address as "
                       "typed, final address, HTTP status, bytes and number of hyperlinks, "
                       "separated by tabs; a link file the journal does not name by its number "
                       "alone, before the first line with a higher number. Ends with 4 when the "
                       "journal cannot be read."));
    // Declared for the help and to catch a form such as "--diff=3"; the usual form is taken out of
    // the arguments before the parser runs. The parser puts its own angle brackets around the
    // value's name, so "N> <M" shows as "<N> <M>".
    const QCommandLineOption diff(
        QStringLiteral("diff"),
        QStringLiteral("Prints what changed from the stored retrieval <N> to <M> (each a number, "
                       "whichever was made first), from their link files, the journal and "
                       "checks.tsv, without fetching anything, as it reads them: a line \"+\", a "
                       "tab and the link for one added, \"-\" for one removed, \"~\", the change "
                       "(changed: it leads elsewhere now or its kept check result differs; more, "
                       "fewer: found more or fewer times; moved: its order among the others "
                       "changed), the link and what it was and is; the link is the address, with "
                       "--format links the hyperlink as found. With --format json one JSON object "
                       "a line per change. Ends with 10 when a number has no link file, 4 when "
                       "the journal or a link file cannot be read."),
        QStringLiteral("N> <M"));
    const QCommandLineOption by(
        QStringLiteral("by"),
        QStringLiteral("With --diff or --timeline: matches the links of the retrievals by "
                       "\"address\", the address each leads to (the default), or by "
                       "\"hyperlink\", the hyperlink as found."),
        QStringLiteral("match"));
    const QCommandLineOption timeline(
        QStringLiteral("timeline"),
        QStringLiteral("Prints the stored retrievals of the page at <address> (those whose final "
                       "address, or else whose address as typed, is that page), one a line: "
                       "number, time, HTTP status and hyperlinks read, or why its link file "
                       "could not be read; then an empty line and a line per link that any of "
                       "them had: the number and time of the first retrieval that had it and of "
                       "the last, how many had it, since when checks.tsv has kept it broken (or "
                       "-) and the link, separated by tabs; with --format json one JSON object a "
                       "line. Ends with 11 when the journal names no retrieval of the page, 4 "
                       "when the journal cannot be read."),
        QStringLiteral("address"));
    // An option left out of this list would be unknown to the parser, and giving it would end in a
    // mistake.
    parser.addOptions({help,    version, folder,  find,  input,        links,
                       jobs,    format,  unique,  check, maxAge,       exclude,
                       include, failOn,  perHost, delay, retryWaitMax, userAgent,
                       header,  timeout, history, diff,  by,           timeline});
    for (const char *name : kQtOptionsWithValue) {
        // The value name matters even though the help hides the option: without it, "-platform
        // offscreen" would leave "offscreen" behind as a positional argument, which is refused
        // below.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // Only the last part of the path is used in messages: "/usr/bin/quorvane" becomes "quorvane".
    // The fallback covers an empty argument list.
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("quorvane"))).fileName();
    // --diff takes two numbers, and the parser an option's one value: they
    // are taken out of the arguments before it reads them.
    QStringList parsed;
    // Holds nothing or exactly two texts once the loop is done; they are checked as numbers only
    // in the block for --diff and --timeline. "quorvane --diff 3 5 --format json" leaves "quorvane
    // --format json" in parsed and "3", "5" here.
    QStringList compared;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Options end here by convention, so the rest is passed on unread and a --diff after it is
        // not taken as one. Whatever follows the dashes then fails as a positional argument.
        if (argument == QLatin1String("--")) {
            parsed << arguments.mid(i);
            break;
        }
        // The program's name is copied without a look, as the parser expects it in first place.
        // Both dash forms are compared, to match the parser's single-dash mode.
        if (i == 0 || (argument != QLatin1String("--diff") && argument != QLatin1String("-diff"))) {
            parsed << argument;
            continue;
        }
        if (!compared.isEmpty())
            return mistake(program,
                           QStringLiteral("--diff compares two retrievals; give it once."));
        // The last index needed is i + 2. With "quorvane --diff 3" the size is 3 and i is 1, so 3
        // >= 3 reports the missing number before at() could read past the end.
        if (i + 2 >= arguments.size()) {
            return mistake(program, QStringLiteral(
                                        "--diff takes two retrieval numbers, such as --diff 3 5."));
        }
        compared << arguments.at(i + 1) << arguments.at(i + 2);
        // Skips the two numbers; the loop's own step then goes past --diff itself.
        i += 2;
    }
    // parse() reports an unknown option or a missing value by returning false; unlike process() it
    // does not end the program, so the mistake can go back to the caller.
    if (!parser.parse(parsed))
        return mistake(program, parser.errorText());
    // No command takes a bare argument. An address typed without --find ends here instead of being
    // ignored.
    if (!parser.positionalArguments().isEmpty()) {
        return mistake(program, QStringLiteral("Unexpected argument \"%1\".")
                                    .arg(parser.positionalArguments().constFirst()));
    }

    CommandLine line;
    line.folder = ownFolder;
    line.program = program;
    // Only looked at, for noDisplayMessage(): Qt acts on these options by itself. The value is
    // empty when -platform was not given.
    line.platform = parser.value(QStringLiteral("platform"));
    line.displayGiven = parser.isSet(QStringLiteral("display"));
    // Read before help and version, because the help lists the files of the folder given.
    if (parser.isSet(folder)) {
        // A file name is bytes too: decoded as Qt decodes the names it reads.
        const QString given =
            QDir::fromNativeSeparators(QFile::decodeName(text::fromDisplay(parser.value(folder))));
        if (given.isEmpty())
            return mistake(program, QStringLiteral("--folder needs the name of a folder."));
        // Made absolute now, against the current directory, so a later change of directory cannot
        // alter what it means. An absolute name keeps its place and is only tidied by cleanPath().
        line.folder = {QDir::cleanPath(QDir::current().absoluteFilePath(given)),
                       ProgramFolder::Given};
    }

    // Goes before the tests of how options combine, so --help works beside options that would
    // otherwise clash. Arguments the parser cannot read are still reported first.
    if (parser.isSet(help)) {
        line.mode = CommandLine::Help;
        // Qt's help names the program by its whole path; the name alone reads better.
        QString text = parser.helpText();
        // Replaces everything up to the first line break and leaves the break in place, so the
        // rest of the help keeps its layout.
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
    // Comes after help and version so that both work with a folder that does not exist. Only a
    // folder given by the user is tested here.
    if (line.folder.kind == ProgramFolder::Given && !QFileInfo(line.folder.path).isDir()) {
        return mistake(program, QStringLiteral("The folder %1 given with --folder does not exist.")
                                    .arg(QDir::toNativeSeparators(line.folder.path)));
    }

    // Reached only by a form the loop above does not recognise, such as "--diff=3", which the
    // parser reads as an option with one value.
    if (parser.isSet(diff)) {
        return mistake(program,
                       QStringLiteral("--diff takes two retrieval numbers, such as --diff 3 5."));
    }
    // --links counts as a find here: it prints through the same mode and accepts the same
    // companions, such as --format and --check.
    const bool finds = parser.isSet(find) || parser.isSet(input) || parser.isSet(links);
    if (!compared.isEmpty() || parser.isSet(timeline)) {
        // Named before the clash of the two is tested; after that test exactly one of them
        // remains, and what names it in the messages.
        const QString what = compared.isEmpty() ? QStringLiteral("--timeline")
                                                : QStringLiteral("--diff");
        if (!compared.isEmpty() && parser.isSet(timeline)) {
            return mistake(program,
                           QStringLiteral("--diff and --timeline are two commands; give one."));
        }
        // Both read the folder alone: nothing is fetched, checked or found.
        for (const QCommandLineOption *option :
             {&find, &input, &links, &history, &jobs, &unique, &check, &maxAge, &exclude, &include,
              &failOn, &perHost, &delay, &retryWaitMax, &userAgent, &header, &timeout}) {
            // An option that does not belong is refused rather than ignored. A new option for
            // finds has to be added to this list, and to the one for --history, or it would be
            // dropped without a word.
            if (parser.isSet(*option)) {
                return mistake(program,
                               QStringLiteral("%1 reads the folder alone; it takes no --%2.")
                                   .arg(what, option->names().constFirst()));
            }
        }
        if (parser.isSet(by)) {
            const QString given = parser.value(by);
            if (given == QLatin1String("address"))
                line.matchBy = links::MatchBy::Address;
            else if (given == QLatin1String("hyperlink"))
                line.matchBy = links::MatchBy::Hyperlink;
            else
                return mistake(
                    program,
                    QStringLiteral("--by takes address or hyperlink, not \"%1\".").arg(given));
        }
        // Finds read --format further down, but this block returns before that, so it has to read
        // the option itself.
        if (parser.isSet(format)) {
            const std::optional<CommandLine::Format> known = formatNamed(parser.value(format));
            if (!known)
                return mistake(program, formatMistake(parser.value(format)));
            line.format = *known;
        }
        for (const QString &given : compared) {
            bool isNumber = false;
            // toInt() also fails on a number too large for an int, so the range test only sees
            // real values. The same number twice is accepted.
            const int number = given.trimmed().toInt(&isNumber);
            if (!isNumber || number < counterfile::kMinimum || number > counterfile::kMaximum) {
                return mistake(program, QStringLiteral("--diff takes two retrieval numbers (such "
                                                       "as --diff 3 5), not \"%1\".")
                                            .arg(given));
            }
            line.compared << number;
        }
        if (parser.isSet(timeline)) {
            // Trimmed only for the test; the address is stored with its spaces, as typed.
            line.page = text::fromDisplay(parser.value(timeline));
            if (line.page.trimmed().isEmpty())
                return mistake(program, QStringLiteral("--timeline needs the address of a page."));
        }
        // One test is enough: the block is entered with at least one of the two, and having both
        // has already been refused.
        line.mode = compared.isEmpty() ? CommandLine::Timeline : CommandLine::Compare;
        return line;
    }

    // The pointers refer to options declared above in this function, so the list must not be kept
    // beyond it.
    const std::initializer_list<const QCommandLineOption *> checkOptions = {
        &maxAge, &exclude, &include, &failOn, &perHost, &delay, &retryWaitMax};
    // Tested before the finds, so --history beside --find is a mistake and not a find.
    if (parser.isSet(history)) {
        for (const QCommandLineOption *option :
             {&find, &input, &links, &jobs, &format, &unique, &check, &maxAge, &exclude, &include,
              &failOn, &perHost, &delay, &retryWaitMax, &userAgent, &header, &timeout, &by}) {
            if (parser.isSet(*option)) {
                return mistake(program, QStringLiteral("--history prints the journal; it takes no "
                                                       "--%1.")
                                            .arg(option->names().constFirst()));
            }
        }
        line.mode = CommandLine::History;
        return line;
    }
    // The commands that take --by have returned by now, so here it has nothing to act on.
    if (parser.isSet(by))
        return mistake(program, QStringLiteral("--by goes with --diff or --timeline."));
    // These need something to fetch or print. --check is among them, so the options that depend on
    // it cannot get past both this loop and the next without a find.
    for (const QCommandLineOption *option :
         {&timeout, &jobs, &format, &unique, &check, &userAgent, &header}) {
        if (parser.isSet(*option) && !finds) {
            return mistake(program, QStringLiteral("--%1 goes with --find, --input or --links.")
                                        .arg(option->names().constFirst()));
        }
    }
    for (const QCommandLineOption *option : checkOptions) {
        if (parser.isSet(*option) && !parser.isSet(check)) {
            return mistake(
                program,
                QStringLiteral("--%1 goes with --check.").arg(option->names().constFirst()));
        }
    }
    // Without a command the line goes back with its mode untouched; only the folder, the program's
    // name and what Qt's display options say have been filled in.
    if (!finds)
        return line;

    if (parser.isSet(timeout)) {
        bool number = false;
        const double seconds = parser.value(timeout).toDouble(&number);
        // At least a millisecond, at most a year: curl takes milliseconds as a long.
        if (!number || !(seconds >= 0.001 && seconds <= 365.0 * 24 * 3600)) {
            return mistake(program, QStringLiteral(
                                        "--timeout takes a number of seconds above 0, not \"%1\".")
                                        .arg(parser.value(timeout)));
        }
        // Rounds to the nearest millisecond: 2.5 becomes 2500. The lower limit of 0.001 keeps the
        // result at 1 or more, so a timeout given never turns into 0.
        line.timeout = std::chrono::milliseconds(qint64(seconds * 1000 + 0.5));
    }
    if (parser.isSet(jobs)) {
        bool number = false;
        line.jobs = parser.value(jobs).toInt(&number);
        if (!number || line.jobs < 1 || line.jobs > CommandLine::MaxJobs) {
            // The user's text goes in with the last arg(), so a percent sign in it is not filled
            // in again.
            return mistake(program,
                           QStringLiteral("--jobs takes a number from 1 to %1, not \"%2\".")
                               .arg(CommandLine::MaxJobs)
                               .arg(parser.value(jobs)));
        }
    }
    if (parser.isSet(format)) {
        const std::optional<CommandLine::Format> known = formatNamed(parser.value(format));
        if (!known)
            return mistake(program, formatMistake(parser.value(format)));
        line.format = *known;
    }
    line.unique = parser.isSet(unique);
    line.check = parser.isSet(check);
    // Called without --check too, which is harmless: the loop above has refused each option it
    // reads unless --check is set.
    if (const QString problem = readCheckOptions(parser, line); !problem.isEmpty())
        return mistake(program, problem);
    // The report is the report box's text exactly; it has no place for either.
    for (const QCommandLineOption *option : {&unique, &check}) {
        // Looks at the format in force and not at whether --format was given, so --check with
        // "--format report" is refused as well. It has to come after line.format is set.
        if (parser.isSet(*option) && line.format == CommandLine::Report) {
            return mistake(program,
                           QStringLiteral("--%1 goes with --format links, absolute or json.")
                               .arg(option->names().constFirst()));
        }
    }

    if (parser.isSet(userAgent)) {
        // Checked as bytes after fromDisplay(), since these bytes go into the header line and not
        // the text shown to the user.
        const QByteArray agent = text::fromDisplay(parser.value(userAgent));
        if (agent.isEmpty() || !isHeaderValue(agent))
            return mistake(program, QStringLiteral("--user-agent takes a text of one line."));
        line.headers << "User-Agent: " + agent;
    }
    for (const QString &given : parser.values(header)) {
        const QByteArray bytes = text::fromDisplay(given);
        const qsizetype colon = bytes.indexOf(':');
        // colon is -1 without a colon and 0 for an empty name; both are refused before first() is
        // called. "X-Test: a" has its colon at 6, which gives the name "X-Test" and the value "
        // a". "Name : a" fails, as a space is not allowed in a name.
        if (colon <= 0 || !isHeaderName(bytes.first(colon))
            || !isHeaderValue(bytes.sliced(colon + 1))) {
            return mistake(
                program,
                QStringLiteral("--header takes a line \"Name: value\", not \"%1\".").arg(given));
        }
        // Header names do not depend on case, so "user-agent:" clashes as well. Without
        // --user-agent such a header is accepted.
        if (parser.isSet(userAgent)
            && bytes.first(colon).compare("User-Agent", Qt::CaseInsensitive) == 0) {
            return mistake(program, QStringLiteral("--user-agent and --header \"User-Agent: ...\" "
                                                   "both name the user agent; give one."));
        }
        // The line is kept exactly as given, the spaces after the colon included.
        line.headers << bytes;
    }

    // values() is used to notice a second --input; value() would quietly take the last one.
    const QStringList inputs = parser.values(input);
    if (inputs.size() > 1)
        return mistake(program, QStringLiteral("--input takes one file."));
    if (!inputs.isEmpty()) {
        if (inputs.constFirst().isEmpty())
            return mistake(program, QStringLiteral("--input needs the name of a file, or -."));
        // "-" has to stay as it is, since it stands for standard input; any other name is made
        // absolute. A file really called "-" can be given as "./-".
        line.input = inputs.constFirst() == QLatin1String("-")
                         ? inputs.constFirst()
                         : QDir::current().absoluteFilePath(
                             QFile::decodeName(text::fromDisplay(inputs.constFirst())));
    }
    for (const QString &given : parser.values(links)) {
        // "3, 5" gives 3 and 5, as each part is trimmed. "3,,5" has an empty part, which is no
        // number and makes the whole option a mistake.
        const QStringList numbers = given.split(u',');
        for (const QString &text : numbers) {
            bool isNumber = false;
            const int number = text.trimmed().toInt(&isNumber);
            if (!isNumber || number < counterfile::kMinimum || number > counterfile::kMaximum) {
                return mistake(program, QStringLiteral("--links takes the numbers of retrievals "
                                                       "(such as 12, or 3,5), not \"%1\".")
                                            .arg(given));
            }
            // Kept in the order given, across several --links, and a number given twice is kept
            // twice. Whether it has a link file is not looked at here.
            line.stored << number;
        }
    }
    line.mode = CommandLine::Find;
    // The addresses are not judged here, so a bad one does not stop the others from being taken.
    // The list stays empty when only --input or --links was given.
    for (const QString &address : parser.values(find))
        line.addresses << text::fromDisplay(address);
    return line;
}

// An empty result means that the window may be tried. The text is returned only when each test
// below agrees that no display can be reached, so in doubt the start is left to Qt.
QString noDisplayMessage(const CommandLine &line, const QProcessEnvironment &environment)
{
    // The other modes open no window, and -display names a display by itself, whatever the
    // environment says.
    if (line.mode != CommandLine::Window || line.displayGiven)
        return QString();
    // A variable that is set but empty counts as not set.
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return QString();
    // A -platform given on the command line goes before the environment's.
    const QString platforms = line.platform.isEmpty()
                                  ? environment.value(QStringLiteral("QT_QPA_PLATFORM"))
                                  : line.platform;
    // A platform such as offscreen needs no display, so the message would be wrong for it. With no
    // platform named anywhere the list is empty, which counts as needing one.
    if (!onlyDisplayPlatforms(platforms))
        return QString();
    return QStringLiteral("%1: there is no display to open the window on; --find ADDRESS works "
                          "without one.\n")
        .arg(line.program);
}
