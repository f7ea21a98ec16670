#include "reports/ReportLayout.h"

#include "reports/Formula.h"

#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtNumeric>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_map>

namespace reports {

namespace {

constexpr int kCacheSize = 8;
constexpr qint64 kFirstChunk = 64;
constexpr qint64 kMaxChunk = 8192;
// Rows of the keyset read by their rowids per statement.
constexpr qint64 kBatch = 256;
// Rows whose prints one statement reads.
constexpr qint64 kPrintStep = 4096;
// The most of the file's pages a report keeps in memory.
constexpr qint64 kPageCacheKib = 64 * 1024;

QString folded(const QString &s) { return s.toCaseFolded(); }

// A page that continues a group repeats its header with this mark after it.
const QString kContinued = QStringLiteral("(continued)");
constexpr int kContinuedWidth = 11 * kTwipsPerColumn;
// Where the mark stands: a column after the header's last item.
int continuedAt(const ReportSection &header)
{
    int end = 0;
    for (const auto &it : header.items)
        end = std::max(end, it.x + it.width);
    return end + kTwipsPerColumn;
}

QString resolveLocation(const QString &location)
{
    if (location.isEmpty() || QFileInfo(location).isAbsolute())
        return location;
    return files::programPath(location);
}

[[noreturn]] void fail(int code, const QString &text) { throw EngineError{code, text}; }
[[noreturn]] void readFailed(const db::Error &e)
{
    fail(ErrDatabase, QStringLiteral("Error reading the database: %1").arg(e.description()));
}

// Characters as the columns count them, one column each: a pair of UTF-16
// surrogates (a character beyond the Basic Multilingual Plane) is one.
bool pairAt(QStringView text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}
int characterCount(QStringView text)
{
    int n = 0;
    for (qsizetype i = 0; i < text.size(); i += pairAt(text, i) ? 2 : 1)
        ++n;
    return n;
}
// Keeps the first n characters, never half of a pair.
void cutToCharacters(QString &text, int n)
{
    qsizetype i = 0;
    for (int k = 0; k < n && i < text.size(); ++k)
        i += pairAt(text, i) ? 2 : 1;
    text.truncate(i);
}

// A number as it reads: whole, or in up to 15 significant digits.
QString plainNumber(double v)
{
    if (v == double(qint64(v)) && std::abs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

// A figure shows whole or not at all: one that its columns cannot hold, or
// that is no number (past the largest, a sum beyond what it keeps exactly),
// shows as a mark across its columns, so that the line keeps its columns.
QString figureMark(int width) { return QString(columnsOf(width), QLatin1Char('#')); }
QString figureIn(const QString &text, int width)
{
    return characterCount(text) <= columnsOf(width) ? text : figureMark(width);
}
QString figureIn(double v, int width)
{
    return std::isfinite(v) ? figureIn(plainNumber(v), width) : figureMark(width);
}

// ---- Sums, exact in decimal: a figure is taken as it is written (a text as
// Val reads it, a number as the shortest decimal that reads back as it), so
// that 1.015 adds as 1.015 and not as the binary number just under it, and
// the total is rounded to its decimals halves away from zero, as the stored
// figures are.
using detail::ExactSum;

constexpr int kMostScale = 18;
constexpr qint64 kPowers[kMostScale + 1] = {1LL,
                                            10LL,
                                            100LL,
                                            1000LL,
                                            10000LL,
                                            100000LL,
                                            1000000LL,
                                            10000000LL,
                                            100000000LL,
                                            1000000000LL,
                                            10000000000LL,
                                            100000000000LL,
                                            1000000000000LL,
                                            10000000000000LL,
                                            100000000000000LL,
                                            1000000000000000LL,
                                            10000000000000000LL,
                                            100000000000000000LL,
                                            1000000000000000000LL};

ExactSum beyondSum()
{
    ExactSum s;
    s.beyond = true;
    return s;
}

// units * 10^k, or false when 64 bits cannot hold it.
bool raise(qint64 &units, int k)
{
    return k >= 0 && k <= kMostScale && !qMulOverflow(units, kPowers[k], &units);
}

ExactSum figureOf(double v)
{
    if (!std::isfinite(v))
        return beyondSum();
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    // -? digits (. digits)? (e [+-] digits)?
    ExactSum f;
    const char *p = buf;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    int digits = 0;
    for (bool point = false; p < end && *p != 'e'; ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        if (digits == 0 && *p == '0' && !point)
            continue;
        if (++digits > kMostScale || !raise(f.units, 1))
            return beyondSum();
        f.units += *p - '0';
        if (point)
            ++f.scale;
    }
    if (p < end) {
        int exponent = 0;
        std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
        f.scale -= exponent;
    }
    if (f.scale < 0) {
        if (!raise(f.units, -f.scale))
            return beyondSum();
        f.scale = 0;
    }
    if (f.scale > kMostScale)
        return beyondSum();
    if (negative)
        f.units = -f.units;
    return f;
}

void addTo(ExactSum &sum, const ExactSum &x)
{
    if (sum.beyond || x.beyond) {
        sum.beyond = true;
        return;
    }
    qint64 units = x.units;
    if (x.scale > sum.scale) {
        if (!raise(sum.units, x.scale - sum.scale))
            return void(sum.beyond = true);
        sum.scale = x.scale;
    } else if (!raise(units, sum.scale - x.scale)) {
        return void(sum.beyond = true);
    }
    if (qAddOverflow(sum.units, units, &sum.units))
        sum.beyond = true;
}

// The sum with `decimals` decimals, rounded halves away from zero; with -1
// as many as it has, none of them a trailing zero.
QString sumText(ExactSum s, int decimals)
{
    if (decimals < 0) {
        while (s.scale > 0 && s.units % 10 == 0) {
            s.units /= 10;
            --s.scale;
        }
        decimals = s.scale;
    } else if (s.scale > decimals) {
        const qint64 unit = kPowers[s.scale - decimals];
        const qint64 rest = s.units % unit;
        s.units /= unit;
        if (rest != 0 && std::abs(rest) >= unit - std::abs(rest))
            s.units += rest < 0 ? -1 : 1;
        s.scale = decimals;
    }
    QString digits = QString::number(s.units < 0 ? -(s.units + 1) + 1ULL : quint64(s.units));
    digits += QString(decimals - s.scale, QLatin1Char('0'));
    if (digits.size() <= decimals)
        digits.prepend(QString(decimals + 1 - digits.size(), QLatin1Char('0')));
    if (decimals > 0)
        digits.insert(digits.size() - decimals, QLatin1Char('.'));
    return s.units < 0 ? QLatin1Char('-') + digits : digits;
}

QString figureIn(const ExactSum &s, int decimals, int width)
{
    return s.beyond ? figureMark(width) : figureIn(sumText(s, decimals), width);
}

void blankControls(QString &text)
{
    const auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; };
    if (std::none_of(text.cbegin(), text.cend(), control))
        return;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : text)
        if (control(c))
            c = QLatin1Char(' ');
}

// A row kept as first read: per value a tag and its bytes; a text of
// characters below 256 one byte each.
enum : char { kNull, kInteger, kReal, kText, kLatin1Text };

} // namespace

char *detail::KeptBlocks::room(qsizetype bytes)
{
    if (m_blocks.empty() || m_free < bytes) {
        const qsizetype size = std::max(bytes, kBlockBytes);
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size_t(size)));
        m_next = m_blocks.back().get();
        m_free = size;
    }
    return m_next;
}

