/*
 * Holds the pieces shared by the table download: the kind descriptors, fixed-width reply slots,
 * decoders for packed time and date fields, a buffered log writer and driver PIN masking.
 * SplitReply cuts a reply at its commas into ReplySlots, each slot blank-padded to ReplySlotWidth,
 * and blanks any slot an earlier, longer reply left filled; text() and leftAlign() then read or
 * tidy those slots. TableLog gathers lines as Windows-1252 bytes and writes them in blocks, so the
 * caller must flush() or close() to get the tail onto disk.
 */
#include "download/TableReplies.h"

#include "link/MessageTypes.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Order matters: TableKind returns kinds[kind - 1], so entry n - 1 must describe kind n, from 1 up
// to 8.
std::vector<TableKindInfo> buildKinds()
{
    using namespace MessageType;
    return {
        {1, QStringLiteral("System Configuration"), true, SConfigRequest, QStringLiteral("config.log"),
         QStringLiteral("DownLoading General Configuration"), 31, QStringLiteral("Downloaded Config Table"),
         QStringLiteral("Downloaded General Config Table"),
         QStringLiteral("Error Downloading GenConfig - Download All Tables"), QStringLiteral("Gen. Config: ")},
        {2, QStringLiteral("CARD"), false, CardDownloadRequest, QStringLiteral("card.log"),
         QStringLiteral("Downloading Card Table"), 7, QStringLiteral("Downloaded Card Table"),
         QStringLiteral("Downloaded Card Table"), QStringLiteral("Error Downloading Card - Download All Tables"),
         QStringLiteral("Card Table: ")},
        {3, QStringLiteral("Vehicle"), false, VehicleDownloadRequest, QStringLiteral("vehicle.log"),
         QStringLiteral("Downloading Vehicle Table"), 10, QStringLiteral("Downloaded Vehicle Table"),
         QStringLiteral("Downloaded Vehicle Table"),
         QStringLiteral("Error Downloading Vehicle - Download All Tables"), QStringLiteral("Vehicle Table: ")},
        {4, QStringLiteral("Driver"), false, DriverDownloadRequest, QStringLiteral("driver.log"),
         QStringLiteral("Downloading Driver Table"), 8, QStringLiteral("Downloaded Driver Table"),
         QStringLiteral("Downloaded Driver Table"), QStringLiteral("Error Downloading Driver - Download All Tables"),
         QStringLiteral("Driver Table: ")},
        {5, QStringLiteral("Department"), false, DepartmentDownloadRequest, QStringLiteral("department.log"),
         QStringLiteral("Downloading Department Table"), 11, QStringLiteral("Downloaded Department Table"),
         QStringLiteral("Downloaded  Department Table"),
         QStringLiteral("Error Downloading Dept - Download All Tables"), QStringLiteral("Dept. Table: ")},
        {6, QStringLiteral("Vehicle Class"), false, VehicleClassDownloadRequest, QStringLiteral("vehicleclass.log"),
         QStringLiteral("Downloading Vehicle Class Table"), 20, QStringLiteral("Downloaded Vehicle Class Table"),
         QStringLiteral("Downloaded Vehicle Class Table"),
         QStringLiteral("Error Downloading VClass - Download All Tables"), QStringLiteral("Vehicle Class: ")},
        {7, QStringLiteral("Fueltype"), true, FueltypeDownloadRequest, QStringLiteral("fueltype.log"),
         QStringLiteral("Downloading FuelType Table"), 20, QStringLiteral("Downloaded FuelType Table"),
         QStringLiteral("Downloaded Fueltype Table"),
         QStringLiteral("Error Downloading Fueltype - Download All Tables"), QStringLiteral("Fueltype: ")},
        {8, QStringLiteral("Fuelpos"), true, FuelPosDownloadRequest, QStringLiteral("fuelpos.log"),
         QStringLiteral("Downloading FuelPos Table"), 11, QStringLiteral("Downloaded FuelPos Table"),
         QStringLiteral("Downloaded Fuel Pos Table"),
         QStringLiteral("Error Downloading FuelPos - Download All Tables"), QStringLiteral("Fuel Position: ")},
    };
}

// The text cut or blank-padded to the slot width, in one allocation.
QString fitSlot(QStringView text)
{
    // Longer text is cut by left() and shorter text is padded with blanks by resize(), so the
    // result always has exactly ReplySlotWidth characters.
    QString slot;
    slot.reserve(ReplySlotWidth);
    slot.append(text.left(ReplySlotWidth));
    slot.resize(ReplySlotWidth, QLatin1Char(' '));
    return slot;
}

// A 16-bit intermediate of the decoders: out of range is the run-time's overflow.
int16_t checked16(double value)
{
    // The negated test also rejects NaN, since every comparison with NaN is false.
    if (!(value >= -32768.0 && value <= 32767.0))
        throw vb::Overflow();
    return int16_t(value);
}

