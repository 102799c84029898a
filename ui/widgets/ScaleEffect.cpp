/*
 * A graphics effect that draws its source scaled about the centre of its bounding rect. scaleIn
 * attaches such an effect to a widget, or reuses the one already there, and drives it with an
 * eased animation from a start scale up to 1.
 */
#include "ui/widgets/ScaleEffect.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace zel {

ScaleEffect::ScaleEffect(QObject* parent)
    : QGraphicsEffect(parent) {}

void ScaleEffect::setScale(qreal scale) {
    m_scale = scale;
    update();
}

void ScaleEffect::draw(QPainter* painter) {
    // Scale 1 draws the source directly. A scale of 0 or less draws nothing, so the default start
    // of 0 shows nothing on the first frame.
    if (qFuzzyCompare(m_scale, 1.0)) {
        drawSource(painter);
        return;
    }
    if (m_scale <= 0.0) {
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
    const QRectF bounds = boundingRectFor(sourceBoundingRect(Qt::LogicalCoordinates));
    const QPointF centre = bounds.center();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(centre);
    painter->scale(m_scale, m_scale);
    painter->translate(-centre);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

void ScaleEffect::scaleIn(QWidget* widget, int ms, qreal from) {
    // Another kind of effect already on the widget is replaced; setGraphicsEffect deletes it.
    auto* effect = qobject_cast<ScaleEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new ScaleEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    if (ms <= 0) {
        effect->setScale(1.0);
        return;
    }
    // The animation is owned by the effect and is deleted when it stops.
    auto* anim = new QVariantAnimation(effect);
    anim->setStartValue(from);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(anim, &QVariantAnimation::valueChanged, effect,
                     [effect](const QVariant& v) { effect->setScale(v.toReal()); });
    effect->setScale(from);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace zel
