#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace zel {

// Asks the interface for the contact picker (pushed onto a pane): it lists
// the friends, keeps the finish button enabled while at least one is chosen,
// shows the button loading while onFinish runs and calls finished itself
// only through onFinish's callback.
struct ContactsSelectRequest {
    QString title;
    QStringList disabledUids;
    // Called with the chosen uids; call finished(true) to close the picker,
    // finished(false) to stop loading and stay.
    std::function<void(const QStringList& uids, std::function<void(bool closed)> finished)>
            onFinish;
};

} // namespace zel