QString twoDigits(int value)
{
    // 0..99 is built digit by digit, so 7 gives "07"; any other value goes to vb::Format with
    // "00".
    if (value >= 0 && value <= 99) {
        QString out(2, QLatin1Char('0'));
        out[0] = QChar(char16_t(u'0' + value / 10));
        out[1] = QChar(char16_t(u'0' + value % 10));
        return out;
    }
    return vb::Format(double(value), QStringLiteral("00"));
}

} // namespace

const TableKindInfo *TableKind(int kind)
{
    // Built on the first call only; kinds outside FirstTableKind..LastTableKind get nullptr.
    static const std::vector<TableKindInfo> kinds = buildKinds();
    if (kind < FirstTableKind || kind > LastTableKind)
        return nullptr;
    return &kinds[size_t(kind - 1)];
}

// ---- ReplySlots ------------------------------------------------------------------

void ReplySlots::clear()
{
    clearFrom(1);
}

void ReplySlots::clearFrom(int first)
{
    // Slot 0 is never touched because first is clamped to 1. With m_used 5, clearFrom(3) blanks
    // slots 3 to 5 and leaves m_used at 2; a first past m_used leaves m_used as it was.
    for (int n = qMax(first, 1); n <= m_used; ++n)
        fill(m_slots[size_t(n)], QStringView());
    m_used = qMin(m_used, qMax(first, 1) - 1);
}

// Writes the slot in place: a slot that no one else holds keeps its buffer,
// so a long table does not allocate for every field of every reply.
void ReplySlots::fill(QString &slot, QStringView text)
{
    // A slot that is not yet full width, such as a never-filled one, is given a freshly fitted
    // string instead.
    if (slot.size() != ReplySlotWidth) {
        slot = fitSlot(text);
        return;
    }
    const qsizetype len = qMin<qsizetype>(text.size(), ReplySlotWidth);
    QChar *d = slot.data();
    for (qsizetype i = 0; i < len; ++i)
        d[i] = text[i];
    for (qsizetype i = len; i < ReplySlotWidth; ++i)
        d[i] = QLatin1Char(' ');
}

const QString &ReplySlots::at(int n) const
{
    // Slots are numbered from 1; storage index 0 is never handed out, and any index outside
    // 1..ReplySlotCount raises run-time error 9.
    if (n < 1 || n > ReplySlotCount)
        throw vb::Error(9, QStringLiteral("Subscript out of range"));
    return m_slots[size_t(n)];
}

void ReplySlots::set(int n, QStringView text)
{
    if (n < 1 || n > ReplySlotCount)
        throw vb::Error(9, QStringLiteral("Subscript out of range"));
    fill(m_slots[size_t(n)], text);
    // m_used is the highest slot ever set, which bounds what clearFrom and leftAlign must visit.
    m_used = qMax(m_used, n);
}

QString ReplySlots::text(int n) const
{
    const QString &slot = at(n);
    // Trims blanks on both sides, so an all-blank slot yields an empty string.
    qsizetype b = 0, e = slot.size();
    while (b < e && slot[b] == u' ')
        ++b;
    while (e > b && slot[e - 1] == u' ')
        --e;
    return slot.mid(b, e - b);
}

void ReplySlots::leftAlign(int count)
{
    // Only slots up to both count and m_used are visited, so slots left blank by clearFrom are not
    // scanned.
    for (int n = 1; n <= qMin(count, m_used); ++n) {
        QString &slot = m_slots[size_t(n)];
        // Most fields arrive without leading blanks; those slots stay as they are.
        qsizetype b = 0;
        while (b < slot.size() && slot[b] == u' ')
            ++b;
        if (b > 0)
            slot = fitSlot(QStringView(slot).mid(b));
    }
}

void SplitReply(ReplySlots &target, const QString &reply, int count)
{
    // Every field must be followed by a comma, and text after the last comma is dropped. For
    // "A,B," with count 5, slots 1 and 2 get "A" and "B", the loop stops at n = 3, and
    // clearFrom(3) blanks the rest. Fields beyond count are ignored.
    qsizetype start = 0;
    int n = 1;
    for (; n <= qMin(count, ReplySlotCount); ++n) {
        const qsizetype comma = reply.indexOf(QLatin1Char(','), start);
        if (comma < 0)
            break;
        target.set(n, QStringView(reply).mid(start, comma - start));
        start = comma + 1;
    }
    // Nothing of an earlier reply stays behind the fields of this one.
    target.clearFrom(n);
}

// ---- Packed values -----------------------------------------------------------------

QString DecodePackedTime(const QString &text)
{
    // The value counts tenths of an hour in a base of six. For 75, hours is floor(75 / 6) = 12 and
    // minutes is CInt(3 * 10) = 30, so hhmm is 1230, which vb::Format renders with "00:00". Either
    // 16-bit step may throw vb::Overflow.
    const double v = vb::Val(text);
    const int16_t hours = checked16(std::floor(v / 6.0));
    const int16_t minutes = vb::CInt((v - 6.0 * hours) * 10.0);
    const int16_t hhmm = checked16(double(hours) * 100.0 + double(minutes));
    return vb::Format(double(hhmm), QStringLiteral("00:00"));
}

