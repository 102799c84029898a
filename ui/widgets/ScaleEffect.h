#pragma once

#include <QGraphicsEffect>

class QVariantAnimation;

namespace zel {

// Draws its widget scaled about the centre, for widgets that scale in.
class ScaleEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit ScaleEffect(QObject* parent = nullptr);

    qreal scale() const { return m_scale; }
    void setScale(qreal scale);

    // Puts an effect on the widget (or reuses its own) and scales it from
    // `from` to 1 over ms milliseconds; at once when ms is 0.
    static void scaleIn(QWidget* widget, int ms, qreal from = 0.0);

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_scale = 1.0;
};

} // namespace zel
