#pragma once

#include <QString>

// Plays wave files for highlight rules. Playing never blocks and never reports a failure (a missing audio
// device or an unreadable file plays nothing). The program installs its Qt Multimedia player while the
// application object exists; tests install a recording player.
class ISoundPlayer
{
public:
    virtual ~ISoundPlayer() = default;
    virtual void Play(const QString &FileName) = 0;
};

// The installed player; a silent one while none is installed.
ISoundPlayer &SoundPlayer();
// Installs a player (not owned; must outlive its use). nullptr restores the silent player.
void SetSoundPlayer(ISoundPlayer *Player);