QString DecodePackedDate(const QString &text)
{
    // Bits are unpacked as high byte = day, bits 4 to 7 = month, low nibble = year offset from 97
    // that wraps past 100. For 3893, day is 15, month is 3 and year is 5 + 97 - 100 = 2, giving
    // "03/15/02".
    const int16_t v = vb::CInt(vb::Val(text));
    const int day = int(std::floor(double(v) / 256.0));
    const int month = (v & 240) / 16;
    int year = (v & 15) + 97;
    if (year >= 100)
        year -= 100;
    // Month and year always fall in range, so only a negative value (negative day) or a day above
    // 99 takes the vb::Format path below.
    if (month >= 0 && month <= 99 && day >= 0 && day <= 99 && year >= 0 && year <= 99) {
        // "mm/dd/yy" written in place: a reply holds one date or more.
        QString out(8, QLatin1Char('/'));
        QChar *d = out.data();
        for (const auto &[at, value] : {std::pair{0, month}, std::pair{3, day}, std::pair{6, year}}) {
            d[at] = QChar(char16_t(u'0' + value / 10));
            d[at + 1] = QChar(char16_t(u'0' + value % 10));
        }
        return out;
    }
    return twoDigits(month) + QLatin1Char('/') + twoDigits(day) + QLatin1Char('/') + twoDigits(year);
}

// ---- TableLog ------------------------------------------------------------------------

void TableLog::setPath(const QString &path)
{
    // The same path keeps the open file and its pending lines. A new path first closes the old
    // file, which writes what is pending.
    if (path == m_path)
        return;
    close();
    m_path = path;
}

bool TableLog::ensureOpen()
{
    // The file is opened on the first write, not by setPath.
    if (m_file.isOpen())
        return true;
    // Lines are gathered here and handed over in blocks.
    return m_file.open(m_path);
}

bool TableLog::writePending()
{
    if (m_pending.isEmpty())
        return true;
    // The pending bytes are dropped whether or not append succeeded; the result tells which.
    const bool written = m_file.append(m_pending);
    m_pending.resize(0);
    return written;
}

bool TableLog::WriteTableLog(const QString &text)
{
    return WriteTableLog({QStringView(text)});
}

bool TableLog::WriteTableLog(std::initializer_list<QStringView> parts)
{
    // As much as a buffered file would hold before writing.
    constexpr qsizetype kBlock = 16384;
    if (!ensureOpen())
        return false;
    // The extra 2 bytes reserve room for the "\r\n" ending.
    qsizetype size = 2;
    for (QStringView part : parts)
        size += part.size();
    const qsizetype at = m_pending.size();
    m_pending.resize(at + size);
    // Plain ASCII, nearly every line, is the same in Windows-1252: copied
    // unit by unit, then checked at once.
    char *out = m_pending.data() + at;
    char16_t any = 0;
    for (QStringView part : parts) {
        for (const QChar c : part) {
            any |= c.unicode();
            *out++ = char(c.unicode());
        }
    }
    // A unit at 0x80 or above makes the byte-by-byte copy invalid, so the line is cut back and
    // redone through vb::toWin1252.
    if (any >= 0x80) {
        m_pending.resize(at);
        QString text;
        for (QStringView part : parts)
            text += part;
        m_pending += vb::toWin1252(text);
        m_pending.append("\r\n", 2);
    } else {
        out[0] = '\r';
        out[1] = '\n';
    }
    // Below kBlock bytes nothing reaches the disk and true is returned; a failed block write
    // returns false.
    return m_pending.size() < kBlock || writePending();
}

void TableLog::flush()
{
    if (m_file.isOpen())
        writePending();
}

void TableLog::close()
{
    if (m_file.isOpen()) {
        writePending();
        m_file.close();
    }
    // Pending bytes are discarded even when the file was never opened.
    m_pending.clear();
}

// ---- PIN masking -----------------------------------------------------------------------

QString MaskDriverPin(int kind, const QString &payload)
{
    if (kind != DriverTableKind)
        return payload;
    // The third comma field is the one masked, and only when it is not blank: "12,AB,4321,"
    // becomes "12,AB,****,". Other kinds pass through unchanged.
    QStringList fields = payload.split(QLatin1Char(','));
    if (fields.size() >= 3 && !vb::Trim(fields[2]).isEmpty())
        fields[2] = QStringLiteral("****");
    return fields.join(QLatin1Char(','));
}

QString MaskDriverPinInFrame(int kind, const QString &frame)
{
    // Frames of 12 characters have an empty payload; shorter ones are returned untouched rather
    // than cut with negative lengths.
    if (kind != DriverTableKind || frame.size() < 12)
        return frame;
    // The payload stands between "^AA,TT," and ",CCC~".
    const QString payload = frame.mid(7, frame.size() - 12);
    return frame.left(7) + MaskDriverPin(kind, payload) + frame.right(5);
}
