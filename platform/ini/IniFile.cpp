#include "platform/ini/IniFile.h"

#include "platform/files/Files.h"
#include "platform/vb/Win1252.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace ini {

namespace {

// One line of the file as stored, with its line end (if any) kept apart.
struct Line
{
    QByteArray text;
    QByteArray end;
};

QList<Line> splitLines(const QByteArray &data)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype lf = data.indexOf('\n', start);
        if (lf < 0) {
            lines.append({data.mid(start), {}});
            break;
        }
        qsizetype textEnd = lf;
        if (textEnd > start && data[textEnd - 1] == '\r')
            --textEnd;
        lines.append({data.mid(start, textEnd - start), data.mid(textEnd, lf + 1 - textEnd)});
        start = lf + 1;
    }
    return lines;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimmed(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// The section name of a header line "[name]", or nullopt for any other line.
std::optional<QString> sectionName(const QString &line)
{
    const QString t = trimmed(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return trimmed(close < 0 ? t.mid(1) : t.mid(1, close - 1));
}

bool isComment(const QString &line) { return trimmed(line).startsWith(u';'); }

// Key and raw value of an entry line "key=value", or nullopt.
std::optional<std::pair<QString, QString>> entry(const QString &line)
{
    if (isComment(line))
        return std::nullopt;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    return std::make_pair(trimmed(line.left(eq)), line.mid(eq + 1));
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Location
{
    qsizetype header = -1;     // index of the section's header line, -1 when missing
    qsizetype key = -1;        // index of the key's line, -1 when missing
    qsizetype lastEntry = -1;  // last non-blank, non-comment line of the section (or its header)
};

Location locate(const QList<Line> &lines, const QString &section, const QString &key)
{
    Location loc;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString text = vb::fromWin1252(lines[i].text);
        if (const auto name = sectionName(text)) {
            if (loc.header >= 0)
                break;   // only the first section of that name counts
            inSection = sameName(*name, section);
            if (inSection)
                loc.header = loc.lastEntry = i;
            continue;
        }
        if (!inSection)
            continue;
        if (!trimmed(text).isEmpty() && !isComment(text))
            loc.lastEntry = i;
        if (loc.key < 0) {
            if (const auto e = entry(text); e && sameName(e->first, key))
                loc.key = i;
        }
    }
    return loc;
}

QByteArray readAll(const QString &path, bool *exists)
{
    QFile file(path);
    *exists = file.exists();
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool breaksLine(const QString &s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

} // namespace

QString readKey(const QString &file, const QString &section, const QString &key)
{
    return readKey(file, section, key, QString());
}

QString readKey(const QString &file, const QString &section, const QString &key,
                const QString &missingValue)
{
    bool exists = false;
    const QList<Line> lines = splitLines(readAll(files::resolvePath(file), &exists));
    const Location loc = locate(lines, trimmed(section), trimmed(key));
    if (loc.key < 0)
        return missingValue;
    return readBack(entry(vb::fromWin1252(lines[loc.key].text))->second);
}

QString readBack(const QString &value)
{
    QString v = trimmed(value);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

bool writeKey(const QString &file, const QString &section, const QString &key,
              const QString &value)
{
    return writeKeys(file, section, {{key, value}});
}

bool writeKeys(const QString &file, const QString &section, const Entries &entries)
{
    const QString wanted = trimmed(section);
    if (breaksLine(wanted) || wanted.contains(u']'))
        return false;

    const QString path = files::resolvePath(file);
    bool exists = false;
    const QByteArray original = readAll(path, &exists);
    if (exists && !QFileInfo(path).isReadable())
        return false;
    QList<Line> lines = splitLines(original);
    const QByteArray crlf("\r\n");

    // The section's keys found once: the line of each key's first entry.
    const Location loc = locate(lines, wanted, QString());
    QHash<QString, qsizetype> keyLines;
    if (loc.header >= 0) {
        for (qsizetype i = loc.header + 1; i < lines.size(); ++i) {
            const QString text = vb::fromWin1252(lines[i].text);
            if (sectionName(text))
                break;
            if (const auto e = entry(text); e && !keyLines.contains(e->first.toCaseFolded()))
                keyLines.insert(e->first.toCaseFolded(), i);
        }
    }
    // Keys the section lacks go after its last entry, in the order given.
    QList<Line> added;
    QHash<QString, qsizetype> addedLines;
    bool allWritten = true;
    bool changed = false;
    for (const auto &[key, value] : entries) {
        const QString keyName = trimmed(key);
        if (keyName.isEmpty() || keyName.contains(u'=') || breaksLine(keyName) || breaksLine(value)) {
            allWritten = false;
            continue;
        }
        changed = true;
        const QString folded = keyName.toCaseFolded();
        if (const auto it = keyLines.constFind(folded); it != keyLines.cend()) {
            // Keep the key as spelled in the file, up to and including "=".
            Line &line = lines[*it];
            const QString text = vb::fromWin1252(line.text);
            line.text = vb::toWin1252(text.left(text.indexOf(u'=') + 1) + value);
            if (line.end.isEmpty())
                line.end = crlf;
        } else if (const auto at = addedLines.constFind(folded); at != addedLines.cend()) {
            added[*at].text = vb::toWin1252(keyName + u'=' + value);
        } else {
            addedLines.insert(folded, added.size());
            added.append({vb::toWin1252(keyName + u'=' + value), crlf});
        }
    }
    if (!added.isEmpty()) {
        if (loc.header >= 0) {
            if (lines[loc.lastEntry].end.isEmpty())
                lines[loc.lastEntry].end = crlf;
            for (qsizetype i = 0; i < added.size(); ++i)
                lines.insert(loc.lastEntry + 1 + i, added[i]);
        } else {
            if (!lines.isEmpty() && lines.back().end.isEmpty())
                lines.back().end = crlf;
            lines.append({vb::toWin1252(u'[' + wanted + u']'), crlf});
            lines.append(added);
        }
    }

    if (!changed)
        return allWritten;

    QByteArray data;
    data.reserve(original.size() + 64 * added.size() + 64);
    for (const Line &line : lines)
        data += line.text + line.end;

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(data) != data.size() || !out.flush())
        return false;
#ifdef Q_OS_UNIX
    // The new contents reach the disk before the rename makes them the file.
    if (::fsync(out.handle()) != 0)
        return false;
#endif
    if (!out.commit())
        return false;
    files::syncFolder(QFileInfo(path).absolutePath());
    return allWritten;
}

} // namespace ini
