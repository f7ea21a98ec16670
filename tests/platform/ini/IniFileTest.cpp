/*
 * Checks the INI reader and writer against files in a fresh temporary directory. Each test writes
 * exact bytes, calls the ini functions, and compares the file's bytes afterwards, so any change in
 * spacing, quoting or line ends shows up. Reading is checked through readKey, which opens the file
 * on each call, and through IniSnapshot, which reads it once. Writing is checked through writeKey
 * and writeKeys, and IniControl is used as a property-style front end over the same files. Covered
 * are case-blind names, where new keys and sections go, refused input, Windows-1252 text and
 * values that must read back as written.
 */
#include "platform/ini/IniControl.h"
#include "platform/ini/IniFile.h"
#include "platform/vb/Win1252.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class IniTest : public ::testing::Test
{
protected:
    // An invalid temporary directory would send every path nowhere, so the test stops here instead
    // of failing later with misleading messages.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name = "export.ini") const { return m_dir.path() + u'/' + name; }

    // The file is opened without QIODevice::Text, so the bytes, including lone CRs and LFs, reach
    // the disk untranslated.
    void write(const QByteArray &content, const QString &name = "export.ini") const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // A file that cannot be opened reads as "<missing>", which lets a test tell a file that was
    // never created from an empty one.
    QByteArray read(const QString &name = "export.ini") const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
};

// Mixed line ends, comments, blank lines, odd spacing and a last line without a line end.
const QByteArray kExport =
    "; export settings\r\n"
    "[ZEK]\r\n"
    "Export Date=True\r\n"
    "  ExportLength Card/Key Number = 10  \n"
    "Date/Time Format=mm/dd/yyyy\r\n"
    "; trailing comment of ZEK\r\n"
    "\r\n"
    "[Other]\n"
    "Key=\"quoted value\"\n"
    "NoEquals\n"
    "[zek]\r\n"
    "Export Date=Shadowed";

TEST_F(IniTest, ReadsKeysWithoutRegardToCase)
{
    write(kExport);
    struct Case
    {
        const char *section;
        const char *key;
        const char *value;
    };
    // The second row matches [ZEK] although a later [zek] holds "Shadowed". A line without '='
    // reads as a key with an empty value. A comment line is never a key, and a missing key or
    // section reads as "".
    const Case cases[] = {
        {"ZEK", "Export Date", "True"},
        {"zek", "EXPORT DATE", "True"},                  // the first section of that name wins
        {" ZEK ", "exportlength card/key number", "10"}, // blanks around names and value
        {"ZEK", "Date/Time Format", "mm/dd/yyyy"},
        {"Other", "Key", "quoted value"},
        {"Other", "NoEquals", ""},
        {"ZEK", "Missing", ""},
        {"Missing", "Export Date", ""},
        {"ZEK", "; trailing comment of ZEK", ""},
    };
    // Read one by one, or many from the file read once.
    const ini::IniSnapshot snapshot(path());
    // Both read paths must give the same value for every case.
    for (const Case &c : cases) {
        EXPECT_EQ(ini::readKey(path(), c.section, c.key), QString::fromUtf8(c.value))
            << c.section << "/" << c.key;
        EXPECT_EQ(snapshot.value(c.section, c.key), QString::fromUtf8(c.value)) << c.section << "/" << c.key;
    }
    EXPECT_EQ(ini::readKey(path("none.ini"), "ZEK", "Export Date"), "");
    // For a missing file, readKey gives "" and the snapshot gives the default passed in, here
    // "missing".
    EXPECT_EQ(ini::IniSnapshot(path("none.ini")).value("ZEK", "Export Date", "missing"), "missing");
}

