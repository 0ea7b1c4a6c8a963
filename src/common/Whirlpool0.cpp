/*
 * Computes Whirlpool-0 digests as a block hash: Update copies bytes into a 64-byte buffer and,
 * each time it fills, ProcessBlock mixes it into the 8-row hash state; Final pads the last block,
 * processes it and reads the digest out of the state. The S-box, the circulant matrix and the
 * field product are folded at compile time into eight 256-entry lookup tables plus ten round
 * constants, so a round is only lookups and XORs. State, buffer and block locals are overwritten
 * with WipeBytes once used, and Final leaves the object reset for a new hash.
 */
#include "common/Whirlpool0.h"

#include "common/Digest.h"

namespace {

constexpr quint8 kSBox[256] = {
    0x68, 0xD0, 0xEB, 0x2B, 0x48, 0x9D, 0x6A, 0xE4, 0xE3, 0xA3, 0x56, 0x81, 0x7D, 0xF1, 0x85, 0x9E, 0x2C, 0x8E, 0x78,
    0xCA, 0x17, 0xA9, 0x61, 0xD5, 0x5D, 0x0B, 0x8C, 0x3C, 0x77, 0x51, 0x22, 0x42, 0x3F, 0x54, 0x41, 0x80, 0xCC, 0x86,
    0xB3, 0x18, 0x2E, 0x57, 0x06, 0x62, 0xF4, 0x36, 0xD1, 0x6B, 0x1B, 0x65, 0x75, 0x10, 0xDA, 0x49, 0x26, 0xF9, 0xCB,
    0x66, 0xE7, 0xBA, 0xAE, 0x50, 0x52, 0xAB, 0x05, 0xF0, 0x0D, 0x73, 0x3B, 0x04, 0x20, 0xFE, 0xDD, 0xF5, 0xB4, 0x5F,
    0x0A, 0xB5, 0xC0, 0xA0, 0x71, 0xA5, 0x2D, 0x60, 0x72, 0x93, 0x39, 0x08, 0x83, 0x21, 0x5C, 0x87, 0xB1, 0xE0, 0x00,
    0xC3, 0x12, 0x91, 0x8A, 0x02, 0x1C, 0xE6, 0x45, 0xC2, 0xC4, 0xFD, 0xBF, 0x44, 0xA1, 0x4C, 0x33, 0xC5, 0x84, 0x23,
    0x7C, 0xB0, 0x25, 0x15, 0x35, 0x69, 0xFF, 0x94, 0x4D, 0x70, 0xA2, 0xAF, 0xCD, 0xD6, 0x6C, 0xB7, 0xF8, 0x09, 0xF3,
    0x67, 0xA4, 0xEA, 0xEC, 0xB6, 0xD4, 0xD2, 0x14, 0x1E, 0xE1, 0x24, 0x38, 0xC6, 0xDB, 0x4B, 0x7A, 0x3A, 0xDE, 0x5E,
    0xDF, 0x95, 0xFC, 0xAA, 0xD7, 0xCE, 0x07, 0x0F, 0x3D, 0x58, 0x9A, 0x98, 0x9C, 0xF2, 0xA7, 0x11, 0x7E, 0x8B, 0x43,
    0x03, 0xE2, 0xDC, 0xE5, 0xB2, 0x4E, 0xC7, 0x6D, 0xE9, 0x27, 0x40, 0xD8, 0x37, 0x92, 0x8F, 0x01, 0x1D, 0x53, 0x3E,
    0x59, 0xC1, 0x4F, 0x32, 0x16, 0xFA, 0x74, 0xFB, 0x63, 0x9F, 0x34, 0x1A, 0x2A, 0x5A, 0x8D, 0xC9, 0xCF, 0xF6, 0x90,
    0x28, 0x88, 0x9B, 0x31, 0x0E, 0xBD, 0x4A, 0xE8, 0x96, 0xA6, 0x0C, 0xC8, 0x79, 0xBC, 0xBE, 0xEF, 0x6E, 0x46, 0x97,
    0x5B, 0xED, 0x19, 0xD9, 0xAC, 0x99, 0xA8, 0x29, 0x64, 0x1F, 0xAD, 0x55, 0x13, 0xBB, 0xF7, 0x6F, 0xB9, 0x47, 0x2F,
    0xEE, 0xB8, 0x7B, 0x89, 0x30, 0xD3, 0x7F, 0x76, 0x82,
};

// The diffusion matrix circ(1, 1, 3, 1, 5, 8, 9, 5): row i holds kCirc[(j - i) mod 8] in column j.
constexpr quint8 kCirc[8] = {1, 1, 3, 1, 5, 8, 9, 5};

// Shift-and-add product in GF(2^8): each set bit of b adds the current a, and a is doubled and
// reduced whenever its top bit falls out. Example: Multiply(0x80, 2) doubles 0x80 to 0x00 with
// carry, giving 0x1D.
constexpr quint8 Multiply(quint8 a, quint8 b)
{
    quint8 result = 0;
    while (b != 0) {
        if (b & 1)
            result ^= a;
        const bool carry = (a & 0x80) != 0;
        a = static_cast<quint8>(a << 1);
        if (carry)
            a ^= 0x1D; // x^8 + x^4 + x^3 + x^2 + 1
        b >>= 1;
    }
    return result;
}

// kTable[k][x]: the row (column j in byte 7 - j, big-endian) that the substituted byte x in column k of an
// input row contributes after the diffusion step.
struct TTables
{
    quint64 Table[8][256];
    quint64 RoundConstant[10];
};

// Evaluated at compile time through kTables, so the tables cost nothing at run time.
constexpr TTables MakeTables()
{
    TTables t{};
    for (int k = 0; k < 8; ++k) {
        for (int x = 0; x < 256; ++x) {
            quint64 row = 0;
            for (int j = 0; j < 8; ++j) {
                // Byte j of the row is S(x) times the matrix entry at row k, column j; example k =
                // 1, j = 0 takes kCirc[7].
                const quint8 v = Multiply(kSBox[x], kCirc[(j - k + 8) % 8]);
                row |= static_cast<quint64>(v) << (8 * (7 - j));
            }
            t.Table[k][x] = row;
        }
    }
    // Round constant r is the eight S-box entries 8r..8r+7 packed big-endian in row 0, so r = 1
    // uses kSBox[8..15]; only row 0 gets a constant.
    for (int r = 0; r < 10; ++r) {
        quint64 row = 0;
        for (int j = 0; j < 8; ++j)
            row |= static_cast<quint64>(kSBox[8 * r + j]) << (8 * (7 - j));
        t.RoundConstant[r] = row;
    }
    return t;
}

constexpr TTables kTables = MakeTables();

// One round of substitution, column shift and diffusion; row i of the result takes column k from row i - k.
void Round(const quint64 (&in)[8], quint64 (&out)[8])
{
    for (int i = 0; i < 8; ++i) {
        quint64 row = 0;
        for (int k = 0; k < 8; ++k) {
            // Byte k counted from the top, taken from row i - k mod 8: for i = 0, k = 1 that is
            // byte 1 of row 7.
            const auto byte = static_cast<quint8>(in[(i - k + 8) % 8] >> (8 * (7 - k)));
            row ^= kTables.Table[k][byte];
        }
        out[i] = row;
    }
}

} // namespace

