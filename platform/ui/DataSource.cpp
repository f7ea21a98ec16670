/*
 * Ties form controls to the fields of a recordset opened from a database file. refresh opens a
 * table or a select query, then show writes the current row into each bound control and keepShown
 * takes a snapshot of the row as shown. Operator edits mark their binding as changed through the
 * controls' signals, which are muted while m_showing is set. Moves, finds, adding and closing go
 * through validate, which raises onValidate and may store the changed controls with writeBound
 * before the cursor moves. A store refused with ErrDataChanged drops the edit and reloads the
 * controls the operator did not touch.
 */
#include "platform/ui/DataSource.h"
#include "platform/ui/ControlEvents.h"
#include "platform/ui/MaskedEdit.h"

#include "platform/files/Files.h"
#include "platform/files/ProgramFolder.h"
#include "platform/vb/Runtime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ui {

// One bound control: changed is set by the control's change signal, and connection is kept so that
// signal can be cut on unbind or destruction.
struct DataSource::Binding {
    QPointer<QWidget> control;
    QString field;
    bool changed = false;
    QMetaObject::Connection connection;
};

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource()
{
    // Cuts the links so a control that outlives this source no longer calls the mark lambda, which
    // captures this.
    for (Binding &b : m_bindings)
        disconnect(b.connection);
}

void DataSource::setDatabaseName(const QString &name)
{
    m_databaseName = name;
}

void DataSource::setRecordSource(const QString &source, const QVariantList &params)
{
    m_recordSource = source;
    m_params = params;
}

bool DataSource::isOpen() const
{
    return m_rs.isOpen();
}

void DataSource::refresh()
{
    // The old recordset is released before anything is reopened.
    m_rs = db::Recordset();
    // A bare name lives in the program folder; a path stands as given.
    const QString path = files::isBareFileName(m_databaseName) ? files::programPath(m_databaseName) : m_databaseName;
    // The database is reopened only when it is closed or the resolved path differs. The old path
    // is cleared before the open, so an open that throws leaves no path from the closed database.
    if (!m_db.isOpen() || path != m_openedPath) {
        m_db = db::Database();
        m_openedPath.clear();
        m_db = db::Database::open(path, m_readOnly ? db::Database::OpenMode::ReadOnly : db::Database::OpenMode::ReadWrite);
        m_openedPath = path;
    }
    const QString source = m_recordSource.trimmed();
    // Runs a query only for "select" followed by whitespace. "SELECT * FROM t" runs as a query,
    // while "selection" or a bare "select" opens as a table name.
    if (source.startsWith(QLatin1String("select"), Qt::CaseInsensitive) && source.size() > 6 && source[6].isSpace())
        m_rs = m_db.openQuery(source, m_params);
    else
        m_rs = m_db.openTable(source);
    show();
    repositioned();
}

// ---------------------------------------------------------------- bindings

void DataSource::bind(QWidget *control, const QString &field)
{
    // Unbinding first keeps at most one binding per control.
    unbind(control);
    Binding b;
    b.control = control;
    b.field = field;
    const size_t at = m_bindings.size();
    // Changes made while show fills the controls are not the operator's, so m_showing mutes them.
    auto mark = [this, control] {
        if (m_showing)
            return;
        for (Binding &x : m_bindings)
            if (x.control == control)
                x.changed = true;
    };
    // MaskedEdit is tested before QLineEdit so its own changed signal is used. A control of any
    // type not listed gets no connection and is never marked as changed.
    if (auto *m = qobject_cast<MaskedEdit *>(control))
        b.connection = connect(m, &MaskedEdit::changed, this, mark);
    else if (auto *le = qobject_cast<QLineEdit *>(control))
        b.connection = connect(le, &QLineEdit::textChanged, this, mark);
    else if (auto *cb = qobject_cast<QComboBox *>(control))
        b.connection = connect(cb, &QComboBox::currentTextChanged, this, mark);
    else if (auto *ch = qobject_cast<QCheckBox *>(control))
        b.connection = connect(ch, &QCheckBox::stateChanged, this, mark);
    else if (auto *pt = qobject_cast<QPlainTextEdit *>(control))
        b.connection = connect(pt, &QPlainTextEdit::textChanged, this, mark);
    else if (auto *te = qobject_cast<QTextEdit *>(control))
        b.connection = connect(te, &QTextEdit::textChanged, this, mark);
    Q_UNUSED(at);
    m_bindings.push_back(b);
    // When the recordset is already open, the control shows its field at once, but only on a real
    // row. An unknown field leaves the control as it is.
    if (m_rs.isOpen()) {
        m_showing = true;
        try {
            if (!m_rs.eof() && !m_rs.bof())
                setControlValue(m_bindings.back(), m_rs.value(field));
        } catch (const db::Error &) {
        }
        m_showing = false;
    }
}

