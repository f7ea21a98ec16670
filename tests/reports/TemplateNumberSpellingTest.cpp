// Numbers of a template as a file may spell them: each is read as it stands
// or the template is not opened (501), the error naming the key and what the
// file holds there.

#include "tests/reports/ReportFixture.h"

#include "reports/ReportEngine.h"
#include "reports/ReportLayout.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace reports;
using namespace reporttest;

namespace {

// The template's text with the number at object/key spelled as given.
QByteArray spelled(const ReportTemplate &t, const QString &object, const QString &key, const QByteArray &spelling)
{
    QJsonObject doc = QJsonDocument::fromJson(templateJson(t)).object();
    const QByteArray mark = "31415926";
    if (object == QLatin1String("printOptions")) {
        QJsonObject po = doc.value(object).toObject();
        po[key] = mark.toInt();
        doc[object] = po;
    } else {
        QJsonObject page = doc.value(QStringLiteral("page")).toObject();
        QJsonObject margins = page.value(QStringLiteral("margins")).toObject();
        margins[key] = mark.toInt();
        page[QStringLiteral("margins")] = margins;
        doc[QStringLiteral("page")] = page;
    }
    QByteArray text = QJsonDocument(doc).toJson();
    const qsizetype at = text.indexOf(mark);
    EXPECT_GE(at, 0);
    text.replace(at, mark.size(), spelling);
    return text;
}

class TemplateNumberSpelling : public EngineFolder {
protected:
    // Opens the department report with the number at object/key spelled as
    // given: the job, or 0 when the template was refused.
    int openSpelled(const char *object, const char *key, const char *spelling)
    {
        const ReportTemplate t = departmentReport(path(QStringLiteral("Trans.mdb")));
        EXPECT_TRUE(writeFile(path(QStringLiteral("case.rpt")),
                              spelled(t, QLatin1String(object), QLatin1String(key), QByteArray(spelling))));
        return engine.openPrintJob(path(QStringLiteral("case.rpt")));
    }

    // The numbers the cases spell, as an opened job reads them.
    struct Read {
        int copies, stopPage, top;
    };
    Read numbers(int job)
    {
        PrintOptions o;
        Margins m;
        engine.getPrintOptions(job, o);
        engine.getMargins(job, m);
        return {o.copies, o.stopPage, m.top};
    }
};

TEST_F(TemplateNumberSpelling, EveryNumberIsReadAsItStandsOrRefusedNamingKeyAndValue)
{
    const struct {
        const char *object;
        const char *key;
        const char *spelling;  // as the file holds it
        const char *shown;     // what the error shows of it
    } cases[] = {
        // Past every range, in the notation JSON allows for any number.
        {"printOptions", "copies", "1e400", "1e400"},
        {"margins", "left", "-1e400", "1e400"},
        // A fraction, however small, is no whole number.
        {"margins", "top", "720.00000000000001", "720.0"},
        {"printOptions", "stopPage", "2.0000000000000001", "2.0"},
        // Not a number at all: the error shows what is there.
        {"printOptions", "copies", "\"12\"", "12"},
        {"margins", "bottom", "\"0x2D0\"", "0x2D0"},
        {"printOptions", "collation", "true", "true"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.spelling);
        const int job = openSpelled(c.object, c.key, c.spelling);
        if (job) {
            const Read r = numbers(job);
            ADD_FAILURE() << "opened: copies " << r.copies << ", stop page " << r.stopPage << ", top margin " << r.top;
            engine.closePrintJob(job);
            continue;
        }
        EXPECT_EQ(engine.getErrorCode(0), ErrReportFile);
        const QString error = engine.getErrorText(0).value_or(QString());
        EXPECT_TRUE(error.contains(QStringLiteral("\"%1\"").arg(QLatin1String(c.key)))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.shown))) << error.toStdString();
    }
}

// A whole number in another notation is the number it writes.
TEST_F(TemplateNumberSpelling, AWholeNumberInAnyNotationIsRead)
{
    const struct {
        const char *object;
        const char *key;
        const char *spelling;
        int value;
    } cases[] = {
        {"margins", "top", "720.0", 720},
        {"margins", "top", "7.2e2", 720},
        {"margins", "top", "72000E-2", 720},
        {"margins", "top", "-0", 0},
        {"printOptions", "copies", "3.000", 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.spelling);
        const int job = openSpelled(c.object, c.key, c.spelling);
        ASSERT_NE(job, 0) << engine.getErrorText(0).value_or(QString()).toStdString();
        const Read r = numbers(job);
        EXPECT_EQ(QLatin1String(c.key) == QLatin1String("copies") ? r.copies : r.top, c.value);
        engine.closePrintJob(job);
    }
}

} // namespace
