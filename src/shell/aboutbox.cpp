#include "shell/aboutbox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

AboutBox::AboutBox(QWidget *parent)
    // A title bar and nothing else on the frame: no close box, no system menu.
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Form1"));
    // Takes the main window's dialog font.
    setAttribute(Qt::WA_WindowPropagation);
    setWindowTitle(QStringLiteral("About Quorvane"));
    setGeometry(142, 132, 233, 163);
    setFixedSize(233, 163);

    m_productLabel = new QLabel(QStringLiteral("Quorvane V2.96"), this);
    m_productLabel->setObjectName(QStringLiteral("Label1"));
    m_productLabel->setWordWrap(true);
    m_productLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_productLabel->setGeometry(16, 8, 209, 33);

    m_helpText = new QPlainTextEdit(this);
    m_helpText->setObjectName(QStringLiteral("Text1"));
    m_helpText->setGeometry(16, 48, 209, 81);
    m_helpText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_helpText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_helpText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_helpText->setEnabled(false);
    m_helpText->setFocusPolicy(Qt::NoFocus);
    // Its grey is fixed, so its ink is too, whatever the desktop's palette:
    // disabled, but not faded into its grey, a dark grey that reads well on it.
    QPalette grey = m_helpText->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        grey.setColor(group, QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
        grey.setColor(group, QPalette::Text, QColor(0x40, 0x40, 0x40));
    }
    m_helpText->setPalette(grey);
    m_helpText->setAccessibleName(QStringLiteral("Online help"));

    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_closeButton->setObjectName(QStringLiteral("Command1"));
    m_closeButton->setGeometry(16, 136, 209, 25);
    m_closeButton->setDefault(true);
    connect(m_closeButton, &QPushButton::clicked, this, &AboutBox::onCloseClicked);
    m_closeButton->setAccessibleDescription(QStringLiteral("Hides the About box"));
    setFocusProxy(m_closeButton);
}

void AboutBox::showEvent(QShowEvent *event)
{
    if (m_loads == 0)
        showHelpAddress();
    QWidget::showEvent(event);
}

void AboutBox::showHelpAddress()
{
    ++m_loads;
    m_helpText->setPlainText(QStringLiteral("For Online help ")
                             + QStringLiteral(QUORVANE_HELP_ADDRESS));
}

void AboutBox::onCloseClicked()
{
    hide();
}

void AboutBox::closeEvent(QCloseEvent *event)
{
    // Only the Close button dismisses the box.
    event->ignore();
}
