#pragma once

#include <QList>
#include <QWidget>

class QLabel;

// A status bar of numbered text panels (numbered from 1). A panel has a fixed
// width or springs to take the width the others leave.
class StatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit StatusBar(QWidget *parent = nullptr);

    // name says what the panel shows; a screen reader reads it before the
    // panel's text ("Connection: Connected").
    QLabel *addPanel(int width, bool spring, const QString &name = QString());

    void setPanelText(int panel, const QString &text);
    QString panelText(int panel) const;
    QLabel *panel(int panel) const;
    int panelCount() const { return int(m_panels.size()); }

private:
    QList<QLabel *> m_panels;
};
