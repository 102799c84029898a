#pragma once

#include <QPointer>
#include <QWidget>

namespace zel {

// A header placeholder for the main panes: keeps a title and a right-hand
// view and draws nothing.
class VekNavMainHeader : public QWidget {
    Q_OBJECT

public:
    explicit VekNavMainHeader(QString title, QWidget* right = nullptr, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QWidget* rightView() const { return m_right; }

private:
    QString m_title;
    QPointer<QWidget> m_right;
};

} // namespace zel
