#pragma once

#include <QIcon>
#include <QList>
#include <QObject>

// A numbered list of small images (numbered from 1) that a toolbar draws from.
// Each image may hold the picture at several sizes, so that a high-resolution
// screen gets one drawn for it instead of a small one blown up.
class ImageList : public QObject
{
    Q_OBJECT

public:
    explicit ImageList(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    void add(const QIcon &image) { m_images.append(image); }
    int count() const { return int(m_images.size()); }
    QIcon image(int index) const
    {
        return index >= 1 && index <= count() ? m_images.at(index - 1) : QIcon();
    }

private:
    QList<QIcon> m_images;
};
