#pragma once
// The application object of both programs. An error that escapes an event
// handler (a database or run-time error no command caught) must not end the
// program: Qt's event loop cannot carry an exception, so the last-resort
// guard around the delivery of every event reports it through msgBox (the
// job log when unattended) and the program goes on with the next event.
// It also gives every window disabled text that reads (readablePalette).

#include <QApplication>

namespace ui {

class Application : public QApplication
{
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// The last-resort report of an error that reached the event loop (what
// Application::notify shows).
void ReportEscapedError(const std::exception &e);

} // namespace ui
