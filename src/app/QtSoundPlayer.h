#pragma once

#include "common/SoundPlayer.h"

#include <memory>

class QSoundEffect;

// Plays wave files through Qt Multimedia: play() returns at once, a new sound stops the one playing, and
// without an audio device nothing is heard. Create it after the application object and destroy it before
// (main installs it for the program's lifetime), since the sound effect must not outlive the application.
class TQtSoundPlayer final : public ISoundPlayer
{
public:
    TQtSoundPlayer();
    ~TQtSoundPlayer() override;
    void Play(const QString &FileName) override;

private:
    std::unique_ptr<QSoundEffect> FEffect;
};
