#pragma once

#include <QFrame>

// A small box of a control array: a left press and release over it is a click that reports
// the box's index, as the tool and palette boxes need.
class ClickBox : public QFrame
{
    Q_OBJECT
public:
    ClickBox(int index, QWidget *parent = nullptr);
    int index() const { return m_index; }

signals:
    void clicked(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const int m_index;
    bool m_pressed = false;
};
