/*
 * Tests TXmlStore, which keeps settings as an XML document whose element paths are written with
 * backslashes between names, below a root element that is not part of a path. The tests pass text
 * through WriteString, DocumentText, ParseText and ReadString and compare what comes back. They
 * cover escaping to ASCII, turning keys into valid element names, keeping every character and
 * carriage return, and lists with a count. They also cover the XML declaration and its encoding,
 * character references, refusal of malformed or too deeply nested input while the held document
 * stays, shrinking large lists, and saving through symbolic links.
 */
#include "config/XmlStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Markup characters become named entities. Control characters other than tab, line feed and
// carriage return, and every character above 0x7F, become hex references: two digits below 0x100
// and four from 0x100 on. 0x7F itself stays a literal byte.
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
    // Characters a name cannot hold, such as parentheses, blanks, slashes and é, become
    // underscores; colons, hyphens, dots and underscores stay.
    EXPECT_EQ(TXmlStore::SanitizeName(QStringLiteral("NormPos(1920x1080)")), QStringLiteral("NormPos_1920x1080_"));
    EXPECT_EQ(TXmlStore::SanitizeName(QStringLiteral("a b/c:d-e.f_g\u00E9")), QStringLiteral("a_b_c:d-e.f_g_"));
    TXmlStore store;
    // The backslash makes frmMain the parent element, so the value sits two levels below the root
    // with four spaces of indent and a CRLF line end; reading with the unsanitised key finds it
    // again.
    store.WriteString(QStringLiteral("frmMain\\NormPos(800x600)"), QStringLiteral("1,2,3,4"));
    EXPECT_TRUE(store.DocumentText().contains("    <NormPos_800x600_>1,2,3,4</NormPos_800x600_>\r\n"));
    EXPECT_EQ(store.ReadString(QStringLiteral("frmMain\\NormPos(800x600)"), {}), QStringLiteral("1,2,3,4"));
}

TEST(XmlStoreTest, EveryKeyGivesAnElementNameTheFileReadsBack)
{
    const struct
    {
        const char *Key;
        const char *Name;
    } cases[] = {
        {"Plain", "Plain"}, {"a:b", "a:b"}, {"0abc", "_0abc"},  {"-x", "_-x"},  {".x", "_.x"},
        {":x", "_x"},       {"x:", "x_"},   {"a:b:c", "a_b_c"}, {"a:0", "a_0"}, {"\u00E9t\u00E9", "_t_"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Key);
        const QString key = QString::fromUtf8(c.Key).replace(QStringLiteral("\\u00E9"), QStringLiteral("\u00E9"));
        EXPECT_EQ(TXmlStore::SanitizeName(key), QString::fromLatin1(c.Name));
        TXmlStore store;
        store.WriteString(QStringLiteral("Group\\") + key, QStringLiteral("v"));
        TXmlStore other;
        // The written document must parse again, so every sanitised name has to be well formed.
        ASSERT_TRUE(other.ParseText(store.DocumentText())) << store.DocumentText().constData();
        EXPECT_EQ(other.ReadString(QStringLiteral("Group\\") + key, {}), QStringLiteral("v"));
    }
}

TEST(XmlStoreTest, EveryCharacterReadsBackUnchanged)
{
    // Every UTF-16 unit below 0x180, NUL and all controls included, then a character outside the
    // BMP, entity-like text that must stay literal, and mixed line breaks.
    QString text;
    for (char16_t c = 0; c < 0x180; ++c)
        text += QChar(c);
    text += QStringLiteral("\u20AC\u0416\U0001F600 &amp; &#x41; \r\n\r\r\n\n");
    TXmlStore store;
    store.WriteString(QStringLiteral("Value"), text);
    // A lone high surrogate cannot survive the round trip; it comes back as U+FFFD before the x.
    store.WriteString(QStringLiteral("Lone"), QString(QChar(0xD800)) + u'x');
    TXmlStore other;
    ASSERT_TRUE(other.ParseText(store.DocumentText()));
    EXPECT_EQ(other.ReadString(QStringLiteral("Value"), {}), text);
    EXPECT_EQ(other.ReadString(QStringLiteral("Lone"), {}), QStringLiteral("\uFFFDx"));
    // The two documents differ only in the lone surrogate, written first as &#xD800; and after
    // reading as &#xFFFD;.
    EXPECT_EQ(other.DocumentText(), store.DocumentText().replace("&#xD800;", "&#xFFFD;"));
}

