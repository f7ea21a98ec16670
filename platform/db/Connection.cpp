#include "platform/db/Connection.h"

#include "platform/vb/Runtime.h"
#include "platform/db/Database.h"
#include "platform/db/SqlText.h"
#include "platform/files/OwnFile.h"
#include "platform/files/ProgramFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QtAlgorithms>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace db::detail {

const QString kInternalPrefix = QStringLiteral("_zek_");
const QString kRowNumber = QStringLiteral("_zek_row");

// ---------------------------------------------------------------- text

QString fold(const QString& s)
{
    return s.toCaseFolded();
}

namespace {

// Matches one class "[...]" at p; returns the index after ']' or -1 when the
// class is not closed (then '[' is a plain character).
int matchClass(const QString& p, int i, QChar c, bool* matched)
{
    int j = i + 1;
    bool negate = false;
    if (j < p.size() && p[j] == QLatin1Char('!')) {
        negate = true;
        ++j;
    }
    bool hit = false;
    bool first = true;
    for (; j < p.size(); ++j) {
        if (p[j] == QLatin1Char(']') && !first) {
            *matched = hit != negate;
            return j + 1;
        }
        first = false;
        if (j + 2 < p.size() && p[j + 1] == QLatin1Char('-') && p[j + 2] != QLatin1Char(']')) {
            if (c >= p[j] && c <= p[j + 2])
                hit = true;
            j += 2;
        } else if (p[j] == c) {
            hit = true;
        }
    }
    return -1;
}

bool likeFrom(const QString& p, int pi, const QString& v, int vi)
{
    while (pi < p.size()) {
        const QChar pc = p[pi];
        if (pc == QLatin1Char('*')) {
            while (pi < p.size() && p[pi] == QLatin1Char('*'))
                ++pi;
            if (pi == p.size())
                return true;
            for (int k = vi; k <= v.size(); ++k)
                if (likeFrom(p, pi, v, k))
                    return true;
            return false;
        }
        if (vi >= v.size())
            return false;
        const QChar vc = v[vi];
        if (pc == QLatin1Char('?')) {
            ++pi;
        } else if (pc == QLatin1Char('#')) {
            if (!vc.isDigit())
                return false;
            ++pi;
        } else if (pc == QLatin1Char('[')) {
            bool matched = false;
            const int next = matchClass(p, pi, vc, &matched);
            if (next < 0) {
                if (vc != pc)
                    return false;
                ++pi;
            } else {
                if (!matched)
                    return false;
                pi = next;
            }
        } else {
            if (pc != vc)
                return false;
            ++pi;
        }
        ++vi;
    }
    return vi == v.size();
}

void likeFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int pn = sqlite3_value_bytes(argv[0]);
    const auto* v = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int vn = sqlite3_value_bytes(argv[1]);
    sqlite3_result_int(ctx, likeMatch(QString::fromUtf8(p, pn), QString::fromUtf8(v, vn)) ? 1 : 0);
}

} // namespace

bool isNullValue(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

bool likeMatch(const QString& pattern, const QString& value)
{
    return likeFrom(fold(pattern), 0, fold(value), 0);
}

// ---------------------------------------------------------------- values

QString dateTimeText(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second());
}

namespace {

[[noreturn]] void conversionError()
{
    throw makeError(ErrConversion);
}

} // namespace

double toNumber(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool() ? -1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString().trimmed();
        bool ok = false;
        const double d = QLocale::c().toDouble(s, &ok);
        if (!ok || !std::isfinite(d))
            conversionError();
        return d;
    }
    default:
        conversionError();
    }
}

namespace {

QDateTime parseDateTimeText(const QString& text)
{
    const QString s = text.trimmed();
    // Stored form first: yyyy-MM-dd[ HH:mm:ss]
    auto digits = [&](int pos, int len, int* out) {
        if (pos + len > s.size())
            return false;
        int n = 0;
        for (int i = pos; i < pos + len; ++i) {
            const QChar c = s[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            n = n * 10 + (c.unicode() - '0');
        }
        *out = n;
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0;
    if (s.size() >= 10 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-') && digits(0, 4, &y)
        && digits(5, 2, &mo) && digits(8, 2, &d)) {
        if (s.size() == 10 || (s.size() == 19 && digits(11, 2, &h) && digits(14, 2, &mi) && digits(17, 2, &se))) {
            const QDate date(y, mo, d);
            const QTime time(h, mi, se);
            if (date.isValid() && time.isValid())
                return QDateTime(date, time);
        }
    }
    // The program's own display forms: month/day/year with an optional time.
    static const char* const forms[] = {"M/d/yyyy H:mm:ss", "M/d/yyyy H:mm", "M/d/yyyy h:mm:ss AP",
                                        "M/d/yyyy h:mm AP", "M/d/yyyy", "H:mm:ss", "H:mm"};
    for (const char* f : forms) {
        const QString form = QString::fromLatin1(f);
        if (form.startsWith(QLatin1Char('H'))) {
            const QTime t = QLocale::c().toTime(s, form);
            if (t.isValid())
                return QDateTime(QDate(1899, 12, 30), t);
            continue;
        }
        const QDateTime dt = QLocale::c().toDateTime(s, form);
        if (dt.isValid())
            return dt;
    }
    return {};
}

QDateTime toDateTime(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: {
        QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            conversionError();
        const QTime t = dt.time();
        return QDateTime(dt.date(), QTime(t.hour(), t.minute(), t.second()));
    }
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        if (!d.isValid())
            conversionError();
        return QDateTime(d, QTime(0, 0));
    }
    case QMetaType::QTime: {
        const QTime t = v.toTime();
        if (!t.isValid())
            conversionError();
        return QDateTime(QDate(1899, 12, 30), QTime(t.hour(), t.minute(), t.second()));
    }
    case QMetaType::QString: {
        const QDateTime dt = parseDateTimeText(v.toString());
        if (!dt.isValid())
            conversionError();
        return dt;
    }
    default: {
        // A number is a day count from 1899-12-30 with the time as its fraction.
        const double n = toNumber(v);
        if (n < -657434.0 || n > 2958465.0)
            conversionError();
        const double days = std::floor(n);
        const qint64 secs = std::llround((n - days) * 86400.0);
        return QDateTime(QDate(1899, 12, 30).addDays(qint64(days)), QTime(0, 0)).addSecs(secs);
    }
    }
}

bool toBoolean(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        for (const char* t : {"True", "Yes", "On"})
            if (s.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
                return true;
        for (const char* f : {"False", "No", "Off"})
            if (s.compare(QLatin1String(f), Qt::CaseInsensitive) == 0)
                return false;
    }
    return toNumber(v) != 0.0;
}

qint64 toWhole(const QVariant& v, qint64 lo, qint64 hi)
{
    const double d = toNumber(v);
    const double r = std::nearbyint(d); // halves to even, as the old engine rounds
    if (!(r >= double(lo) && r <= double(hi)))
        conversionError();
    return qint64(r);
}

} // namespace

