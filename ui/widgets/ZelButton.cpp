/*
 * Gives a push button a loading state by overlaying a child spinner that starts hidden. setLoading
 * shows or hides it, swaps the cursor and calls placeSpinner. placeSpinner sets it just left of
 * the centred text, and resizeEvent calls it again. While loading, the mouse and key handlers
 * absorb events instead of passing them to QPushButton.
 */
#include "ui/widgets/ZelButton.h"

#include "ui/widgets/Spinner.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>

namespace zel {

namespace {

// Values outside the three listed kinds fall through to "primary".
const char* kindName(ZelButton::Kind kind) {
    switch (kind) {
    case ZelButton::Kind::Primary:
        return "primary";
    case ZelButton::Kind::Secondary:
        return "secondary";
    case ZelButton::Kind::Text:
        return "text";
    }
    return "primary";
}

} // namespace

ZelButton::ZelButton(const QString& text, Kind kind, QWidget* parent)
    : QPushButton(text, parent)
    , m_spinner(new Spinner(14, this)) {
    setProperty("zelKind", QString::fromLatin1(kindName(kind)));
    setCursor(Qt::PointingHandCursor);
    m_spinner->setColor(kind == Kind::Primary ? QColor(Qt::white) : QColor());
    m_spinner->hide();
}

// Repeating the current state returns early, leaving the spinner and cursor untouched.
void ZelButton::setLoading(bool loading) {
    if (m_loading == loading) {
        return;
    }
    m_loading = loading;
    m_spinner->setVisible(loading);
    setCursor(loading ? Qt::ArrowCursor : Qt::PointingHandCursor);
    placeSpinner();
}

void ZelButton::placeSpinner() {
    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(text());
    // Example: width 200, text 80, spinner 14 gives 60 − 14 − 8 = 38; qMax holds x at 4 or more
    // when the text is wide.
    const int x = (width() - textWidth) / 2 - m_spinner->width() - 8;
    m_spinner->move(qMax(4, x), (height() - m_spinner->height()) / 2);
}

void ZelButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    placeSpinner();
}

// Accepting without the base call means no press, release or click is registered while loading.
void ZelButton::mousePressEvent(QMouseEvent* event) {
    if (m_loading) {
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void ZelButton::mouseReleaseEvent(QMouseEvent* event) {
    if (m_loading) {
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void ZelButton::keyPressEvent(QKeyEvent* event) {
    if (m_loading) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace zel
