#include "widgets/commondialog.h"

#include "widgets/filekindiconprovider.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QWidget>

namespace {

CommonDialog::Answerer &answerer()
{
    static CommonDialog::Answerer instance;
    return instance;
}

// "*.*" means every file, with or without an extension; here that is "*".
QString platformPatterns(const QString &patterns)
{
    QStringList out;
    for (QString p : patterns.split(u';', Qt::SkipEmptyParts)) {
        p = p.trimmed();
        if (p.isEmpty())
            continue;
        out << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
    }
    return out.join(u' ');
}

// Qt's dialog reads the desktop's shared settings when it is made, and lists
// the folder any Qt program left there before it shows the one it is given;
// it writes them back when it closes, locked and synced on the window's
// thread. Quorvane keeps no settings, so the user's and the system's go where
// no file can be, and the dialog shows only the folders this program chose.
void keepOutOfSharedSettings()
{
#ifdef Q_OS_UNIX
    static const bool done = [] {
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
        }
        return true;
    }();
    Q_UNUSED(done);
#endif
}

} // namespace

CommonDialog::CommonDialog(QWidget *parent)
    : QObject(parent)
{
}

void CommonDialog::setAnswerer(Answerer a)
{
    answerer() = std::move(a);
}

bool CommonDialog::showOpenDialog()
{
    return show(Mode::Open);
}

bool CommonDialog::showSaveDialog()
{
    return show(Mode::Save);
}

QStringList CommonDialog::nameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // A description without a pattern after it makes no entry.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The dialog shows what stands before the last parenthesised group, so the
        // description is shown exactly as given, "(*.*)" and all.
        filters << parts[i] + QStringLiteral(" (") + platformPatterns(parts[i + 1])
                       + QStringLiteral(")");
    }
    return filters;
}

int CommonDialog::selectedFilter() const
{
    const qsizetype count = nameFilters(m_filter).size();
    return m_filterIndex >= 1 && m_filterIndex <= count ? m_filterIndex - 1 : 0;
}

QString CommonDialog::startFolder() const
{
    if (!m_initialFolder.isEmpty() && QFileInfo(m_initialFolder).isDir())
        return QFileInfo(m_initialFolder).absoluteFilePath();
    return QDir::tempPath();
}

QString CommonDialog::withDefaultSuffix(const QString &path, const QString &defaultSuffix)
{
    QString ext = defaultSuffix;
    while (ext.startsWith(u'*') || ext.startsWith(u'.'))
        ext.remove(0, 1);
    if (ext.isEmpty() || ext.contains(u'*') || ext.contains(u'?') || path.isEmpty())
        return path;
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty() || name.contains(u'.'))
        return path;
    return path + u'.' + ext;
}

bool CommonDialog::show(Mode mode)
{
    std::optional<QString> chosen = answerer() ? answerer()(*this, mode) : runDialog(mode);
    if (!chosen)
        return !m_cancelIsError;
    m_fileName = mode == Mode::Save ? withDefaultSuffix(*chosen, m_defaultSuffix) : *chosen;
    return true;
}

std::optional<QString> CommonDialog::runDialog(Mode mode)
{
    keepOutOfSharedSettings();
    // The name chosen last leads to its own folder, as long as that still exists.
    const QFileInfo last(m_fileName);
    const bool lastFolderExists = !m_fileName.isEmpty() && last.isAbsolute() && last.dir().exists();
    const QString folder = lastFolderExists ? last.absolutePath() : startFolder();

    // Declared first so that it outlives the dialog's model.
    FileKindIconProvider icons;
    // Made on its folder, so that no other folder is listed first.
    QFileDialog dialog(qobject_cast<QWidget *>(parent()), QString(), folder);
    dialog.setObjectName(objectName());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Before the listing reaches the window's thread, which asks the provider
    // about every file.
    dialog.setIconProvider(&icons);
    // The view, the history and the side bar as the user left them in this run.
    if (!m_dialogState.isEmpty())
        dialog.restoreState(m_dialogState);
    // The type list shows the descriptions only; the patterns ride along hidden.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // The user confirms any name: no overwrite question, no must-exist check.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(mode == Mode::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (!m_title.isEmpty())
        dialog.setWindowTitle(m_title);

    const QStringList filters = nameFilters(m_filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.at(selectedFilter()));
    }

    dialog.setDirectory(folder);
    if (!m_fileName.isEmpty())
        dialog.selectFile(last.fileName());

    // Qt names the dialog's controls but for the drop-down lists of its two
    // combo boxes.
    if (auto *lookIn = dialog.findChild<QComboBox *>(QStringLiteral("lookInCombo")))
        lookIn->view()->setAccessibleName(QStringLiteral("Folders"));
    if (auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
        types->view()->setAccessibleName(QStringLiteral("File types"));

    const int result = dialog.exec();
    m_dialogState = dialog.saveState();
    if (result != QDialog::Accepted)
        return std::nullopt;
    // As the classic dialog does, the index then names the type the user chose.
    if (const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter()); chosen >= 0)
        m_filterIndex = int(chosen) + 1;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(files.first());
}