QVariant convertForField(const FieldDef& field, const QVariant& value)
{
    if (isNullValue(value))
        return {};
    // Values already in the form they read back as pass through unchanged.
    const int id = value.metaType().id();
    switch (field.type) {
    case FieldType::Text:
    case FieldType::Memo:
        if (id == QMetaType::QString) {
            if (field.type == FieldType::Text && field.size > 0
                && static_cast<const QString*>(value.constData())->size() > field.size)
                throw makeError(ErrFieldTooSmall);
            return value;
        }
        break;
    case FieldType::Long:
    case FieldType::Counter:
        if (id == QMetaType::Int)
            return value;
        break;
    case FieldType::Double:
        if (id == QMetaType::Double)
            return value;
        break;
    case FieldType::DateTime:
        if (id == QMetaType::QDateTime) {
            const QDateTime& dt = *static_cast<const QDateTime*>(value.constData());
            if (dt.isValid() && dt.time().msec() == 0)
                return value;
        }
        break;
    default: break;
    }
    switch (field.type) {
    case FieldType::Boolean: return toBoolean(value);
    case FieldType::Byte: return int(toWhole(value, 0, 255));
    case FieldType::Integer: return int(toWhole(value, -32768, 32767));
    case FieldType::Long:
    case FieldType::Counter:
        return int(toWhole(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    case FieldType::Currency: {
        const double d = toNumber(value);
        const double scaled = std::nearbyint(d * 10000.0);
        if (!(std::fabs(scaled) < 9.2e18))
            conversionError();
        return double(qint64(scaled)) / 10000.0;
    }
    case FieldType::Single: {
        const double d = toNumber(value);
        if (std::fabs(d) > double(FLT_MAX))
            conversionError();
        return float(d);
    }
    case FieldType::Double: return toNumber(value);
    case FieldType::DateTime: return toDateTime(value);
    case FieldType::Text:
    case FieldType::Memo: {
        QString s;
        switch (value.metaType().id()) {
        case QMetaType::Bool: s = value.toBool() ? QStringLiteral("True") : QStringLiteral("False"); break;
        case QMetaType::QDateTime: s = dateTimeText(value.toDateTime()); break;
        case QMetaType::QString: s = value.toString(); break;
        default:
            if (!value.canConvert<QString>())
                conversionError();
            s = value.toString();
        }
        if (field.type == FieldType::Text && field.size > 0 && s.size() > field.size)
            throw makeError(ErrFieldTooSmall);
        return s;
    }
    }
    conversionError();
}

void bindField(sqlite3_stmt* s, int index, FieldType type, const QVariant& v)
{
    if (isNullValue(v)) {
        sqlite3_bind_null(s, index);
        return;
    }
    switch (type) {
    case FieldType::Boolean: sqlite3_bind_int(s, index, v.toBool() ? -1 : 0); return;
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Counter: sqlite3_bind_int64(s, index, v.toLongLong()); return;
    case FieldType::Currency: sqlite3_bind_int64(s, index, std::llround(v.toDouble() * 10000.0)); return;
    case FieldType::Single:
    case FieldType::Double: sqlite3_bind_double(s, index, v.toDouble()); return;
    case FieldType::DateTime: {
        const QByteArray t = dateTimeText(v.toDateTime()).toLatin1();
        sqlite3_bind_text(s, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        return;
    }
    case FieldType::Text:
    case FieldType::Memo: {
        if (v.metaType().id() == QMetaType::QString) {
            // The value lives in the caller's edit buffer until the step.
            const QString& str = *static_cast<const QString*>(v.constData());
            sqlite3_bind_text16(s, index, str.utf16(), int(str.size() * 2), SQLITE_STATIC);
        } else {
            const QString str = v.toString();
            sqlite3_bind_text16(s, index, str.utf16(), int(str.size() * 2), SQLITE_TRANSIENT);
        }
        return;
    }
    }
}

void bindParam(sqlite3_stmt* s, int index, const QVariant& v)
{
    if (isNullValue(v)) {
        sqlite3_bind_null(s, index);
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool: sqlite3_bind_int(s, index, v.toBool() ? -1 : 0); return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::SChar:
        sqlite3_bind_int64(s, index, v.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float: sqlite3_bind_double(s, index, v.toDouble()); return;
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        const QByteArray t = dateTimeText(toDateTime(v)).toLatin1();
        sqlite3_bind_text(s, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob(s, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    default: {
        // Bound in the database's own encoding (UTF-8): a UTF-16 binding makes
        // SQLite translate every text value, a large share of a bulk store.
        const QByteArray utf8 = v.toString().toUtf8();
        sqlite3_bind_text(s, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    }
}

void bindParams(Connection& c, sqlite3_stmt* s, const QVariantList& params, QByteArray* keep)
{
    const int expected = sqlite3_bind_parameter_count(s);
    if (expected != params.size())
        throw makeError(ErrInvalidArgument);
    auto text = [](const QVariant& v) {
        return v.metaType().id() == QMetaType::QString ? static_cast<const QString*>(v.constData()) : nullptr;
    };
    if (keep) {
        // Room for every text as UTF-8 with its terminator at once, so that
        // nothing moves while the statement points into it.
        qsizetype room = 0;
        for (const QVariant& v : params)
            if (const QString* t = text(v))
                room += t->size() * 3 + 1;
        keep->reserve(keep->size() + room);
    }
    for (int i = 0; i < params.size(); ++i) {
        const QString* t = keep ? text(params[i]) : nullptr;
        if (!t) {
            bindParam(s, i + 1, params[i]);
            continue;
        }
        const qsizetype at = keep->size();
        const qsizetype n = t->size();
        const auto* from = reinterpret_cast<const char16_t*>(t->constData());
        keep->resize(at + n + 1);
        char* to = keep->data() + at;
        char16_t any = 0;    // every unit or'ed: tells ASCII at the end
        bool inner = false;  // a NUL character inside the text
        for (qsizetype k = 0; k < n; ++k) {
            const char16_t u = from[k];
            any |= u;
            inner |= u == 0;
            to[k] = char(u);
        }
        if (any >= 0x80) {
            keep->resize(at);
            keep->append(t->toUtf8());
            keep->append('\0');
        } else {
            to[n] = '\0';
        }
        // A terminated text (length -1) lets SQLite's own functions, such as
        // the length() of a field's size check, read it where it lies; with a
        // length alone each of them first copies it to add the terminator.
        const int bytes = int(keep->size() - at - 1);
        sqlite3_bind_text(s, i + 1, keep->constData() + at, inner ? bytes : -1, SQLITE_STATIC);
    }
}

StoredValue storedValue(sqlite3_stmt* s, int col, bool asText)
{
    StoredValue v;
    if (asText) {
        // A text field reads any stored value as the engine's text of it.
        v.bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        if (v.bytes || sqlite3_column_type(s, col) != SQLITE_NULL) {
            v.kind = SQLITE_TEXT;
            v.size = sqlite3_column_bytes(s, col);
        }
        return v;
    }
    v.kind = sqlite3_column_type(s, col);
    switch (v.kind) {
    case SQLITE_NULL: break;
    case SQLITE_INTEGER: v.integer = sqlite3_column_int64(s, col); break;
    case SQLITE_FLOAT: v.real = sqlite3_column_double(s, col); break;
    case SQLITE_BLOB:
        v.bytes = static_cast<const char*>(sqlite3_column_blob(s, col));
        v.size = sqlite3_column_bytes(s, col);
        break;
    default:
        v.bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        v.size = sqlite3_column_bytes(s, col);
        break;
    }
    return v;
}

namespace {

// The engine's whole number of a real (as sqlite3_column_int64 gives it).
qint64 integerOf(double r)
{
    if (r <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    if (r >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    return qint64(r);
}

} // namespace

QVariant nativeValue(const StoredValue& v)
{
    switch (v.kind) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return QVariant(v.integer);
    case SQLITE_FLOAT: return v.real;
    case SQLITE_BLOB: return QByteArray(v.bytes, v.size);
    default: return QString::fromUtf8(v.bytes, v.size);
    }
}

QVariant fieldValue(const StoredValue& v, FieldType type)
{
    const int st = v.kind;
    if (st == SQLITE_NULL)
        return {};
    switch (type) {
    case FieldType::Text:
    case FieldType::Memo:
        if (st == SQLITE_TEXT)
            return QString::fromUtf8(v.bytes, v.size);
        break;
    case FieldType::Boolean:
        if (st == SQLITE_INTEGER)
            return v.integer != 0;
        if (st == SQLITE_FLOAT)
            return integerOf(v.real) != 0;
        break;
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Counter:
        if (st == SQLITE_INTEGER)
            return int(v.integer);
        break;
    case FieldType::Currency:
        if (st == SQLITE_INTEGER)
            return double(v.integer) / 10000.0;
        break;
    case FieldType::Single:
        if (st == SQLITE_INTEGER || st == SQLITE_FLOAT)
            return float(st == SQLITE_INTEGER ? double(v.integer) : v.real);
        break;
    case FieldType::Double:
        if (st == SQLITE_INTEGER || st == SQLITE_FLOAT)
            return st == SQLITE_INTEGER ? double(v.integer) : v.real;
        break;
    case FieldType::DateTime:
        if (st == SQLITE_TEXT) {
            const QDateTime dt = parseDateTimeText(QString::fromLatin1(v.bytes, v.size));
            if (dt.isValid())
                return dt;
        }
        break;
    }
    // A value stored by other means than this layer: hand it over as stored.
    return nativeValue(v);
}

QVariant readNative(sqlite3_stmt* s, int col)
{
    return nativeValue(storedValue(s, col, false));
}

QVariant readField(sqlite3_stmt* s, int col, FieldType type)
{
    return fieldValue(storedValue(s, col, type == FieldType::Text || type == FieldType::Memo), type);
}

// ---------------------------------------------------------------- packed rows

namespace {

template <class T> T takeRaw(const char* p)
{
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

} // namespace

void PackedRow::pack(sqlite3_stmt* s, int first, const std::vector<FieldType>& types)
{
    const int n = int(types.size());
    // The values as the engine holds them first, so that the block is made
    // at its size at once.
    thread_local std::vector<StoredValue> read;
    read.resize(size_t(n));
    qsizetype bytes = qsizetype(n) * qsizetype(sizeof(quint32) + 1);
    for (int i = 0; i < n; ++i) {
        StoredValue& v = read[size_t(i)];
        v = storedValue(s, first + i, types[size_t(i)] == FieldType::Text || types[size_t(i)] == FieldType::Memo);
        bytes += v.kind == SQLITE_NULL ? 0 : v.kind == SQLITE_INTEGER || v.kind == SQLITE_FLOAT ? 8 : qsizetype(sizeof(qint32)) + v.size;
    }
    // The offsets first, then each value: its kind, then 8 bytes or a length
    // and the bytes.
    m_data = QByteArray(bytes, Qt::Uninitialized);
    char* const base = m_data.data();
    char* p = base + qsizetype(n) * qsizetype(sizeof(quint32));
    for (int i = 0; i < n; ++i) {
        const StoredValue& v = read[size_t(i)];
        const quint32 at = quint32(p - base);
        std::memcpy(base + qsizetype(i) * qsizetype(sizeof at), &at, sizeof at);
        *p++ = char(v.kind);
        switch (v.kind) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER: std::memcpy(p, &v.integer, 8); p += 8; break;
        case SQLITE_FLOAT: std::memcpy(p, &v.real, 8); p += 8; break;
        default: {
            const qint32 size = v.size;
            std::memcpy(p, &size, sizeof size);
            p += sizeof size;
            if (size > 0)
                std::memcpy(p, v.bytes, size_t(size));
            p += size;
            break;
        }
        }
    }
    m_count = n;
}

StoredValue PackedRow::stored(int i) const
{
    const char* p = m_data.constData() + takeRaw<quint32>(m_data.constData() + qsizetype(i) * qsizetype(sizeof(quint32)));
    StoredValue v;
    v.kind = *p++;
    switch (v.kind) {
    case SQLITE_NULL: break;
    case SQLITE_INTEGER: v.integer = takeRaw<qint64>(p); break;
    case SQLITE_FLOAT: v.real = takeRaw<double>(p); break;
    default:
        v.size = takeRaw<qint32>(p);
        v.bytes = p + sizeof(qint32);
        break;
    }
    return v;
}

QVariantList PackedRow::values(const std::vector<FieldType>& types) const
{
    QVariantList row;
    row.reserve(m_count);
    for (int i = 0; i < m_count; ++i)
        row.append(fieldValue(stored(i), types[size_t(i)]));
    return row;
}

// ---------------------------------------------------------------- connection

std::shared_ptr<FileUse> fileUse(const QString& path)
{
    static std::mutex m;
    static QHash<QString, std::weak_ptr<FileUse>> byPath;
    const QFileInfo info(path);
    const QString key = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    std::lock_guard<std::mutex> lock(m);
    std::shared_ptr<FileUse> use = byPath.value(key).lock();
    if (!use) {
        // Entries of files nobody holds any more go as new ones come.
        for (auto it = byPath.begin(); it != byPath.end();)
            it = it->expired() ? byPath.erase(it) : std::next(it);
        use = std::make_shared<FileUse>();
        byPath.insert(key, use);
    }
    return use;
}

std::shared_ptr<FileUse> Connection::use(const QString& schema) const
{
    if (schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0)
        return file ? file->shared() : nullptr;
    const auto it = attached.constFind(fold(schema));
    return it == attached.constEnd() ? nullptr : (*it)->shared();
}

std::shared_ptr<quint64> Connection::ownCommits(const QString& schema) const
{
    if (schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0)
        return file ? file->ownCommits() : nullptr;
    const auto it = attached.constFind(fold(schema));
    return it == attached.constEnd() ? nullptr : (*it)->ownCommits();
}

namespace {

int onCommit(void* user)
{
    const auto* c = static_cast<const Connection*>(user);
    // Which of the files the transaction wrote is not told: all of them.
    if (c->file) {
        ++c->file->use().commits;
        ++*c->file->ownCommits();
    }
    for (const auto& hold : c->attached) {
        ++hold->use().commits;
        ++*hold->ownCommits();
    }
    return 0;
}

void onRollback(void* user)
{
    ++static_cast<Connection*>(user)->rollbacks;
}

} // namespace

int Connection::undoSavepoint(const QString& name)
{
    const QString quoted = quoteIdentifier(name);
    ++rollbacks;
    int rc = sqlite3_exec(db, (QStringLiteral("ROLLBACK TO ") + quoted).toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, (QStringLiteral("RELEASE ") + quoted).toUtf8().constData(), nullptr, nullptr, nullptr);
    return rc;
}

void Connection::watchCommits()
{
    sqlite3_commit_hook(db, onCommit, this);
    sqlite3_rollback_hook(db, onRollback, this);
}

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    if (!db)
        return;
    if (transDepth > 0)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    transDepth = 0;
    dropStatements();
    sqlite3_close_v2(db);
    db = nullptr;
    catalogues.clear();
    attached.clear();
    file.reset();
}

void Connection::ensureOpen() const
{
    if (!db)
        throw makeError(ErrObjectClosed);
}

void Connection::dropStatements()
{
    for (sqlite3_stmt* s : std::as_const(cache))
        sqlite3_finalize(s);
    cache.clear();
    approved.clear();
    ++generation;
}

sqlite3_stmt* Connection::prepare(const QByteArray& sql)
{
    ensureOpen();
    // Under the guard only statements the guard has judged are reused; the
    // authorizer runs at preparation.
    if (!guardSql || approved.contains(sql)) {
        if (sqlite3_stmt* s = cache.value(sql))
            return s;
    }
    // Statements of the program's callers take a row number in only by its
    // name; the layer's own look at the tables for it is no caller's.
    QByteArray text = sql;
    if (guardSql) {
        guardSql = false;
        const auto guardAgain = qScopeGuard([this] { guardSql = true; });
        text = withoutRowNumbers(db, sql);
    }
    sqlite3_stmt* s = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &s, &tail);
    if (rc != SQLITE_OK)
        fail(rc);
    if (!s)
        throw makeError(ErrInvalidArgument);
    // One statement only: anything after it but blanks and semicolons is refused.
    for (const char* p = tail; p && *p; ++p) {
        if (*p != ' ' && *p != ';' && *p != '\n' && *p != '\r' && *p != '\t') {
            sqlite3_finalize(s);
            throw makeError(ErrInvalidArgument);
        }
    }
    if (sqlite3_stmt* old = cache.value(sql)) {
        // Same text prepared earlier without the guard: replace it, and make
        // recordsets look their statements up again.
        sqlite3_finalize(old);
        ++generation;
    }
    if (guardSql)
        approved.insert(sql);
    cache.insert(sql, s);
    return s;
}

sqlite3_stmt* Connection::prepare(const QString& sql)
{
    TextMemo& memo = textMemos[size_t((quint64(quintptr(sql.constData())) * 0x9E3779B97F4A7C15ull) >> 61)];
    if (memo.stmt && memo.text.constData() == sql.constData() && memo.text.size() == sql.size() && !sql.isNull()
        && memo.generation == generation && (memo.guarded || !guardSql) && db)
        return memo.stmt;
    sqlite3_stmt* s = prepare(sql.toUtf8());
    memo = TextMemo{sql, s, generation, guardSql};
    return s;
}

void Connection::exec(const QString& sql)
{
    ensureOpen();
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(rc);
}

void Connection::fail(int rc) const
{
    const int ext = db ? sqlite3_extended_errcode(db) : rc;
    const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    switch (ext) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_ROWID:
        throw makeError(ErrDuplicateKey);
    case SQLITE_CONSTRAINT_CHECK: {
        // Our constraints are named "<kind>:<table>.<field>".
        const QString name = msg.section(QStringLiteral(": "), 1);
        const QString kind = name.section(QLatin1Char(':'), 0, 0);
        const QString what = name.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("size"))
            throw makeError(ErrFieldTooSmall);
        if (kind == QLatin1String("range"))
            throw makeError(ErrConversion);
        if (kind == QLatin1String("required"))
            throw makeError(ErrRequired, what);
        if (kind == QLatin1String("zerolength"))
            throw makeError(ErrZeroLength, what);
        if (kind == QLatin1String("key"))
            throw makeError(ErrNullInKey);
        break;
    }
    default: break;
    }
    if ((rc & 0xff) == SQLITE_AUTH)
        throw makeError(ErrNotSupported);
    switch (ext & 0xff) {
    case SQLITE_AUTH: throw makeError(ErrNotSupported);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: throw makeError(ErrLocked);
    case SQLITE_READONLY: throw makeError(ErrReadOnly);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: throw makeError(ErrDamaged, path);
    case SQLITE_CANTOPEN: throw makeError(ErrFileNotFound, path);
    case SQLITE_ERROR: {
        // The engine names what a statement refers to and cannot find; the
        // program knows these cases by their own numbers.
        static const QString noTable = QStringLiteral("no such table: ");
        if (msg.startsWith(noTable)) {
            QString table = msg.mid(noTable.size());
            for (const QLatin1String schema : {QLatin1String("main."), QLatin1String("temp.")})
                if (table.startsWith(schema, Qt::CaseInsensitive))
                    table.remove(0, schema.size());
            throw makeError(ErrTableNotFound, table);
        }
        if (msg.startsWith(QLatin1String("no such column: ")) || msg.contains(QLatin1String(" has no column named ")))
            throw makeError(ErrItemNotFound);
        break;
    }
    default: break;
    }
    throw Error(ErrGeneric, msg);
}

// ---------------------------------------------------------------- files

EngineFile::EngineFile(const QString& path, int flags)
{
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    // The layer reads a database's name up to a double NUL (the form of its own names).
    m_name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    m_name.append(4, '\0');
    m_storage.resize(size_t(vfs->szOsFile) / sizeof(sqlite3_int64) + 1);
    m_file = reinterpret_cast<sqlite3_file*>(m_storage.data());
    int outFlags = 0;
    m_open = vfs->xOpen(vfs, m_name.constData(), m_file, flags, &outFlags) == SQLITE_OK;
    if (!m_open && m_file->pMethods)
        m_file->pMethods->xClose(m_file);
}

EngineFile::~EngineFile() { close(); }

int EngineFile::size(sqlite3_int64& bytes) { return m_file->pMethods->xFileSize(m_file, &bytes); }
int EngineFile::read(void* data, int n, sqlite3_int64 at) { return m_file->pMethods->xRead(m_file, data, n, at); }
int EngineFile::write(const void* data, int n, sqlite3_int64 at) { return m_file->pMethods->xWrite(m_file, data, n, at); }
int EngineFile::sync() { return m_file->pMethods->xSync(m_file, SQLITE_SYNC_FULL); }

void EngineFile::close()
{
    if (m_open)
        m_file->pMethods->xClose(m_file);
    m_open = false;
}

namespace {

// The first 100 bytes of the file (fewer when it is shorter), read so that a
// lock of ours on it stays.
QByteArray readFileHeader(const QString& path)
{
    EngineFile file(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB);
    if (!file.isOpen())
        throw makeError(ErrFileNotFound, path);
    sqlite3_int64 size = 0;
    QByteArray header(100, '\0');
    if (file.size(size) != SQLITE_OK)
        size = 0;
    header.truncate(int(std::min<sqlite3_int64>(size, 100)));
    if (!header.isEmpty() && file.read(header.data(), int(header.size()), 0) != SQLITE_OK)
        header.clear();
    return header;
}

} // namespace

QString checkDatabaseFile(const QString& path)
{
    if (path.isEmpty())
        throw makeError(ErrFileNotFound, path);
    // The name passes the gate of every file of the programs', and so does
    // each file the engine keeps beside it (it looks for them by name on every
    // open and writes them): a link of another user's, a second name, a pipe
    // or a device under any of them is refused, never opened or waited on.
    files::PassedName passed;
    try {
        // Read: the file is opened as the database it is, never as text.
        passed = files::passName(path, files::Access::Read);
        if (!passed.exists)
            throw makeError(ErrFileNotFound, path);
        for (const char* suffix : files::kEngineSideSuffixes) {
            const QString side = passed.file + QLatin1String(suffix);
            struct stat st {};
            if (::lstat(QFile::encodeName(side).constData(), &st) == 0)
                files::passName(side, files::Access::Read);
        }
    } catch (const files::PlantedName& e) {
        throw Error(ErrUnrecognizedFormat, e.description());
    }
    checkPathLength(passed.file);
    const QByteArray h = readFileHeader(passed.file);
    auto be32 = [&](int off) {
        return (quint32(uchar(h[off])) << 24) | (quint32(uchar(h[off + 1])) << 16) | (quint32(uchar(h[off + 2])) << 8)
               | quint32(uchar(h[off + 3]));
    };
    if (h.size() < 100 || !h.startsWith(QByteArray("SQLite format 3\0", 16)) || be32(68) != kApplicationId
        || be32(60) < 1 || be32(60) > quint32(kCatalogueFormat))
        throw makeError(ErrUnrecognizedFormat, path);
    return passed.file;
}

void checkPathLength(const QString& file)
{
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    const qsizetype length = QFile::encodeName(QFileInfo(file).absoluteFilePath()).size();
    if (vfs && length >= vfs->mxPathname)
        throw Error(ErrInvalidPath, QStringLiteral("The path of %1 is %2 bytes long; the database engine takes paths "
                                                   "of at most %3 bytes. Move the program folder to a shorter path.")
                                        .arg(QDir::toNativeSeparators(file))
                                        .arg(length)
                                        .arg(vfs->mxPathname - 1));
}

namespace {

int authorize(void* user, int action, const char* a1, const char*, const char*, const char*)
{
    auto* c = static_cast<Connection*>(user);
    if (!c->guardSql)
        return SQLITE_OK;
    switch (action) {
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (a1 && (QString::fromUtf8(a1).startsWith(kInternalPrefix, Qt::CaseInsensitive)
                   || qstrnicmp(a1, "sqlite_", 7) == 0))
            return SQLITE_DENY;
        return SQLITE_OK;
    default:
        // DDL, ATTACH, PRAGMA and transaction statements go through the
        // layer's own calls, which keep the catalogue and nesting right.
        return SQLITE_DENY;
    }
}

} // namespace

static void valFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER || sqlite3_value_type(argv[0]) == SQLITE_FLOAT) {
        sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
        return;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                                           sqlite3_value_bytes(argv[0]));
    try {
        sqlite3_result_double(ctx, vb::Val(text));
    } catch (const vb::Error&) {
        sqlite3_result_null(ctx);
    }
}

// zek_print(v, ...): its values, each with its kind, folded into one 64-bit
// number, so that a read in steps can tell that a row it read before holds
// what it held then without keeping the row.
static void printFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    quint64 h = quint64(argc);
    const auto fold = [&h](quint64 word) {
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    };
    for (int i = 0; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        if (type == SQLITE_INTEGER) {
            fold(quint64(type));
            fold(quint64(sqlite3_value_int64(argv[i])));
        } else if (type == SQLITE_FLOAT) {
            fold(quint64(type));
            fold(std::bit_cast<quint64>(sqlite3_value_double(argv[i])));
        } else if (type == SQLITE_NULL) {
            fold(quint64(type));
        } else {
            const auto* bytes = static_cast<const unsigned char*>(type == SQLITE_BLOB ? sqlite3_value_blob(argv[i])
                                                                                      : sqlite3_value_text(argv[i]));
            const int n = sqlite3_value_bytes(argv[i]);
            fold(quint64(type) << 32 | quint32(n));
            int at = 0;
            for (; at + 8 <= n; at += 8) {
                quint64 word;
                std::memcpy(&word, bytes + at, 8);
                fold(word);
            }
            if (at < n) {
                quint64 word = 0;
                std::memcpy(&word, bytes + at, size_t(n - at));
                fold(word);
            }
        }
    }
    sqlite3_result_int64(ctx, qint64(h));
}

std::atomic<int> s_busyTimeoutMs{3000};

void configure(sqlite3* db, bool functions)
{
    sqlite3_extended_result_codes(db, 1);
    // A quoted name that names no field is an error (3265), never a text value.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // Nothing a file holds runs here: its triggers never fire and its views
    // are never read (our files have neither; one planted in a file is dead
    // text), its schema calls no function of ours, and it cannot be written
    // around the engine's checks.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_create_collation(db, kCollation, SQLITE_UTF8, nullptr, collateUtf8);
    sqlite3_busy_timeout(db, s_busyTimeoutMs.load());
    if (!functions)
        return;
    sqlite3_create_function(db, "zek_like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                            likeFunction, nullptr, nullptr);
    // Val() of the formulas that select report rows: the number a text begins with.
    sqlite3_create_function(db, "zek_val", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                            valFunction, nullptr, nullptr);
    sqlite3_create_function(db, "zek_print", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                            printFunction, nullptr, nullptr);
}

namespace {

// A connection to the file that passed the gate, its catalogue read.
std::shared_ptr<Connection> connectTo(const QString& path, const QString& file, bool readOnly, bool functions)
{
    auto c = std::make_shared<Connection>();
    c->path = path;
    c->readOnly = readOnly;
    // The file that passed the gate, and never a link put in its place since.
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &c->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (c->db) {
            sqlite3_close_v2(c->db);
            c->db = nullptr;
        }
        throw makeError(rc == SQLITE_CANTOPEN ? ErrFileNotFound : ErrDamaged, path);
    }
    configure(c->db, functions);
    sqlite3_set_authorizer(c->db, authorize, c.get());
    c->file = std::make_unique<FileHold>(path);
    c->watchCommits();
    try {
        if (!readOnly) {
            c->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
            c->exec(QStringLiteral("PRAGMA synchronous=FULL"));
        }
        // Reading the catalogue proves the file is whole enough to use.
        c->catalogue();
    } catch (const Error& e) {
        c->close();
        if (isForeignCatalogueError(e.number()))
            throw makeError(ErrUnrecognizedFormat, path);
        throw;
    }
    return c;
}

} // namespace

std::shared_ptr<Connection> openConnection(const QString& path, bool readOnly)
{
    const QString file = checkDatabaseFile(path);
    // A journal beside the file may be one that a program killed while writing
    // it left behind. A read-only connection cannot roll that back and would
    // fail on the file; a writing one rolls it back on its first read, which
    // opening it makes. Its failure is the one the read-only open would meet.
    if (readOnly && QFileInfo::exists(file + QStringLiteral("-journal")))
        openConnection(path, false)->close();
    try {
        return connectTo(path, file, readOnly, true);
    } catch (const Error& e) {
        if (e.number() == ErrFileNotFound)
            throw;
        // A schema that calls one of the program's functions (an index over
        // one, stored by another program) cannot be read where they are
        // known. Without them the file is read, and that code runs nowhere:
        // it fails where it would run, until it is named and dropped.
        try {
            return connectTo(path, file, readOnly, false);
        } catch (const Error&) {
        }
        throw;
    }
}

// ---------------------------------------------------------------- rows by rowid

void RowFetch::setUp(const QString& columns, const QString& table)
{
    const QString select = QStringLiteral("SELECT rowid, %1 FROM %2 WHERE ").arg(columns, table);
    QStringList marks;
    for (int i = 0; i < kPage; ++i)
        marks << QStringLiteral("?");
    m_in = {(select + QStringLiteral("rowid IN (%1)").arg(marks.join(QLatin1Char(',')))).toUtf8()};
    m_range = {(select + QStringLiteral("rowid BETWEEN ? AND ?")).toUtf8()};
    m_one = {(select + QStringLiteral("rowid = ?")).toUtf8()};
}

void RowFetch::fetch(Connection& c, const qint64* ids, size_t count, const std::function<void(qint64, sqlite3_stmt*)>& take)
{
    for (size_t from = 0; from < count; from += kPage) {
        const int n = int(std::min<size_t>(kPage, count - from));
        const qint64* part = ids + from;
        const auto [lo, hi] = std::minmax_element(part, part + n);
        sqlite3_stmt* s;
        // A range reads rows between that were not asked for: only when few.
        const bool range = n > 1 && *hi - *lo < 2 * kPage;
        if (n == 1) {
            s = m_one.get(c);
            sqlite3_bind_int64(s, 1, *lo);
        } else if (range) {
            s = m_range.get(c);
            sqlite3_bind_int64(s, 1, *lo);
            sqlite3_bind_int64(s, 2, *hi);
        } else {
            s = m_in.get(c);
            for (int i = 0; i < kPage; ++i) {
                if (i < n)
                    sqlite3_bind_int64(s, i + 1, part[i]);
                else
                    sqlite3_bind_null(s, i + 1);
            }
        }
        StmtGuard g(s);
        QSet<qint64> wanted;
        if (range)
            wanted = QSet<qint64>(part, part + n);
        while (c.step(s)) {
            const qint64 id = sqlite3_column_int64(s, 0);
            if (!range || wanted.contains(id))
                take(id, s);
        }
    }
}

// ---------------------------------------------------------------- SQL pieces

const char* opSql(int op)
{
    switch (Op(op)) {
    case Op::Equal: return "=";
    case Op::NotEqual: return "<>";
    case Op::Less: return "<";
    case Op::LessEqual: return "<=";
    case Op::Greater: return ">";
    case Op::GreaterEqual: return ">=";
    default: return "=";
    }
}

namespace {

QString constraint(const QString& kind, const QString& table, const FieldDef& f, const QString& check)
{
    return QStringLiteral(" CONSTRAINT %1 CHECK(%2)")
        .arg(quoteIdentifier(kind + QLatin1Char(':') + table + QLatin1Char('.') + f.name), check);
}

} // namespace

namespace {

bool sameText(const char* a, const char* b)
{
    return a && b && qstricmp(a, b) == 0;
}

// Whether the text names a rowid in any spelling, the row number's own name
// among them, and whether it holds a "*". Strings and comments name nothing.
struct RowidNames {
    bool rowid = false;
    bool star = false;
};
RowidNames namesRowid(const char* sql)
{
    RowidNames found;
    static const char* const names[] = {"rowid", "_rowid_", "oid", "_zek_row"};
    auto isRowid = [&](const QByteArray& word) {
        return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return sameText(word.constData(), n); });
    };
    auto isWordChar = [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '$'
               || (ch & 0x80);
    };
    const char* p = sql ? sql : "";
    while (*p) {
        const char ch = *p;
        if (ch == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                ++p;
        } else if (ch == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            p = end ? end + 2 : p + std::strlen(p);
        } else if (ch == '\'' || ch == '"' || ch == '`' || ch == '[') {
            // A doubled quote stands for itself; brackets have no escape.
            const char close = ch == '[' ? ']' : ch;
            QByteArray word;
            for (++p; *p; ++p) {
                if (*p == close) {
                    if (close == ']' || p[1] != close)
                        break;
                    ++p;
                }
                word += *p;
            }
            if (*p)
                ++p;
            found.rowid = found.rowid || (ch != '\'' && isRowid(word));
        } else if (isWordChar(ch)) {
            const char* start = p;
            while (isWordChar(*p))
                ++p;
            found.rowid = found.rowid || isRowid(QByteArray(start, int(p - start)));
        } else {
            found.star = found.star || ch == '*';
            ++p;
        }
    }
    return found;
}

} // namespace

