// Baseline for the start-up benchmark: the smallest Qt Widgets program that
// opens a 1200 x 800 window with a menu and a label, printing one line and
// exiting at its first painted frame (like zelchat with
// ZELCHAT_EXIT_AFTER_FIRST_FRAME=1).
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <cstdio>

namespace {

class FirstPaint : public QObject {
public:
    FirstPaint(QWidget& w, QElapsedTimer clock)
        : m_clock(clock) {
        w.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, [this] {
                std::printf("first-frame label=main ms=%lld\n",
                            static_cast<long long>(m_clock.elapsed()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer m_clock;
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("minimal");
    window.menuBar()->addMenu("menu")->addAction("item");
    window.setCentralWidget(new QLabel("minimal"));
    window.resize(1200, 800);
    FirstPaint probe(window, clock);
    window.show();
    return app.exec();
}
