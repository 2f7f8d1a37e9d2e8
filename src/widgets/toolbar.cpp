#include "widgets/toolbar.h"

#include "widgets/imagelist.h"

#include <QAction>
#include <QToolButton>

Toolbar::Toolbar(QWidget *parent)
    : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("QToolBar { border: none; spacing: 0px; padding: 0px; }"));
    // The button that would show the buttons that do not fit; a screen reader
    // lists it even while it is hidden.
    if (auto *more = findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QStringLiteral("More buttons"));
}

QAction *Toolbar::addButton(int imageIndex, const QString &toolTip, bool visible)
{
    const int index = int(m_buttons.size()) + 1;
    QIcon icon;
    if (m_images)
        icon = m_images->image(imageIndex);
    QAction *action = addAction(icon, QString());
    action->setObjectName(QStringLiteral("%1_Button%2").arg(objectName()).arg(index));
    action->setToolTip(toolTip);
    action->setVisible(visible);
    // The buttons show no caption; a screen reader names them by their tool tip.
    if (QWidget *widget = widgetForAction(action))
        widget->setAccessibleName(toolTip.trimmed());
    connect(action, &QAction::triggered, this, [this, index] { emit ButtonClick(index); });
    m_buttons.append(action);
    return action;
}

QAction *Toolbar::button(int index) const
{
    return index >= 1 && index <= buttonCount() ? m_buttons.at(index - 1) : nullptr;
}
