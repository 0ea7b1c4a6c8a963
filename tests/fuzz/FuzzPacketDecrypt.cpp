// Received monitor packets: any datagram text decrypts or raises the codec's error; a packet of our own
// decrypts to the text it was made of.
#include "FuzzSupport.h"
#include "common/Ansi.h"
#include "protocol/PacketCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const TPacketCodec codec = [] {
        TPacketCodec c;
        c.SetUser(QStringLiteral("monitor"));
        c.SetPass(QStringLiteral("secret"));
        return c;
    }();
    const QByteArray bytes = FuzzBytes(data, size);
    // The first byte of an input that starts with "&" is the packet marker; a user CRC of the codec's user
    // follows when the input asks for it, so that the fuzzer reaches the deciphering.
    QByteArray packet = bytes;
    if (packet.size() >= 2 && packet[0] == '#')
        packet = QByteArray("&") + codec.UserCrc() + packet.mid(1);
    try {
        const QByteArray text = codec.Decrypt(AnsiToText(packet));
        FuzzCheck(text.size() <= 255);
    } catch (const EPacketCodec &) {
    }
    const QString command = AnsiToText(bytes.left(300));
    const QByteArray own = codec.Encrypt(command);
    FuzzCheck(codec.Decrypt(AnsiToText(own)) == TextToAnsi(command.left(255)));
    return 0;
}