TWhirlpool0::TWhirlpool0()
{
    Reset();
}

TWhirlpool0::~TWhirlpool0()
{
    // The destructor wipes before release because the state holds data derived from the hashed
    // bytes.
    WipeBytes(FHash.data(), sizeof(FHash));
    WipeBytes(FBuffer.data(), sizeof(FBuffer));
}

void TWhirlpool0::Reset()
{
    FHash.fill(0);
    FBuffer.fill(0);
    FBufferUsed = 0;
    FBitCountLow = 0;
    FBitCountHigh = 0;
}

void TWhirlpool0::ProcessBlock()
{
    quint64 block[8];
    quint64 key[8];
    quint64 state[8];
    quint64 next[8];
    // Buffer bytes are read big-endian into rows; the key starts as the current hash and the state
    // as block XOR key.
    for (int i = 0; i < 8; ++i) {
        quint64 row = 0;
        for (int j = 0; j < 8; ++j)
            row = (row << 8) | FBuffer[static_cast<std::size_t>(8 * i + j)];
        block[i] = row;
        key[i] = FHash[static_cast<std::size_t>(i)];
        state[i] = block[i] ^ key[i];
    }
    // Each round first advances the key with the same round function plus the constant, then runs
    // the state and adds that new key, so the key must be updated before the state.
    for (int r = 0; r < 10; ++r) {
        Round(key, next);
        next[0] ^= kTables.RoundConstant[r];
        for (int i = 0; i < 8; ++i)
            key[i] = next[i];
        Round(state, next);
        for (int i = 0; i < 8; ++i)
            state[i] = next[i] ^ key[i];
    }
    // Feed-forward: the new hash is old hash XOR the cipher output XOR the block.
    for (int i = 0; i < 8; ++i)
        FHash[static_cast<std::size_t>(i)] ^= state[i] ^ block[i];
    WipeBytes(block, sizeof(block));
    WipeBytes(key, sizeof(key));
    WipeBytes(state, sizeof(state));
    WipeBytes(next, sizeof(next));
}

