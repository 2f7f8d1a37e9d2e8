#include "widgets/statusbar.h"

#include <QHBoxLayout>
#include <QLabel>

StatusBar::StatusBar(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
}

namespace {

// The panel's accessible name carries its text too: a changed name is what a
// screen reader announces for a status bar, without moving the focus.
void nameWithText(QLabel *label, const QString &text)
{
    const QString name = label->property("panelName").toString();
    if (name.isEmpty())
        return;
    label->setAccessibleName(text.isEmpty() ? name : name + QStringLiteral(": ") + text);
}

} // namespace

QLabel *StatusBar::addPanel(int width, bool spring, const QString &name)
{
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("%1_Panel%2").arg(objectName()).arg(m_panels.size() + 1));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    if (spring) {
        label->setMinimumWidth(0);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        static_cast<QHBoxLayout *>(layout())->addWidget(label, 1);
    } else {
        label->setFixedWidth(width);
        static_cast<QHBoxLayout *>(layout())->addWidget(label, 0);
    }
    label->setProperty("panelName", name);
    nameWithText(label, QString());
    m_panels.append(label);
    return label;
}

void StatusBar::setPanelText(int index, const QString &text)
{
    if (QLabel *label = panel(index)) {
        label->setText(text);
        // A narrow panel may clip its text; the tool tip shows it whole.
        label->setToolTip(text);
        nameWithText(label, text);
    }
}

QString StatusBar::panelText(int index) const
{
    QLabel *label = panel(index);
    return label ? label->text() : QString();
}

QLabel *StatusBar::panel(int index) const
{
    return index >= 1 && index <= panelCount() ? m_panels.at(index - 1) : nullptr;
}
