#include "platform/ini/IniFile.h"

#include "platform/files/Files.h"
#include "platform/vb/Win1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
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

bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

// A value as written, so that reading it gives it back: one that reading
// would change (blanks around it, a pair of quotes around it) goes in quotes.
QString storedValue(const QString &value)
{
    if (value.isEmpty())
        return value;
    const bool blankEdge = isBlank(value.front()) || isBlank(value.back());
    const bool quoted = value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
    return blankEdge || quoted ? u'"' + value + u'"' : value;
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
    QString value = trimmed(entry(vb::fromWin1252(lines[loc.key].text))->second);
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

bool writeKey(const QString &file, const QString &section, const QString &key,
              const QString &value)
{
    const QString sectionName = trimmed(section);
    const QString keyName = trimmed(key);
    // A key line starting with "[" would read as a section, one starting with
    // ";" as a comment.
    if (breaksLine(sectionName) || sectionName.contains(u']') || keyName.isEmpty()
        || keyName.contains(u'=') || keyName.startsWith(u'[') || keyName.startsWith(u';')
        || breaksLine(keyName) || breaksLine(value))
        return false;
    const QString stored = storedValue(value);

    const QString path = files::resolvePath(file);
    bool exists = false;
    const QByteArray original = readAll(path, &exists);
    if (exists && !QFileInfo(path).isReadable())
        return false;
    QList<Line> lines = splitLines(original);
    const Location loc = locate(lines, sectionName, keyName);
    const QByteArray crlf("\r\n");

    if (loc.key >= 0) {
        // Keep the key as spelled in the file, up to and including "=".
        Line &line = lines[loc.key];
        const QString text = vb::fromWin1252(line.text);
        line.text = vb::toWin1252(text.left(text.indexOf(u'=') + 1) + stored);
        if (line.end.isEmpty())
            line.end = crlf;
    } else {
        const Line newEntry{vb::toWin1252(keyName + u'=' + stored), crlf};
        if (loc.header >= 0) {
            if (lines[loc.lastEntry].end.isEmpty())
                lines[loc.lastEntry].end = crlf;
            lines.insert(loc.lastEntry + 1, newEntry);
        } else {
            if (!lines.isEmpty() && lines.back().end.isEmpty())
                lines.back().end = crlf;
            lines.append({vb::toWin1252(u'[' + sectionName + u']'), crlf});
            lines.append(newEntry);
        }
    }

    QByteArray data;
    data.reserve(original.size() + 64);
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
#ifdef Q_OS_UNIX
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
#endif
    return true;
}

} // namespace ini