void TWhirlpool0::Update(const void *Data, std::size_t Size)
{
    const auto *bytes = static_cast<const quint8 *>(Data);
    // The bit count is 128 bits across two words; the high word takes the three bits that Size <<
    // 3 drops plus the carry out of the low word. Example: 10 bytes add 80 to the low word.
    const quint64 bits = static_cast<quint64>(Size) << 3;
    const quint64 low = FBitCountLow + bits;
    FBitCountHigh += (static_cast<quint64>(Size) >> 61) + (low < FBitCountLow ? 1 : 0);
    FBitCountLow = low;
    while (Size > 0) {
        // Copies only up to the free room, so a large input is consumed block by block in the
        // loop.
        const std::size_t take = std::min(Size, FBuffer.size() - FBufferUsed);
        std::copy(bytes, bytes + take, FBuffer.begin() + static_cast<std::ptrdiff_t>(FBufferUsed));
        FBufferUsed += take;
        bytes += take;
        Size -= take;
        if (FBufferUsed == FBuffer.size()) {
            ProcessBlock();
            FBufferUsed = 0;
        }
    }
}

QByteArray TWhirlpool0::Final()
{
    // After a full block FBufferUsed is reset to 0, so there is always room for the 0x80 byte.
    FBuffer[FBufferUsed++] = 0x80;
    // The last 32 bytes hold the length, so after 0x80 at most 32 bytes may be in use; with 40
    // bytes buffered, 41 > 32 and an extra zero-filled block is processed first.
    if (FBufferUsed > 32) {
        std::fill(FBuffer.begin() + static_cast<std::ptrdiff_t>(FBufferUsed), FBuffer.end(), quint8(0));
        ProcessBlock();
        FBufferUsed = 0;
    }
    std::fill(FBuffer.begin() + static_cast<std::ptrdiff_t>(FBufferUsed), FBuffer.begin() + 32, quint8(0));
    // 256-bit big-endian bit count: the upper 128 bits are zero.
    std::fill(FBuffer.begin() + 32, FBuffer.begin() + 48, quint8(0));
    for (int i = 0; i < 8; ++i) {
        FBuffer[static_cast<std::size_t>(48 + i)] = static_cast<quint8>(FBitCountHigh >> (8 * (7 - i)));
        FBuffer[static_cast<std::size_t>(56 + i)] = static_cast<quint8>(FBitCountLow >> (8 * (7 - i)));
    }
    ProcessBlock();
    // The digest is the eight hash rows written big-endian, 64 bytes.
    QByteArray digest(DigestSize, Qt::Uninitialized);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j)
            digest[8 * i + j] = static_cast<char>(FHash[static_cast<std::size_t>(i)] >> (8 * (7 - j)));
    }
    WipeBytes(FHash.data(), sizeof(FHash));
    WipeBytes(FBuffer.data(), sizeof(FBuffer));
    Reset();
    return digest;
}

// One-shot form over a temporary hasher, which wipes itself on destruction.
QByteArray Whirlpool0(const QByteArray &Data)
{
    TWhirlpool0 hash;
    hash.Update(Data);
    return hash.Final();
}
