#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>

// A numbered list of small images (numbered from 1) that a toolbar draws from.
class ImageList : public QObject
{
    Q_OBJECT

public:
    explicit ImageList(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    void add(const QPixmap &image) { m_images.append(image); }
    int count() const { return int(m_images.size()); }
    QPixmap image(int index) const
    {
        return index >= 1 && index <= count() ? m_images.at(index - 1) : QPixmap();
    }

private:
    QList<QPixmap> m_images;
};
