/*
 * Plays the message tone through one QSoundEffect, built on the first play and reused; every call
 * is counted.
 */
#include "ui/platform/QtTonePlayer.h"

#include "assets/AssetStore.h"

#include <QSoundEffect>
#include <QUrl>

namespace zel {

QtTonePlayer::QtTonePlayer(QObject* parent)
    : QObject(parent) {}

void QtTonePlayer::play() {
    // Counted before playback, whether or not the sound plays.
    ++m_plays;
    if (!m_effect) {
        // Created on first use and kept.
        initAssets();
        m_effect = new QSoundEffect(this);
        const QString path = AssetStore::resourcePath(QStringLiteral("/sounds/msg-tip.wav"));
        m_effect->setSource(QUrl(QStringLiteral("qrc") + path));
        m_effect->setVolume(0.8f);
    }
    m_effect->play();
}

} // namespace zel