TEST_F(IniTest, WritingAKeyKeepsEveryOtherByte)
{
    write(kExport);
    // Section and key are matched without regard to case. Only the text after '=' changes: the
    // line's own spelling, its leading blanks and its LF ending stay, and the blanks around the
    // old value go.
    ASSERT_TRUE(ini::writeKey(path(), "zek", "EXPORTLENGTH CARD/KEY NUMBER", "12"));
    QByteArray expected = kExport;
    expected.replace("  ExportLength Card/Key Number = 10  \n", "  ExportLength Card/Key Number =12\n");
    EXPECT_EQ(read(), expected);
    EXPECT_EQ(ini::readKey(path(), "ZEK", "ExportLength Card/Key Number"), "12");
}

TEST_F(IniTest, MissingKeyGoesAfterTheLastEntryOfItsSection)
{
    write(kExport);
    // The new line goes straight after "Date/Time Format", the last entry, so it lands before the
    // section's trailing comment and blank line, and it ends in CRLF.
    ASSERT_TRUE(ini::writeKey(path(), "ZEK", "SortOrder", "Ascending"));
    QByteArray expected = kExport;
    expected.replace("Date/Time Format=mm/dd/yyyy\r\n",
                     "Date/Time Format=mm/dd/yyyy\r\nSortOrder=Ascending\r\n");
    EXPECT_EQ(read(), expected);
}

