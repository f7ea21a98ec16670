// The column format dialog: what it shows, what it enables and what OK writes.

#include "ExportFixture.h"

#include "export/frmFormat.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class FormatTest : public ExportTest {
protected:
    // The keys of export.ini as they are now.
    QMap<QString, QString> keys() const
    {
        // Every key named in the fixture's ini table is read back through settings. A key the
        // dialog never writes still appears, so before and after readings always have the same
        // keys.
        QMap<QString, QString> out;
        for (const auto &[key, value] : ini)
            out[key] = settings.read(key);
        return out;
    }
    // What changed between two readings of the file.
    static QStringList changed(const QMap<QString, QString> &before, const QMap<QString, QString> &after)
    {
        QStringList out;
        // Only the keys of after are walked. A key absent from before compares against the text
        // "<missing>" and so counts as changed. Keys found only in before are never reported.
        for (auto it = after.begin(); it != after.end(); ++it) {
            if (before.value(it.key(), QStringLiteral("<missing>")) != it.value())
                out << it.key() + QLatin1Char('=') + it.value();
        }
        return out;
    }
};

TEST_F(FormatTest, OpensWithTheColumnsSettings)
{
    set(QStringLiteral("ExportLeadSpace Sale"), QStringLiteral("True"));
    set(QStringLiteral("ExportLeadChar Sale"), QStringLiteral("*"));
    set(QStringLiteral("ExportLength Sale"), QStringLiteral("7"));
    // No parent and an empty callback: this test only looks at what the dialog shows, not at what
    // it reports or re-enables.
    frmFormat f(QStringLiteral("Sale"), nullptr, {});
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Format - Sale"));
    EXPECT_EQ(f.chkExportColumn->text(), QStringLiteral("Export Sale"));
    EXPECT_TRUE(f.chkExportColumn->isChecked());
    EXPECT_EQ(f.txtDataLength->text(), QStringLiteral("7"));
    EXPECT_EQ(f.chkQuantityDecimal->text(), QStringLiteral("Include Decimal Point In Sale"));
    // Spaces ticked at opening: the Character box is disabled and grey though the column is exported.
    EXPECT_FALSE(f.txtLeadOther->isEnabled());
    // A disabled box is also recoloured: its Base colour is (192,192,192), while the enabled trail
    // box keeps white.
    EXPECT_EQ(f.txtLeadOther->palette().color(QPalette::Base), QColor(192, 192, 192));
    EXPECT_TRUE(f.txtTrailOther->isEnabled());
    EXPECT_EQ(f.txtTrailOther->palette().color(QPalette::Base), QColor(Qt::white));
    // Sale is neither a description nor a date heading, so these boxes stay disabled whatever the
    // settings hold.
    EXPECT_FALSE(f.chkEncloseDescription->isEnabled());
    EXPECT_FALSE(f.chkDateFourDigit->isEnabled());

    // Unticking the export box disables everything but the decimal box of Sale.
    f.chkExportColumn->setChecked(false);
    // setChecked alone is not relied on to apply the enabling rules, so the click handler is
    // called directly, as it is in the unticked case further down.
    f.chkExportColumn_Click();
    EXPECT_FALSE(f.txtDataLength->isEnabled());
    EXPECT_FALSE(f.fraLead->isEnabled());
    EXPECT_FALSE(f.txtTrailOther->isEnabled());
    // The decimal box of Sale is the one control that stays enabled when the column is not
    // exported.
    EXPECT_TRUE(f.chkQuantityDecimal->isEnabled());
}

