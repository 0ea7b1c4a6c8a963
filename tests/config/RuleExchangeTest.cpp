/*
 * Tests exporting highlight rules to the binary .rex exchange file and importing them back into
 * the global configuration's rule list. Each test gets a freshly created global configuration and
 * a temporary home. The fake message box collects any box that would be shown. A file is an 8-byte
 * header (length byte 3, the tag REX, a length byte, a version) followed by 1025-byte records:
 * four 256-byte length-prefixed fields for name, pattern, font text and sound, then one hide byte.
 * The helpers build these bytes by hand, so reader and writer are each checked against the layout
 * rather than only against each other.
 */
#include "common/Ansi.h"
#include "common/Exception.h"
#include "config/MainConfig.h"
#include "support/FakeMessageBox.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class RuleExchangeTest : public ::testing::Test
{
protected:
    // The global configuration is created before and freed after each test, so rules imported in
    // one test never reach the next.
    void SetUp() override { CreateGlobalConfig(); }
    void TearDown() override { FreeGlobalConfig(); }

    // Places a file directly in the temporary home's folder.
    QString File(const QString &name) const { return Home.Path() + u'/' + name; }

    static QByteArray Read(const QString &fileName)
    {
        QFile file(fileName);
        // A file that cannot be opened reads as empty bytes, so a comparison fails instead of the
        // test stopping with an error.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void Write(const QString &fileName, const QByteArray &bytes)
    {
        QFile file(fileName);
        // A fatal assertion inside a helper returns only from the helper; the test is still marked
        // failed, but its caller goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // A 256-byte field written by hand: length byte, bytes, zeros.
    static QByteArray Field(const QByteArray &text)
    {
        // The length byte is the text size cast to char; the callers here pass only texts short
        // enough to fit it.
        QByteArray field = char(text.size()) + text;
        return field.leftJustified(256, '\0');
    }

    // The pattern field is always "x", which the import test reads back; the hide byte is appended
    // raw, so any byte value can be tried.
    static QByteArray Record(const QByteArray &name, const QByteArray &font = "Tahoma,8,0000,clBlack",
                             const QByteArray &sound = {}, char hide = 0)
    {
        return Field(name) + Field("x") + Field(font) + Field(sound) + hide;
    }

    static QByteArray Header(const QByteArray &version = "001")
    {
        // Example: Header() gives \x03 R E X \x03 0 0 1, eight bytes, which is why the offsets
        // below start at 8.
        return QByteArray("\x03REX") + char(version.size()) + version;
    }

    QStringList RuleNames() const
    {
        QStringList names;
        // Names are collected in list order, so expectations also check where imported rules were
        // appended.
        for (int i = 0; i < GlobalConfig->RegularExpressions.Count(); ++i)
            names << GlobalConfig->RegularExpressions.Items(i)->Name;
        return names;
    }

    TTempHome Home;
    TFakeMessageBox Boxes;
};

TEST_F(RuleExchangeTest, ExportWritesTheHeaderAndOneFixedRecordPerRule)
{
    THighlightRules rules;
    rules.ExportToFile(File(QStringLiteral("empty.rex")));
    // An empty list still gets the full header and nothing more.
    EXPECT_EQ(Read(File(QStringLiteral("empty.rex"))), QByteArray("\x03REX\x03"
                                                                  "001"));

    THighlightRule *a = rules.Add();
    // The export writes names as single bytes: é becomes 0xE9 and the euro sign 0x80, as the
    // expected first record shows.
    a->Name = QStringLiteral("Caf\u00E9 \u20AC");
    a->RegularExpression = QStringLiteral("^ERR\\d+");
    a->Font.Style = fsBold | fsUnderline;
    a->Font.Color = clRed;
    a->Hide = true;
    // A character the byte encoding cannot hold is written as '?', giving the length byte 1 and
    // the '?' checked below.
    rules.Add()->Name = QStringLiteral("\u0416");
    // Longer than a field can carry, so the export cuts it to 255 characters.
    rules.Add()->Name = QString(300, u'n');
    const QString fileName = File(QStringLiteral("three.rex"));
    rules.ExportToFile(fileName);
    const QByteArray bytes = Read(fileName);
    // 8 header bytes plus 3 records of 1025 bytes = 3083.
    ASSERT_EQ(bytes.size(), 3083);
    // fsBold|fsUnderline becomes the style digits 1010, so the digits run bold, italic, underline,
    // strikeout; clRed is written by name.
    const QByteArray expectedFirst =
        Header() + Field("Caf\xE9 \x80") + Field("^ERR\\d+") + Field("Tahoma,8,1010,clRed") + Field("") + '\x01';
    // Bytes after a text carry no meaning; this writer leaves zeros.
    EXPECT_EQ(bytes.left(8 + 1025), expectedFirst);
    EXPECT_EQ(bytes.mid(8 + 1025, 2), QByteArray("\x01?"));
    // The last byte of the second record is its hide byte, 0 because that rule is not hidden.
    EXPECT_EQ(bytes.at(8 + 1025 + 1024), '\0');
    // The third record starts at 8 + 2*1025, and its length byte holds the cut length 255.
    EXPECT_EQ(static_cast<quint8>(bytes.at(8 + 2 * 1025)), 255);
    EXPECT_EQ(bytes.mid(8 + 2 * 1025 + 1, 255), QByteArray(255, 'n'));

    // An empty file name exports nothing, so the file written above keeps its size.
    rules.ExportToFile(QString());
    EXPECT_EQ(Read(fileName).size(), 3083);
}

// The import neither saves nor shows anything: the settings dialog keeps the list and shows the result.
TEST_F(RuleExchangeTest, ImportTakesNewRulesAndReports)
{
    // A sound file that exists, so the first rule keeps its sound path.
    const QString wave = File(QStringLiteral("beep.wav"));
    Write(wave, "RIFF");
    const QString fileName = File(QStringLiteral("rules.rex"));
    // Two clashes with the existing TWO and dUP with the just imported Dup; both are compared
    // ignoring case and skipped.
    Write(fileName, Header() + Record("One", "Arial,10,0101,$00123456", wave.toLatin1(), 1) +
                        Record("Two", "Tahoma,8,0000,clred", "/no/such/sound.wav", 7) + Record("Dup") + Record("dUP"));
    GlobalConfig->RegularExpressions.Add()->Name = QStringLiteral("TWO");

    // Snapshot of the saved configuration, compared at the end to show the import saved nothing.
    const QByteArray before = Read(Home.ConfigDir() + QStringLiteral("config.xml"));
    const std::optional<TRuleImport> result = GlobalConfig->RegularExpressions.ImportFromFile(fileName);
    ASSERT_TRUE(result);
    // Taken counts the rules added, Read the records found in the file.
    EXPECT_EQ(result->Taken, 2);
    EXPECT_EQ(result->Read, 4);
    EXPECT_EQ(result->Text(), QStringLiteral("2 of 4 regular expressions have been successfully imported."));
    // Imported rules are appended after the existing one, in file order.
    EXPECT_EQ(RuleNames(), (QStringList{QStringLiteral("TWO"), QStringLiteral("One"), QStringLiteral("Dup")}));
    const THighlightRule *one = GlobalConfig->RegularExpressions.Items(1);
    EXPECT_EQ(one->RegularExpression, QStringLiteral("x"));
    EXPECT_EQ(one->Font.Name, QStringLiteral("Arial"));
    EXPECT_EQ(one->Font.Size, 10);
    // Style digits 0101 read back as italic and strikeout, and $00123456 as that hexadecimal
    // color.
    EXPECT_EQ(one->Font.Style, fsItalic | fsStrikeOut);
    EXPECT_EQ(one->Font.Color, 0x00123456);
    EXPECT_EQ(one->Sound(), wave);
    // A hide byte of 1 reads as true; Dup's 0 reads as false.
    EXPECT_TRUE(one->Hide);
    EXPECT_FALSE(GlobalConfig->RegularExpressions.Items(2)->Hide);
    EXPECT_TRUE(Boxes.Shown.isEmpty());
    EXPECT_EQ(Read(Home.ConfigDir() + QStringLiteral("config.xml")), before);

    // A second import takes nothing.
    EXPECT_EQ(GlobalConfig->RegularExpressions.ImportFromFile(fileName)->Text(),
              QStringLiteral("0 of 4 regular expressions have been successfully imported."));
    // Every name now clashes, so the list keeps its three rules.
    EXPECT_EQ(GlobalConfig->RegularExpressions.Count(), 3);
}

TEST_F(RuleExchangeTest, ImportOfAMissingSoundTakesTheRuleWithoutSound)
{
    const QString fileName = File(QStringLiteral("sound.rex"));
    // The expected empty sound below shows that the rule is kept while a sound path that is not
    // found is dropped.
    Write(fileName, Header() + Record("Beep", "Tahoma,8,0000,clBlack", "C:\\Windows\\Media\\ding.wav"));
    GlobalConfig->RegularExpressions.ImportFromFile(fileName);
    ASSERT_EQ(GlobalConfig->RegularExpressions.Count(), 1);
    EXPECT_TRUE(GlobalConfig->RegularExpressions.Items(0)->Sound().isEmpty());
}

TEST_F(RuleExchangeTest, HeaderAndVersionAreChecked)
{
    struct TCase
    {
        const char *What;
        QByteArray Bytes;
        QString Error; // the exception's text; empty: accepted
    };
    const QString badHeader = QStringLiteral("The file can not be imported. Bad header.");
    const QString badVersion = QStringLiteral("The file can not be imported. Bad file version.");
    // The tag must have length byte 3 and be REX in upper case. Versions are checked by their
    // text: 000 passes while 002 and 01a are refused. A version length byte other than 3 is not
    // refused by itself.
    const TCase cases[] = {
        {"lower-case tag",
         "\x03rex\x03"
         "001" +
             Record("A"),
         badHeader},
        {"length byte 4",
         "\x04REX\x03"
         "001" +
             Record("A"),
         badHeader},
        {"too short", "\x03RE", badHeader},
        {"version 002", Header("002") + Record("A"), badVersion},
        {"version 01a", Header("01a") + Record("A"), badVersion},
        {"version 0010",
         "\x03REX\x04"
         "001" +
             Record("A"),
         QString()},
        {"version 000", Header("000") + Record("A"), QString()},
        {"version 00",
         "\x03REX\x02"
         "009" +
             Record("A"),
         QString()},
        {"header only", Header(), QString()},
    };
    std::optional<TRuleImport> last;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        // Each case starts from an empty list, so the count below belongs to this case alone.
        GlobalConfig->RegularExpressions.Clear();
        const QString fileName = File(QStringLiteral("case.rex"));
        Write(fileName, c.Bytes);
        QString error;
        try {
            last = GlobalConfig->RegularExpressions.ImportFromFile(fileName);
            EXPECT_TRUE(last);
        } catch (const Exception &e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.Error);
        if (c.Error.isEmpty())
            EXPECT_EQ(GlobalConfig->RegularExpressions.Count(), c.Bytes.size() > 8 ? 1 : 0);
        else
            EXPECT_EQ(GlobalConfig->RegularExpressions.Count(), 0);
    }
    EXPECT_TRUE(Boxes.Shown.isEmpty());
    // last holds the result of the final accepted case, the bare header, hence 0 of 0.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Text(), QStringLiteral("0 of 0 regular expressions have been successfully imported."));
}

TEST_F(RuleExchangeTest, ARejectedFontTextEndsTheImportWithoutSaving)
{
    const QString fileName = File(QStringLiteral("badfont.rex"));
    // The middle font text has only three style digits, which the font conversion refuses.
    Write(fileName, Header() + Record("Good") + Record("Bad", "Tahoma,8,100,clRed") + Record("Later"));
    const QByteArray before = Read(Home.ConfigDir() + QStringLiteral("config.xml"));
    try {
        GlobalConfig->RegularExpressions.ImportFromFile(fileName);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid string to font conversion"));
    }
    // Rules read before the failure stay in the list; the ones after it are never read.
    EXPECT_EQ(RuleNames(), QStringList{QStringLiteral("Good")});
    EXPECT_TRUE(Boxes.Shown.isEmpty());
    // The exception does not lead to a save either.
    EXPECT_EQ(Read(Home.ConfigDir() + QStringLiteral("config.xml")), before);
}

TEST_F(RuleExchangeTest, ExportAndImportRoundTrip)
{
    THighlightRules rules;
    THighlightRule *r = rules.Add();
    // Every character of this name fits the single-byte encoding, so it survives the trip
    // unchanged.
    r->Name = QStringLiteral("\u00C4rger");
    r->RegularExpression = QStringLiteral("(?i)fail|err");
    r->Font.Name = QStringLiteral("DejaVu Sans");
    r->Font.Size = 11;
    r->Font.Color = clTeal;
    r->Font.Style = fsStrikeOut;
    r->Hide = true;
    const QString fileName = File(QStringLiteral("trip.rex"));
    rules.ExportToFile(fileName);
    GlobalConfig->RegularExpressions.ImportFromFile(fileName);
    ASSERT_EQ(GlobalConfig->RegularExpressions.Count(), 1);
    const THighlightRule *back = GlobalConfig->RegularExpressions.Items(0);
    EXPECT_EQ(back->Name, r->Name);
    EXPECT_EQ(back->RegularExpression, r->RegularExpression);
    // Fonts are compared through their text form, the same form the file stores.
    EXPECT_EQ(FontToText(back->Font), FontToText(r->Font));
    EXPECT_TRUE(back->Hide);
}

TEST_F(RuleExchangeTest, UnreadableFilesRaiseAndEmptyNamesDoNothing)
{
    // A missing file and a folder that does not exist both throw Exception rather than showing a
    // box.
    EXPECT_THROW(GlobalConfig->RegularExpressions.ImportFromFile(File(QStringLiteral("missing.rex"))), Exception);
    EXPECT_THROW(GlobalConfig->RegularExpressions.ExportToFile(File(QStringLiteral("no/such/folder.rex"))), Exception);
    // An empty name gives back no result and touches nothing.
    EXPECT_FALSE(GlobalConfig->RegularExpressions.ImportFromFile(QString()));
    EXPECT_TRUE(Boxes.Shown.isEmpty());
    EXPECT_EQ(GlobalConfig->RegularExpressions.Count(), 0);
}

TEST_F(RuleExchangeTest, TheExchangeFileKeepsItsLayoutWhateverTheRulesNewerFields)
{
    THighlightRules rules;
    THighlightRule *rule = rules.Add();
    rule->Name = QStringLiteral("errors");
    rule->RegularExpression = QStringLiteral("error");
    rule->Font.Color = clRed;
    rules.ExportToFile(File(QStringLiteral("plain.rex")));
    // These members are not among the four texts and the hide byte, so setting them must leave the
    // exported bytes unchanged.
    rule->OwnFont = true;
    rule->Notify = true;
    rule->Servers = {QStringLiteral("A"), QStringLiteral("B")};
    rules.ExportToFile(File(QStringLiteral("newer.rex")));
    const QByteArray plain = Read(File(QStringLiteral("plain.rex")));
    // One rule: the header plus one 1025-byte record.
    EXPECT_EQ(plain.size(), 8 + 1025);
    EXPECT_EQ(Read(File(QStringLiteral("newer.rex"))), plain);

    // read back, they are rules of every server in the console's font that do not notify
    ASSERT_TRUE(GlobalConfig->RegularExpressions.ImportFromFile(File(QStringLiteral("newer.rex"))).has_value());
    ASSERT_EQ(GlobalConfig->RegularExpressions.Count(), 1);
    const THighlightRule *back = GlobalConfig->RegularExpressions.Items(0);
    EXPECT_FALSE(back->OwnFont);
    EXPECT_FALSE(back->Notify);
    EXPECT_TRUE(back->Servers.isEmpty());
}

} // namespace
