/*
 * Implements the application's guard against exceptions and the report it shows for them.
 */
#include "platform/ui/Application.h"

#include "platform/ui/FormLook.h"
#include "platform/ui/Ui.h"

namespace ui {

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setPalette(readablePalette(palette()));
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        // The event is delivered to its receiver inside this call, so an exception thrown by any
        // handler comes out here.
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportEscapedError(e);
    } catch (...) {
        ReportEscapedError(std::runtime_error("unknown error"));
    }
    // Reached only after an exception; the event then counts as not handled.
    return false;
}

void ReportEscapedError(const std::exception &e)
{
    msgBox(QStringLiteral("The command was stopped by an error: ") + QString::fromUtf8(e.what()), Buttons::OK,
           Icon::Critical);
}

} // namespace ui