TEST_F(FormatTest, EnablingByHeading)
{
    struct Case {
        const char *heading;
        bool length, dateBoxes, timeBox, decimal, zero, description;
    };
    // Each row gives the expected enabled state of six controls for one heading. For example,
    // Quantity enables length, decimal and zero, while Cost Per Mile enables decimal but not zero.
    const Case cases[] = {
        {"Date", false, true, false, false, false, false},
        {"Time", false, false, true, false, false, false},
        {"Quantity", true, false, false, true, true, false},
        {"Cost Per Mile", true, false, false, true, false, false},
        {"Vehicle Description", true, false, false, false, false, true},
        {"Driver", true, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        frmFormat f(QString::fromLatin1(c.heading), nullptr, {});
        EXPECT_EQ(f.txtDataLength->isEnabled(), c.length) << c.heading;
        EXPECT_EQ(f.chkDateSlash->isEnabled(), c.dateBoxes) << c.heading;
        EXPECT_EQ(f.chkTimeColon->isEnabled(), c.timeBox) << c.heading;
        EXPECT_EQ(f.chkQuantityDecimal->isEnabled(), c.decimal) << c.heading;
        EXPECT_EQ(f.chkExportZeroQuantity->isEnabled(), c.zero) << c.heading;
        EXPECT_EQ(f.chkEncloseDescription->isEnabled(), c.description) << c.heading;
    }
}

TEST_F(FormatTest, WhatOkWrites)
{
    struct Case {
        const char *name;
        const char *heading;
        std::function<void(frmFormat &)> edit;
        QStringList expected;  // keys that change, as key=value
        bool marked;
    };
    // Each case names a heading and an edit made before OK. It then lists the only keys expected
    // to differ afterwards, and the value the callback must receive.
    const Case cases[] = {
        {"DateWritesNoWidth", "Date",
         [](frmFormat &f) { f.chkSortableDate->setChecked(true); },
         {QStringLiteral("SortableDate=True")}, false},
        {"TimeWritesNoWidth", "Time",
         [](frmFormat &f) { f.chkTimeColon->setChecked(false); },
         {QStringLiteral("IncludeTimeColon=False")}, false},
        {"UntickedWritesOnlyTheExportKey", "Sale",
         [](frmFormat &f) {
             // Once export is unticked, the later edits to length and decimal must not be saved.
             // Only Export Sale=False changes, and the callback receives true.
             f.chkExportColumn->setChecked(false);
             f.chkExportColumn_Click();
             f.txtDataLength->setText(QStringLiteral("3"));
             f.chkQuantityDecimal->setChecked(false);
         },
         {QStringLiteral("Export Sale=False")}, true},
        {"SaleDecimalWrittenWhenExported", "Sale",
         [](frmFormat &f) { f.chkQuantityDecimal->setChecked(false); },
         {QStringLiteral("IncludeSaleDecimal=False")}, false},
        {"EmptyLengthWritesZero", "Odometer",
         [](frmFormat &f) { f.txtDataLength->clear(); },
         {QStringLiteral("ExportLength Odometer=0")}, false},
        {"LeadAndTrail", "Odometer",
         [](frmFormat &f) {
             // Three edits here give three changed keys, each suffixed with the heading Odometer.
             f.txtLeadQuantity->setText(QStringLiteral("2"));
             f.txtLeadOther->setText(QStringLiteral("#"));
             f.chkTrailSpace->setChecked(true);
         },
         {QStringLiteral("ExportLeadNum Odometer=2"), QStringLiteral("ExportLeadChar Odometer=#"),
          QStringLiteral("ExportTrailSpace Odometer=True")}, false},
        {"DescriptionQuotes", "Vehicle Description",
         [](frmFormat &f) { f.chkEncloseDescription->setChecked(true); },
         {QStringLiteral("EncloseDescriptionInQuotes=True")}, false},
        {"QuantityZeroAndDecimal", "Quantity",
         [](frmFormat &f) {
             f.chkExportZeroQuantity->setChecked(true);
             f.chkQuantityDecimal->setChecked(false);
         },
         {QStringLiteral("ExportZeroQuantities=True"), QStringLiteral("IncludeQuantityDecimal=False")}, false},
    };
    // Both shared keys are reset to False first, so ticking the description or zero box counts as
    // a change in every pass.
    for (const Case &c : cases) {
        set(QStringLiteral("EncloseDescriptionInQuotes"), QStringLiteral("False"));
        set(QStringLiteral("ExportZeroQuantities"), QStringLiteral("False"));
        const QMap<QString, QString> before = keys();
        // The optional stays empty if the callback is never called. Comparing it with c.marked
        // therefore also proves the callback ran.
        std::optional<bool> mark;
        QWidget exportWindow;
        // The parent starts disabled, and OK is expected to enable it again.
        exportWindow.setEnabled(false);
        frmFormat f(QString::fromLatin1(c.heading), &exportWindow, [&](bool m) { mark = m; });
        c.edit(f);
        f.cmdOK_Click();
        QStringList got = changed(before, keys());
        QStringList want = c.expected;
        // Both lists are sorted, so the order of keys in the map and in the expected list does not
        // matter.
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << c.name;
        EXPECT_EQ(mark, std::optional<bool>(c.marked)) << c.name;
        EXPECT_TRUE(exportWindow.isEnabled()) << c.name;
        // Put the file back for the next case.
        for (auto it = before.begin(); it != before.end(); ++it)
            set(it.key(), it.value());
    }
}

TEST_F(FormatTest, CancelWritesNothing)
{
    // The raw bytes of export.ini are compared, so any change to the file's content fails the
    // test.
    const QByteArray before = read(QStringLiteral("export.ini"));
    QWidget exportWindow;
    exportWindow.setEnabled(false);
    bool marked = false;
    // The callback sets marked whatever value it receives, so Cancel must not call it at all.
    frmFormat f(QStringLiteral("Sale"), &exportWindow, [&](bool) { marked = true; });
    f.chkExportColumn->setChecked(false);
    f.cmdCancel_Click();
    EXPECT_EQ(read(QStringLiteral("export.ini")), before);
    EXPECT_FALSE(marked);
    EXPECT_TRUE(exportWindow.isEnabled());
}

TEST_F(FormatTest, KeyFilters)
{
    frmFormat f(QStringLiteral("Odometer"), nullptr, {});
    f.txtDataLength->clear();
    // Of "1a-2 3" only the digits reach the box, giving "12". Backspace is still accepted and
    // leaves "1".
    QTest::keyClicks(f.txtDataLength, QStringLiteral("1a-2 3"));
    EXPECT_EQ(f.txtDataLength->text(), QStringLiteral("12"));
    QTest::keyClick(f.txtDataLength, Qt::Key_Backspace);
    EXPECT_EQ(f.txtDataLength->text(), QStringLiteral("1"));
    f.txtLeadOther->setText(QStringLiteral("*"));
    // The character box holds one character. Typing a then b over "*" leaves "b", each typed
    // character replacing the one before.
    QTest::keyClicks(f.txtLeadOther, QStringLiteral("ab"));
    EXPECT_EQ(f.txtLeadOther->text(), QStringLiteral("b"));
}

// Real keys: a typed character replaces the one before; Tab, the moving
// keys and Enter (which presses OK) leave the box as it is.
TEST_F(FormatTest, CharactersSurviveTabAndEnter)
{
    QWidget exportWindow;
    frmFormat f(QStringLiteral("Vehicle"), &exportWindow, {});
    // The dialog is shown so that key presses, Tab and Return behave as they do for a user.
    f.show();
    // The test stops here if the box is disabled, since typing into it would then prove nothing.
    ASSERT_TRUE(f.txtLeadOther->isEnabled());
    QTest::keyClicks(f.txtLeadOther, QStringLiteral("a#"));
    QTest::keyClick(f.txtLeadOther, Qt::Key_Tab);
    EXPECT_EQ(f.txtLeadOther->text(), QStringLiteral("#"));
    QTest::keyClicks(f.txtTrailOther, QStringLiteral("x"));
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Backtab})
        QTest::keyClick(f.txtTrailOther, key);
    EXPECT_EQ(f.txtTrailOther->text(), QStringLiteral("x"));
    // Return presses OK. That hides the dialog and writes both characters, which are then read
    // back through settings.
    QTest::keyClick(f.txtTrailOther, Qt::Key_Return);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(settings.read(QStringLiteral("ExportLeadChar Vehicle")), QStringLiteral("#"));
    EXPECT_EQ(settings.read(QStringLiteral("ExportTrailChar Vehicle")), QStringLiteral("x"));
}

