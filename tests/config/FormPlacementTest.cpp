/*
 * Tests writing a form's window placement to a TXmlStore and reading it back. Positions are stored
 * twice, once under an element name carrying the desktop size and once plain; a read for the same
 * desktop size prefers the sized copy and otherwise falls back to the plain one. PlacementTextRect
 * and PlacementRectText convert between rectangles and their stored text.
 */
#include "config/FormPlacement.h"

#include "config/XmlStore.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(FormPlacement, WritesTheElementsInTheStoreOrderWithTheDesktopSuffix)
{
    TXmlStore store;
    store.SetRootName(u"Configuration"_s);
    TFormPlacement placement;
    placement.ShowCmd = PlacementShowMaximized;
    placement.PixelsPerInch = 120;
    placement.NormPos = QRect(QPoint(60, 50), QSize(700, 400));
    // NormPos is written as left, top, left plus width and top plus height, so 60,50 with 700x400
    // gives 60,50,760,450. MinMaxPos, never set, is written as -1,-1,-1,-1. ShowCmd 3 is
    // PlacementShowMaximized, and the desktop size appears in element names as _1920x1080_.
    WriteFormPlacement(store, u"frmMain"_s, placement, QSize(1920, 1080));
    EXPECT_EQ(store.DocumentText(), QByteArray("<?xml version=\"1.0\" encoding=\"Windows-1252\" standalone=\"no\"?>\r\n"
                                               "<Configuration>\r\n"
                                               "  <frmMain>\r\n"
                                               "    <FormVersion>0</FormVersion>\r\n"
                                               "    <ShowCmd>3</ShowCmd>\r\n"
                                               "    <Flags>0</Flags>\r\n"
                                               "    <PixelsPerInch>120</PixelsPerInch>\r\n"
                                               "    <MinMaxPos_1920x1080_>-1,-1,-1,-1</MinMaxPos_1920x1080_>\r\n"
                                               "    <MinMaxPos>-1,-1,-1,-1</MinMaxPos>\r\n"
                                               "    <NormPos_1920x1080_>60,50,760,450</NormPos_1920x1080_>\r\n"
                                               "    <NormPos>60,50,760,450</NormPos>\r\n"
                                               "  </frmMain>\r\n"
                                               "</Configuration>\r\n"));
}

TEST(FormPlacement, ReadsBackWhatWasWrittenAndPrefersTheElementOfTheDesktopSize)
{
    TXmlStore store;
    TFormPlacement placement;
    placement.ShowCmd = PlacementShowMaximized;
    placement.PixelsPerInch = 144;
    placement.NormPos = QRect(QPoint(-20, 10), QSize(848, 383));
    WriteFormPlacement(store, u"frmStatus"_s, placement, QSize(1280, 800));
    // Only the plain NormPos is overwritten, so the two copies now differ and show which one each
    // read uses.
    store.WriteString(u"frmStatus\\NormPos"_s, u"1,2,301,202"_s);

    // For the same desktop size the sized copy wins, giving back the written rectangle, stored as
    // -20,10,828,393.
    const auto same = ReadFormPlacement(store, u"frmStatus"_s, QSize(1280, 800));
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->NormPos, placement.NormPos);
    EXPECT_EQ(same->ShowCmd, PlacementShowMaximized);
    EXPECT_EQ(same->PixelsPerInch, 144);
    // another desktop size falls back to the plain element
    const auto other = ReadFormPlacement(store, u"frmStatus"_s, QSize(1920, 1080));
    ASSERT_TRUE(other.has_value());
    // For another size the plain copy is read: 1,2,301,202 is a 300x200 rectangle at 1,2.
    EXPECT_EQ(other->NormPos, QRect(QPoint(1, 2), QSize(300, 200)));
    // another form has nothing
    EXPECT_FALSE(ReadFormPlacement(store, u"frmMain"_s, QSize(1280, 800)).has_value());
}

TEST(FormPlacement, RectangleTexts)
{
    // Valid text is exactly four comma-separated integers, with blanks allowed around them, right
    // above left and bottom above top; anything else gives nothing.
    const struct
    {
        const char16_t *Text;
        std::optional<QRect> Rect;
    } cases[] = {
        {u"60,50,760,450", QRect(QPoint(60, 50), QSize(700, 400))},
        {u" -5, 7 ,95,107", QRect(QPoint(-5, 7), QSize(100, 100))},
        {u"", std::nullopt},
        {u"1,2,3", std::nullopt},
        {u"1,2,3,4,5", std::nullopt},
        {u"a,2,3,4", std::nullopt},
        {u"10,10,10,20", std::nullopt},       // no width
        {u"10,20,30,20", std::nullopt},       // no height
        {u"30,10,10,20", std::nullopt},       // right before left
        {u"-1,-1,-1,-1", std::nullopt},       // what MinMaxPos holds
        {u"0,0,99999999999,1", std::nullopt}, // beyond 32 bits
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(PlacementTextRect(text), c.Rect);
        if (c.Rect) {
            // Writing a valid rectangle back to text and reading it again must give the same
            // rectangle.
            EXPECT_EQ(PlacementTextRect(PlacementRectText(*c.Rect)), c.Rect);
        }
    }
    EXPECT_EQ(PlacementDesktopSuffix(QSize(1920, 1080)), u"(1920x1080)"_s);
}

TEST(FormPlacement, UnreadableNormalPositionGivesNothing)
{
    TXmlStore store;
    store.WriteInteger(u"frmMain\\ShowCmd"_s, PlacementShowMaximized);
    store.WriteString(u"frmMain\\NormPos"_s, u"garbage"_s);
    // A ShowCmd alone is not enough: without a readable NormPos the whole placement is absent.
    EXPECT_FALSE(ReadFormPlacement(store, u"frmMain"_s, QSize(800, 600)).has_value());
}

} // namespace
