#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <cstdint>
#include <stdexcept>

// Run-time helpers with the semantics of the classic BASIC run-time that the
// program's arithmetic and texts were written against.
namespace vb {

// A trappable run-time error: its number and description are what the program
// shows in its "description and number" messages.
class Error : public std::runtime_error
{
public:
    Error(int number, const QString &description);
    int number() const { return m_number; }
    QString description() const { return m_description; }

private:
    int m_number = 0;
    QString m_description;
};

class InvalidCall : public Error   // 5 "Invalid procedure call or argument"
{
public:
    InvalidCall();
};

class Overflow : public Error      // 6 "Overflow"
{
public:
    Overflow();
};

class TypeMismatch : public Error  // 13 "Type mismatch"
{
public:
    TypeMismatch();
};

// ---- Numbers from text ------------------------------------------------------

// The number spelled by the leading characters of `text`. Blanks, tabs and line
// feeds are skipped wherever they stand ("1 2 3" is 123); reading stops at the first
// character that cannot continue the number; sign, one decimal point and an exponent
// (E or D) are understood, as are "&H" (hex) and "&O" or "&" (octal) prefixes, whose
// values of up to 16 bits (4 hex digits) read as a signed 16-bit number and of up to
// 32 bits as a signed 32-bit number. No number at all is 0.
// Throws Overflow when the value does not fit a double or the hex/octal value 32 bits.
double Val(const QString &text);

// True when the whole text, apart from surrounding blanks and tabs, is one number:
// an optional sign, digits with an optional decimal point and exponent, or a
// "&H"/"&O" number. Empty text is not numeric.
bool IsNumeric(const QString &text);

// The number a numeric text holds (see IsNumeric); TypeMismatch otherwise.
double CDbl(const QString &text);

// Conversions to 16- and 32-bit integers: halves round to even (0.5 -> 0, 1.5 -> 2,
// 2.5 -> 2, -2.5 -> -2); a result out of range throws Overflow; a text that is not
// numeric throws TypeMismatch.
int16_t CInt(double value);
int16_t CInt(const QString &text);
int32_t CLng(double value);
int32_t CLng(const QString &text);

// ---- Numbers to text --------------------------------------------------------

// Str$: one leading blank for 0 and above, "-" below; at most 15 significant digits in
// the shortest form that reads back, no leading zero before the point (" .5"), and
// the exponent form from 1E+15 up and below 1E-4 on (" 1E+15", "-2.5E-05").
QString Str(double value);

// Format of a number with a digit pattern: "0" a digit that always shows, "#" a
// digit that shows only when significant, one "." for the decimals; any other character
// is copied as it stands ("00:00" turns 949 into "09:49"). Digits beyond the pattern's
// integer places are all kept in front. Decimals round half away from zero.
QString Format(double value, const QString &pattern);
// A numeric text written with the pattern; any other text, "-" and the empty
// text included, as it is.
QString FormatIfNumeric(const QString &text, const QString &pattern);

// ---- Texts ------------------------------------------------------------------

// Trimming removes blanks (code 32) only, never tabs.
QString Trim(const QString &text);
QString LTrim(const QString &text);
QString RTrim(const QString &text);

// Left/Right: up to `length` characters; Mid: from the 1-based `start`, up to
// `length` characters or to the end. A negative length or a start below 1 throws
// InvalidCall.
QString Left(const QString &text, int length);
QString Right(const QString &text, int length);
QString Mid(const QString &text, int start);
QString Mid(const QString &text, int start, int length);

QString UCase(const QString &text);
QString LCase(const QString &text);

// ---- Dates and times ----------------------------------------------------------

// Format of a date and time. Pattern tokens: d dd m mm yy yyyy (date), h hh n nn s ss
// (time; "m"/"mm" directly after an hour token, ignoring separators, is minutes),
// "AM/PM"; any other character is copied. Named forms, fixed and independent of
// the machine's locale (US defaults):
//   "General Date"  "M/D/YYYY H:MM:SS AM"  e.g. "3/7/2024 1:05:09 PM"
//   "Short Date"    "M/D/YYYY"             e.g. "3/7/2024"
//   "Long Time"     "H:MM:SS AM"           e.g. "1:05:09 PM"
QString Format(const QDateTime &value, const QString &pattern);
QString Format(const QDate &value, const QString &pattern);
QString Format(const QTime &value, const QString &pattern);

// True when the text, apart from surrounding blanks, is a date written month/day/year
// with "/" or "-" between the parts: month and day of one or two digits, the year of
// one to four digits. Years of one or two digits are read 00-29 as 2000-2029 and 30-99
// as 1930-1999; a three- or four-digit year must be 100 or later.
bool IsDate(const QString &text);

// The date such a text holds; TypeMismatch when it holds none.
QDate CDate(const QString &text);

// The date as the number yyyymmdd (2024-12-13 is 20241213), the form dates
// are stored and compared in as numbers.
int32_t NumericDateOf(const QDate &date);

} // namespace vb
