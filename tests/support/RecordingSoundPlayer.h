#pragma once

#include "common/SoundPlayer.h"

#include <QStringList>

// Installs itself as the sound player while it lives and records the file of every Play call.
class TRecordingPlayer final : public ISoundPlayer
{
public:
    TRecordingPlayer() { SetSoundPlayer(this); }
    ~TRecordingPlayer() override { SetSoundPlayer(nullptr); }
    TRecordingPlayer(const TRecordingPlayer &) = delete;
    TRecordingPlayer &operator=(const TRecordingPlayer &) = delete;
    void Play(const QString &FileName) override { Played << FileName; }
    QStringList Played;
};
