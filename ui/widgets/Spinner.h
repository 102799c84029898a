#pragma once

#include <QWidget>

class QTimer;

namespace zel {

// A turning arc in the accent colour (or the colour given), shown while
// something loads.
class Spinner : public QWidget {
    Q_OBJECT

public:
    explicit Spinner(int size = 32, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    bool spinning() const;
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_angle = 0;
    QColor m_color;
    QTimer* m_timer;
};

} // namespace zel