void detail::KeptBlocks::used(qsizetype bytes)
{
    m_next += bytes;
    m_free -= bytes;
}

namespace {

bool isLatin1(const QString &text)
{
    char16_t any = 0;
    for (const QChar c : text)
        any |= c.unicode();
    return any < 0x100;
}

// The row's bytes kept in `blocks`, which are filled one after the other
// and never moved, so that keeping every row of a long report costs one copy
// of each; where the row lies.
const char *encodeRow(const QVariantList &row, detail::KeptBlocks &blocks)
{
    qsizetype bytes = 0;
    for (const QVariant &v : row) {
        bytes += 1;
        if (v.isNull())
            continue;
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double)
            bytes += 8;
        else
            bytes += qsizetype(sizeof(qint32)) + v.toString().size() * qsizetype(sizeof(QChar));
    }
    char *const start = blocks.room(bytes);
    char *p = start;
    auto put = [&](const void *data, size_t n) {
        std::memcpy(p, data, n);
        p += n;
    };
    for (const QVariant &v : row) {
        if (v.isNull()) {
            *p++ = char(kNull);
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            const qint64 x = v.toLongLong();
            *p++ = char(kInteger);
            put(&x, sizeof x);
        } else if (v.typeId() == QMetaType::Double) {
            const double x = v.toDouble();
            *p++ = char(kReal);
            put(&x, sizeof x);
        } else {
            const QString text = v.toString();
            const qint32 n = qint32(text.size());
            const bool narrow = isLatin1(text);
            *p++ = narrow ? char(kLatin1Text) : char(kText);
            put(&n, sizeof n);
            if (narrow) {
                for (const QChar c : text)
                    *p++ = char(c.unicode());
            } else {
                put(text.constData(), size_t(n) * sizeof(QChar));
            }
        }
    }
    blocks.used(p - start);
    return start;
}

QVariantList decodeRow(const char *p, qsizetype columns)
{
    QVariantList row;
    row.reserve(columns);
    for (qsizetype i = 0; i < columns; ++i) {
        switch (*p++) {
        case kInteger: {
            qint64 x;
            std::memcpy(&x, p, sizeof x);
            p += sizeof x;
            row << QVariant(x);
            break;
        }
        case kReal: {
            double x;
            std::memcpy(&x, p, sizeof x);
            p += sizeof x;
            row << QVariant(x);
            break;
        }
        case kText: {
            qint32 n;
            std::memcpy(&n, p, sizeof n);
            p += sizeof n;
            QString text(n, Qt::Uninitialized);
            std::memcpy(text.data(), p, size_t(n) * sizeof(QChar));
            row << QVariant(text);
            p += n * qsizetype(sizeof(QChar));
            break;
        }
        case kLatin1Text: {
            qint32 n;
            std::memcpy(&n, p, sizeof n);
            p += sizeof n;
            row << QVariant(QString::fromLatin1(p, n));
            p += n;
            break;
        }
        default:
            row << QVariant();
        }
    }
    return row;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return db::compareText(a.toString(), b.toString()) == 0;
    return a == b;
}

} // namespace

ReportLayout::ReportLayout(const ReportTemplate &t, const QDate &printDate, Passes passes)
    : m_t(t), m_printDate(printDate), m_keepRows(passes == Passes::Many)
{
    prepare();
}

ReportLayout::~ReportLayout() = default;

int ReportLayout::columnOf(const QString &field) const
{
    return int(m_columns.indexOf(folded(field)));
}

