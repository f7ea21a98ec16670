#include "platform/ini/IniFile.h"

#include "platform/files/Files.h"
#include "platform/vb/Win1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <array>
#include <optional>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ini {

namespace {

// One line of the file: its text [begin, textEnd) and its line end [textEnd, end),
// as offsets into the file's bytes. The file is scanned as bytes: the characters
// that shape it ("[", "]", ";", "=", blanks, line ends) are the same bytes in
// Windows-1252, and only the names compared are decoded.
struct Line
{
    qsizetype begin = 0;
    qsizetype textEnd = 0;
    qsizetype end = 0;
};

std::vector<Line> splitLines(const QByteArray &data)
{
    std::vector<Line> lines;
    lines.reserve(size_t(data.count('\n')) + 1);
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype lf = data.indexOf('\n', start);
        if (lf < 0) {
            lines.push_back({start, data.size(), data.size()});
            break;
        }
        qsizetype textEnd = lf;
        if (textEnd > start && data[textEnd - 1] == '\r')
            --textEnd;
        lines.push_back({start, textEnd, lf + 1});
        start = lf + 1;
    }
    return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// The text without the blanks and tabs around it (bytes of the file, or names).
template <typename Text>
Text trimmed(const Text &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.sliced(b, e - b);
}

QString decode(QByteArrayView bytes) { return vb::fromWin1252(bytes.toByteArray()); }

// Names match without regard to case, as texts compare without regard to
// case: each byte is one character, and this table gives for each byte the
// first byte whose character matches it.
const std::array<char, 256> &foldTable()
{
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        QString chars;
        for (int b = 0; b < 256; ++b)
            chars += decode(QByteArray(1, char(b)));
        for (int b = 0; b < 256; ++b) {
            int first = b;
            for (int other = 0; other < b; ++other) {
                if (QStringView(chars).mid(other, 1).compare(QStringView(chars).mid(b, 1), Qt::CaseInsensitive) == 0) {
                    first = other;
                    break;
                }
            }
            t[size_t(b)] = char(first);
        }
        return t;
    }();
    return table;
}

QByteArray folded(QByteArrayView bytes)
{
    const std::array<char, 256> &fold = foldTable();
    QByteArray out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = fold[uchar(bytes[i])];
    return out;
}

// A name as the file would spell it, folded; nothing when no byte string spells it.
std::optional<QByteArray> foldedName(const QString &name)
{
    const QByteArray bytes = vb::toWin1252(name);
    if (decode(bytes) != name)
        return std::nullopt;
    return folded(bytes);
}

bool sameName(QByteArrayView bytes, const std::optional<QByteArray> &name)
{
    if (!name || bytes.size() != name->size())
        return false;
    const std::array<char, 256> &fold = foldTable();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (fold[uchar(bytes[i])] != (*name)[i])
            return false;
    }
    return true;
}

// What one line of the file is.
struct Parsed
{
    enum Kind { Other, Header, Comment, Entry } kind = Other;
    QByteArrayView name;   // Header: the section; Entry: the key
    QByteArrayView value;  // Entry: the raw value after "="
};

Parsed parse(QByteArrayView text)
{
    const QByteArrayView t = trimmed(text);
    if (t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        return {Parsed::Header, trimmed(close < 0 ? t.sliced(1) : t.sliced(1, close - 1)), {}};
    }
    if (t.startsWith(';'))
        return {Parsed::Comment, {}, {}};
    const qsizetype eq = text.indexOf('=');
    if (eq < 0)
        return {};
    return {Parsed::Entry, trimmed(text.first(eq)), text.sliced(eq + 1)};
}

QByteArrayView textOf(const QByteArray &data, const Line &line)
{
    return QByteArrayView(data).sliced(line.begin, line.textEnd - line.begin);
}

struct Location
{
    qsizetype header = -1;     // index of the section's header line, -1 when missing
    qsizetype key = -1;        // index of the key's line, -1 when missing
    qsizetype lastEntry = -1;  // last non-blank, non-comment line of the section (or its header)
};

Location locate(const QByteArray &data, const std::vector<Line> &lines, const QString &sectionName,
                const QString &keyName)
{
    const std::optional<QByteArray> section = foldedName(sectionName);
    const std::optional<QByteArray> key = foldedName(keyName);
    Location loc;
    bool inSection = false;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const QByteArrayView text = textOf(data, lines[size_t(i)]);
        const Parsed p = parse(text);
        if (p.kind == Parsed::Header) {
            if (loc.header >= 0)
                break;   // only the first section of that name counts
            inSection = sameName(p.name, section);
            if (inSection)
                loc.header = loc.lastEntry = i;
            continue;
        }
        if (!inSection)
            continue;
        if (p.kind != Parsed::Comment && !trimmed(text).isEmpty())
            loc.lastEntry = i;
        if (loc.key < 0 && p.kind == Parsed::Entry && sameName(p.name, key))
            loc.key = i;
    }
    return loc;
}

