#include "download/TableReplies.h"

#include "link/MessageTypes.h"
#include "platform/vb/Runtime.h"
#include "platform/vb/Win1252.h"

#include <cmath>
#include <vector>

namespace {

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

const QString kBlankSlot(ReplySlotWidth, QLatin1Char(' '));

QString fitSlot(const QString &text)
{
    if (text.size() >= ReplySlotWidth)
        return text.left(ReplySlotWidth);
    return text + QString(ReplySlotWidth - text.size(), QLatin1Char(' '));
}

// A 16-bit intermediate of the decoders: out of range is the run-time's overflow.
int16_t checked16(double value)
{
    if (!(value >= -32768.0 && value <= 32767.0))
        throw vb::Overflow();
    return int16_t(value);
}

QString twoDigits(int value)
{
    return vb::Format(double(value), QStringLiteral("00"));
}

} // namespace

const TableKindInfo *TableKind(int kind)
{
    static const std::vector<TableKindInfo> kinds = buildKinds();
    if (kind < FirstTableKind || kind > LastTableKind)
        return nullptr;
    return &kinds[size_t(kind - 1)];
}

// ---- ReplySlots ------------------------------------------------------------------

void ReplySlots::clear()
{
    for (int n = 1; n <= m_used; ++n)
        m_slots[size_t(n)] = kBlankSlot;
    m_used = 0;
}

const QString &ReplySlots::at(int n) const
{
    if (n < 1 || n > ReplySlotCount)
        throw vb::Error(9, QStringLiteral("Subscript out of range"));
    return m_slots[size_t(n)];
}

void ReplySlots::set(int n, const QString &text)
{
    if (n < 1 || n > ReplySlotCount)
        throw vb::Error(9, QStringLiteral("Subscript out of range"));
    m_slots[size_t(n)] = fitSlot(text);
    m_used = qMax(m_used, n);
}

QString ReplySlots::text(int n) const
{
    return vb::Trim(at(n));
}

void ReplySlots::leftAlign(int count)
{
    for (int n = 1; n <= qMin(count, m_used); ++n)
        m_slots[size_t(n)] = fitSlot(vb::LTrim(m_slots[size_t(n)]));
}

void SplitReply(ReplySlots &target, const QString &reply, int count)
{
    target.clear();
    qsizetype start = 0;
    for (int n = 1; n <= qMin(count, ReplySlotCount); ++n) {
        const qsizetype comma = reply.indexOf(QLatin1Char(','), start);
        if (comma < 0)
            break;
        target.set(n, reply.mid(start, comma - start));
        start = comma + 1;
    }
}

// ---- Packed values -----------------------------------------------------------------

QString DecodePackedTime(const QString &text)
{
    const double v = vb::Val(text);
    const int16_t hours = checked16(std::floor(v / 6.0));
    const int16_t minutes = vb::CInt((v - 6.0 * hours) * 10.0);
    const int16_t hhmm = checked16(double(hours) * 100.0 + double(minutes));
    return vb::Format(double(hhmm), QStringLiteral("00:00"));
}

QString DecodePackedDate(const QString &text)
{
    const int16_t v = vb::CInt(vb::Val(text));
    const int day = int(std::floor(double(v) / 256.0));
    const int month = (v & 240) / 16;
    int year = (v & 15) + 97;
    if (year >= 100)
        year -= 100;
    return twoDigits(month) + QLatin1Char('/') + twoDigits(day) + QLatin1Char('/') + twoDigits(year);
}

// ---- TableLog ------------------------------------------------------------------------

void TableLog::setPath(const QString &path)
{
    if (path == m_path)
        return;
    close();
    m_path = path;
}

bool TableLog::ensureOpen()
{
    if (m_file.isOpen())
        return true;
    if (m_path.isEmpty())
        return false;
    m_file.setFileName(m_path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

bool TableLog::WriteTableLog(const QString &text)
{
    if (!ensureOpen())
        return false;
    const QByteArray bytes = vb::toWin1252(text) + "\r\n";
    return m_file.write(bytes) == bytes.size();
}

void TableLog::flush()
{
    if (m_file.isOpen())
        m_file.flush();
}

void TableLog::close()
{
    if (m_file.isOpen())
        m_file.close();
}

// ---- PIN masking -----------------------------------------------------------------------

QString MaskDriverPin(int kind, const QString &payload)
{
    if (kind != DriverTableKind)
        return payload;
    QStringList fields = payload.split(QLatin1Char(','));
    if (fields.size() >= 3 && !vb::Trim(fields[2]).isEmpty())
        fields[2] = QStringLiteral("****");
    return fields.join(QLatin1Char(','));
}

QString MaskDriverPinInFrame(int kind, const QString &frame)
{
    if (kind != DriverTableKind || frame.size() < 12)
        return frame;
    // The payload stands between "^AA,TT," and ",CCC~".
    const QString payload = frame.mid(7, frame.size() - 12);
    return frame.left(7) + MaskDriverPin(kind, payload) + frame.right(5);
}
