#include "platform/vb/Win1252.h"

#include <gtest/gtest.h>

TEST(Win1252, MapsTheHighCodesBothWays)
{
    struct Case
    {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("abc 123"), QByteArray("abc 123")},
        {QString(QChar(0x20AC)), QByteArray("\x80")},                 // euro sign
        {QString(QChar(0x00E9)), QByteArray("\xE9")},                 // e acute, same code as Latin-1
        {QString(QChar(0x0081)), QByteArray("\x81")},                 // undefined code kept as is
        {QString(QChar(0x2122)) + QChar(0x0178), QByteArray("\x99\x9F")},
        {QString(QChar(0x00FF)), QByteArray("\xFF")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vb::toWin1252(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(vb::fromWin1252(c.bytes), c.text) << c.bytes.toHex().toStdString();
    }
}

TEST(Win1252, EveryByteSurvivesARoundTrip)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(vb::toWin1252(vb::fromWin1252(all)), all);
}

TEST(Win1252, UnmappableCharactersBecomeQuestionMarks)
{
    // A Latin-1 C1 control that 1252 uses for a printable character, a CJK
    // character and one outside the basic plane (a surrogate pair: one '?').
    const QString text = QString(QChar(0x0080)) + QChar(0x4E2D) + QString::fromUcs4(U"\U0001F600") + u'x';
    EXPECT_EQ(vb::toWin1252(text), QByteArray("???x"));
}
