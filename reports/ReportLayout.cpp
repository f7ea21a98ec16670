#include "reports/ReportLayout.h"

#include "reports/Formula.h"

#include "platform/db/Database.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QScopeGuard>

namespace reports {

namespace {

constexpr int kCacheSize = 8;
constexpr qint64 kMaxChunk = 8192;

QString folded(const QString &s) { return s.toCaseFolded(); }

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

QString numberText(double v, int decimals)
{
    if (decimals >= 0)
        return QString::number(v, 'f', decimals);
    if (v == double(qint64(v)) && std::abs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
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

ReportLayout::ReportLayout(const ReportTemplate &t, const QDate &printDate) : m_t(t), m_printDate(printDate)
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
        if (it == defs.end())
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
                        f->type == db::FieldType::DateTime};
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
    std::vector<const ReportSection *> sections = {&m_t.reportHeader, &m_t.pageHeader, &m_t.details,
                                                   &m_t.reportFooter, &m_t.pageFooter};
    for (const auto &s : m_t.groupHeaders)
        sections.push_back(&s);
    for (const auto &s : m_t.groupFooters)
        sections.push_back(&s);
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
    if (select.isEmpty())
        select.append(QStringLiteral("1"));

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
    QStringList order;
    for (const auto &g : m_t.groups)
        order.append(resolve(splitFieldName(g).first, splitFieldName(g).second)->sql);
    for (const auto &s : m_t.sorts)
        order.append(resolve(splitFieldName(s.field).first, splitFieldName(s.field).second)->sql
                     + (s.descending ? QStringLiteral(" DESC") : QString()));
    order.append(db::quoteIdentifier(m_t.tables.front().name) + QStringLiteral(".rowid"));

    m_sql = QStringLiteral("SELECT %1 FROM %2").arg(select.join(QStringLiteral(", ")), from);
    if (!sel.sql.isEmpty())
        m_sql += QStringLiteral(" WHERE ") + sel.sql;
    m_sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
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
            text = numberText(v.toDouble(), -1);
        m_formulaValues[f.name] = text;
    }