TEST_F(IniTest, MissingSectionGoesAtTheEndOfTheFile)
{
    write(kExport);
    ASSERT_TRUE(ini::writeKey(path(), "Ports", "COM1", "/dev/ttyUSB0"));
    // The file's last line had no line end, so one CRLF closes it before the new section; no blank
    // line is added.
    EXPECT_EQ(read(), kExport + "\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
    EXPECT_EQ(ini::readKey(path(), "ports", "com1"), "/dev/ttyUSB0");
}

TEST_F(IniTest, SeveralKeysAreWrittenAsOneByOne)
{
    write(kExport);
    const ini::Entries entries = {
        {"SortOrder", "Ascending"},                // missing: after the last entry, in order
        {"exportlength card/key number", "12"},   // present: replaced in place, spelling kept
        {"IncludeHeadings", "True"},
        {"Bad\nKey", "x"},                        // left out, the others written
        {"SortOrder", "Descending"},               // given twice: the last value
    };
    // The result is false because "Bad\nKey" is refused, yet every other entry is still written,
    // so false does not mean the file is unchanged.
    EXPECT_FALSE(ini::writeKeys(path(), "zek", entries));
    QByteArray expected = kExport;
    expected.replace("  ExportLength Card/Key Number = 10  \n", "  ExportLength Card/Key Number =12\n");
    // Missing keys follow in the order given. SortOrder, given twice, becomes one line holding the
    // last value, at the place of its first mention.
    expected.replace("Date/Time Format=mm/dd/yyyy\r\n",
                     "Date/Time Format=mm/dd/yyyy\r\nSortOrder=Descending\r\nIncludeHeadings=True\r\n");
    EXPECT_EQ(read(), expected);

    // The same keys written one by one give the same file.
    write(kExport, "one.ini");
    // The writeKey results are ignored here: the bad key fails on its own, as it does inside the
    // batch.
    for (const auto &[key, value] : entries)
        ini::writeKey(path("one.ini"), "zek", key, value);
    EXPECT_EQ(read("one.ini"), expected);

    // A missing file and section come into being once.
    ASSERT_TRUE(ini::writeKeys(path("new.ini"), "ZEK", {{"A", "1"}, {"B", "2"}}));
    EXPECT_EQ(read("new.ini"), "[ZEK]\r\nA=1\r\nB=2\r\n");
    // When every entry is refused, no file is created at all.
    EXPECT_FALSE(ini::writeKeys(path("none.ini"), "ZEK", {{"=", "1"}}));
    EXPECT_EQ(read("none.ini"), "<missing>");
}

TEST_F(IniTest, KeysAreOneKeyExactlyWhenTheFileMatchesThem)
{
    const QString cafe = QStringLiteral("Caf") + QChar(0x00E9);
    const QString upper = QStringLiteral("CAF") + QChar(0x00C9);
    const QString cyrillic = QString(QChar(0x041A));
    // Blanks such as space and tab are trimmed, and case folds beyond ASCII, so é matches É;
    // accents are not stripped, so é still differs from e.
    EXPECT_EQ(ini::keyIdentity(u' ' + cafe + u'\t'), ini::keyIdentity(upper));
    EXPECT_NE(ini::keyIdentity(cafe), ini::keyIdentity(QStringLiteral("Cafe")));
    EXPECT_EQ(ini::keyIdentity(cyrillic), ini::keyIdentity(cyrillic.toLower()));
    // A letter outside Windows-1252 keeps its own identity and does not match "?".
    EXPECT_NE(ini::keyIdentity(cyrillic), ini::keyIdentity(QStringLiteral("?")));

    // Two spellings of one missing key make one line, with the last spelling and value.
    ASSERT_TRUE(ini::writeKeys(path("twice.ini"), "ZEK", {{cafe, "1"}, {"Other", "x"}, {upper, "2"}}));
    // Both spellings are one key, so they make one line. It carries the later spelling and value
    // and sits at the first one's place, ahead of "Other".
    EXPECT_EQ(read("twice.ini"), "[ZEK]\r\nCAF\xC9=2\r\nOther=x\r\n");
    EXPECT_EQ(ini::readKey(path("twice.ini"), "zek", cafe), "2");
}

TEST_F(IniTest, MissingFileIsCreatedWithCrLfLines)
{
    ini::IniControl init;
    init.setFile(path("ZEK.ini"));
    init.setSection("Configuration");
    init.setKey("CommPort");
    EXPECT_EQ(init.value(), "");
    // The file and section do not exist yet; setValue creates both with CRLF lines.
    ASSERT_TRUE(init.setValue("2"));
    EXPECT_EQ(read("ZEK.ini"), "[Configuration]\r\nCommPort=2\r\n");
    EXPECT_EQ(init.value(), "2");

    ASSERT_TRUE(init.setValue("0"));
    EXPECT_EQ(read("ZEK.ini"), "[Configuration]\r\nCommPort=0\r\n");
    // QDir::Hidden is included so that leftover temporary or dot files would also be listed; only
    // the INI file may remain.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"ZEK.ini"}));
}

TEST_F(IniTest, FileNameMatchesWithoutRegardToCase)
{
    write("[Configuration]\r\nCommPort=3\r\n", "zek.INI");
    // "ZEK.ini" finds the existing "zek.INI", and the write below goes into that file instead of
    // creating a second one.
    EXPECT_EQ(ini::readKey(path("ZEK.ini"), "Configuration", "CommPort"), "3");
    ASSERT_TRUE(ini::writeKey(path("ZEK.ini"), "Configuration", "CommPort", "4"));
    EXPECT_EQ(read("zek.INI"), "[Configuration]\r\nCommPort=4\r\n");
    EXPECT_EQ(read("ZEK.ini"), "<missing>");
}

TEST_F(IniTest, TextIsWindows1252)
{
    const QString euro = QString(QChar(0x20AC)) + QChar(0x00E9);
    ASSERT_TRUE(ini::writeKey(path(), "ZEK", "ExportLeadChar Sale", euro));
    // U+20AC is stored as byte 0x80 and é as 0xE9.
    EXPECT_EQ(read(), "[ZEK]\r\nExportLeadChar Sale=\x80\xE9\r\n");
    EXPECT_EQ(ini::readKey(path(), "ZEK", "ExportLeadChar Sale"), euro);
}

TEST_F(IniTest, RefusesWhatWouldBreakTheFile)
{
    write(kExport);
    struct Case
    {
        const char *section;
        const char *key;
        const char *value;
    };
    // A line break in a value would start a new section, '=' in a key would split it differently,
    // and a blank key or ']' in a section name cannot be read back.
    const Case cases[] = {
        {"ZEK", "Export Date", "True\r\n[Injected]"},
        {"ZEK", "A\nB", "1"},
        {"ZEK", "A=B", "1"},
        {"ZEK", "  ", "1"},
        {"Z]EK", "A", "1"},
        // Read back, these lines would be a section and a comment.
        {"ZEK", "[Injected", "1"},
        {"ZEK", " ;Note", "1"},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(ini::writeKey(path(), c.section, c.key, c.value)) << c.key;
    // Every refused write left the file byte for byte as it was.
    EXPECT_EQ(read(), kExport);
    // A missing folder makes the write fail; no directory is created.
    EXPECT_FALSE(ini::writeKey(path("nofolder/x.ini"), "A", "B", "C"));
}

TEST_F(IniTest, EmptyValueIsWrittenAndReadBack)
{
    write("[ZEK]\r\nExportLeadChar Sale=x\r\n");
    ASSERT_TRUE(ini::writeKey(path(), "ZEK", "ExportLeadChar Sale", ""));
    EXPECT_EQ(read(), "[ZEK]\r\nExportLeadChar Sale=\r\n");
    EXPECT_EQ(ini::readKey(path(), "ZEK", "ExportLeadChar Sale"), "");
}

TEST_F(IniTest, ALoneCarriageReturnEndsALine)
{
    // As a line feed does: no value read holds a line break.
    write("[ZEK]\rDelChar=,\rSortOrder=A\r\nLast=1\n");
    EXPECT_EQ(ini::readKey(path(), "ZEK", "DelChar"), ",");
    EXPECT_EQ(ini::readKey(path(), "ZEK", "SortOrder"), "A");
    EXPECT_EQ(ini::IniSnapshot(path()).value("ZEK", "DelChar"), ",");
    ASSERT_TRUE(ini::writeKey(path(), "ZEK", "DelChar", ";"));
    // Only the DelChar line changes, and each line keeps its own ending, lone CR included.
    EXPECT_EQ(read(), "[ZEK]\rDelChar=;\rSortOrder=A\r\nLast=1\n");
}

TEST_F(IniTest, EveryValueReadsBackAsWritten)
{
    // Reading drops the blanks around a value and one pair of quotes: a value
    // in quotes is written in one more pair, so that only its blanks go.
    const struct {
        const char *value;
        const char *stored;
        const char *read;
    } cases[] = {
        {"plain", "plain", "plain"},
        {" lead and trail\t", " lead and trail\t", "lead and trail"},
        {"\"quoted\"", "\"\"quoted\"\"", "\"quoted\""},
        {"'single'", "\"'single'\"", "'single'"},
        {" \"blanks outside\" ", "\"\"blanks outside\"\"", "\"blanks outside\""},
        {"\"", "\"", "\""},
        {"a \"b\" c", "a \"b\" c", "a \"b\" c"},
        {"'mixed\"", "'mixed\"", "'mixed\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        write("[ZEK]\r\n");
        ASSERT_TRUE(ini::writeKey(path(), "ZEK", "K", c.value));
        EXPECT_EQ(read(), QByteArray("[ZEK]\r\nK=") + c.stored + "\r\n");
        EXPECT_EQ(ini::readKey(path(), "ZEK", "K"), QString::fromLatin1(c.read));
        // readBack gives the value that a read of the written value returns, without touching a
        // file.
        EXPECT_EQ(ini::readBack(QString::fromLatin1(c.value)), QString::fromLatin1(c.read));
        // Read, written back and read again: the same.
        ASSERT_TRUE(ini::writeKey(path(), "ZEK", "K", ini::readKey(path(), "ZEK", "K")));
        EXPECT_EQ(ini::readKey(path(), "ZEK", "K"), QString::fromLatin1(c.read));
    }
}

} // namespace
