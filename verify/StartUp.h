#pragma once
// verify's one window: the current status, the list of updates made and the
// OK button that ends the program once the updates are done.

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class QPlainTextEdit;

// An ordinary sizable window. Only its close box and OK end the program:
// Escape does nothing, so a stray key never cuts the updates short.
class StartUp : public QDialog
{
    Q_OBJECT

public:
    explicit StartUp(QWidget *parent = nullptr);
    // Escape presses OK once the updates are done; before, it ends nothing.
    void reject() override;

    QLabel *lblStatus = nullptr;
    QPlainTextEdit *Text1 = nullptr;
    QLabel *lblJob = nullptr;
    QListWidget *List1 = nullptr;
    QPushButton *OK = nullptr;

    void OK_Click();
    void Form_Unload();

protected:
    void closeEvent(QCloseEvent *e) override;
};

// verify's entry: shows the window, runs the updates and leaves the final
// text with OK enabled. The event loop runs from here until OK is pressed.
void Main(StartUp &form);