    State first;
    first.groups.resize(m_t.groups.size());
    for (auto &g : first.groups)
        g.sums.assign(m_sumColumns.size(), 0.0);
    first.report.sums.assign(m_sumColumns.size(), 0.0);
    m_starts.push_back(std::move(first));
}

const QVariantList *ReportLayout::rowAt(qint64 n)
{
    if (m_stream) {
        // A whole run reads its one statement straight through.
        if (n == m_streamPos - 1)
            return &m_streamRow;
        if (n != m_streamPos)
            fail(ErrDatabase, QStringLiteral("Rows read out of order"));
        try {
            if (!m_stream->next(m_streamRow))
                return nullptr;
        } catch (const db::Error &e) {
            readFailed(e);
        }
        ++m_streamPos;
        ++m_rowsRead;
        return &m_streamRow;
    }
    if (n >= m_bufferStart && n < m_bufferStart + qint64(m_buffer.size()))
        return &m_buffer[size_t(n - m_bufferStart)];
    if (!m_t.details.present) {
        // Without details a page can take any number of rows: the page reads
        // on from its first row with one statement, closed when the page is
        // laid out.
        QVariantList params = m_params;
        params << n;
        try {
            m_stream = std::make_unique<db::Database::RowStream>(
                m_db->streamRows(m_sql + QStringLiteral(" LIMIT -1 OFFSET ?"), params));
        } catch (const db::Error &e) {
            readFailed(e);
        }
        m_streamPos = n;
        return rowAt(n);
    }
    if (m_exhausted && n >= m_bufferStart + qint64(m_buffer.size()) && n >= m_bufferStart)
        return nullptr;
    // Reading on from the end of the chunk: the next chunk is larger, so long
    // runs cost few statements; a jump back starts small again.
    if (n == m_bufferStart + qint64(m_buffer.size()) && !m_buffer.empty())
        m_chunk = std::min(kMaxChunk, m_chunk * 2);
    else
        m_chunk = 64;
    m_buffer.clear();
    m_bufferStart = n;
    QVariantList params = m_params;
    params << m_chunk << n;
    try {
        m_db->readForward(m_sql + QStringLiteral(" LIMIT ? OFFSET ?"), params, [this](const QVariantList &row) {
            m_buffer.push_back(row);
            return true;
        });
    } catch (const db::Error &e) {
        readFailed(e);
    }
    m_rowsRead += qint64(m_buffer.size());
    m_exhausted = qint64(m_buffer.size()) < m_chunk;
    if (m_buffer.empty())
        return nullptr;
    return &m_buffer.front();
}

QString ReportLayout::fieldText(int column, const QVariant &v) const
{
    if (v.isNull())
        return {};
    if (m_dateColumn[size_t(column)]) {
        const QDateTime dt = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return dt.isValid() ? dt.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")) : v.toString();
    }
    if (m_boolColumn[size_t(column)])
        return v.toLongLong() != 0 ? QStringLiteral("True") : QStringLiteral("False");
    if (v.typeId() == QMetaType::Double)
        return numberText(v.toDouble(), -1);
    return v.toString();
}

ReportLayout::Band ReportLayout::format(const ReportSection &sec, const QVariantList *row, const Totals *totals) const
{
    Band b;
    b.height = sec.height;
    for (const auto &it : sec.items) {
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
            r.text = it.text;
            break;
        case ReportItem::Kind::Field:
            if (row) {
                const int c = columnOf(it.text);
                r.text = fieldText(c, (*row)[c]);
            }
            break;
        case ReportItem::Kind::Formula: {
            const auto f = m_formulaValues.find(it.text);
            r.text = f == m_formulaValues.end() ? QString() : f->second;
            break;
        }
        case ReportItem::Kind::PrintDate:
            r.text = m_printDate.toString(QStringLiteral("MM/dd/yyyy"));
            break;
        case ReportItem::Kind::PageNumber:
            b.pageNumberRuns.push_back(int(b.runs.size()));
            break;
        case ReportItem::Kind::Count:
            r.text = QString::number(totals ? totals->count : 0);
            break;
        case ReportItem::Kind::Sum: {
            const int c = columnOf(it.text);
            const auto slot = std::find(m_sumColumns.begin(), m_sumColumns.end(), c) - m_sumColumns.begin();
            r.text = numberText(totals ? totals->sums[size_t(slot)] : 0.0, it.decimals);
            break;
        }
        case ReportItem::Kind::Line:
            break;
        }
        b.runs.push_back(std::move(r));
    }
    return b;
}