void ReportLayout::prepare()
{
    // Every table of one report is read from one database file.
    const QString path = resolveLocation(m_t.tables.front().location);
    for (const auto &tb : m_t.tables) {
        if (QDir::cleanPath(resolveLocation(tb.location)).compare(QDir::cleanPath(path), Qt::CaseInsensitive) != 0)
            fail(ErrDatabase, QStringLiteral("The tables of a report must be in one database: %1").arg(tb.name));
    }
    try {
        m_db = std::make_unique<db::Database>(db::Database::open(path, db::Database::OpenMode::ReadOnly));
    } catch (const db::Error &e) {
        fail(ErrDatabase, QStringLiteral("Cannot open the database %1: %2").arg(path, e.description()));
    }

    std::map<QString, db::TableDef> defs;
    for (const auto &tb : m_t.tables) {
        try {
            defs[folded(tb.name)] = m_db->tableDef(tb.name);
        } catch (const db::Error &) {
            fail(ErrDatabase, QStringLiteral("The table %1 is not in %2").arg(tb.name, QFileInfo(path).fileName()));
        }
    }
    auto findField = [&](const QString &table, const QString &field) -> const db::FieldDef * {
        const auto it = defs.find(folded(table));
        if (it == defs.end() || !tableReached(m_t, table))
            return nullptr;
        for (const auto &f : it->second.fields)
            if (f.name.compare(field, Qt::CaseInsensitive) == 0)
                return &f;
        return nullptr;
    };
    const FieldResolver resolve = [&](const QString &table, const QString &field) -> std::optional<FieldRef> {
        const db::FieldDef *f = findField(table, field);
        if (!f)
            return std::nullopt;
        return FieldRef{db::quoteIdentifier(table) + QLatin1Char('.') + db::quoteIdentifier(f->name),
                        f->type == db::FieldType::DateTime,
                        f->type == db::FieldType::Text || f->type == db::FieldType::Memo,
                        f->type == db::FieldType::Boolean};
    };

    // Columns: every field an item, a group or a sort names.
    QStringList wanted;
    auto want = [&](const QString &name) {
        const auto [table, field] = splitFieldName(name);
        if (!findField(table, field))
            fail(ErrFormula, QStringLiteral("The field {%1} is not known").arg(name));
        if (!wanted.contains(folded(name)))
            wanted.append(folded(name));
    };
    for (const auto &g : m_t.groups)
        want(g);
    for (const auto &s : m_t.sorts)
        want(s.field);
    const std::vector<const ReportSection *> sections = allSections(m_t);
    for (const ReportSection *sec : sections)
        for (const auto &it : sec->items)
            if (it.kind == ReportItem::Kind::Field || it.kind == ReportItem::Kind::Sum)
                want(it.text);
    m_columns = wanted;

    QStringList select;
    for (const QString &c : m_columns) {
        const auto [table, field] = splitFieldName(c);
        const db::FieldDef *f = findField(table, field);
        select.append(resolve(table, field)->sql);
        m_dateColumn.push_back(f->type == db::FieldType::DateTime);
        m_boolColumn.push_back(f->type == db::FieldType::Boolean);
    }
    // The rowids of the driving table and of each joined one end every row:
    // the last keys of the order, so that no two rows have the same key.
    QStringList rowids = {db::quoteIdentifier(m_t.tables.front().name) + QStringLiteral(".rowid")};
    for (const auto &j : m_t.joins)
        rowids.append(db::quoteIdentifier(splitFieldName(j.to).first) + QStringLiteral(".rowid"));
    // A row's print is of all it gives, its row numbers too; one call takes
    // so many values at most.
    QStringList printed = select + rowids;
    while (printed.size() > 1) {
        QStringList calls;
        for (qsizetype i = 0; i < printed.size(); i += 100)
            calls.append(QStringLiteral("zek_print(%1)").arg(printed.mid(i, 100).join(QStringLiteral(", "))));
        printed = calls;
    }
    m_print = printed.front();
    // Each under a name of its own: a row number asked for by name is never
    // taken for one a "*" brought in.
    for (int i = 0; i < int(rowids.size()); ++i)
        select.append(rowids[i] + QStringLiteral(" AS \"row %1\"").arg(i));

    QString from = db::quoteIdentifier(m_t.tables.front().name);
    for (const auto &j : m_t.joins) {
        const auto [lt, lf] = splitFieldName(j.from);
        const auto [rt, rf] = splitFieldName(j.to);
        const auto l = resolve(lt, lf);
        const auto r = resolve(rt, rf);
        if (!l || !r)
            fail(ErrFormula, QStringLiteral("A join names a field that is not known: %1 = %2").arg(j.from, j.to));
        from += QStringLiteral(" %1 JOIN %2 ON %3 = %4")
                    .arg(j.leftOuter ? QStringLiteral("LEFT") : QStringLiteral("INNER"), db::quoteIdentifier(rt),
                         l->sql, r->sql);
    }

    CompiledSelection sel;
    try {
        sel = compileSelection(m_t.selection, resolve);
    } catch (const FormulaError &e) {
        fail(ErrFormula, QStringLiteral("Error in the record selection formula: %1").arg(e.message()));
    }
    auto key = [&](const QString &name, bool descending) {
        const auto [table, field] = splitFieldName(name);
        m_keys.push_back({resolve(table, field)->sql, columnOf(name), descending, table});
    };
    for (const auto &g : m_t.groups)
        key(g, false);
    for (const auto &s : m_t.sorts)
        key(s.field, s.descending);
    m_rowidKey = m_keys.size();
    for (int i = 0; i < int(rowids.size()); ++i)
        m_keys.push_back({rowids[i], int(m_columns.size()) + i, false, {}});
    QStringList order;
    for (const Key &k : m_keys)
        order.append(k.sql + (k.descending ? QStringLiteral(" DESC") : QString()));

    m_select = QStringLiteral("SELECT %1 FROM %2").arg(select.join(QStringLiteral(", ")), from);
    m_printedSelect = QStringLiteral("SELECT %1, %2 FROM %3").arg(select.join(QStringLiteral(", ")), m_print, from);
    m_from = from;
    m_where = sel.sql;
    m_order = QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    m_params = sel.params;

    for (const auto &g : m_t.groups)
        m_groupColumns.push_back(columnOf(g));
    for (const ReportSection *sec : sections)
        for (const auto &it : sec->items)
            if (it.kind == ReportItem::Kind::Sum) {
                const int c = columnOf(it.text);
                if (std::find(m_sumColumns.begin(), m_sumColumns.end(), c) == m_sumColumns.end())
                    m_sumColumns.push_back(c);
            }
    m_rowValues.assign(m_sumColumns.size(), ExactSum{});

    for (const auto &f : m_t.formulas) {
        QVariant v;
        try {
            v = evaluateConstant(f.text);
        } catch (const FormulaError &e) {
            fail(ErrFormula, QStringLiteral("Error in the formula %1: %2").arg(f.name, e.message()));
        }
        QString text;
        if (v.typeId() == QMetaType::QDate)
            text = v.toDate().toString(QStringLiteral("MM/dd/yyyy"));
        else if (v.typeId() == QMetaType::Bool)
            text = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        else if (v.typeId() == QMetaType::QString)
            text = v.toString();
        else
            text = plainNumber(v.toDouble());
        m_formulaValues[f.name] = text;
    }

    // The page's sections, resolved once.
    const int pageWidth = m_t.page.pageWidth();
    // The widest line, and the room between the margins: a page whose lines
    // are wider is drawn smaller, the same in preview, print and PDF, rather
    // than cut. Measured wide, as margins near the largest number would wrap
    // round to room.
    const qint64 room = qint64(pageWidth) - m_t.page.leftMargin - m_t.page.rightMargin;
    const qint64 bodyHeight = qint64(m_t.page.pageHeight()) - m_t.page.topMargin - m_t.page.bottomMargin;
    if (room <= 0 || bodyHeight <= 0 || m_t.page.leftMargin < 0 || m_t.page.rightMargin < 0
        || m_t.page.topMargin < 0 || m_t.page.bottomMargin < 0)
        fail(ErrBadValue, QStringLiteral("The margins leave no room on the page."));
    m_bodyHeight = int(bodyHeight);
    // Positions and sizes are measured wide and checked against the paper as
    // the margins are, before a line is laid out: an item runs across no more
    // than the paper's long side (a report turned onto narrower paper is drawn
    // smaller), and none starts before the left margin or its section.
    constexpr double kLargestPage = std::numeric_limits<int>::max() / 4;
    const qint64 longSide = std::max(m_t.page.paperWidth, m_t.page.paperHeight);
    if (longSide > kLargestPage)
        fail(ErrBadValue, QStringLiteral("The page is too large."));
    const QString wontFit = QStringLiteral("An item or a section of the report does not fit on the page.");
    qint64 widest = 0;
    for (const ReportSection *sec : sections) {
        if (sec->height < 0)
            fail(ErrBadValue, wontFit);
        for (const auto &it : sec->items) {
            const qint64 right = qint64(it.x) + std::max(it.width, 0);
            if (it.x < 0 || it.y < 0 || right > longSide)
                fail(ErrBadValue, wontFit);
            widest = std::max(widest, right);
        }
    }
    for (const auto &s : m_t.groupHeaders)
        if (s.present)
            widest = std::max(widest, qint64(continuedAt(s)) + kContinuedWidth);
    // The page as it is drawn, its body in the report's own measure: a
    // section or a line that its body cannot hold does not fit; nor does a
    // page too large to measure.
    const double scale = widest > room ? double(room) / widest : 1.0;
    if (m_t.page.pageWidth() / scale > kLargestPage || m_t.page.pageHeight() / scale > kLargestPage)
        fail(ErrBadValue, QStringLiteral("The page is too large."));
    m_scale = scale;
    m_bodyHeight = int(bodyHeight / scale);
    // A band is laid out whole where it starts, and the first band of a page
    // whatever room is left: so every item's line must lie within its section,
    // and every section, under the headers of its groups that a page repeats,
    // between the page header and the page footer.
    for (const ReportSection *sec : sections)
        for (const auto &it : sec->items)
            if (qint64(it.y) + kLineTwips > sec->height)
                fail(ErrBadValue, wontFit);
    auto heightOf = [](const ReportSection &sec) { return sec.present ? qint64(sec.height) : 0; };
    // A group header is repeated only where it shows something.
    auto repeatedHeight = [&](const ReportSection &sec) {
        const bool shows = std::any_of(sec.items.begin(), sec.items.end(), [](const ReportItem &it) { return it.width > 0; });
        return shows ? heightOf(sec) : 0;
    };
    const qint64 frame = heightOf(m_t.pageHeader) + heightOf(m_t.pageFooter);
    auto mustFit = [&](const ReportSection &sec, qint64 above) {
        if (frame + above + heightOf(sec) > m_bodyHeight)
            fail(ErrBadValue, wontFit);
    };
    mustFit(m_t.reportHeader, 0);
    mustFit(m_t.reportFooter, 0);
    qint64 above = 0;
    for (size_t g = 0; g < m_t.groups.size(); ++g) {
        if (g < m_t.groupHeaders.size()) {
            mustFit(m_t.groupHeaders[g], above);
            above += repeatedHeight(m_t.groupHeaders[g]);
        }
        if (g < m_t.groupFooters.size())
            mustFit(m_t.groupFooters[g], above);
    }
    mustFit(m_t.details, above);
    m_reportHeader = compile(m_t.reportHeader, pageWidth);
    m_pageHeader = compile(m_t.pageHeader, pageWidth);
    m_details = compile(m_t.details, pageWidth);
    m_reportFooter = compile(m_t.reportFooter, pageWidth);
    m_pageFooter = compile(m_t.pageFooter, pageWidth);
    for (const auto &s : m_t.groupHeaders) {
        m_groupHeaders.push_back(compile(s, pageWidth));
        m_continuedX.push_back(m_t.page.leftMargin + continuedAt(s));
    }
    for (const auto &s : m_t.groupFooters)
        m_groupFooters.push_back(compile(s, pageWidth));

    State first;
    first.groups.resize(m_t.groups.size());
    for (auto &g : first.groups)
        g.sums.assign(m_sumColumns.size(), ExactSum{});
    first.report.sums.assign(m_sumColumns.size(), ExactSum{});
    m_starts.push_back(std::move(first));
    // Rows are kept by the first table's rowid when no join repeats them.
    m_keyable = std::all_of(m_t.joins.begin(), m_t.joins.end(), [&](const ReportJoin &j) {
        const auto to = splitFieldName(j.to);
        const QString field = to.second;
        const db::TableDef &def = defs[folded(to.first)];
        return std::any_of(def.indexes.begin(), def.indexes.end(), [&](const db::IndexDef &i) {
            return (i.primary || i.unique) && i.fields.size() == 1
                   && i.fields.front().name.compare(field, Qt::CaseInsensitive) == 0;
        });
    });
    m_version = dataVersion();
}

