/*
 * Checks the numeric fields of the site and profile databases and writes them back in the width or
 * mask each field needs. VerifyFieldValues lists the Site*.mdb and profile*.mdb files, less the
 * names skipped, and walks each table of SiteFieldChecks or ProfileFieldChecks row by row. A
 * stored value CheckStoredValue cannot bring into form is asked for until CheckAnswer accepts the
 * answer. Rows are committed in batches and before each prompt. A database error ends that file,
 * reported, and the walk goes on.
 */
#include "verify/FieldValues.h"

#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/ui/Ui.h"
#include "platform/vb/Runtime.h"
#include "verify/Start.h"

#include <QRegularExpression>

namespace {

// Rows per transaction in walkTable; the count also takes rows whose update was cancelled, and it
// is not reset by the commit made before a prompt.
constexpr int kBatchRows = 1000;

QString s(const char *text) { return QString::fromLatin1(text); }

// Builders of the check table: Width pads to n digits, Time always takes five characters (##:##),
// Mask formats by its mask, and Discount is fixed at five characters and the mask "0.000".
FieldCheck width(const char *field, const char *prefix, const char *suffix, int n)
{
    return {s(field), s(prefix), s(suffix), CheckShape::Width, n, {}};
}
FieldCheck time(const char *field, const char *prefix, const char *suffix)
{
    return {s(field), s(prefix), s(suffix), CheckShape::Time, 5, {}};
}
FieldCheck mask(const char *field, const char *prefix, const char *suffix, int n, const char *m)
{
    return {s(field), s(prefix), s(suffix), CheckShape::Mask, n, s(m)};
}
FieldCheck discount(const char *field, const char *prefix, const char *suffix)
{
    return {s(field), s(prefix), s(suffix), CheckShape::Discount, 5, s("0.000")};
}

const char *const S1 = " must be numeric and one character long.... Please Reenter";
const char *const S2 = " must be numeric and two characters long.... Please Reenter";
const char *const S3 = " must be numeric and three characters long.... Please Reenter";
const char *const S4 = " must be numeric and four characters long.... Please Reenter";
const char *const ST = " must be numeric In The Format (##:##) and Five characters long.... Please Reenter";
const char *const kTotal = " must be numeric and 12 characters(##########.#) Please Reenter";
const char *const kPrice = " must be numeric In The Format (##.###) and Six characters long.... Please Reenter";
const char *const kTen = " must be numeric and ten characters long.... Please Reenter";

// A null field reads as empty text here and in textOf; the trimmed text gives the length compared
// with a width, the untrimmed one is what IsNumericText tests.
QString trimmedText(const QVariant &v)
{
    return v.isNull() ? QString() : vb::Trim(v.toString());
}

QString textOf(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

bool timeForm(const QString &text)
{
    // Only the first colon splits: "07:30" passes, "7:30" is one character short, and "12:3:"
    // fails as "3:" is not numeric.
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    return IsNumericText(text.left(colon)) && IsNumericText(text.mid(colon + 1)) && vb::Trim(text).size() == 5;
}

// One unit digit, a point and three decimals, rebuilt from five characters.
QString rebuiltDiscount(const QString &t)
{
    // p is the one-based place of the point, 0 when there is none; then only the last character is
    // kept, "12345" giving "5.000".
    const int p = t.indexOf(QLatin1Char('.')) + 1;
    if (p == 0)
        return t.right(1) + QStringLiteral(".000");
    QString fraction = t.mid(p);
    // The unit is the single character before the point: "12.50" gives unit "2" and fraction
    // "500", so "2.500"; with the point first the unit is empty.
    const QString unit = p > 1 ? t.mid(p - 2, 1) : QString();
    if (fraction.size() == 1)
        fraction += QStringLiteral("00");
    else if (fraction.size() == 2)
        fraction += QStringLiteral("0");
    else if (fraction.size() > 3)
        fraction = fraction.right(3);
    return unit + QLatin1Char('.') + fraction;
}

// Adds one in the last place of a string of decimal digits.
QString incremented(QString digits)
{
    int i = int(digits.size()) - 1;
    for (; i >= 0; --i) {
        if (digits[i] == u'9') {
            digits[i] = u'0';
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
    }
    // Every digit was 9 and is now 0, so the carry adds a leading 1: "999" becomes "1000".
    return QLatin1Char('1') + digits;
}

// The exponent of a number's text (after the "e"), held within +-10^12: an
// exponent beyond, or even beyond an int, still moves the point that far.
qint64 exponentOf(QStringView text)
{
    constexpr qint64 kFar = 1'000'000'000'000;
    const bool negative = text.startsWith(u'-');
    if (text.startsWith(u'-') || text.startsWith(u'+'))
        text = text.mid(1);
    qint64 value = 0;
    // Clamping at each step keeps value * 10 far below the qint64 limit however long the exponent
    // is; the numeric pattern leaves only digits here.
    for (const QChar c : text)
        value = qMin(kFar, value * 10 + (c.unicode() - u'0'));
    return negative ? -value : value;
}

QString askUntilPassing(const FieldCheck &check, int record, const QVariant &stored)
{
    const QString prompt = PromptText(check, record);
    const QString defaultText = PromptDefault(stored);
    // The only way out is an answer CheckAnswer accepts; the box offers the stored value, trimmed,
    // as its default.
    for (;;) {
        if (const auto result = CheckAnswer(check, ui::inputBox(prompt, kPromptTitle, defaultText)))
            return *result;
    }
}

// Commits the open batch; used before a prompt and when a walk ends early, so that
// the rows saved so far stay saved.
void commitBatch(db::Database &database)
{
    // The depth is checked because a failure can come between a commit and the next beginTrans,
    // such as one raised while the operator is prompted.
    if (database.transactionDepth() > 0)
        database.commitTrans();
}

void walkTable(db::Database &database, const QString &fileName, const TableChecks &table)
{
    db::Recordset records = database.openTable(table.table);
    // record counts rows from 1 in table order; it is the number in the prompts and in the
    // not-saved report.
    int record = 0;
    int batch = 0;
    database.beginTrans();
    try {
        for (; !records.eof(); records.moveNext()) {
            ++record;
            records.edit();
            for (const FieldCheck &check : table.checks) {
                const QVariant stored = records.value(check.field);
                std::optional<QString> result = CheckStoredValue(check, stored);
                if (!result) {
                    // No transaction stays open while the operator answers.
                    commitBatch(database);
                    result = askUntilPassing(check, record, stored);
                    // The answer and the rest of the row go into a new transaction, begun after
                    // the earlier rows were committed.
                    database.beginTrans();
                }
                // Every checked field is rewritten, even one that passed unchanged; trimming
                // removes only spaces, so the zero padding of a Width result stays.
                records.setValue(check.field, vb::Trim(*result));
            }
            try {
                records.update();
            } catch (const db::Error &e) {
                // Any other failure goes to the outer catch, which commits the open batch and
                // rethrows it.
                if (e.number() != db::ErrDuplicateKey)
                    throw;
                // Another row has that key: this one stays as it was stored.
                records.cancelUpdate();
                ReportError(QStringLiteral("%1 %2 Record %3 Not Saved: %4")
                               .arg(fileName, table.table)
                               .arg(record)
                               .arg(e.description()));
            }
            if (++batch == kBatchRows) {
                database.commitTrans();
                database.beginTrans();
                batch = 0;
            }
        }
        // Commits the last, partial batch; a table with no rows commits an empty transaction.
        database.commitTrans();
    } catch (...) {
        // On any failure the rows updated so far are committed before the error goes on; a
        // database error from that commit is dropped so the first error is the one that
        // propagates.
        try {
            commitBatch(database);
        } catch (const db::Error &) {
            // The error being handled says more.
        }
        throw;
    }
}

void walkDatabase(const QString &fileName, const std::vector<TableChecks> &tables)
{
    // The shared DatabasePath names the file being walked and is set even when the open below
    // fails.
    DatabasePath = files::programPath(fileName);
    try {
        db::Database database = db::Database::open(DatabasePath);
        for (const TableChecks &table : tables) {
            walkTable(database, fileName, table);
            FaultPoint(fileName, QStringLiteral("values ") + table.table);
        }
    } catch (const db::Error &e) {
        ReportFileLeftShort(QStringLiteral("%1 Field Values Not Checked: %2").arg(fileName, e.description()));
    }
}

// Walks the files the pattern lists, but those skipped; false when it lists none.
bool walkFiles(const QString &pattern, const QStringList &skipped, const std::vector<TableChecks> &tables)
{
    const QStringList all = FolderListing(pattern);
    // False only when nothing matches: a listing that holds skipped names alone counts as found
    // and walks no file.
    if (all.isEmpty())
        return false;
    for (const QString &name : WithoutNames(all, skipped))
        walkDatabase(name, tables);
    return true;
}

} // namespace

const std::vector<TableChecks> &SiteFieldChecks()
{
    // Built once on first call; tables and the fields within each are checked in the order listed,
    // which is also the order of the prompts for one row.
    static const std::vector<TableChecks> tables = {
        {s("System Configuration"),
         {width("Site Number", "Site Number In System Configuration Table Recordnumber ", S3, 3),
          width("Unit Number", "Unit Number In System Configuration Table Recordnumber ", S2, 2),
          width("Transaction Number", "Transaction Number In System Configuration Table Recordnumber ", S4, 4),
          width("Serial Number Start", "Serial Number Start In System Configuration Table Recordnumber ", S2, 2),
          width("Card Number Start", "Card Number In System Configuration Table Recordnumber ", S2, 2),
          width("Prompt Timeout", "Prompt Timeout In System Configuration Table Recordnumber ", S2, 2),
          width("Pin Tries", "Pin Tries In System Configuration Table Recordnumber ", S1, 1),
          width("Secondary Serial Number", "Secondary Serial Number In System Configuration Table Recordnumber ", S4, 4),
          time("Activation Time", "Activation Time In System Configuration Table Recordnumber ", ST),
          time("DeActivation Time", "Deactivation Time In System Configuration Table Recordnumber ", ST),
          time("Shift 1 Start Time", "Shift 1 Start Time In System Configuration Table Recordnumber ", ST),
          time("Shift 2 Start Time", "Shift 2 Start Time In System Configuration Table Recordnumber ", ST),
          time("Shift 3 Start Time", "Shift 3 Start Time In System Configuration Table Recordnumber ", ST),
          time("Shift 4 Start Time", "Shift 4 Start Time In System Configuration Table Recordnumber ", ST)}},
        {s("FuelType"),
         {width("FuelType", "Fuel Type In Fuel Type Table Recordnumber ",
                " must be numeric and Three characters long.... Please Reenter", 3),
          mask("Totalizer", "Totalizer In Fuel Type Table Recordnumber ", kTotal, 12, "0000000000.0"),
          mask("Shift 1 Totalizer", "Shift 1 Totalizer In Fuel Type Table Recordnumber ", kTotal, 12, "0000000000.0"),
          mask("Shift 2 Totalizer", "Shift 2 Totalizer In Fuel Type Recordnumber ", kTotal, 12, "0000000000.0"),
          mask("Shift 3 Totalizer", "Shift 3 Totalizer In Fuel Type Table Recordnumber ", kTotal, 12, "0000000000.0"),
          mask("Shift 4 Totalizer", "Shift 4 Totalizer In Fuel Type Recordnumber ", kTotal, 12, "0000000000.0"),
          width("Tank Level", "Tank Level In Fuel Type Table Recordnumber ", kTen, 10),
          width("Low Level", "Low Level In Fuel Type Table Recordnumber ",
                " must be numeric and Four characters long.... Please Reenter", 4),
          width("Deactivate Level", "Deactivate Level In Fuel Type Recordnumber ", S4, 4),
          mask("Unit Price", "Unit Price In Fuel Type Table Recordnumber ", kPrice, 6, "00.000"),
          mask("Unit Tax", "Unit Tax In Fuel Type Table Recordnumber ", kPrice, 6, "00.000")}},
        {s("FuelPos"),
         {mask("Totalizer", "Totalizer In Fuel Pos Recordnumber ", kTotal, 12, "0000000000.0"),
          width("Fueling Position", "Fueling Position In Fuel Pos Recordnumber ",
                " must be numeric and three characters.... Please Reenter", 3),
          width("Timeout", "Timeout In Fuel Pos Recordnumber ", S3, 3),
          width("Zero Allowed", "Max Zero Transact In FuelPos Table Recordnumber ", S1, 1),
          width("Pulses Per Unit", "Pulses/Unit In Fuel Pos Recordnumber ",
                " must be numeric and Four characters long.... Please Reenter", 4),
          width("Fuel Limit", "Max Fuel Allowed In Fuel Pos Recordnumber ",
                " must be numeric and Five characters long.... Please Reenter", 5)}},
    };
    return tables;
}

const std::vector<TableChecks> &ProfileFieldChecks()
{
    static const std::vector<TableChecks> tables = {
        {s("Vehicle"),
         {width("Vehicle Number", "Vehicle Number In Vehicle Table Recordnumber ", kTen, 10),
          width("Previous Odometer", "Previous Odometer In Vehicle Table Recordnumber ", kTen, 10),
          width("Maintenance Odometer", "Maintenance Odometer In Vehicle Table Recordnumber ", kTen, 10)}},
        {s("Driver"),
         {width("Driver Number", "Driver Number In Driver Table Recordnumber ", kTen, 10),
          width("Security Number", "Security Number In Driver Table Recordnumber ", S4, 4)}},
        {s("Department"),
         {mask("Department Totalizer", "Department Totalizer In department Table Recordnumber ",
               " must be numeric and 12 characters long(##########.#) Please Reenter", 12, "0000000000.0"),
          discount("Department Discount", "Department Discount In Department Table Recordnumber ",
                   " must be numeric In The Format (#.###) and Five characters long.... Please Reenter"),
          mask("Allocation", "Allocation In Department Table Recordnumber ",
               " must be numeric In The Format (#####.##) and eight characters long.... Please Reenter", 8,
               "00000.00")}},
        {s("Vehicle Class"),
         {width("Maximum Fuel", "Maximum Fuel In Vehicle Class Table Recordnumber ", S4, 4),
          width("Odometer High", "Odometer High In Vehicle Class Table Recordnumber ", S4, 4),
          width("Odometer Low", "Odometer Low In Vehicle Class Table Recordnumber ", S4, 4),
          width("Maintenance Warning", "Maintenance Warning In Vehicle Class Table Recordnumber ", S4, 4),
          width("Misc Digits", "Misc Digits In Vehicle Class Table Recordnumber ", S2, 2),
          width("Odometer Retries", "Odometer Retries In Vehicle Class Table Recordnumber ", S1, 1),
          time("Start Time", "Start Time In Vehicle Class Table Recordnumber ", ST),
          time("End Time", "End Time In Vehicle Class Table Recordnumber ", ST)}},
    };
    return tables;
}

bool IsNumericText(const QString &text)
{
    // The plain decimal forms, and of those only what converts to a number: a
    // value beyond the range of numbers ("1e1001") is not one.
    static const QRegularExpression number(
        QStringLiteral("^[ \\t]*[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?[ \\t]*$"));
    // Both must hold: " +5. " and ".5e3" match the pattern, while "1,000", "$5" and a lone "." do
    // not.
    return number.match(text).hasMatch() && vb::IsNumeric(text);
}

QString FormatByMask(const QString &text, const QString &mask)
{
    // Text that is not numeric comes back unchanged, so a caller's width or numeric check refuses
    // it.
    if (!IsNumericText(text))
        return text;
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    // t has at least one character, as the pattern needs a digit; a leading sign is taken off and
    // only a minus is kept.
    if (t[i] == u'+' || t[i] == u'-')
        negative = t[i++] == u'-';
    QString digits;
    qint64 point = -1;
    // Collects the digits with the point's place counted in digits: "12.3456" gives digits
    // "123456" and point 2.
    for (; i < t.size() && (t[i].isDigit() || t[i] == u'.'); ++i) {
        if (t[i] == u'.')
            point = digits.size();
        else
            digits += t[i];
    }
    if (point < 0)
        point = digits.size();
    // Anything left after the digits of the trimmed text is an exponent: "1.5e2" moves the point
    // from 1 to 3.
    if (i < t.size())   // an exponent moves the point
        point += exponentOf(QStringView(t).mid(i + 1));
    // Leading zeros go with the point moved to match, so "007.5" becomes digits "75", point 1, and
    // "0.0004" becomes "4", point -3.
    while (!digits.isEmpty() && digits[0] == u'0') {
        digits.remove(0, 1);
        --point;
    }

    // Mask "00.000" gives two integer digits and three decimals; a mask without a point gives no
    // decimals.
    const int maskPoint = int(mask.indexOf(QLatin1Char('.')));
    const int intDigits = maskPoint < 0 ? int(mask.size()) : maskPoint;
    const int decimals = maskPoint < 0 ? 0 : int(mask.size()) - maskPoint - 1;
    // Zero, or a value whose first digit lies beyond the mask's rounding digit.
    if (digits.isEmpty() || -point > decimals) {
        digits.clear();
        point = 0;
    }
    // A value below one gets its zeros back: digits "4", point -3 becomes "0004", point 0.
    if (point < 0) {
        digits = QString(-point, QLatin1Char('0')) + digits;
        point = 0;
    }
    // A numeric text fits a double, so a value's integer digits are few.
    if (point > digits.size())
        digits += QString(point - digits.size(), QLatin1Char('0'));

    QString whole = digits.left(point);
    QString fraction = digits.mid(point);
    bool roundUp = false;
    if (fraction.size() > decimals) {
        // Rounds half up on the first dropped digit, in the text: "12.3456" to three decimals
        // keeps "345" and rounds up to "12.346".
        roundUp = fraction[decimals] >= u'5';
        fraction = fraction.left(decimals);
    }
    fraction += QString(decimals - int(fraction.size()), QLatin1Char('0'));
    if (roundUp) {
        // The carry can reach the integer part and lengthen it: "9.9996" with mask "0.000" gives
        // "10.000", one character wider than the mask.
        const QString sum = incremented(whole + fraction);
        whole = sum.left(sum.size() - decimals);
        fraction = sum.right(decimals);
    }
    while (whole.size() > 1 && whole[0] == u'0')
        whole.remove(0, 1);
    // A lone zero becomes empty so that the zero test looks only at the fraction, before the
    // padding puts zeros back.
    if (whole == u"0" || whole.isEmpty())
        whole.clear();
    const bool zero = whole.isEmpty() && !fraction.contains(QRegularExpression(QStringLiteral("[1-9]")));
    // Only pads; more integer digits than the mask has are kept, so the result can be wider than
    // the mask, which the callers check.
    if (whole.size() < intDigits)
        whole = QString(intDigits - int(whole.size()), QLatin1Char('0')) + whole;
    // A negative value that rounds to zero loses its sign: "-0.0001" with "00.000" gives "00.000".
    QString result = (negative && !zero ? QStringLiteral("-") : QString()) + whole;
    if (decimals > 0)
        result += QLatin1Char('.') + fraction;
    return result;
}

std::optional<QString> CheckStoredValue(const FieldCheck &check, const QVariant &stored)
{
    const QString v = textOf(stored);
    const QString t = trimmedText(stored);
    // Returns the form to store, or nothing when the operator is to be asked; the numeric test is
    // on the untrimmed text, the width on the trimmed one.
    switch (check.shape) {
    case CheckShape::Width:
        if (!IsNumericText(v) || t.size() > check.width)
            return std::nullopt;
        // Pads with zeros to the width: "42" for width 4 gives "0042"; "12345" is refused as too
        // long.
        return QString(check.width - int(t.size()), QLatin1Char('0')) + t;
    case CheckShape::Time:
        if (!timeForm(t))
            return std::nullopt;
        return t;
    case CheckShape::Mask:
    case CheckShape::Discount: {
        if (!IsNumericText(v) || t.size() > check.width)
            return std::nullopt;
        // A value already at full width is kept as it is for a Mask and rebuilt for a Discount; a
        // shorter one is formatted, "3.5" with mask "00.000" giving "03.500".
        if (t.size() == check.width)
            return check.shape == CheckShape::Mask ? t : rebuiltDiscount(t);
        // A masked form longer than the field (a negative value, too many integer
        // digits) cannot be stored: the operator is asked like for a bad value.
        const QString formatted = FormatByMask(v, check.mask);
        if (vb::Trim(formatted).size() > check.width)
            return std::nullopt;
        return formatted;
    }
    }
    // Reached only by a shape the switch does not list, which is asked for like a bad value.
    return std::nullopt;
}

std::optional<QString> CheckAnswer(const FieldCheck &check, const QString &answer)
{
    switch (check.shape) {
    case CheckShape::Width:
        // Answers are held stricter than stored values: the trimmed answer must have exactly the
        // width, with no padding added, and it is returned untrimmed for walkTable to trim.
        if (IsNumericText(answer) && vb::Trim(answer).size() == check.width)
            return answer;
        return std::nullopt;
    case CheckShape::Time:
        if (timeForm(answer))
            return answer;
        return std::nullopt;
    case CheckShape::Mask:
    case CheckShape::Discount: {
        // An answer is formatted first: "3.5" for mask "00.000" passes as "03.500", while "123.4"
        // gives "123.400", seven characters, and is refused.
        const QString formatted = FormatByMask(answer, check.mask);
        if (IsNumericText(formatted) && vb::Trim(formatted).size() == check.width)
            return formatted;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

QString PromptText(const FieldCheck &check, int recordNumber)
{
    // The record number sits between prefix and suffix, e.g. "Pin Tries In System Configuration
    // Table Recordnumber 3 must be numeric and one character long.... Please Reenter".
    return check.prefix + QString::number(recordNumber) + check.suffix;
}

QString PromptDefault(const QVariant &stored)
{
    return trimmedText(stored);
}

void VerifyFieldValues()
{
    // With no site file listed at all, the profile files are not walked; Siteconfig.mdb and the
    // prototypes are left out of the walk.
    if (!walkFiles(QStringLiteral("Site*.mdb"),
                   {s("Site-proto.mdb"), s("Site1-proto.mdb"), s("Siteconfig-proto.mdb"), s("Siteconfig.mdb")},
                   SiteFieldChecks())) {
        ui::msgBox(QStringLiteral("Site1.mdb does not exist"), ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("Convert DB"));
        ErrorsEncountered = true;
        return;
    }
    // Finding no profile file sets the error flag after the message; nothing follows either way.
    if (!walkFiles(QStringLiteral("profile*.mdb"), {s("profile-proto.mdb")}, ProfileFieldChecks())) {
        ui::msgBox(QStringLiteral("profile0.mdb does not exist"), ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("Convert DB"));
        ErrorsEncountered = true;
    }
}