void DataSource::unbind(QWidget *control)
{
    // Returns right after the erase, which invalidates the iterator. Only the first match is
    // removed.
    for (auto it = m_bindings.begin(); it != m_bindings.end(); ++it) {
        if (it->control == control) {
            disconnect(it->connection);
            m_bindings.erase(it);
            return;
        }
    }
}

bool DataSource::dataChanged() const
{
    for (const Binding &b : m_bindings)
        if (b.changed && b.control)
            return true;
    return false;
}

bool DataSource::dataChanged(QWidget *control) const
{
    for (const Binding &b : m_bindings)
        if (b.control == control)
            return b.changed;
    return false;
}

namespace {

QString textOf(const QVariant &v)
{
    // Null and invalid values show as an empty box. Booleans show as True or False.
    if (!v.isValid() || v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // 15 significant digits hide binary noise: 0.1 + 0.2 shows as "0.3", not
    // "0.30000000000000004". A float gets 7 digits.
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::Float: return QString::number(double(v.toFloat()), 'g', 7);
    case QMetaType::QDateTime: return vb::Format(v.toDateTime(), QStringLiteral("General Date"));
    default: return v.toString();
    }
}

} // namespace

QVariant DataSource::controlValue(const Binding &b) const
{
    QWidget *c = b.control.data();
    const int ordinal = m_rs.fieldIndex(b.field);
    // An unknown field gives a default FieldDef, so none of the type rules below apply and the
    // text is returned as typed.
    const db::FieldDef f = ordinal >= 0 ? m_rs.field(ordinal) : db::FieldDef{};
    if (auto *ch = qobject_cast<QCheckBox *>(c)) {
        const int v = checkValue(ch);
        // For a Boolean field, grayed (2) stores Null and 0 or 1 stores false or true. Any other
        // field gets the integer 0, 1 or 2.
        if (f.type == db::FieldType::Boolean)
            return v == 2 ? QVariant() : QVariant(v == 1);
        return v;
    }
    QString text;
    if (auto *m = qobject_cast<MaskedEdit *>(c))
        text = m->text();
    else if (auto *le = qobject_cast<QLineEdit *>(c))
        text = le->text();
    else if (auto *cb = qobject_cast<QComboBox *>(c))
        text = cb->currentText();
    else if (auto *pt = qobject_cast<QPlainTextEdit *>(c))
        text = pt->toPlainText();
    else if (auto *te = qobject_cast<QTextEdit *>(c))
        text = te->toPlainText();
    // An empty box holds no value, except in a text field that takes "".
    if (text.isEmpty()) {
        // An empty box gives "" only in a Text or Memo field that allows zero length; everywhere
        // else it gives Null.
        const bool textField = f.type == db::FieldType::Text || f.type == db::FieldType::Memo;
        return textField && f.allowZeroLength ? QVariant(QString()) : QVariant();
    }
    // "true" or "FALSE" in a Boolean field become real booleans. Any other text, such as "yes", is
    // passed on unchanged.
    if (f.type == db::FieldType::Boolean) {
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return text;
}

void DataSource::setControlValue(Binding &b, const QVariant &value)
{
    QWidget *c = b.control.data();
    if (auto *ch = qobject_cast<QCheckBox *>(c)) {
        // No value (a Yes/No a download left Null, no current row) shows
        // unchecked: a grayed box would take the operator's clicks through
        // grayed again and store Null.
        int v = 0;
        // A Boolean value maps to 1 or 0; any other value goes through toInt.
        if (value.isValid() && !value.isNull())
            v = value.typeId() == QMetaType::Bool ? (value.toBool() ? 1 : 0) : value.toInt();
        setCheckValue(ch, v);
        return;
    }
    const QString text = textOf(value);
    if (auto *m = qobject_cast<MaskedEdit *>(c))
        m->setText(text);
    else if (auto *le = qobject_cast<QLineEdit *>(c))
        le->setText(text);
    else if (auto *cb = qobject_cast<QComboBox *>(c)) {
        // A fixed list with no matching item gets index -1 and shows no selection.
        if (cb->isEditable())
            cb->setEditText(text);
        else
            cb->setCurrentIndex(cb->findText(text));
    } else if (auto *pt = qobject_cast<QPlainTextEdit *>(c))
        pt->setPlainText(text);
    else if (auto *te = qobject_cast<QTextEdit *>(c))
        te->setPlainText(text);
}

void DataSource::show()
{
    // The record as stored, even when another program wrote it since it was
    // read: one look at the file per showing.
    if (m_rs.isOpen())
        m_rs.syncWithFile();
    m_showing = true;
    // Fields are read only on a real row or during AddNew. Otherwise every control is cleared.
    // Each binding loses its changed flag either way.
    const bool current = m_rs.isOpen() && !m_rs.bof() && !m_rs.eof();
    for (Binding &b : m_bindings) {
        b.changed = false;
        if (!b.control)
            continue;
        QVariant v;
        if (current || (m_rs.isOpen() && m_rs.editMode() == db::Recordset::EditMode::AddNew)) {
            try {
                v = m_rs.value(b.field);
            } catch (const db::Error &) {
                v = QVariant(); // an unknown field or a row gone: shown empty
            }
        }
        setControlValue(b, v);
    }
    m_showing = false;
    keepShown();
}

void DataSource::keepShown(const QStringList &fields)
{
    // The snapshot is taken only outside an edit and on a row. Otherwise it is emptied, and edit
    // then passes an empty list.
    const bool current = m_rs.isOpen() && m_rs.editMode() == db::Recordset::EditMode::None && m_rs.hasCurrent();
    try {
        if (!current) {
            m_shown.clear();
        } else if (fields.isEmpty() || m_shown.isEmpty() || m_shownAt != m_rs.bookmark()) {
            m_shown = m_rs.values();
            m_shownAt = m_rs.bookmark();
        } else {
            const QVariantList row = m_rs.values();
            for (const QString &f : fields)
                if (const int i = m_rs.fieldIndex(f); i >= 0 && i < m_shown.size())
                    m_shown[i] = row.value(i);
        }
    } catch (const db::Error &) {
        m_shown.clear(); // a row gone: nothing shown to hold an edit to
    }
}

// After a save refused because another program changed the record: the
// controls the operator did not touch show the record as stored now, the
// typed ones keep their text, and the next save is of what they now see.
void DataSource::showUntouched()
{
    if (!m_rs.isOpen() || m_rs.editMode() != db::Recordset::EditMode::None || !m_rs.hasCurrent())
        return;
    m_rs.syncWithFile();
    // Every field whose binding has no operator change is reloaded from the file, and those
    // bindings stay unchanged.
    QStringList untouched;
    for (const Binding &b : m_bindings)
        if (!b.changed)
            untouched << b.field;
    showStored(untouched);
    // Cleared so that keepShown takes the whole row as stored now, which is what the next edit is
    // compared against.
    m_shown.clear();
    keepShown();
}

void DataSource::edit()
{
    // The snapshot is handed to the recordset only when it was taken at the current bookmark;
    // otherwise an empty list is passed.
    const bool asShown = !m_shown.isEmpty() && m_rs.hasCurrent() && m_rs.bookmark() == m_shownAt;
    m_rs.edit(asShown ? m_shown : QVariantList());
}

void DataSource::clearChanged()
{
    for (Binding &b : m_bindings)
        b.changed = false;
}

void DataSource::repositioned()
{
    if (onReposition)
        onReposition();
}

// ---------------------------------------------------------------- storing

void DataSource::writeBound()
{
    // An edit is started only when none is pending. Only the fields of changed bindings are
    // written.
    const bool started = m_rs.editMode() == db::Recordset::EditMode::None;
    if (started)
        edit();
    try {
        for (const Binding &b : m_bindings)
            if (b.changed && b.control)
                m_rs.setValue(b.field, controlValue(b));
        m_rs.update();
    } catch (const db::Error &e) {
        // An edit of a record changed since it was shown can never be
        // stored: it goes, whoever started it.
        if ((started || e.number() == db::ErrDataChanged) && m_rs.editMode() != db::Recordset::EditMode::None)
            m_rs.cancelUpdate();
        if (e.number() == db::ErrDataChanged)
            showUntouched();
        throw;
    } catch (...) {
        if (started && m_rs.editMode() != db::Recordset::EditMode::None)
            m_rs.cancelUpdate();
        throw;
    }
    // Reached only on success, so a failed store leaves the changed flags set.
    clearChanged();
}

void DataSource::storeBound(bool raiseValidate)
{
    if (raiseValidate) {
        int action = vbDataActionUpdate;
        bool save = true;
        if (onValidate)
            onValidate(action, save);
        // Either the action set to cancel or save set to false drops the pending edit and the
        // changed marks, and returns without throwing.
        if (action == vbDataActionCancel || !save) {
            // The store is dropped; the operation that asked for it goes on.
            if (m_rs.editMode() != db::Recordset::EditMode::None)
                m_rs.cancelUpdate();
            clearChanged();
            return;
        }
    }
    writeBound();
}

// Raises Validate; false when it cancelled. When the operation leaves the
// record, changes kept by Validate are stored first.
bool DataSource::validate(int action, bool leaving)
{
    int act = action;
    // save starts as whether anything was changed. When it stays true and the operation leaves the
    // record, storeBound raises Validate a second time, with the update action.
    bool save = dataChanged();
    if (onValidate)
        onValidate(act, save);
    if (act == vbDataActionCancel)
        return false;
    if (!save)
        clearChanged();
    else if (leaving && dataChanged())
        storeBound(true);
    return true;
}

template <typename Op> void DataSource::leaveAnd(int action, Op op)
{
    // A cancelled Validate leaves the cursor and the controls as they were. If op throws, show and
    // onReposition are skipped.
    if (!validate(action, true))
        return;
    op();
    show();
    repositioned();
}

void DataSource::moveFirst() { leaveAnd(vbDataActionMoveFirst, [this] { m_rs.moveFirst(); }); }
void DataSource::movePrevious() { leaveAnd(vbDataActionMovePrevious, [this] { m_rs.movePrevious(); }); }
void DataSource::moveNext() { leaveAnd(vbDataActionMoveNext, [this] { m_rs.moveNext(); }); }
void DataSource::moveLast() { leaveAnd(vbDataActionMoveLast, [this] { m_rs.moveLast(); }); }

void DataSource::setBookmark(db::Bookmark bookmark)
{
    // Capturing by reference is enough because leaveAnd calls the lambda before returning.
    leaveAnd(vbDataActionBookmark, [&] { m_rs.setBookmark(bookmark); });
}

namespace {
enum class FindKind { First, Last, Next, Previous };
}

// Validation and any store happen even when nothing is found. A failed search leaves the controls
// and the position as they were.
#define ZEK_FIND(name, call)                                              \
    bool DataSource::name(const db::Criteria &criteria)                   \
    {                                                                     \
        if (!validate(vbDataActionFind, true))                            \
            return false;                                                 \
        const bool found = m_rs.call(criteria);                           \
        if (found) {                                                      \
            show();                                                       \
            repositioned();                                               \
        }                                                                 \
        return found;                                                     \
    }
ZEK_FIND(findFirst, findFirst)
ZEK_FIND(findLast, findLast)
ZEK_FIND(findNext, findNext)
ZEK_FIND(findPrevious, findPrevious)
#undef ZEK_FIND

void DataSource::addNew()
{
    leaveAnd(vbDataActionAddNew, [this] { m_rs.addNew(); });
}

void DataSource::update()
{
    int act = vbDataActionUpdate;
    bool save = dataChanged();
    if (onValidate)
        onValidate(act, save);
    if (act == vbDataActionCancel) {
        if (m_rs.editMode() != db::Recordset::EditMode::None)
            m_rs.cancelUpdate();
        return;
    }
    // Read before the store, which ends AddNew mode. onReposition is raised only after adding a
    // row.
    const bool wasAdd = m_rs.editMode() == db::Recordset::EditMode::AddNew;
    if (!save) {
        // The changes are cleared first, so the writeBound below writes no field and only finishes
        // the pending edit.
        clearChanged();
        // A pending edit goes the way of any store, so that a refusal of a
        // record changed elsewhere drops it and shows the record as stored.
        if (m_rs.editMode() == db::Recordset::EditMode::None)
            m_rs.update(); // 3020
        else
            writeBound();
    } else {
        writeBound();
    }
    show();
    if (wasAdd)
        repositioned();
}

void DataSource::deleteCurrent()
{
    // Only an explicit cancel stops the delete. Any unsaved control changes are thrown away.
    int act = vbDataActionDelete;
    bool save = dataChanged();
    if (onValidate)
        onValidate(act, save);
    if (act == vbDataActionCancel)
        return;
    clearChanged();
    m_rs.deleteCurrent();
}

bool DataSource::closeAs(int action)
{
    if (!m_rs.isOpen())
        return true;
    // A cancelled Validate keeps the source open and returns false. Forgetting the path makes the
    // next refresh reopen the file.
    if (!validate(action, true))
        return false;
    m_rs.close();
    m_db.close();
    m_db = db::Database();
    m_openedPath.clear();
    return true;
}

bool DataSource::close() { return closeAs(vbDataActionClose); }
bool DataSource::unload() { return closeAs(vbDataActionUnload); }

void DataSource::updateControls()
{
    // Any pending edit is discarded, and the controls show the row again.
    if (m_rs.isOpen() && m_rs.editMode() != db::Recordset::EditMode::None)
        m_rs.cancelUpdate();
    show();
}

void DataSource::updateRecord()
{
    // Stores without raising Validate.
    writeBound();
    show();
}

void DataSource::showStored(const QStringList &fields)
{
    if (!m_rs.isOpen() || m_rs.bof() || m_rs.eof())
        return;
    m_rs.syncWithFile();
    // The current row is read again by its rowid. An empty result, such as a row deleted
    // elsewhere, leaves the controls alone.
    const QVariantList row = m_rs.rowByRowid(m_rs.bookmark());
    if (row.isEmpty())
        return;
    m_showing = true;
    for (Binding &b : m_bindings) {
        // Fields are matched case-insensitively. Reloaded bindings count as untouched, and
        // keepShown refreshes only these fields in the snapshot.
        if (!b.control || !fields.contains(b.field, Qt::CaseInsensitive))
            continue;
        setControlValue(b, row.value(m_rs.fieldIndex(b.field)));
        b.changed = false;
    }
    m_showing = false;
    keepShown(fields);
}

} // namespace ui