bool ReportLayout::produce(State &s)
{
    if (!s.begun) {
        s.begun = true;
        if (m_t.reportHeader.present)
            s.pending.push_back(format(m_t.reportHeader, nullptr, &s.report));
        return true;
    }
    if (s.ended)
        return false;
    const QVariantList *row = rowAt(s.nextRow);
    const int groups = int(m_t.groups.size());
    if (!row) {
        if (s.anyRow)
            for (int g = groups - 1; g >= 0; --g)
                if (m_t.groupFooters[size_t(g)].present)
                    s.pending.push_back(format(m_t.groupFooters[size_t(g)], &s.prevRow, &s.groups[size_t(g)]));
        if (m_t.reportFooter.present)
            s.pending.push_back(format(m_t.reportFooter, s.anyRow ? &s.prevRow : nullptr, &s.report));
        s.ended = true;
        return true;
    }
    const QVariantList current = *row;  // the buffer may move on below
    int level = 0;
    if (s.anyRow) {
        level = groups;
        for (int g = 0; g < groups; ++g)
            if (!sameValue(current[m_groupColumns[size_t(g)]], s.prevRow[m_groupColumns[size_t(g)]])) {
                level = g;
                break;
            }
        for (int g = groups - 1; g >= level; --g) {
            const ReportSection &f = m_t.groupFooters[size_t(g)];
            if (f.present) {
                Band b = format(f, &s.prevRow, &s.groups[size_t(g)]);
                b.breakAfter = f.newPageAfter;  // more rows follow
                b.resetAfter = f.resetPageNumberAfter;
                s.pending.push_back(std::move(b));
            }
            s.groups[size_t(g)].count = 0;
            std::fill(s.groups[size_t(g)].sums.begin(), s.groups[size_t(g)].sums.end(), 0.0);
        }
    }
    for (int g = level; g < groups; ++g)
        if (m_t.groupHeaders[size_t(g)].present)
            s.pending.push_back(format(m_t.groupHeaders[size_t(g)], &current, nullptr));

    // Totals run before the details print, so a detail shows the running count.
    auto add = [&](Totals &t) {
        ++t.count;
        for (size_t i = 0; i < m_sumColumns.size(); ++i) {
            const QVariant &v = current[m_sumColumns[i]];
            if (v.isNull())
                continue;
            if (v.typeId() == QMetaType::QString) {
                try {
                    t.sums[i] += vb::Val(v.toString());
                } catch (const vb::Error &) {
                }
            } else {
                t.sums[i] += v.toDouble();
            }
        }
    };
    for (auto &g : s.groups)
        add(g);
    add(s.report);
    if (m_t.details.present)
        s.pending.push_back(format(m_t.details, &current, &s.report));
    s.prevRow = current;
    s.anyRow = true;
    ++s.nextRow;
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
    auto place = [&](const Band &b, int y) {
        for (size_t i = 0; i < b.runs.size(); ++i) {
            TextRun r = b.runs[i];
            r.y += y;
            if (std::find(b.pageNumberRuns.begin(), b.pageNumberRuns.end(), int(i)) != b.pageNumberRuns.end())
                r.text = QString::number(p.number);
            p.runs.push_back(std::move(r));
        }
        for (RuleLine l : b.lines) {
            l.y += y;
            p.lines.push_back(l);
        }
    };
    int y = m_t.page.topMargin;
    if (m_t.pageHeader.present) {
        place(format(m_t.pageHeader, s.anyRow ? &s.prevRow : nullptr, &s.report), y);
        y += m_t.pageHeader.height;
    }
    const int footerTop = p.height - m_t.page.bottomMargin - (m_t.pageFooter.present ? m_t.pageFooter.height : 0);
    bool placed = false;
    bool reset = false;
    while (hasMore(s)) {
        Band &b = s.pending.front();
        if (placed && y + b.height > footerTop)
            break;
        place(b, y);
        y += b.height;
        placed = true;
        const bool breakAfter = b.breakAfter;
        reset = reset || b.resetAfter;
        s.pending.pop_front();
        if (breakAfter)
            break;
    }
    if (m_t.pageFooter.present)
        place(format(m_t.pageFooter, s.anyRow ? &s.prevRow : nullptr, &s.report), footerTop);
    s.pageNumber = reset ? 1 : s.pageNumber + 1;
    return p;
}

const Page *ReportLayout::page(int n)
{
    if (n < 1 || (m_lastPage > 0 && n > m_lastPage))
        return nullptr;
    const auto cached = m_cache.find(n);
    if (cached != m_cache.end())
        return &cached->second;
    const auto endStream = qScopeGuard([this] { m_stream.reset(); });
    // Lay out from the nearest known page start.
    int k = std::min(n, int(m_starts.size()));
    State s = m_starts[size_t(k - 1)];
    Page p;
    for (;;) {
        p = fillPage(s);
        const bool more = hasMore(s);
        if (k == int(m_starts.size()) && more)
            m_starts.push_back(s);
        if (!more)
            m_lastPage = k;
        if (k == n)
            break;
        if (!more)
            return nullptr;
        ++k;
    }
    m_latest = std::max(m_latest, n);
    if (m_cache.size() >= kCacheSize) {
        // Keep the pages nearest the one asked for.
        auto far = m_cache.begin();
        if (std::abs(std::prev(m_cache.end())->first - n) > std::abs(far->first - n))
            far = std::prev(m_cache.end());
        m_cache.erase(far);
    }
    return &m_cache.emplace(n, std::move(p)).first->second;
}

