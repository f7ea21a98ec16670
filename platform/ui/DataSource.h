#pragma once
// A data source: what a form had in a data control. It owns one db::Recordset
// over a table or a query of one database file, shows the current record in
// the controls bound to its fields, and raises Validate before anything leaves
// or stores the current record and Reposition after the current record
// changed.
//
// Usage:
//   ui::DataSource datCard;
//   datCard.setDatabaseName(ProfileDbName);             // bare name, program folder
//   datCard.setRecordSource(QStringLiteral("SELECT * FROM Card ORDER BY [Card Number]"));
//   datCard.bind(mebCardNumber, QStringLiteral("Card Number"));   // text/masked/combo/check/multi-line
//   datCard.onValidate   = [this](int &action, bool &save) { datCard_Validate(action, save); };
//   datCard.onReposition = [this] { datCard_Reposition(); };
//   datCard.refresh();                                  // open, first record, shown
//   datCard.moveLast();                                 // Validate(4, ...), then Reposition
//   int n = datCard.recordset().recordCount();          // reading goes through recordset()
//   datCard.recordset().edit(); ...; datCard.update();  // Validate(6, ...), store
//   datCard.updateRecord();                             // store bound fields, no Validate
//   datCard.updateControls();                           // show the record again, drop edits
//
// Rules:
//  - Anything that changes or stores the current record goes through the
//    operations of this class (moves, find, bookmark, addNew, update,
//    deleteCurrent, close, unload); recordset() is for reading and for
//    edit()/setValue()/cancelUpdate(), which raise nothing.
//  - Validate(action, save) comes first, with action one of the codes below
//    and save true when a bound control changed since the record was shown.
//    Setting action to 0 cancels the operation: nothing is stored or moved,
//    and the controls keep what they show. Setting save to false drops the
//    changes of the bound controls: they are not written, and the controls
//    show the record again when the operation goes on.
//  - Leaving a record (a move, find, bookmark, addNew, close, unload) whose
//    save stays true stores the changed bound fields first; that store raises
//    Validate(6, true) of its own. When that Validate cancels, the store is
//    dropped and the operation goes on.
//  - Only the bound fields that changed are written. Showing a record marks
//    nothing changed; any later change of a bound control, typed or made by
//    code, marks it.
//  - Reposition follows every change of the current record (refresh, moves,
//    a successful find, bookmark, addNew, the update that ends an addNew).
//  - Database errors (db::Error) of the operations reach the caller.
//  - MouseDown is raised by a DataControlBar driving this source when the
//    operator presses a mouse button on it, before the bar acts.
//  - Every showing (moves, updateControls, ...) shows the record as stored,
//    written by whichever connection or program.
//  - Nothing stays open between calls but the file's connection: no statement
//    and no transaction.

#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <vector>

class QWidget;

namespace ui {

// The Validate actions.
enum DataAction : int {
    vbDataActionCancel = 0,
    vbDataActionMoveFirst = 1,
    vbDataActionMovePrevious = 2,
    vbDataActionMoveNext = 3,
    vbDataActionMoveLast = 4,
    vbDataActionAddNew = 5,
    vbDataActionUpdate = 6,
    vbDataActionDelete = 7,
    vbDataActionFind = 8,
    vbDataActionBookmark = 9,
    vbDataActionClose = 10,
    vbDataActionUnload = 11,
};

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    // The file: a bare name of the program folder ("Site1.mdb"), or a full
    // path. Takes effect at the next refresh().
    void setDatabaseName(const QString &name);
    QString databaseName() const { return m_databaseName; }
    // A table name, or a SELECT of the program's own with its parameters
    // bound. Takes effect at the next refresh().
    void setRecordSource(const QString &source, const QVariantList &params = {});
    QString recordSource() const { return m_recordSource; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // Opens the file (again when its name changed) and the record source,
    // stands on the first record, shows it and raises Reposition. Raises no
    // Validate; a pending edit and changes in the controls are dropped.
    void refresh();
    bool isOpen() const;

    db::Recordset &recordset() { return m_rs; }
    db::Database &database() { return m_db; }

    // ---- Bound controls: QLineEdit, ui::MaskedEdit, QComboBox (its text),
    // QCheckBox (0/1/2; Yes/No fields hold False/True/Null, and a Null or no
    // value shows unchecked), QPlainTextEdit,
    // QTextEdit (plain text). Field names match without regard to case.
    void bind(QWidget *control, const QString &field);
    void unbind(QWidget *control);
    // Whether a bound control changed since the record was shown.
    bool dataChanged() const;
    bool dataChanged(QWidget *control) const;

    // ---- Operations raising Validate (codes above).
    void moveFirst();
    void movePrevious();
    void moveNext();
    void moveLast();
    bool findFirst(const db::Criteria &criteria);
    bool findLast(const db::Criteria &criteria);
    bool findNext(const db::Criteria &criteria);
    bool findPrevious(const db::Criteria &criteria);
    void setBookmark(db::Bookmark bookmark);
    void addNew();
    // Starts an edit of the current record as its controls were shown it:
    // the update is refused (3197) when the file holds it otherwise since.
    // Raises no Validate.
    void edit();
    // Stores the pending edit (started by edit() or addNew()),
    // with the changed bound fields when save stays true; with no pending
    // edit, stores the changed bound fields into the current record.
    void update();
    void deleteCurrent();
    // Close (10) and unload (11): false when Validate cancelled; otherwise
    // the recordset is closed.
    bool close();
    bool unload();

    // ---- Without Validate.
    // Shows the current record again: changes in the controls and a pending
    // edit are dropped.
    void updateControls();
    // Stores the changed bound fields (into the pending edit when there is
    // one, else into the current record) and stores the record.
    void updateRecord();
    // Shows these fields of the current record as the file now holds them
    // (another connection wrote them) in their bound controls; every other
    // control keeps what it shows, changes included, and a pending edit stays.
    void showStored(const QStringList &fields);
    // The bound controls count as showing the record as they stand: an
    // update() then stores the pending edit alone, none of their texts.
    void clearChanged();

    std::function<void(int &action, bool &save)> onValidate;
    std::function<void()> onReposition;
    std::function<void(int button, int shift, int x, int y)> onMouseDown;

private:
    struct Binding;
    bool validate(int action, bool leaving);
    void storeBound(bool raiseValidate);
    void writeBound();
    void show();
    void repositioned();
    bool closeAs(int action);
    template <typename Op> void leaveAnd(int action, Op op);
    QVariant controlValue(const Binding &b) const;
    void setControlValue(Binding &b, const QVariant &value);

    QString m_databaseName;
    QString m_openedPath;
    QString m_recordSource;
    QVariantList m_params;
    bool m_readOnly = false;
    db::Database m_db;
    db::Recordset m_rs;
    std::vector<Binding> m_bindings;
    bool m_showing = false;
    // The record as last shown, and which: the row an edit takes as read.
    QVariantList m_shown;
    db::Bookmark m_shownAt = 0;
    void keepShown(const QStringList &fields = {});
    void showUntouched();
};

} // namespace ui
