#pragma once
// The shared progress window: a rolling message label over a progress bar.
// One instance for the whole program, created on first use and kept until
// Unload().

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

class frmProgress : public QDialog {
    Q_OBJECT
public:
    // The one window, created (loaded) on first use.
    static frmProgress &instance();
    static bool isLoaded();
    // Destroys the window; the next instance() loads a fresh one.
    static void Unload();

    // The text of Label, as the callers wrote it (lines ended by CR or CR LF).
    QString labelText() const { return m_text; }
    // Sets the text of Label: lets the window repaint first, then rolls the
    // text (see RollLabelText).
    void setLabelText(const QString &text);
    void appendLabelText(const QString &text) { setLabelText(m_text + text); }

    // Keeps the label to twelve lines: as long as the text holds more than
    // twelve carriage returns, it is replaced by the stretch from its 12th CR
    // (included) to its 13th (excluded), CR LF, and whatever followed the 13th
    // CR (and its LF). Lines added one at a time and all at once end the same;
    // the latest line always shows.
    static QString RollLabelText(const QString &text);

    // The lines the label shows whole: the text rolls at as many.
    static constexpr int kShownLines = 12;

    // While a command that waits on the unit runs, a Cancel under the bar:
    // a click asks the command to stop (once; the window stays until it has
    // stopped). Kept over an Unload: the next window shows it too. An empty
    // function takes it away.
    static void setCancel(std::function<void()> cancel);

    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *cmdCancel = nullptr;

private:
    explicit frmProgress(QWidget *parent = nullptr);
    void showText();
    // Shows the Cancel as setCancel left it, the window's height with it.
    void showCancel();

    QLabel *m_label = nullptr;
    QString m_text;
    int m_height = 0;   // without the Cancel
};
