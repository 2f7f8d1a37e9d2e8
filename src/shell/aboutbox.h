#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "About Quorvane": the product, its version and where online help is found.
// Only its Close button dismisses it; it is hidden, never destroyed, while the
// program runs.
class AboutBox : public QWidget
{
    Q_OBJECT

public:
    explicit AboutBox(QWidget *parent = nullptr);

    int loadCount() const { return m_loads; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showHelpAddress();
    void onCloseClicked();

    QLabel *m_productLabel;
    QPlainTextEdit *m_helpText;
    QPushButton *m_closeButton;
    int m_loads = 0;
};