std::vector<int> shownColumns(Connection& c, sqlite3_stmt* s)
{
    // The row number is the layer's own. A query that names no rowid has it
    // only from a "*", so it never shows. Where a rowid is named, SQLite names
    // it as it names the row number a "*" brings in, so a "*" is known by its
    // columns: the table's others in their order around its row number.
    const int n = sqlite3_column_count(s);
    std::vector<int> shown;
    shown.reserve(size_t(n));
    const QByteArray rowNumber = kRowNumber.toUtf8();
    auto isRowNumber = [&](int i) { return sameText(sqlite3_column_origin_name(s, i), rowNumber.constData()); };
    const RowidNames names = namesRowid(sqlite3_sql(s));
    if (!names.rowid || !names.star) {
        // Without a "*" (the layer writes out those it can) a row number
        // there is asked for by name.
        for (int i = 0; i < n; ++i)
            if (!names.star || !isRowNumber(i))
                shown.push_back(i);
        return shown;
    }
    // Where the row number stands among a table's columns, -1 without one.
    QHash<QString, int> rowNumberAt;
    auto rowNumberColumn = [&](const char* table, const char* schema) {
        const QString key = QString::fromUtf8(schema) + QLatin1Char('.') + QString::fromUtf8(table).toCaseFolded();
        const auto known = rowNumberAt.constFind(key);
        if (known != rowNumberAt.constEnd())
            return *known;
        sqlite3_stmt* q = c.prepare(QByteArrayLiteral("SELECT cid FROM pragma_table_info(?, ?) WHERE name = ?"));
        StmtGuard g(q);
        sqlite3_bind_text(q, 1, table, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(q, 2, schema, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(q, 3, rowNumber.constData(), -1, SQLITE_TRANSIENT);
        const int at = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
        rowNumberAt.insert(key, at);
        return at;
    };
    auto sameName = [](const char* a, const QString& b) { return a && QString::fromUtf8(a).compare(b, Qt::CaseInsensitive) == 0; };
    // Whether the row number at column r came in with a "*". A join USING a
    // column (or NATURAL) leaves that column out of the right-hand table's
    // run, and a RIGHT or FULL join puts the joined value in the left-hand
    // table's place; a column left out must stand in the result before the run.
    auto fromStar = [&](int r) {
        const char* table = sqlite3_column_table_name(s, r);
        const char* schema = sqlite3_column_database_name(s, r);
        if (!table || !schema)
            return false;
        const auto info = c.table(QString::fromUtf8(table), QString::fromUtf8(schema));
        const int at = rowNumberColumn(table, schema);
        if (!info || at < 0 || at > int(info->def.fields.size()))
            return false;
        const std::vector<FieldDef>& fields = info->def.fields;
        auto holds = [&](int k, const QString& field) {
            if (k < 0 || k >= n)
                return false;
            if (sameText(sqlite3_column_table_name(s, k), table) && sameText(sqlite3_column_database_name(s, k), schema))
                return sameName(sqlite3_column_origin_name(s, k), field);
            return !isRowNumber(k) && sameName(sqlite3_column_name(s, k), field);
        };
        int first = r, last = r;
        QStringList leftOut;
        for (int f = at - 1; f >= 0; --f) {
            if (holds(first - 1, fields[size_t(f)].name))
                --first;
            else
                leftOut << fields[size_t(f)].name;
        }
        for (int f = at; f < int(fields.size()); ++f) {
            if (holds(last + 1, fields[size_t(f)].name))
                ++last;
            else
                leftOut << fields[size_t(f)].name;
        }
        if (first == last)
            return false;
        for (const QString& field : std::as_const(leftOut)) {
            bool before = false;
            for (int j = 0; j < first && !before; ++j)
                before = sameName(sqlite3_column_name(s, j), field);
            if (!before)
                return false;
        }
        return true;
    };
    // A row number under a name of its own was asked for by that name.
    auto underItsOwnName = [&](int i) { return sameText(sqlite3_column_name(s, i), rowNumber.constData()); };
    for (int i = 0; i < n; ++i)
        if (!isRowNumber(i) || !underItsOwnName(i) || !fromStar(i))
            shown.push_back(i);
    return shown;
}

QString columnDefinition(const QString& table, const FieldDef& f)
{
    const QString col = quoteIdentifier(f.name);
    QString sql = col;
    switch (f.type) {
    case FieldType::Counter: return sql + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    case FieldType::Boolean:
    case FieldType::Byte:
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Currency: sql += QStringLiteral(" INTEGER"); break;
    case FieldType::Single:
    case FieldType::Double: sql += QStringLiteral(" REAL"); break;
    case FieldType::DateTime: sql += QStringLiteral(" TEXT"); break;
    case FieldType::Text:
    case FieldType::Memo: sql += QStringLiteral(" TEXT COLLATE ") + QLatin1String(kCollation); break;
    }
    if (f.type == FieldType::Text && f.size > 0)
        sql += constraint(QStringLiteral("size"), table, f, QStringLiteral("length(%1)<=%2").arg(col).arg(f.size));
    if (f.type == FieldType::Byte)
        sql += constraint(QStringLiteral("range"), table, f, col + QStringLiteral(" BETWEEN 0 AND 255"));
    if (f.type == FieldType::Integer)
        sql += constraint(QStringLiteral("range"), table, f, col + QStringLiteral(" BETWEEN -32768 AND 32767"));
    if (f.type == FieldType::Long)
        sql += constraint(QStringLiteral("range"), table, f,
                          col + QStringLiteral(" BETWEEN -2147483648 AND 2147483647"));
    if (f.required)
        sql += constraint(QStringLiteral("required"), table, f, col + QStringLiteral(" IS NOT NULL"));
    if ((f.type == FieldType::Text || f.type == FieldType::Memo) && !f.allowZeroLength)
        sql += constraint(QStringLiteral("zerolength"), table, f, QStringLiteral("length(%1)>0").arg(col));
    return sql;
}

QString createTableSql(const QString& sqlName, const TableDef& def)
{
    QStringList cols;
    QSet<QString> keyFields;
    for (const IndexDef& ix : def.indexes)
        if (ix.primary || ix.required)
            for (const IndexField& f : ix.fields)
                keyFields.insert(fold(f.name));
    bool counter = false;
    for (const FieldDef& f : def.fields) {
        QString c = columnDefinition(def.name, f);
        if (keyFields.contains(fold(f.name)) && f.type != FieldType::Counter)
            c += constraint(QStringLiteral("key"), def.name, f, quoteIdentifier(f.name) + QStringLiteral(" IS NOT NULL"));
        counter = counter || f.type == FieldType::Counter;
        cols << c;
    }
    // The rowid is what keysets, selections and forms hold a row by: without
    // a Counter to number the rows, a column of our own numbers them so that
    // the number of a deleted last row never goes to the next row added.
    if (!counter)
        cols << quoteIdentifier(kRowNumber) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(sqlName, cols.join(QStringLiteral(", ")));
}

QString createIndexSql(const QString& schema, const QString& physical, const QString& table, const IndexDef& index)
{
    QStringList cols;
    for (const IndexField& f : index.fields)
        cols << quoteIdentifier(f.name) + (f.descending ? QStringLiteral(" DESC") : QString());
    return QStringLiteral("CREATE %1INDEX %2.%3 ON %4 (%5)")
        .arg(index.unique || index.primary ? QStringLiteral("UNIQUE ") : QString(), quoteIdentifier(schema),
             quoteIdentifier(physical), quoteIdentifier(table), cols.join(QStringLiteral(", ")));
}

} // namespace db::detail

namespace db {

int setBusyTimeout(int ms)
{
    return detail::s_busyTimeoutMs.exchange(ms);
}

} // namespace db
