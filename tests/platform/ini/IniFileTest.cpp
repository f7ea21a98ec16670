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
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString &name = "export.ini") const { return m_dir.path() + u'/' + name; }

    void write(const QByteArray &content, const QString &name = "export.ini") const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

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
    for (const Case &c : cases) {
        EXPECT_EQ(ini::readKey(path(), c.section, c.key), QString::fromUtf8(c.value))
            << c.section << "/" << c.key;
        EXPECT_EQ(snapshot.value(c.section, c.key), QString::fromUtf8(c.value)) << c.section << "/" << c.key;
    }
    EXPECT_EQ(ini::readKey(path("none.ini"), "ZEK", "Export Date"), "");
    EXPECT_EQ(ini::IniSnapshot(path("none.ini")).value("ZEK", "Export Date", "missing"), "missing");
}

TEST_F(IniTest, WritingAKeyKeepsEveryOtherByte)
{
    write(kExport);
    ASSERT_TRUE(ini::writeKey(path(), "zek", "EXPORTLENGTH CARD/KEY NUMBER", "12"));
    QByteArray expected = kExport;
    expected.replace("  ExportLength Card/Key Number = 10  \n", "  ExportLength Card/Key Number =12\n");
    EXPECT_EQ(read(), expected);
    EXPECT_EQ(ini::readKey(path(), "ZEK", "ExportLength Card/Key Number"), "12");
}

TEST_F(IniTest, MissingKeyGoesAfterTheLastEntryOfItsSection)
{
    write(kExport);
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
    EXPECT_EQ(read(), kExport + "\r\n[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
    EXPECT_EQ(ini::readKey(path(), "ports", "com1"), "/dev/ttyUSB0");
}

TEST_F(IniTest, MissingFileIsCreatedWithCrLfLines)
{
    ini::IniControl init;
    init.setFile(path("ZEK.ini"));
    init.setSection("Configuration");
    init.setKey("CommPort");
    EXPECT_EQ(init.value(), "");
    ASSERT_TRUE(init.setValue("2"));
    EXPECT_EQ(read("ZEK.ini"), "[Configuration]\r\nCommPort=2\r\n");
    EXPECT_EQ(init.value(), "2");

    ASSERT_TRUE(init.setValue("0"));
    EXPECT_EQ(read("ZEK.ini"), "[Configuration]\r\nCommPort=0\r\n");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"ZEK.ini"}));
}

TEST_F(IniTest, FileNameMatchesWithoutRegardToCase)
{
    write("[Configuration]\r\nCommPort=3\r\n", "zek.INI");
    EXPECT_EQ(ini::readKey(path("ZEK.ini"), "Configuration", "CommPort"), "3");
    ASSERT_TRUE(ini::writeKey(path("ZEK.ini"), "Configuration", "CommPort", "4"));
    EXPECT_EQ(read("zek.INI"), "[Configuration]\r\nCommPort=4\r\n");
    EXPECT_EQ(read("ZEK.ini"), "<missing>");
}

TEST_F(IniTest, TextIsWindows1252)
{
    const QString euro = QString(QChar(0x20AC)) + QChar(0x00E9);
    ASSERT_TRUE(ini::writeKey(path(), "ZEK", "ExportLeadChar Sale", euro));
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
    EXPECT_EQ(read(), kExport);
    EXPECT_FALSE(ini::writeKey(path("nofolder/x.ini"), "A", "B", "C"));
}

TEST_F(IniTest, EmptyValueIsWrittenAndReadBack)
{
    write("[ZEK]\r\nExportLeadChar Sale=x\r\n");
    ASSERT_TRUE(ini::writeKey(path(), "ZEK", "ExportLeadChar Sale", ""));
    EXPECT_EQ(read(), "[ZEK]\r\nExportLeadChar Sale=\r\n");
    EXPECT_EQ(ini::readKey(path(), "ZEK", "ExportLeadChar Sale"), "");
}

TEST_F(IniTest, EveryValueReadsBackAsWritten)
{
    // Reading drops blanks around a value and one pair of quotes: a value that
    // has them is written in quotes, any other exactly as it is.
    const struct {
        const char *value;
        const char *stored;
    } cases[] = {
        {"plain", "plain"},
        {" ", "\" \""},
        {" lead", "\" lead\""},
        {"tab\t", "\"tab\t\""},
        {"\"quoted\"", "\"\"quoted\"\""},
        {"'single'", "\"'single'\""},
        {"\"", "\""},
        {"a \"b\" c", "a \"b\" c"},
        {"'mixed\"", "'mixed\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        write("[ZEK]\r\n");
        ASSERT_TRUE(ini::writeKey(path(), "ZEK", "K", c.value));
        EXPECT_EQ(read(), QByteArray("[ZEK]\r\nK=") + c.stored + "\r\n");
        EXPECT_EQ(ini::readKey(path(), "ZEK", "K"), QString::fromLatin1(c.value));
    }
}

} // namespace
