/*
 * Builds an invisible, zero-sized header that only stores a title and a right-hand view,
 * reparented and hidden.
 */
#include "ui/nav/VekNavMainHeader.h"

namespace zel {

VekNavMainHeader::VekNavMainHeader(QString title, QWidget* right, QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_right(right) {
    setObjectName(QStringLiteral("zel-navmain-header"));
    if (right) {
        right->setParent(this);
        right->hide();
    }
    setFixedSize(0, 0);
    hide();
}

} // namespace zel
