#include "shell/splashwindow.h"

#include <QPainter>
#include <QTimer>

SplashWindow::SplashWindow(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Firstfrm"));
    m_picture.load(QStringLiteral(":/splash.bmp"));
    setGeometry(163, 99, 293, 336);
    setFixedSize(293, 336);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SplashWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The picture is a few pixels smaller than the window; the rest shows the background.
    painter.fillRect(rect(), palette().window());
    painter.drawImage(QPoint(0, 0), m_picture);
    if (!m_painted) {
        m_painted = true;
        // Queued, so the painted picture reaches the screen before anyone acts on it.
        QTimer::singleShot(0, this, &SplashWindow::shown);
    }
}
