#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cstddef>

// Whirlpool-0, the first published version of the Whirlpool hash: 512-bit state and digest, 10 rounds,
// Miyaguchi-Preneel over a 64-byte block, padding with 0x80, zero bytes and a 256-bit big-endian bit count.
// Its digests differ from those of the later revisions.
class TWhirlpool0 final
{
public:
    static constexpr int DigestSize = 64;

    TWhirlpool0();
    // Wipes the state.
    ~TWhirlpool0();
    TWhirlpool0(const TWhirlpool0 &) = delete;
    TWhirlpool0 &operator=(const TWhirlpool0 &) = delete;

    void Update(const void *Data, std::size_t Size);
    void Update(const QByteArray &Data) { Update(Data.constData(), static_cast<std::size_t>(Data.size())); }
    // The 64-byte digest; the object starts a new hash afterwards.
    QByteArray Final();

private:
    void Reset();
    void ProcessBlock();

    std::array<quint64, 8> FHash{};
    std::array<quint8, 64> FBuffer{};
    std::size_t FBufferUsed = 0;
    quint64 FBitCountLow = 0;
    quint64 FBitCountHigh = 0;
};

// The Whirlpool-0 digest (64 bytes) of the bytes.
QByteArray Whirlpool0(const QByteArray &Data);