TEST(XmlStoreTest, CarriageReturnsInTextsSurviveAndMarkupAroundThemStaysReadable)
{
    TXmlStore store;
    // Line breaks inside the declaration, comments and tags are accepted. Element text keeps
    // carriage returns as read: A keeps "\r\n" and a trailing "\r", and E is a lone "\r". Inside
    // CDATA, the "\r\n" of D reads as "\n".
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
    // Each item gets one child V holding its index.
    const auto write = [&](int count) {
        store.WriteList(QStringLiteral("L"), QStringLiteral("I"), count, [&](const QString &path, int index) {
            store.WriteInteger(path + QStringLiteral("\\V"), index);
        });
    };
    write(3);
    store.WriteString(QStringLiteral("After"), QStringLiteral("x"));
    // Shrinking from three items to one removes I1 and I2, keeps L before After where it was first
    // written, and places Count after the items.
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
    // ReadList calls the first callback once before the items and the second once per item with
    // its path, here only L\I0. For a list that does not exist it returns false and calls neither.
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
    // Empty input, an unclosed element, mismatched tags, an unknown entity, two root elements, and
    // a byte that is not valid UTF-8 after a UTF-8 mark.
    for (const char *bad :
         {"", "<a>", "<a></b>", "<a>&nope;</a>", "<a/><b/>", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a>\xFF</a>"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(store.ParseText(QByteArray(bad)));
        // Each refused parse must leave the value written before it in place.
        EXPECT_EQ(store.ReadString(QStringLiteral("Keep"), {}), QStringLiteral("1"));
    }
}

// Files the store reads must be written so that they read back the same: the values, and the text of a second
// save equal to the first.
TEST(XmlStoreTest, WhatIsReadIsWrittenSoThatItReadsBackTheSame)
{
    // Writes each UTF-16 unit as two bytes in the chosen order, with a byte order mark in front
    // when asked for.
    const auto utf16 = [](const QString &text, bool bigEndian, bool mark) {
        QByteArray bytes = mark ? QByteArray(bigEndian ? "\xFE\xFF" : "\xFF\xFE") : QByteArray();
        for (const QChar c : text) {
            const char high = static_cast<char>(c.unicode() >> 8);
            const char low = static_cast<char>(c.unicode() & 0xFF);
            bytes += bigEndian ? QByteArray{1, high} + low : QByteArray{1, low} + high;
        }
        return bytes;
    };
    const QString utf16Text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
                                             "<Configuration><A>\u00E9\u0416</A><\u00C9t\u00E9>1</\u00C9t\u00E9>"
                                             "</Configuration>\r\n");
    // Cases include names inside and outside the declared code page, Latin-1, prefixes with and
    // without a declared namespace, and UTF-16 in both byte orders with and without a mark. The
    // little-endian case with a mark gets it by starting the text with U+FEFF.
    const struct
    {
        const char *Name;
        QByteArray File;
        QString Path;  // a value the file holds (paths reach names of ASCII letters only)
        QString Value; // its text
    } cases[] = {
        // A name of the declared code page is written in it; one it lacks makes the file UTF-8.
        {"Windows-1252 name",
         "<?xml version=\"1.0\" encoding=\"Windows-1252\"?><Configuration><N\xE9>1</N\xE9><V>2</V></Configuration>",
         QStringLiteral("V"), QStringLiteral("2")},
        {"UTF-8 name",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Configuration><N\xC3\xA9>1</N\xC3\xA9><V>2</V></Configuration>",
         QStringLiteral("V"), QStringLiteral("2")},
        {"name outside the code page",
         "<?xml version=\"1.0\" encoding=\"Windows-1252\"?><Configuration><x>\xE9</x></Configuration>",
         QStringLiteral("x"), QStringLiteral("\u00E9")},
        {"UTF-8 name outside Windows-1252", "<Configuration><\xCE\xA9>2</\xCE\xA9><V>3</V></Configuration>",
         QStringLiteral("V"), QStringLiteral("3")},
        {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Configuration><A>\x80</A></Configuration>",
         QStringLiteral("A"), QStringLiteral("\u0080")},
        {"prefixed name", "<Configuration><p:A xmlns:p=\"urn:x\">3</p:A><q:B>4</q:B></Configuration>",
         QStringLiteral("q:B"), QStringLiteral("4")},
        {"UTF-16 with mark", utf16(QChar(0xFEFF) + utf16Text, false, false), QStringLiteral("A"),
         QStringLiteral("\u00E9\u0416")},
        {"UTF-16 big-endian with mark", utf16(utf16Text, true, true), QStringLiteral("A"),
         QStringLiteral("\u00E9\u0416")},
        {"UTF-16 without mark", utf16(utf16Text, false, false), QStringLiteral("A"), QStringLiteral("\u00E9\u0416")},
        {"UTF-16 big-endian without mark", utf16(utf16Text, true, false), QStringLiteral("A"),
         QStringLiteral("\u00E9\u0416")},
        {"UTF-8 with mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"Windows-1252\"?><Configuration><\xCE\xA9/><V/></Configuration>",
         QStringLiteral("V"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TXmlStore first;
        ASSERT_TRUE(first.ParseText(c.File));
        ASSERT_TRUE(first.ValueExists(c.Path));
        EXPECT_EQ(first.ReadString(c.Path, QStringLiteral("missing")), c.Value);
        // The text written from the first parse must parse, give the same value, and write itself
        // out byte for byte the same.
        const QByteArray written = first.DocumentText();
        TXmlStore second;
        ASSERT_TRUE(second.ParseText(written)) << written.constData();
        EXPECT_EQ(second.ReadString(c.Path, QStringLiteral("missing")), c.Value);
        // Every element, names outside ASCII included.
        EXPECT_EQ(second.DocumentText(), written);
    }
}

TEST(XmlStoreTest, NamesTheDeclaredCodePageLacksMakeTheFileUtf8)
{
    TXmlStore store;
    // é exists in Windows-1252, so the element name is written as the single byte 0xE9 and the
    // declared encoding stays.
    ASSERT_TRUE(
        store.ParseText("<?xml version=\"1.0\" encoding=\"Windows-1252\"?><Configuration><\xE9/></Configuration>"));
    EXPECT_EQ(store.DocumentText(), QByteArray("<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>\r\n"
                                               "<Configuration>\r\n  <\xE9/>\r\n</Configuration>\r\n"));
    // The same store takes a new document. Ω has no Windows-1252 byte, so UTF-8 is declared,
    // although a document without a declaration otherwise gets Windows-1252.
    ASSERT_TRUE(store.ParseText("<Configuration><\xCE\xA9/></Configuration>"));
    EXPECT_EQ(store.DocumentText(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"
                                               "<Configuration>\r\n  <\xCE\xA9/>\r\n</Configuration>\r\n"));
}

TEST(XmlStoreTest, DocumentsNestedDeeperThanTheLimitAreRefused)
{
    // Builds depth nested a elements around one text x.
    const auto nested = [](int depth) {
        QByteArray text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        text += "x";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    TXmlStore store;
    // Exactly kMaxDepth levels are accepted, and their written form parses again.
    ASSERT_TRUE(store.ParseText(nested(TXmlStore::kMaxDepth)));
    TXmlStore again;
    ASSERT_TRUE(again.ParseText(store.DocumentText()));
    QString path;
    // The root a is not part of a path, so the text is found under kMaxDepth - 1 names.
    for (int i = 1; i < TXmlStore::kMaxDepth; ++i)
        path += QStringLiteral("a\\");
    EXPECT_EQ(again.ReadString(path, {}), QStringLiteral("x"));
    for (const int depth : {TXmlStore::kMaxDepth + 1, 20000, 1000000}) {
        SCOPED_TRACE(depth);
        EXPECT_FALSE(store.ParseText(nested(depth)));
    }
    // A document the store refused leaves the one it holds.
    EXPECT_EQ(store.ReadString(path, {}), QStringLiteral("x"));
}

// Saving a list looks items up by name: 100,000 items (what a count of 100000 in a hand-edited file makes the
// program write at exit) take a moment, not many minutes.
TEST(XmlStoreTest, LargeListsAreWrittenAndShrunk)
{
    TXmlStore store;
    // The file holds a count of 100000, and WriteList writes that many items before shrinking to
    // one.
    ASSERT_TRUE(store.ParseText("<Configuration><L><Count>100000</Count></L></Configuration>"));
    const int count = 100000;
    store.WriteList(QStringLiteral("L"), QStringLiteral("Item"), count, [&](const QString &path, int index) {
        store.WriteInteger(path + QStringLiteral("\\Index"), index);
        store.WriteBoolean(path + QStringLiteral("\\Active"), true);
    });
    EXPECT_EQ(store.ReadInteger(QStringLiteral("L\\Item99999\\Index"), -2), 99999);
    // The second pass writes only Index, yet Item0 keeps Active from the first pass, so an
    // existing item is updated in place; Count drops to 1 and Item1 to Item99999 go.
    store.WriteList(QStringLiteral("L"), QStringLiteral("Item"), 1, [&](const QString &path, int index) {
        store.WriteInteger(path + QStringLiteral("\\Index"), index);
    });
    EXPECT_EQ(store.ReadInteger(QStringLiteral("L\\Count"), -2), 1);
    EXPECT_FALSE(store.ValueExists(QStringLiteral("L\\Item1")));
    EXPECT_FALSE(store.ValueExists(QStringLiteral("L\\Item99999")));
    EXPECT_TRUE(store.ValueExists(QStringLiteral("L\\Item0\\Active")));
}

// The declaration is written back, so only one the reader accepts is taken.
TEST(XmlStoreTest, DeclarationsThatCannotBeWrittenBackAreRefused)
{
    TXmlStore store;
    // Version 1.1 and standalone="maybe" are both refused.
    for (const char *bad : {"<?xml version=\"1.1\"?><a/>", "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(store.ParseText(QByteArray(bad)));
    }
}

// config.xml may be a symbolic link into another folder (a synced folder, a dotfiles repository): saving
// replaces the file the link leads to and leaves the link in place.
TEST(XmlStoreTest, SavingThroughASymbolicLinkReplacesItsTarget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The target lies two folders deep. middle.xml links to it by a relative path, and
    // profile/config.xml links to middle.xml through "../". A save therefore follows two links,
    // each resolved against the folder of its link.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real/deeper")));
    const QString target = dir.filePath(QStringLiteral("real/deeper/config.xml"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<Configuration><A>old</A></Configuration>");
    }
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("profile")));
    const QString link = dir.filePath(QStringLiteral("profile/config.xml"));
    // A relative link through a second link.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/deeper/config.xml"), dir.filePath(QStringLiteral("middle.xml"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("../middle.xml"), link));

    // Saving twice shows that the first save did not turn either link into a plain file.
    for (const char *value : {"first", "second"}) {
        SCOPED_TRACE(value);
        TXmlStore store;
        store.SetFileName(link);
        store.WriteString(QStringLiteral("A"), QString::fromLatin1(value));
        ASSERT_TRUE(store.Flush());
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("middle.xml"))).isSymLink());
        TXmlStore reader;
        // The value is read straight from the target, so it is there only if the save went through
        // both links.
        reader.SetFileName(target);
        EXPECT_EQ(reader.ReadString(QStringLiteral("A"), {}), QString::fromLatin1(value));
    }
    // No temporary file is left beside the link or the target.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("real/deeper"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("config.xml")});
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("profile")))
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("config.xml")});

    // A link whose target does not exist yet gets it on the first save.
    const QString dangling = dir.filePath(QStringLiteral("profile/new.xml"));
    // new-target.xml does not exist, so the link is dangling until Flush creates the file it
    // names.
    ASSERT_TRUE(QFile::link(QStringLiteral("../real/new-target.xml"), dangling));
    TXmlStore store;
    store.SetFileName(dangling);
    store.WriteString(QStringLiteral("B"), QStringLiteral("1"));
    ASSERT_TRUE(store.Flush());
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("real/new-target.xml"))).isFile());
}

} // namespace
