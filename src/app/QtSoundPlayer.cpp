/*
 * Plays each file through one lazily created sound effect, stopping the current sound before
 * switching its source.
 */
#include "app/QtSoundPlayer.h"

#include <QSoundEffect>
#include <QUrl>

TQtSoundPlayer::TQtSoundPlayer() = default;

TQtSoundPlayer::~TQtSoundPlayer() = default;

void TQtSoundPlayer::Play(const QString &FileName)
{
    if (!FEffect)
        FEffect = std::make_unique<QSoundEffect>();
    FEffect->stop();
    FEffect->setSource(QUrl::fromLocalFile(FileName));
    FEffect->play();
}
