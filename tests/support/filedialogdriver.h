#pragma once

// For tests of the file dialog and its users: the dialog set up as the main
// window sets it up, and a driver for the real dialog that notes what it shows
// and answers it.

#include "widgets/commondialog.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace filedialogdriver {

// What the shown dialog looked like before it was answered.
struct Seen
{
    bool shown = false;
    QString objectName;
    QString title;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QStringList types;
    QString selectedType;
    QString directory;
    QStringList selectedFiles;
    QString nameBox;
    QStringList listed; // file names in the list, once it has settled
    bool askedSomething = false;
};

inline QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Once the file dialog is the active modal widget, notes what it shows, lets
// `act` answer it and closes it if it is still open, so that no failed check
// leaves a test waiting on a dialog. Any message box it raises is noted and closed.
inline void whenDialogShown(Seen &seen, std::function<void(QFileDialog *)> act, int triesLeft = 200)
{
    QTimer::singleShot(triesLeft == 200 ? 0 : 5, [&seen, act, triesLeft] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (triesLeft > 0)
                whenDialogShown(seen, act, triesLeft - 1);
            return;
        }
        seen.shown = true;
        seen.objectName = dialog->objectName();
        seen.title = dialog->windowTitle();
        seen.acceptMode = dialog->acceptMode();
        if (auto *combo = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
            seen.types = comboItems(combo);
            seen.selectedType = combo->currentText();
        }
        seen.directory = dialog->directory().absolutePath();
        seen.selectedFiles = dialog->selectedFiles();
        if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            seen.nameBox = edit->text();

        QTimer::singleShot(0, [&seen] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen.askedSomething = true;
                box->reject();
            }
        });
        act(dialog);
        if (QApplication::activeModalWidget() == dialog)
            dialog->reject();
    });
}

// Puts the path into the name box and presses the dialog's accept button.
inline void typeAndAccept(QFileDialog *dialog, const QString &path)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!edit || !buttons)
        return;
    // The dialog drops the list's selection for the typed name only while the
    // name box has the focus, as it does when a person types.
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog))
        return;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, path);
    // The completer pops up while typing and would swallow the click.
    if (QCompleter *completer = edit->completer())
        completer->popup()->hide();
    QPushButton *accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen
                                              ? QDialogButtonBox::Open
                                              : QDialogButtonBox::Save);
    if (accept)
        QTest::mouseClick(accept, Qt::LeftButton);
}

inline QStringList listedNames(const QListView *list)
{
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names << list->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

inline void pressCancel(QFileDialog *dialog)
{
    if (auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
        if (QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel))
            QTest::mouseClick(cancel, Qt::LeftButton);
}

// The dialog as the main window configures it.
inline void configureLikeTheWindow(CommonDialog &dialog)
{
    dialog.setObjectName(QStringLiteral("CMDialog1"));
    dialog.setTitle(QStringLiteral("QVN- Quorvane "));
    dialog.setInitialFolder(QStringLiteral("c:\\temp"));
    dialog.setDefaultSuffix(QStringLiteral("*.qvn"));
    dialog.setFileName(QString());
    dialog.setFilter(QStringLiteral("*.*"));
    dialog.setFilterIndex(0);
    dialog.setCancelIsError(true);
}

} // namespace filedialogdriver
