#pragma once

#include <QMainWindow>
#include <QStringList>

class QAction;

namespace zel {

// A client window: title "ZELCHAT", 1200 x 800, the application menu
// "菜单" with "多开", and the client's content in the middle.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 800;

    // `label`: "main" for the first window, a decimal number for the others.
    explicit MainWindow(const QString& label, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QAction* newWindowAction() const { return m_newWindow; }

    // Puts the client's root widget in the window (the window owns it),
    // replacing the placeholder or the previous content.
    void setContent(QWidget* content);
    QWidget* content() const { return centralWidget(); }

signals:
    // "多开" was chosen.
    void newWindowRequested();
    // Local files dropped onto the window.
    void filesDropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString m_label;
    QAction* m_newWindow = nullptr;
};

} // namespace zel
