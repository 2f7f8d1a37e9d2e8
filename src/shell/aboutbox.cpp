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

    m_label1 = new QLabel(QStringLiteral("Quorvane V2.96"), this);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setWordWrap(true);
    m_label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label1->setGeometry(16, 8, 209, 33);

    m_text1 = new QPlainTextEdit(this);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setGeometry(16, 48, 209, 81);
    m_text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text1->setEnabled(false);
    m_text1->setFocusPolicy(Qt::NoFocus);
    QPalette grey = m_text1->palette();
    grey.setColor(QPalette::Disabled, QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    grey.setColor(QPalette::Active, QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    grey.setColor(QPalette::Inactive, QPalette::Base, QColor(0xC0, 0xC0, 0xC0));
    // Disabled, but not faded into its grey: a dark grey that reads well on it.
    grey.setColor(QPalette::Disabled, QPalette::Text, QColor(0x40, 0x40, 0x40));
    m_text1->setPalette(grey);

    m_command1 = new QPushButton(QStringLiteral("Close"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(16, 136, 209, 25);
    m_command1->setDefault(true);
    connect(m_command1, &QPushButton::clicked, this, &AboutBox::Command1_Click);
    setFocusProxy(m_command1);
}

void AboutBox::showEvent(QShowEvent *event)
{
    if (m_loads == 0)
        Form_Load();
    QWidget::showEvent(event);
}

void AboutBox::Form_Load()
{
    ++m_loads;
    m_text1->setPlainText(QStringLiteral("For Online help ")
                          + QStringLiteral(QUORVANE_HELP_ADDRESS));
}

void AboutBox::Command1_Click()
{
    hide();
}

void AboutBox::closeEvent(QCloseEvent *event)
{
    // Only the Close button dismisses the box.
    event->ignore();
}
