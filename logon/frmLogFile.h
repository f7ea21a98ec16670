#pragma once
// The log-file viewer: lists the "*.log" files of the program folder and opens
// the chosen one in the system's text viewer.

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

class frmLogFile : public QDialog
{
    Q_OBJECT

public:
    // Loads the window (Form_Load): the log files of the program folder.
    explicit frmLogFile(QWidget *owner = nullptr);
    ~frmLogFile() override;

    // Opens a fresh window modally over `owner` and returns when it has closed.
    static void ShowModal(QWidget *owner);

    QLabel *Label1 = nullptr;
    QListWidget *FileList = nullptr;   // the file names, without the folder
    QPushButton *CmdView = nullptr;
    QPushButton *CmdFinished = nullptr;

    void Form_Load();
    void CmdView_Click();
    void CmdFinished_Click();
};
