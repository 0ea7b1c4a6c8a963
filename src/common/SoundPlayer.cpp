/*
 * Holds the installed sound player; SoundPlayer() falls back to a do-nothing player while the
 * pointer is null.
 */
#include "common/SoundPlayer.h"

namespace {

class TSilentPlayer final : public ISoundPlayer
{
public:
    void Play(const QString &) override {}
};

TSilentPlayer Silent;
ISoundPlayer *InstalledPlayer = nullptr;

} // namespace

ISoundPlayer &SoundPlayer()
{
    return InstalledPlayer ? *InstalledPlayer : Silent;
}

void SetSoundPlayer(ISoundPlayer *Player)
{
    InstalledPlayer = Player;
}
