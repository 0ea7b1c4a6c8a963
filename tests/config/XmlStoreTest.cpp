#include "config/XmlStore.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlStoreTest, EscapingKeepsTheBytesAscii)
{
    const struct
    {
        char16_t Char;
        const char *Written;
    } cases[] = {
        {u'"', "&quot;"},    {u'&', "&amp;"},     {u'\'', "&apos;"},    {u'<', "&lt;"},       {u'>', "&gt;"},
        {0x00, "&#x00;"},    {0x08, "&#x08;"},    {u'\t', "\t"},        {u'\n', "\n"},        {0x0B, "&#x0B;"},
        {0x0C, "&#x0C;"},    {u'\r', "\r"},       {0x0E, "&#x0E;"},     {0x1F, "&#x1F;"},     {u' ', " "},
        {u'~', "~"},         {0x7F, "\x7F"},      {0x80, "&#x80;"},     {0xE9, "&#xE9;"},     {0xFF, "&#xFF;"},
        {0x100, "&#x0100;"}, {0x416, "&#x0416;"}, {0x20AC, "&#x20AC;"}, {0xFFFD, "&#xFFFD;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Char));
        EXPECT_EQ(TXmlStore::EscapeText(QString(QChar(c.Char))), QString::fromLatin1(c.Written));
    }
}

TEST(XmlStoreTest, ElementNamesAreSanitised)
{
    EXPECT_EQ(TXmlStore::SanitizeName(QStringLiteral("NormPos(1920x1080)")), QStringLiteral("NormPos_1920x1080_"));
    EXPECT_EQ(TXmlStore::SanitizeName(QStringLiteral("a b/c:d-e.f_g\u00E9")), QStringLiteral("a_b_c:d-e.f_g_"));
    TXmlStore store;
    store.WriteString(QStringLiteral("frmMain\\NormPos(800x600)"), QStringLiteral("1,2,3,4"));
    EXPECT_TRUE(store.DocumentText().contains("    <NormPos_800x600_>1,2,3,4</NormPos_800x600_>\r\n"));
    EXPECT_EQ(store.ReadString(QStringLiteral("frmMain\\NormPos(800x600)"), {}), QStringLiteral("1,2,3,4"));
}

TEST(XmlStoreTest, EveryCharacterReadsBackUnchanged)
{
    QString text;
    for (char16_t c = 0; c < 0x180; ++c)
        text += QChar(c);
    text += QStringLiteral("\u20AC\u0416\U0001F600 &amp; &#x41; \r\n\r\r\n\n");
    TXmlStore store;
    store.WriteString(QStringLiteral("Value"), text);
    store.WriteString(QStringLiteral("Lone"), QString(QChar(0xD800)) + u'x');
    TXmlStore other;
    ASSERT_TRUE(other.ParseText(store.DocumentText()));
    EXPECT_EQ(other.ReadString(QStringLiteral("Value"), {}), text);
    EXPECT_EQ(other.ReadString(QStringLiteral("Lone"), {}), QStringLiteral("\uFFFDx"));
    EXPECT_EQ(other.DocumentText(), store.DocumentText().replace("&#xD800;", "&#xFFFD;"));
}

TEST(XmlStoreTest, CarriageReturnsInTextsSurviveAndMarkupAroundThemStaysReadable)
{
    TXmlStore store;
    ASSERT_TRUE(
        store.ParseText("<?xml version=\"1.0\"\r\n encoding=\"Windows-1252\"?>\r\n<!-- a\r\nb -->\r\n"
                        "<Configuration\r\n>\r\n  <A>x\r\ny\r</A>\r\n  <B/>\r\n  <C\r\n/>\r\n"
                        "  <D><![CDATA[p\r\nq]]></D>\r\n  <E>\r</E>\r\n</Configuration\r\n>\r\n<!-- end\r\n -->\r\n"));
    EXPECT_EQ(store.ReadString(QStringLiteral("A"), {}), QStringLiteral("x\r\ny\r"));
    EXPECT_TRUE(store.ValueExists(QStringLiteral("B")));
    EXPECT_TRUE(store.ValueExists(QStringLiteral("C")));
    EXPECT_EQ(store.ReadString(QStringLiteral("D"), {}), QStringLiteral("p\nq"));
    EXPECT_EQ(store.ReadString(QStringLiteral("E"), {}), QStringLiteral("\r"));
}

TEST(XmlStoreTest, ListsKeepTheirPlaceAndRemoveSurplusItems)
{
    TXmlStore store;
    const auto write = [&](int count) {
        store.WriteList(QStringLiteral("L"), QStringLiteral("I"), count, [&](const QString &path, int index) {
            store.WriteInteger(path + QStringLiteral("\\V"), index);
        });
    };
    write(3);
    store.WriteString(QStringLiteral("After"), QStringLiteral("x"));
    write(1);
    EXPECT_EQ(store.DocumentText(), QByteArray("<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>\r\n"
                                               "<Configuration>\r\n"
                                               "  <L>\r\n"
                                               "    <I0>\r\n"
                                               "      <V>0</V>\r\n"
                                               "    </I0>\r\n"
                                               "    <Count>1</Count>\r\n"
                                               "  </L>\r\n"
                                               "  <After>x</After>\r\n"
                                               "</Configuration>\r\n"));
    QStringList read;
    EXPECT_TRUE(store.ReadList(
        QStringLiteral("L"), QStringLiteral("I"), [&] { read << QStringLiteral("cleared"); },
        [&](const QString &path, int) { read << path; }));
    EXPECT_EQ(read, (QStringList{QStringLiteral("cleared"), QStringLiteral("L\\I0")}));
    EXPECT_FALSE(store.ReadList(
        QStringLiteral("Missing"), QStringLiteral("I"), [] { FAIL(); }, [](const QString &, int) { FAIL(); }));
}

TEST(XmlStoreTest, DeclarationIsWrittenBackAsRead)
{
    const struct
    {
        const char *Read;
        const char *Written;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>",
         "<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>"},
        {"<?xml version='1.0' encoding='UTF-8'?>", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"},
        {"<?xml version = \"1.0\"  encoding\t=\t'utf-8' standalone=\"yes\"?>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"},
        {"<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"},
        {"", "<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Read);
        TXmlStore store;
        ASSERT_TRUE(store.ParseText(QByteArray(c.Read) + "\r\n<Configuration><A>1</A></Configuration>\r\n"));
        EXPECT_EQ(store.ReadString(QStringLiteral("A"), {}), QStringLiteral("1"));
        EXPECT_TRUE(store.DocumentText().startsWith(QByteArray(c.Written) + "\r\n<Configuration>\r\n"))
            << store.DocumentText().constData();
    }
}

TEST(XmlStoreTest, CharacterReferencesAreReadOnce)
{
    const struct
    {
        const char *Written;
        QString Read;
    } cases[] = {
        {"&#65;&#x42;&#x0043;", QStringLiteral("ABC")},         {"&#55357;&#56832;", QStringLiteral("\U0001F600")},
        {"&#xD83D;&#xde00;", QStringLiteral("\U0001F600")},     {"&#xD83D;x&#xDE00;", QStringLiteral("\uFFFDx\uFFFD")},
        {"&#xDE00;&#xD83D;", QStringLiteral("\uFFFD\uFFFD")},   {"&#1;&#x1F;", QString(QChar(1)) + QChar(0x1F)},
        {"&amp;#65;&#38;#x41;", QStringLiteral("&#65;&#x41;")}, {"&#;&amp;#x;", QStringLiteral("")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Written);
        TXmlStore store;
        const bool parsed = store.ParseText(QByteArray("<Configuration><A>") + c.Written + "</A></Configuration>");
        if (c.Read.isEmpty()) {
            EXPECT_FALSE(parsed) << "an empty reference is not well-formed";
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(store.ReadString(QStringLiteral("A"), {}), c.Read);
    }
}

TEST(XmlStoreTest, NotWellFormedTextIsRefused)
{
    TXmlStore store;
    store.WriteString(QStringLiteral("Keep"), QStringLiteral("1"));
    for (const char *bad :
         {"", "<a>", "<a></b>", "<a>&nope;</a>", "<a/><b/>", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a>\xFF</a>"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(store.ParseText(QByteArray(bad)));
        EXPECT_EQ(store.ReadString(QStringLiteral("Keep"), {}), QStringLiteral("1"));
    }
}

} // namespace
