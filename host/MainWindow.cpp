/*
 * Builds a client window that shows a logo placeholder until setContent hands it the client's
 * widget. The one menu action is passed on as newWindowRequested, and drops of local files are
 * passed on as filesDropped. Drag enter, drag move and drop all go through localFiles, so a drag
 * that carries only remote URLs or text is never accepted and never reaches the signal.
 */
#include "MainWindow.h"

#include "assets/AssetStore.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>

namespace zel {

namespace {

// Only URLs that map to a non-empty local path count, so a drag of web links alone gives an empty
// list.
QStringList localFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url.toLocalFile());
    }
    return files;
}

// Shown until the client's interface is put in the window.
QWidget* placeholder() {
    auto* logo = new QLabel();
    logo->setObjectName(QStringLiteral("placeholder"));
    logo->setAlignment(Qt::AlignCenter);
    QPixmap pixmap(AssetStore::resourcePath(QStringLiteral("/logo.png")));
    // If the image cannot be loaded, the label stays without a pixmap and the window shows an
    // empty centre.
    if (!pixmap.isNull())
        logo->setPixmap(pixmap.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return logo;
}

} // namespace

MainWindow::MainWindow(const QString& label, QWidget* parent)
    : QMainWindow(parent)
    , m_label(label) {
    setObjectName(label);
    setProperty("label", label);
    setWindowTitle(QStringLiteral("ZELCHAT"));
    setWindowIcon(QIcon(AssetStore::resourcePath(QStringLiteral("/images/app/32x32.png"))));
    resize(kWidth, kHeight);
    setAcceptDrops(true);

    QMenu* menu = menuBar()->addMenu(QStringLiteral("菜单"));
    menu->setObjectName(QStringLiteral("menu"));
    m_newWindow = menu->addAction(QStringLiteral("多开"));
    m_newWindow->setObjectName(QStringLiteral("new_windows"));
    connect(m_newWindow, &QAction::triggered, this, &MainWindow::newWindowRequested);

    setCentralWidget(placeholder());
}

void MainWindow::setContent(QWidget* content) {
    // QMainWindow deletes the widget it replaces.
    setCentralWidget(content);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

// The drop is accepted only when it still carries at least one local file, the same test the enter
// and move handlers use.
void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    emit filesDropped(files);
}

} // namespace zel