qint64 ReportLayout::dataVersion()
{
    try {
        return m_db->dataVersion();
    } catch (const db::Error &e) {
        readFailed(e);
    }
}

void ReportLayout::checkVersion()
{
    // A report of one table keeps to its keyset whatever is written.
    if (m_keyable)
        return;
    if (dataVersion() != m_version)
        throw DataChanged{};
}

void ReportLayout::restart()
{
    m_stream.reset();
    // A keyset of rows that went away is taken again, and what was kept of
    // them let go.
    m_keysetTaken = false;
    m_keyset = {};
    m_prints = {};
    m_keptAt = {};
    m_kept = {};
    m_at = m_batchEnd = 0;
    m_batch.clear();
    m_batchAt = 0;
    m_starts.resize(1);
    m_cache.clear();
    m_lastPage = 0;
    m_latest = 0;
    m_version = dataVersion();
    m_restarted = true;
}

bool ReportLayout::takeRestarted()
{
    return std::exchange(m_restarted, false);
}

template <class Step> auto ReportLayout::current(Step step)
{
    // A writer that keeps writing faster than a page is read is given up on.
    for (int tries = 0;; ++tries) {
        try {
            checkVersion();
            return step();
        } catch (const DataChanged &) {
            if (tries >= 8)
                fail(ErrDatabase, QStringLiteral("The data changed while the report was read."));
            restart();
        }
    }
}

ReportLayout::Section ReportLayout::compile(const ReportSection &sec, int pageWidth) const
{
    Section out;
    out.present = sec.present;
    out.height = sec.height;
    out.newPageAfter = sec.newPageAfter;
    out.resetPageNumberAfter = sec.resetPageNumberAfter;
    const int left = m_t.page.leftMargin;
    for (const ReportItem &it : sec.items) {
        Item c;
        c.kind = it.kind;
        c.x = left + it.x;
        c.y = it.y;
        c.width = it.width;
        if (c.width <= 0)
            continue;
        c.align = it.align;
        c.bold = it.bold;
        c.decimals = it.decimals;
        switch (it.kind) {
        case ReportItem::Kind::Text:
            c.text = it.text;
            break;
        case ReportItem::Kind::Field:
            c.column = columnOf(it.text);
            break;
        case ReportItem::Kind::Sum:
            c.slot = int(std::find(m_sumColumns.begin(), m_sumColumns.end(), columnOf(it.text)) - m_sumColumns.begin());
            break;
        case ReportItem::Kind::Formula: {
            const auto f = m_formulaValues.find(it.text);
            if (f != m_formulaValues.end())
                c.text = f->second;
            break;
        }
        case ReportItem::Kind::PrintDate:
            c.text = m_printDate.toString(QStringLiteral("MM/dd/yyyy"));
            break;
        case ReportItem::Kind::PageNumber:
        case ReportItem::Kind::Count:
        case ReportItem::Kind::Line:
            break;
        }
        out.items.push_back(std::move(c));
    }
    return out;
}

