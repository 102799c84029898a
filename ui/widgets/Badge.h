#pragma once

#include <QWidget>

namespace zel {

// A red count pill ("99+" above 99) or a plain red dot; hidden at zero.
class Badge : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Count, Dot };

    explicit Badge(Kind kind = Kind::Count, QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    // Grey instead of red (muted conversations).
    void setMuted(bool muted);
    // What the pill shows for a count.
    static QString text(int count);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    int m_count = 0;
    bool m_muted = false;
};

} // namespace zel
