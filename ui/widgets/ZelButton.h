#pragma once

#include <QPushButton>

namespace zel {

class Spinner;

// A push button of the interface's kinds, with a loading state: while loading
// it shows a spinner beside its text and ignores clicks.
class ZelButton : public QPushButton {
    Q_OBJECT

public:
    enum class Kind { Primary, Secondary, Text };

    explicit ZelButton(const QString& text, Kind kind = Kind::Primary, QWidget* parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeSpinner();

    bool m_loading = false;
    Spinner* m_spinner;
};

} // namespace zel