QString ReportLayout::seekAfter(const QVariantList &row, QVariantList &params) const
{
    // Rows after `row` in the report's order: equal on the keys before one
    // key and beyond on that key, for each key in turn. NULL sorts first.
    QStringList terms;
    QString equal;
    QVariantList equalParams;
    for (const Key &k : m_keys) {
        const QVariant &v = row[k.column];
        QString beyond;
        QVariantList beyondParams;
        if (v.isNull()) {
            if (!k.descending)
                beyond = k.sql + QStringLiteral(" IS NOT NULL");
        } else if (!k.descending) {
            beyond = k.sql + QStringLiteral(" > ?");
            beyondParams << v;
        } else {
            beyond = QStringLiteral("(%1 < ? OR %1 IS NULL)").arg(k.sql);
            beyondParams << v;
        }
        if (!beyond.isEmpty()) {
            terms.append(equal.isEmpty() ? beyond : QStringLiteral("(%1 AND %2)").arg(equal, beyond));
            params << equalParams << beyondParams;
        }
        equal += (equal.isEmpty() ? QString() : QStringLiteral(" AND ")) + k.sql + QStringLiteral(" IS ?");
        equalParams << v;
    }
    return QLatin1Char('(') + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

void ReportLayout::startStatement(bool after)
{
    QString sql = m_select;
    QVariantList params = m_params;
    QStringList where;
    if (!m_where.isEmpty())
        where.append(QLatin1Char('(') + m_where + QLatin1Char(')'));
    if (after)
        where.append(seekAfter(m_row, params));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += m_order;
    if (m_limit > 0) {
        sql += QStringLiteral(" LIMIT ?");
        params << m_limit;
    }
    m_stream.reset();
    // Rows of one statement are of one moment; a statement after another
    // connection wrote would mix two.
    checkVersion();
    try {
        m_stream = std::make_unique<db::Database::RowStream>(m_db->streamRows(sql, params));
    } catch (const db::Error &e) {
        readFailed(e);
    }
    m_readInStatement = 0;
    ++m_statements;
}

void ReportLayout::openReader(const State &s, qint64 limit)
{
    m_limit = limit;
    m_readerEnded = s.ended;
    m_ahead.clear();
    m_aheadEnds = false;
    m_batch.clear();
    m_batchAt = 0;
    if (s.ended)
        return;
    if (m_keyable) {
        takeKeyset();
        m_at = m_batchEnd = s.at;
        return;
    }
    m_row = s.prevRow;
    startStatement(s.anyRow);
}

void ReportLayout::takeKeyset()
{
    if (m_keysetTaken)
        return;
    db::Database::RowOrder order;
    order.table = m_t.tables.front().name;
    order.from = m_from;
    order.where = m_where;
    order.params = m_params;
    for (size_t i = 0; i < m_rowidKey; ++i) {
        order.terms << m_keys[i].sql;
        order.descending.push_back(m_keys[i].descending);
        order.termTables << m_keys[i].table;
    }
    std::vector<std::pair<qint64, qint64>> prints;
    qint64 printedTo = 0;
    try {
        // The rows are read by rowid in the report's order, which visits the
        // file's pages over and over: each is read from the file once.
        m_db->setPageCache(std::min<qint64>(QFileInfo(m_db->path()).size() / 1024 + 1, kPageCacheKib));
        printedTo = takePrints(prints);
        m_keyset = m_db->orderedRowids(order, m_afterRead);
    } catch (const db::Error &e) {
        readFailed(e);
    }
    // The prints come first: a row that another connection changes before
    // its batch is read, in its order keys too, shows as changed. Rows stored
    // since stay out; a row selected in one read and not in the other was
    // changed between them.
    std::vector<qint64> keyset;
    keyset.reserve(m_keyset.size());
    m_prints.reserve(prints.size());
    for (const qint64 rowid : m_keyset) {
        if (rowid > printedTo)
            continue;
        const auto it = std::lower_bound(prints.begin(), prints.end(), std::pair{rowid, std::numeric_limits<qint64>::min()});
        if (it == prints.end() || it->first != rowid)
            throw DataChanged{};
        keyset.push_back(rowid);
        m_prints.push_back(it->second);
    }
    if (keyset.size() != prints.size())
        throw DataChanged{};
    m_keyset = std::move(keyset);
    m_keysetTaken = true;
    ++m_statements;
    if (m_afterRead)
        m_afterRead();
}

qint64 ReportLayout::takePrints(std::vector<std::pair<qint64, qint64>> &prints)
{
    // In rowid steps, as the keyset is read; the selection is told per row,
    // so that a step reads no further than its rows.
    const QString rowid = m_keys[m_rowidKey].sql;
    const QString print = m_where.isEmpty() ? m_print : QStringLiteral("CASE WHEN (%1) THEN %2 END").arg(m_where, m_print);
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > ? AND %1 <= ? ORDER BY %1 LIMIT %4")
                            .arg(rowid, print, m_from)
                            .arg(kPrintStep);
    const qint64 highest =
        m_db->queryValue(QStringLiteral("SELECT max(rowid) FROM %1").arg(db::quoteIdentifier(m_t.tables.front().name)))
            .toLongLong();
    for (qint64 after = std::numeric_limits<qint64>::min();;) {
        QVariantList params = m_where.isEmpty() ? QVariantList() : m_params;
        params << after << highest;
        qint64 got = 0;
        m_db->readForward(sql, params, [&](const QVariantList &row) {
            ++got;
            after = row[0].toLongLong();
            if (!row[1].isNull())
                prints.emplace_back(after, row[1].toLongLong());
            return true;
        });
        if (got < kPrintStep)
            break;
        if (m_afterRead)
            m_afterRead();
    }
    return highest;
}

void ReportLayout::keepBatch(qint64 first, std::vector<std::pair<qint64, QVariantList>> &fresh)
{
    // One short statement by rowid. A row gone since the keyset was taken,
    // or no longer selected, means the pages so far are of a state of the
    // file that is no more, and the rest would be of another: the layout
    // starts again from its first row, as one whose joins repeat rows does.
    const qint64 count = std::min<qint64>(qint64(m_keyset.size()) - first, kBatch);
    QStringList marks;
    QVariantList params;
    for (qint64 i = 0; i < count; ++i) {
        marks.append(QStringLiteral("?"));
        params << m_keyset[size_t(first + i)];
    }
    QString sql = m_printedSelect + QStringLiteral(" WHERE %1 IN (%2)").arg(m_keys[m_rowidKey].sql, marks.join(QLatin1Char(',')));
    if (!m_where.isEmpty()) {
        sql += QStringLiteral(" AND (%1)").arg(m_where);
        params << m_params;
    }
    const int rowid = m_keys[m_rowidKey].column;
    std::unordered_map<qint64, QVariantList> rows;
    try {
        m_db->readForward(sql, params, [&](const QVariantList &row) {
            rows.emplace(row[rowid].toLongLong(), row);
            return true;
        });
    } catch (const db::Error &e) {
        readFailed(e);
    }
    if (qint64(rows.size()) < count)
        throw DataChanged{};
    // So does a row that holds another value than at the start.
    for (qint64 i = 0; i < count; ++i) {
        QVariantList &row = rows.find(m_keyset[size_t(first + i)])->second;
        if (row.takeLast().toLongLong() != m_prints[size_t(first + i)])
            throw DataChanged{};
    }
    for (qint64 i = 0; i < count; ++i) {
        const auto it = rows.find(m_keyset[size_t(first + i)]);
        if (m_keepRows)
            m_keptAt.push_back(encodeRow(it->second, m_kept));
        fresh.emplace_back(first + i, std::move(it->second));
    }
    if (m_afterRead)
        m_afterRead();
}

void ReportLayout::fetchBatch()
{
    // Rows kept before come from what was kept, a batch of them at most;
    // past them the next batch is read now (and kept), whole, so that the
    // batches after it start where the kept rows end and no row is read back
    // from what was kept just after it was kept.
    const qint64 from = m_batchEnd;
    m_batch.clear();
    m_batchAt = 0;
    const qint64 kept = qint64(m_keptAt.size());
    if (from < kept) {
        const qint64 to = std::min<qint64>(from + kBatch, kept);
        const qsizetype columns = m_columns.size() + qsizetype(m_keys.size() - m_rowidKey);
        for (qint64 i = from; i < to; ++i)
            if (const char *at = m_keptAt[size_t(i)])
                m_batch.emplace_back(i, decodeRow(at, columns));
        m_batchEnd = to;
        return;
    }
    keepBatch(from, m_batch);
    m_batchEnd = std::min<qint64>(from + kBatch, qint64(m_keyset.size()));
}

const QVariantList *ReportLayout::nextRow()
{
    while (!m_readerEnded) {
        if (m_keyable) {
            if (m_batchAt < m_batch.size()) {
                auto &[index, row] = m_batch[m_batchAt++];
                m_row = std::move(row);
                m_at = index + 1;
                ++m_rowsRead;
                return &m_row;
            }
            if (m_batchEnd >= qint64(m_keyset.size())) {
                m_readerEnded = true;
                break;
            }
            fetchBatch();
            continue;
        }
        if (!m_ahead.empty()) {
            m_row = std::move(m_ahead.front());
            m_ahead.pop_front();
            ++m_rowsRead;
            return &m_row;
        }
        if (!m_stream) {
            // Let go by letGo(): on after the row last read, still in m_row.
            if (m_aheadEnds) {
                m_readerEnded = true;
                break;
            }
            startStatement(true);
        }
        try {
            if (m_stream->next(m_row)) {
                ++m_readInStatement;
                ++m_rowsRead;
                return &m_row;
            }
        } catch (const db::Error &e) {
            readFailed(e);
        }
        if (statementEnds()) {
            m_readerEnded = true;
            break;
        }
        startStatement(true);  // after the row last read, still in m_row
    }
    m_stream.reset();
    return nullptr;
}

bool ReportLayout::statementEnds()
{
    // The data ends unless the statement stopped at its limit.
    if (m_limit == 0 || m_readInStatement < m_limit)
        return true;
    m_limit = std::min(kMaxChunk, m_limit * 2);
    return false;
}

void ReportLayout::letGo()
{
    if (!m_stream)
        return;
    QVariantList row;
    try {
        while (qint64(m_ahead.size()) < kMaxChunk) {
            if (!m_stream->next(row)) {
                m_aheadEnds = statementEnds();
                break;
            }
            ++m_readInStatement;
            m_ahead.push_back(std::move(row));
        }
    } catch (const db::Error &e) {
        readFailed(e);
    }
    // Rows past the bound are read by a statement of their own once these
    // are taken.
    m_stream.reset();
}

QString ReportLayout::fieldText(int column, const QVariant &v) const
{
    if (v.isNull())
        return {};
    if (m_dateColumn[size_t(column)]) {
        // A date and a time of day as stored, in no time zone: an hour the
        // local clock skips when it changes is a time like any other.
        const QString stored = v.toString();
        const QDate d = QDate::fromString(QStringView(stored).left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime t = QTime::fromString(QStringView(stored).mid(11), QStringLiteral("HH:mm:ss"));
        if (stored.size() == 19 && stored[10] == QLatin1Char(' ') && d.isValid() && t.isValid())
            return d.toString(QStringLiteral("MM/dd/yyyy")) + QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm:ss"));
        return stored;
    }
    if (m_boolColumn[size_t(column)])
        return v.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
    if (v.typeId() == QMetaType::Double)
        return plainNumber(v.toDouble());
    return v.toString();
}

ReportLayout::Band ReportLayout::format(const Section &sec, const QVariantList *row, const Totals *totals) const
{
    Band b;
    b.height = sec.height;
    b.runs.reserve(sec.items.size());
    for (const Item &it : sec.items) {
        if (it.kind == ReportItem::Kind::Line) {
            b.lines.push_back({it.x, it.y, it.width});
            continue;
        }
        TextRun r;
        r.x = it.x;
        r.y = it.y;
        r.width = it.width;
        r.align = it.align;
        r.bold = it.bold;
        switch (it.kind) {
        case ReportItem::Kind::Text:
        case ReportItem::Kind::Formula:
        case ReportItem::Kind::PrintDate:
            r.text = it.text;
            break;
        case ReportItem::Kind::Field:
            if (!row)
                break;
            if (it.align != ReportItem::Align::Right) {
                r.text = fieldText(it.column, (*row)[it.column]);
            } else {
                const QVariant &v = (*row)[it.column];
                r.text = v.typeId() == QMetaType::Double ? figureIn(v.toDouble(), r.width)
                                                         : figureIn(fieldText(it.column, v), r.width);
            }
            break;
        case ReportItem::Kind::PageNumber:
            b.pageNumberRuns.push_back(int(b.runs.size()));
            break;
        case ReportItem::Kind::Count:
            r.text = figureIn(QString::number(totals ? totals->count : 0), r.width);
            break;
        case ReportItem::Kind::Sum:
            r.text = figureIn(totals ? totals->sums[size_t(it.slot)] : ExactSum{}, it.decimals, r.width);
            break;
        case ReportItem::Kind::Line:
            break;
        }
        // A line break or other control character inside a text (a
        // template's, a field's) would break the line it stands on, in the
        // export and on paper: each shows as a blank, a CR LF as one.
        blankControls(r.text);
        // A text longer than its box shows the characters of its columns,
        // the same on paper and in the export; figures (above) are never cut.
        if (it.kind == ReportItem::Kind::Text || it.kind == ReportItem::Kind::Formula
            || it.kind == ReportItem::Kind::PrintDate
            || (it.kind == ReportItem::Kind::Field && it.align != ReportItem::Align::Right))
            cutToCharacters(r.text, columnsOf(r.width));
        b.runs.push_back(std::move(r));
    }
    return b;
}

bool ReportLayout::produce(State &s)
{
    if (!s.begun) {
        s.begun = true;
        if (m_reportHeader.present)
            s.pending.push_back(format(m_reportHeader, nullptr, &s.report));
        return true;
    }
    if (s.ended)
        return false;
    const QVariantList *row = nextRow();
    s.at = m_at;
    const int groups = int(m_t.groups.size());
    if (!row) {
        if (s.anyRow)
            for (int g = groups - 1; g >= 0; --g)
                if (m_groupFooters[size_t(g)].present) {
                    Band b = format(m_groupFooters[size_t(g)], &s.prevRow, &s.groups[size_t(g)]);
                    b.context = s.headers;
                    b.levels = g + 1;
                    s.pending.push_back(std::move(b));
                }
        if (m_reportFooter.present)
            s.pending.push_back(format(m_reportFooter, s.anyRow ? &s.prevRow : nullptr, &s.report));
        s.ended = true;
        return true;
    }
    const QVariantList &current = *row;
    int level = 0;
    if (s.anyRow) {
        level = groups;
        for (int g = 0; g < groups; ++g)
            if (!sameValue(current[m_groupColumns[size_t(g)]], s.prevRow[m_groupColumns[size_t(g)]])) {
                level = g;
                break;
            }
        for (int g = groups - 1; g >= level; --g) {
            const Section &f = m_groupFooters[size_t(g)];
            if (f.present) {
                Band b = format(f, &s.prevRow, &s.groups[size_t(g)]);
                b.breakAfter = f.newPageAfter;  // more rows follow
                b.resetAfter = f.resetPageNumberAfter;
                b.context = s.headers;
                b.levels = g + 1;
                s.pending.push_back(std::move(b));
            }
            s.groups[size_t(g)].count = 0;
            std::fill(s.groups[size_t(g)].sums.begin(), s.groups[size_t(g)].sums.end(), ExactSum{});
        }
    }
    if (level < groups) {
        // The headers of the row's groups: the outer ones go on, the others
        // begin here.
        auto headers = std::make_shared<std::vector<Band>>();
        if (s.headers)
            headers->assign(s.headers->begin(), s.headers->begin() + level);
        headers->resize(size_t(level));
        for (int g = level; g < groups; ++g) {
            const Section &h = m_groupHeaders[size_t(g)];
            headers->push_back(h.present ? format(h, &current, nullptr) : Band{});
        }
        s.headers = std::move(headers);
        for (int g = level; g < groups; ++g)
            if (m_groupHeaders[size_t(g)].present) {
                Band b = (*s.headers)[size_t(g)];
                b.keepWithNext = true;
                b.context = s.headers;
                b.levels = g;
                s.pending.push_back(std::move(b));
            }
    }

    // Totals run before the details print, so a detail shows the running count.
    for (size_t i = 0; i < m_sumColumns.size(); ++i) {
        const QVariant &v = current[m_sumColumns[i]];
        ExactSum x;
        if (v.isNull()) {
        } else if (v.typeId() == QMetaType::QString) {
            try {
                x = figureOf(vb::Val(v.toString()));
            } catch (const vb::Overflow &) {
                // Past the largest number: no figure, so that its sums show
                // the mark rather than leave it out.
                x = beyondSum();
            }
        } else if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
            x.units = v.toLongLong();
        } else {
            x = figureOf(v.toDouble());
        }
        m_rowValues[i] = x;
    }
    auto add = [&](Totals &t) {
        ++t.count;
        for (size_t i = 0; i < m_rowValues.size(); ++i)
            addTo(t.sums[i], m_rowValues[i]);
    };
    for (auto &g : s.groups)
        add(g);
    add(s.report);
    if (m_details.present) {
        Band b = format(m_details, &current, &s.report);
        b.context = s.headers;
        b.levels = groups;
        s.pending.push_back(std::move(b));
    }
    s.prevRow = current;
    s.anyRow = true;
    ++s.rows;
    return true;
}

bool ReportLayout::hasMore(State &s)
{
    while (s.pending.empty())
        if (!produce(s))
            return false;
    return true;
}

Page ReportLayout::fillPage(State &s)
{
    Page p;
    p.number = s.pageNumber;
    p.width = m_t.page.pageWidth();
    p.height = m_t.page.pageHeight();
    p.leftMargin = m_t.page.leftMargin;
    p.topMargin = m_t.page.topMargin;
    p.scale = m_scale;
    auto place = [&](Band &&b, int y) {
        for (int i : b.pageNumberRuns)
            b.runs[size_t(i)].text = figureIn(QString::number(p.number), b.runs[size_t(i)].width);
        for (TextRun &r : b.runs) {
            r.y += y;
            p.runs.push_back(std::move(r));
        }
        for (RuleLine l : b.lines) {
            l.y += y;
            p.lines.push_back(l);
        }
    };
    int y = m_t.page.topMargin;
    if (m_pageHeader.present) {
        place(format(m_pageHeader, s.anyRow ? &s.prevRow : nullptr, &s.report), y);
        y += m_pageHeader.height;
    }
    const int footerTop = m_t.page.topMargin + m_bodyHeight - (m_pageFooter.present ? m_pageFooter.height : 0);
    // A page that goes on with a group names it: the headers of the groups
    // the first band belongs to, marked as continued.
    if (hasMore(s) && s.pending.front().context) {
        const Band &first = s.pending.front();
        const auto context = first.context;
        for (int g = 0; g < first.levels; ++g) {
            Band h = (*context)[size_t(g)];
            if (h.runs.empty() && h.lines.empty())
                continue;
            h.runs.push_back({m_continuedX[size_t(g)], 0, kContinuedWidth, kContinued, ReportItem::Align::Left, false});
            const int height = h.height;
            place(std::move(h), y);
            y += height;
        }
    }
    bool placed = false;
    bool reset = false;
    while (hasMore(s)) {
        // A group header goes to the next page unless the line it heads fits
        // after it.
        int needed = s.pending.front().height;
        if (placed && s.pending.front().keepWithNext) {
            for (size_t i = 1;; ++i) {
                while (s.pending.size() <= i && produce(s)) {
                }
                if (s.pending.size() <= i)
                    break;
                needed += s.pending[i].height;
                if (!s.pending[i].keepWithNext)
                    break;
            }
        }
        if (placed && y + needed > footerTop)
            break;
        Band &b = s.pending.front();
        const int height = b.height;
        const bool breakAfter = b.breakAfter;
        reset = reset || b.resetAfter;
        place(std::move(b), y);
        s.pending.pop_front();
        y += height;
        placed = true;
        if (breakAfter)
            break;
    }
    if (m_pageFooter.present)
        place(format(m_pageFooter, s.anyRow ? &s.prevRow : nullptr, &s.report), footerTop);
    s.pageNumber = reset ? 1 : s.pageNumber + 1;
    return p;
}

void ReportLayout::run(int first, qint64 limit, const std::function<bool(int, Page &)> &onPage)
{
    const auto endReading = qScopeGuard([this] {
        m_stream.reset();
        m_ahead.clear();
    });
    State s = m_starts[size_t(first - 1)];
    openReader(s, limit);
    for (int k = first;; ++k) {
        Page p = fillPage(s);
        const bool more = hasMore(s);
        if (k == int(m_starts.size()) && more)
            m_starts.push_back(s);
        if (!more)
            m_lastPage = k;
        m_latest = std::max(m_latest, k);
        if (!onPage(k, p) || !more)
            return;
    }
}

const Page *ReportLayout::page(int n)
{
    return current([&]() -> const Page * {
        if (n < 1 || (m_lastPage > 0 && n > m_lastPage))
            return nullptr;
        const auto cached = m_cache.find(n);
        if (cached != m_cache.end())
            return &cached->second;
        // From the nearest known page start: one page reads a few rows at a
        // time (about what the page before took), a run of pages reads
        // straight on.
        const int k = std::min(n, int(m_starts.size()));
        qint64 limit = 0;
        if (k == n) {
            if (k >= 2)
                limit = std::max<qint64>(kFirstChunk, 2 * (m_starts[size_t(k - 1)].rows - m_starts[size_t(k - 2)].rows));
            else if (m_details.present)
                limit = kFirstChunk;
        }
        std::optional<Page> found;
        run(k, limit, [&](int i, Page &p) {
            if (i < n)
                return true;
            found = std::move(p);
            return false;
        });
        if (!found)
            return nullptr;
        if (m_cache.size() >= kCacheSize) {
            // Keep the pages nearest the one asked for.
            auto far = m_cache.begin();
            if (std::abs(std::prev(m_cache.end())->first - n) > std::abs(far->first - n))
                far = std::prev(m_cache.end());
            m_cache.erase(far);
        }
        return &m_cache.emplace(n, std::move(*found)).first->second;
    });
}

int ReportLayout::pageCount()
{
    return current([&] {
        if (m_lastPage == 0) {
            // On from the last page start known, in one statement; the last
            // page is kept, as it is usually the one wanted next.
            std::optional<Page> last;
            run(int(m_starts.size()), 0, [&](int i, Page &p) {
                if (m_lastPage == i)
                    last = std::move(p);
                return true;
            });
            if (last && !m_cache.count(m_lastPage)) {
                if (m_cache.size() >= kCacheSize)
                    m_cache.erase(m_cache.begin());
                m_cache.emplace(m_lastPage, std::move(*last));
            }
        }
        return m_lastPage;
    });
}

void ReportLayout::forEachPage(const std::function<bool(const Page &)> &onPage)
{
    forEachPage(1, [&](int, const Page &p) { return onPage(p); });
}

void ReportLayout::forEachPage(int first, const std::function<bool(int n, const Page &)> &onPage,
                               const std::function<bool(int n)> &onSkipped)
{
    try {
        checkVersion();
        if (first < 1 || (m_lastPage > 0 && first > m_lastPage))
            return;
        const int k = std::min(first, int(m_starts.size()));
        run(k, 0, [&](int i, Page &p) {
            if (i < first)
                return !onSkipped || onSkipped(i);
            return onPage(i, p);
        });
    } catch (const DataChanged &) {
        restart();
        throw;
    }
}

void forEachTextLine(const Page &page, const std::function<void(QStringView line)> &onLine)
{
    // Lines by their height on the page; pieces by their column, in the
    // order the page holds them where two start at one column.
    struct Piece {
        int y;
        int start;
        int order;
        const QString *text;  // null for a rule
        int columns;          // of a rule
    };
    std::vector<Piece> pieces;
    pieces.reserve(page.runs.size() + page.lines.size());
    int order = 0;
    for (const TextRun &r : page.runs) {
        if (r.text.isEmpty())
            continue;
        const int left = (r.x - page.leftMargin + kTwipsPerColumn / 2) / kTwipsPerColumn;
        const int columns = columnsOf(r.width);
        const QString &text = r.text;  // the layout has cut what may be cut
        int start = left;
        if (r.align == ReportItem::Align::Right)
            start = left + columns - characterCount(text);
        else if (r.align == ReportItem::Align::Center)
            start = left + (columns - characterCount(text)) / 2;
        pieces.push_back({r.y, start, order++, &text, 0});
    }
    // The runs mostly come in their order already; the rules after them.
    const auto before = [](const Piece &a, const Piece &b) {
        return std::tie(a.y, a.start, a.order) < std::tie(b.y, b.start, b.order);
    };
    if (!std::is_sorted(pieces.begin(), pieces.end(), before))
        std::sort(pieces.begin(), pieces.end(), before);
    const size_t runs = pieces.size();
    for (const RuleLine &l : page.lines) {
        const int left = (l.x - page.leftMargin + kTwipsPerColumn / 2) / kTwipsPerColumn;
        pieces.push_back({l.y, left, order++, nullptr, columnsOf(l.width)});
    }
    std::sort(pieces.begin() + qsizetype(runs), pieces.end(), before);
    std::inplace_merge(pieces.begin(), pieces.begin() + qsizetype(runs), pieces.end(), before);
    QString line;
    for (size_t i = 0; i < pieces.size();) {
        const int y = pieces[i].y;
        line.resize(0);
        int width = 0;  // the line's columns
        for (; i < pieces.size() && pieces[i].y == y; ++i) {
            const Piece &p = pieces[i];
            int at = std::max(0, p.start);
            // Never overwrite a piece, nor run two together.
            if (!line.isEmpty() && (at < width || (at == width && !line.endsWith(QLatin1Char(' ')))))
                at = width + 1;
            if (at > width) {
                line.resize(line.size() + (at - width), QLatin1Char(' '));
                width = at;
            }
            if (p.text) {
                line += *p.text;
                width += characterCount(*p.text);
            } else {
                line.resize(line.size() + p.columns, QLatin1Char('-'));
                width += p.columns;
            }
        }
        qsizetype end = line.size();
        while (end > 0 && line[end - 1] == QLatin1Char(' '))
            --end;
        onLine(QStringView(line).first(end));
    }
}

QStringList pageTextLines(const Page &page)
{
    QStringList lines;
    forEachTextLine(page, [&](QStringView line) { lines.append(line.toString()); });
    return lines;
}

} // namespace reports
