#pragma once

#include "app/core/UiSeams.h"

#include <QObject>

class QSoundEffect;

namespace zel {

// The new-message tone: the packaged WAV through Qt Multimedia, loaded once
// and played again from memory.
class QtTonePlayer : public QObject, public TonePlayer {
    Q_OBJECT

public:
    explicit QtTonePlayer(QObject* parent = nullptr);

    void play() override;
    int playCount() const { return m_plays; }

private:
    QSoundEffect* m_effect = nullptr;
    int m_plays = 0;
};

} // namespace zel
