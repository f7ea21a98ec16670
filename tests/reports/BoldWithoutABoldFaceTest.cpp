// Bold pieces where the system's sans family has no bold face of its own (the
// system then draws its regular face heavier): the print file shows them
// heavier than the regular pieces, not in the regular face.

#include "reports/PagePainter.h"
#include "reports/PageSpool.h"
#include "reports/PdfDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace reports;

namespace {

const char *const kChild = "ZEK_TEST_SANS_WITHOUT_BOLD";

// One page: the same capitals in regular on the first line, in bold on the
// third.
Page regularAndBold()
{
    using A = ReportItem::Align;
    Page page;
    page.width = 12240;
    page.height = 2 * 1440;
    page.runs = {{720, 240, 5760, QStringLiteral("MMMMMMMMMM"), A::Left, false},
                 {720, 720, 5760, QStringLiteral("MMMMMMMMMM"), A::Left, true}};
    return page;
}

// Dark pixels of a grey image within rows [top, bottom).
int ink(const QImage &image, int top, int bottom)
{
    int dark = 0;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = std::max(0, top); y < std::min(bottom, grey.height()); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            dark += line[x] < 128;
    }
    return dark;
}

} // namespace

// Runs in a child whose font configuration names a family of one regular face
// as the sans family.
TEST(BoldWithoutABoldFace, PrintedBoldIsHeavierThanRegular)
{
    if (qEnvironmentVariableIsEmpty(kChild))
        GTEST_SKIP() << "runs in the child of SansFamilyWithoutBold";
    const double resolution = 150;
    PagePainter painter(resolution / 1440.0);
    if (painter.rawFont(1).styleName() != QStringLiteral("Regular"))
        GTEST_SKIP() << "the sans family here has a bold face";
    const Page page = regularAndBold();
    const int line = qRound(kLineTwips * resolution / 1440.0);
    const int first = qRound(240 * resolution / 1440.0), third = qRound(720 * resolution / 1440.0);

    const QPageLayout paper(QPageSize(QSizeF(8.5, 2), QPageSize::Inch), QPageLayout::Portrait, QMarginsF());
    // Written as the engine writes it: straight only when both faces can be put in.
    PrintFile file(paper, int(resolution), QStringLiteral("Bold"), painter,
                   PdfDocument::canEmbed(painter.rawFont(0), painter.rawFont(1)));
    ASSERT_TRUE(file.addSheet(page));
    const QString pdf = file.finish();
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "no PDF renderer here";
    QTemporaryDir dir;
    QProcess render;
    render.start(pdftoppm, {QStringLiteral("-r"), QString::number(resolution), QStringLiteral("-gray"),
                            QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, dir.filePath(QStringLiteral("sheet"))});
    ASSERT_TRUE(render.waitForFinished(-1));
    const QImage sheet(dir.filePath(QStringLiteral("sheet.png")));
    ASSERT_FALSE(sheet.isNull());
    const int printedRegular = ink(sheet, first, first + line), printedBold = ink(sheet, third, third + line);
    ASSERT_GT(printedRegular, 0);
    EXPECT_GT(printedBold, printedRegular * 11 / 10)
        << "regular " << printedRegular << ", bold " << printedBold << " dark pixels printed";
}

TEST(BoldWithoutABoldFace, SansFamilyWithoutBold)
{
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("fonts.conf"));
    QFile f(conf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
            "<match target=\"pattern\"><test name=\"family\"><string>Sans Serif</string></test>"
            "<edit name=\"family\" mode=\"assign\" binding=\"strong\"><string>Noto Mono</string></edit></match>\n"
            "<include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n</fontconfig>\n");
    f.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), conf);
    env.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=BoldWithoutABoldFace.PrintedBoldIsHeavierThanRegular")});
    ASSERT_TRUE(child.waitForFinished(-1));
    const QByteArray out = child.readAll();
    if (out.contains("[  SKIPPED ]"))
        GTEST_SKIP() << out.constData();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
}
