#pragma once

#include <QImage>
#include <QWidget>

// The start-up window: a picture and nothing else, without a frame.
class SplashWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SplashWindow(QWidget *parent = nullptr);

    bool hasBeenPainted() const { return m_painted; }

signals:
    // Once, after the picture has first been painted.
    void shown();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_picture;
    bool m_painted = false;
};