// The value as read: blanks around it and one pair of matching quotes dropped.
bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

QString valueOf(QByteArrayView raw)
{
    QString value = decode(trimmed(raw));
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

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
    const QByteArray data = readAll(files::resolvePath(file), &exists);
    const std::vector<Line> lines = splitLines(data);
    const Location loc = locate(data, lines, trimmed(section), trimmed(key));
    if (loc.key < 0)
        return missingValue;
    return valueOf(parse(textOf(data, lines[size_t(loc.key)])).value);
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

    const QString path = files::resolvePath(file);
    bool exists = false;
    const QByteArray original = readAll(path, &exists);
    if (exists && !QFileInfo(path).isReadable())
        return false;
    const std::vector<Line> lines = splitLines(original);
    const Location loc = locate(original, lines, sectionName, keyName);
    const QByteArray crlf("\r\n");
    const QByteArray stored = vb::toWin1252(storedValue(value));

    // The file as it was, with the key's line rewritten or the new lines put in
    // after `after` (-1: at the start); a line left without its end gets CR LF.
    QByteArray data;
    data.reserve(original.size() + stored.size() + keyName.size() + sectionName.size() + 16);
    const auto copyLine = [&](qsizetype i) {
        const Line &l = lines[size_t(i)];
        data += QByteArrayView(original).sliced(l.begin, l.end - l.begin);
    };
    const auto endLine = [&](qsizetype i) {
        if (lines[size_t(i)].end == lines[size_t(i)].textEnd)
            data += crlf;
    };
    if (loc.key >= 0) {
        for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
            if (i != loc.key) {
                copyLine(i);
                continue;
            }
            // Keep the key as spelled in the file, up to and including "=".
            const Line &l = lines[size_t(i)];
            const QByteArrayView text = textOf(original, l);
            data += text.first(text.indexOf('=') + 1);
            data += stored;
            data += l.end == l.textEnd ? QByteArrayView(crlf) : QByteArrayView(original).sliced(l.textEnd, l.end - l.textEnd);
        }
    } else {
        const QByteArray newEntry = vb::toWin1252(keyName + u'=') + stored + crlf;
        const qsizetype after = loc.header >= 0 ? loc.lastEntry : qsizetype(lines.size()) - 1;
        for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
            copyLine(i);
            if (i == after) {
                endLine(i);
                if (loc.header < 0)
                    data += vb::toWin1252(u'[' + sectionName + u']') + crlf;
                data += newEntry;
            }
        }
        if (after < 0) {
            data += vb::toWin1252(u'[' + sectionName + u']') + crlf;
            data += newEntry;
        }
    }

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

// ---- IniSnapshot

IniSnapshot::IniSnapshot(const QString &file)
{
    bool exists = false;
    m_data = readAll(files::resolvePath(file), &exists);
    m_folded = folded(m_data);
    // A name's folded spelling stands at the same place in the folded copy.
    const auto foldedView = [this](QByteArrayView name) {
        return std::string_view(m_folded.constData() + (name.data() - m_data.constData()), size_t(name.size()));
    };
    Keys *current = nullptr;
    for (const Line &line : splitLines(m_data)) {
        const Parsed p = parse(textOf(m_data, line));
        if (p.kind == Parsed::Header) {
            // Only the first section of a name counts, and the first line of a key.
            const auto [section, added] = m_sections.try_emplace(foldedView(p.name));
            current = added ? &section->second : nullptr;
        } else if (p.kind == Parsed::Entry && current) {
            current->try_emplace(foldedView(p.name), p.value);
        }
    }
}

QString IniSnapshot::value(const QString &section, const QString &key, const QString &missingValue) const
{
    const std::optional<QByteArray> s = foldedName(trimmed(section));
    const std::optional<QByteArray> k = foldedName(trimmed(key));
    if (!s || !k)
        return missingValue;
    const auto inSection = m_sections.find(std::string_view(s->constData(), size_t(s->size())));
    if (inSection == m_sections.end())
        return missingValue;
    const auto raw = inSection->second.find(std::string_view(k->constData(), size_t(k->size())));
    return raw == inSection->second.end() ? missingValue : valueOf(raw->second);
}

} // namespace ini
