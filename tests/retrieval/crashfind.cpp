// A second copy of the program's find, for tests that need one in a process
// of its own: finds the given addresses one after another in a program
// folder, and can be made to die at one step of giving a document its number.
//
//     crashfind FOLDER [--die-at locked|counted|renamed|placed|journaled | --check-steps]
//     ADDRESS... crashfind FOLDER [--die-at locked|counted|renamed|placed|journaled] --place-group
//     N TAG
//
// The second form places N drafts as one group (linkstore::placeLinkFiles),
// draft i holding groupDraftBytes(TAG, i), after removing stale drafts as a
// start does; it prints "Stored <number>" for each draft placed.
// Prints one line per find that ended, "<result> <number> <state text>", and
// exits once every find has ended. With --check-steps it checks at each step
// that no other copy is giving out a number meanwhile (exit code 3 if one was).

#include "net/httpclient.h"
#include "retrieval/folderfiles.h"
#include "retrieval/linkstore.h"
#include "retrieval/draftfile.h"
#include "retrieval/journal.h"
#include "retrieval/retrieval.h"
#include "retrieval/staledrafts.h"
#include "support/groupdrafts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

QByteArray g_dieAt;
QString g_folder;
bool g_overlapSeen = false;

// Dies the way a power cut or kill -9 ends a program: nothing is cleaned up.
void dieAtStep(const char *step)
{
    if (g_dieAt == step)
        ::raise(SIGKILL);
}

int counterValue()
{
    QFile file(folderfiles::counterFilePath(g_folder));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// Under the folder's lock, the counter names the number this copy is placing:
// free once counted, taken once placed. A pause after the count makes any
// overlap with another copy likely, as a slow disk would.
void checkStep(const char *step)
{
    const bool counted = std::strcmp(step, "counted") == 0;
    if (!counted && std::strcmp(step, "placed") != 0)
        return;
    const bool exists = QFileInfo::exists(folderfiles::linkFilePath(g_folder, counterValue()));
    if (exists == counted) {
        g_overlapSeen = true;
        std::fprintf(stderr, "another copy gave out a number at step %s\n", step);
    }
    if (counted)
        QThread::usleep(300);
}

const char *resultName(RetrievalOutcome::Result result)
{
    switch (result) {
    case RetrievalOutcome::Stored:
        return "Stored";
    case RetrievalOutcome::StoreFailed:
        return "StoreFailed";
    case RetrievalOutcome::Empty:
        return "Empty";
    case RetrievalOutcome::Failed:
        return "Failed";
    }
    return "?";
}

int placeGroup(const QString &folder, int count, const QByteArray &tag)
{
    removeStaleDrafts(folder);
    std::vector<std::unique_ptr<DraftFile>> owned;
    std::vector<DraftFile *> drafts;
    std::vector<JournalEntry> lines(size_t(qMax(0, count)));
    std::vector<const JournalEntry *> entries;
    for (int i = 0; i < count; ++i) {
        owned.push_back(std::make_unique<DraftFile>(folder));
        if (!owned.back()->write(groupDraftBytes(tag, i)) || !owned.back()->finish())
            return 1;
        drafts.push_back(owned.back().get());
        lines[size_t(i)].typed = groupDraftAddress(tag, i);
        lines[size_t(i)].status = 200;
        entries.push_back(&lines[size_t(i)]);
    }
    for (const linkstore::Placement &placed : linkstore::placeLinkFiles(folder, drafts, entries)) {
        if (placed.linkFilePath.isEmpty()) {
            std::printf("StoreFailed %d\n", placed.number);
            std::fprintf(stderr, "%s\n", placed.problem.toLocal8Bit().constData());
        } else {
            std::printf("Stored %d\n", placed.number);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: crashfind FOLDER [--die-at STEP] ADDRESS...\n");
        return 2;
    }
    const QString folder = args.takeFirst();
    if (args.value(0) == QLatin1String("--die-at") && args.size() >= 2) {
        args.removeFirst();
        g_dieAt = args.takeFirst().toLatin1();
        linkstore::setStepObserver(dieAtStep);
    } else if (args.value(0) == QLatin1String("--check-steps")) {
        args.removeFirst();
        linkstore::setStepObserver(checkStep);
    }
    g_folder = folder;
    if (args.value(0) == QLatin1String("--place-group") && args.size() == 3)
        return placeGroup(folder, args.at(1).toInt(), args.at(2).toLatin1());

    HttpClient client;
    Retrieval retrieval(client, folder);
    qsizetype ended = 0;
    auto next = [&] {
        if (ended == args.size())
            app.quit();
        else
            retrieval.find(args.at(ended).toLocal8Bit());
    };
    QObject::connect(&retrieval, &Retrieval::finished, &app, [&](const RetrievalOutcome &outcome) {
        std::printf("%s %d %s\n", resultName(outcome.result), outcome.number,
                    outcome.stateText.toLocal8Bit().constData());
        std::fflush(stdout);
        if (!outcome.journalProblem.isEmpty())
            std::fprintf(stderr, "%s\n", outcome.journalProblem.toLocal8Bit().constData());
        ++ended;
        QTimer::singleShot(0, &app, next);
    });
    QTimer::singleShot(0, &app, next);
    const int code = app.exec();
    return g_overlapSeen ? 3 : code;
}