int ReportLayout::pageCount()
{
    while (m_lastPage == 0)
        page(int(m_starts.size()));
    return m_lastPage;
}

void ReportLayout::forEachPage(const std::function<bool(const Page &)> &onPage)
{
    try {
        m_stream = std::make_unique<db::Database::RowStream>(m_db->streamRows(m_sql, m_params));
    } catch (const db::Error &e) {
        readFailed(e);
    }
    m_streamPos = 0;
    const auto endStream = qScopeGuard([this] { m_stream.reset(); });
    State s = m_starts.front();
    for (int k = 1;; ++k) {
        const Page p = fillPage(s);
        const bool more = hasMore(s);
        if (!onPage(p))
            return;
        if (!more) {
            m_lastPage = k;
            return;
        }
    }
}

void paintPage(QPainter &painter, const Page &page, double scale)
{
    painter.save();
    painter.fillRect(QRectF(0, 0, page.width * scale, page.height * scale), Qt::white);
    QFont regular(QStringLiteral("Sans Serif"));
    regular.setPixelSize(std::max(1, int(kFontTwips * scale)));
    QFont bold = regular;
    bold.setBold(true);
    painter.setPen(Qt::black);
    for (const TextRun &r : page.runs) {
        painter.setFont(r.bold ? bold : regular);
        const int flags = Qt::AlignVCenter | Qt::TextSingleLine
                          | (r.align == ReportItem::Align::Right   ? Qt::AlignRight
                             : r.align == ReportItem::Align::Center ? Qt::AlignHCenter
                                                                    : Qt::AlignLeft);
        painter.drawText(QRectF(r.x * scale, r.y * scale, r.width * scale, kLineTwips * scale), flags, r.text);
    }
    for (const RuleLine &l : page.lines) {
        const double y = (l.y + kLineTwips / 2) * scale;
        painter.drawLine(QPointF(l.x * scale, y), QPointF((l.x + l.width) * scale, y));
    }
    painter.restore();
}

QStringList pageTextLines(const Page &page)
{
    // Lines by their height on the page; pieces by their column.
    std::map<int, std::vector<std::pair<int, QString>>> rows;
    for (const TextRun &r : page.runs) {
        if (r.text.isEmpty())
            continue;
        const int left = (r.x + kTwipsPerColumn / 2) / kTwipsPerColumn;
        const int columns = std::max(1, (r.width + kTwipsPerColumn / 2) / kTwipsPerColumn);
        QString text = r.text.left(columns);
        int start = left;
        if (r.align == ReportItem::Align::Right)
            start = left + columns - int(text.size());
        else if (r.align == ReportItem::Align::Center)
            start = left + (columns - int(text.size())) / 2;
        rows[r.y].push_back({start, text});
    }
    for (const RuleLine &l : page.lines) {
        const int left = (l.x + kTwipsPerColumn / 2) / kTwipsPerColumn;
        const int columns = std::max(1, (l.width + kTwipsPerColumn / 2) / kTwipsPerColumn);
        rows[l.y].push_back({left, QString(columns, QLatin1Char('-'))});
    }
    QStringList lines;
    for (auto &[y, pieces] : rows) {
        std::stable_sort(pieces.begin(), pieces.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QString line;
        for (const auto &[col, text] : pieces) {
            int at = std::max(0, col);
            if (at < line.size())
                at = line.isEmpty() ? 0 : int(line.size()) + 1;  // never overwrite a piece
            if (at > line.size())
                line += QString(at - line.size(), QLatin1Char(' '));
            line += text;
        }
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines.append(line);
    }
    return lines;
}

} // namespace reports