TEST_F(FormatTest, CaptionsShowWhole)
{
    // These headings are chosen to cover different captions, from short ones to a long description
    // heading.
    for (const QString &h : {QStringLiteral("Date"), QStringLiteral("Quantity"), QStringLiteral("Price per unit"),
                             QStringLiteral("Vehicle Class Description")}) {
        frmFormat f(h, nullptr, {});
        f.show();
        // Integer division gives minimums of 499 by 289 pixels for the client area.
        EXPECT_GE(f.width(), 7485 / 15) << h.toStdString();
        EXPECT_GE(f.height(), 4335 / 15) << h.toStdString();
        // The whole frame, title bar included, must fit within 1280 by 1024.
        EXPECT_LE(f.frameGeometry().width(), 1280);
        EXPECT_LE(f.frameGeometry().height(), 1024);
        for (QWidget *w : f.findChildren<QWidget *>()) {
            // Every check box, label and button must be at least as wide as its size hint, so no
            // caption is cut off. A failure reports the object name and the text shown.
            if (qobject_cast<QCheckBox *>(w) || qobject_cast<QLabel *>(w) || qobject_cast<QPushButton *>(w)) {
                EXPECT_GE(w->width(), w->sizeHint().width()) << h.toStdString() << ": " << w->objectName().toStdString()
                                                             << " " << w->property("text").toString().toStdString();
            }
        }
    }
}

} // namespace
