#pragma once

#include <QToolBar>

class ImageList;

// A toolbar of numbered push buttons (numbered from 1) drawn from an image
// list; a click reports the button's number.
class Toolbar : public QToolBar
{
    Q_OBJECT

public:
    explicit Toolbar(QWidget *parent = nullptr);

    void setImageList(const ImageList *images) { m_images = images; }

    // Appends a button showing image imageIndex of the image list.
    QAction *addButton(int imageIndex, const QString &toolTip, bool visible = true);

    QAction *button(int index) const;
    int buttonCount() const { return int(m_buttons.size()); }

signals:
    void ButtonClick(int index);

private:
    const ImageList *m_images = nullptr;
    QList<QAction *> m_buttons;
};
